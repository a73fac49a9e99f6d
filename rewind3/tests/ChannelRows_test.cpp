// The time-bar rows: marking, scheduling, clip items, the type filter and
// the zoom window.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "rewind3/ChannelRows.h"
#include "rewind3/ClipExport.h"
#include "rewind3/LocalRecordScan.h"

using namespace rewind3;

namespace {

// One call of the play callback, kept with its arguments so that a test can compare whole
// sequences.
struct Played {
    int channel, recordId, itemStart, clock;
    std::string path;
    friend bool operator==(const Played&, const Played&) = default;
};

// Rows whose stop and play callbacks write into the two vectors. The callbacks hold the fixture's
// address, so a fixture must stay where it was created and must not be copied or moved.
struct Fixture {
    std::vector<int> stopped;
    std::vector<Played> played;
    ChannelRows rows{{[this](int ch) { stopped.push_back(ch); },
                      [this](int ch, int id, int start, int clock, const std::string& path) {
                          played.push_back({ch, id, start, clock, path});
                      }}};
};

RecordItem Item(int channel, int start, int end, uint32_t type = 9, std::string path = {})
{
    return {channel, start, end, type, 0, std::move(path)};
}

// Sums the bytes of one minute map; a marked minute holds 1, so the sum is the number of marked
// minutes.
int MarkedMinutes(const ChannelRow& row, std::size_t map)
{
    int n = 0;
    for (const uint8_t b : row.maps[map])
        n += b;
    return n;
}

}  // namespace

TEST(ChannelRows, TypeCodesTurnIntoBits)
{
    // Pairs of a record type code and the mask bit expected for it. Code 5 has no bit of its own
    // here and comes back unchanged.
    const std::vector<std::pair<uint32_t, uint32_t>> cases{{9, 1}, {1, 2}, {2, 4}, {8, 8}, {4, 256}, {7, 512}, {5, 5}};
    for (const auto& [code, bit] : cases)
        EXPECT_EQ(RecordTypeBit(code), bit) << code;
    EXPECT_EQ(RecordTypeColour(5), RecordTypeColour(1));
}

// The recordings of the drives' "Io" folder (the alarm inputs') are drawn
// in the colour of the legend's IO alarm box, not the IPC alarms'.
TEST(ChannelRows, AlarmInputRecordingsTakeTheIoAlarmColour)
{
    // This is a folder number of the drive scan, not a record type code: ScanTypeCode turns it
    // into a code, RecordTypeBit turns that into a bit, and the bit selects the colour.
    constexpr int kIoFolder = 7;
    constexpr std::size_t kIoAlarmBox = 2;  // record type bit 8
    EXPECT_EQ(RecordTypeColour(RecordTypeBit(ScanTypeCode(kIoFolder))), kRecordTypeColours[kIoAlarmBox]);
}

// Every legend text stands out from the form's grey enough to be read,
// keeping its type's hue; a colour dark enough stays as it is.
TEST(ChannelRows, LegendTextsAreLegibleInTheirTypesHues)
{
    constexpr uint32_t kFormGrey = 0xDEDEDE;
    // Relative luminance as used for contrast ratios: each channel is made linear, then weighted.
    // The lowest byte gets the weight of red and the third byte that of blue, so the colours are
    // in the order 0xBBGGRR.
    const auto luminance = [](uint32_t c) {
        const auto ch = [](uint32_t v) {
            const double x = (v & 0xFF) / 255.0;
            return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * ch(c) + 0.7152 * ch(c >> 8) + 0.0722 * ch(c >> 16);
    };
    for (const uint32_t colour : kRecordTypeColours) {
        const uint32_t text = LegendTextColour(colour, kFormGrey);
        // The contrast ratio of grey to text must be at least 3; the grey goes on top as the
        // lighter of the two.
        EXPECT_GE((luminance(kFormGrey) + 0.05) / (luminance(text) + 0.05), 3.0) << std::hex << colour;
        for (const int shift : {0, 8, 16})  // the same hue: each channel scaled alike
            EXPECT_LE((text >> shift) & 0xFF, (colour >> shift) & 0xFF) << std::hex << colour;
    }
    EXPECT_EQ(LegendTextColour(0x161616, kFormGrey), 0x161616u);
}

TEST(ChannelRows, ShortRecordMarksOneMinuteBelowAPixelPerTwentySeconds)
{
    // 20 s is one pixel at 180 px/hour.
    struct Case {
        float width;
        int marked;
    };
    // The width covers 24 hours, so 24 * 179 is 179 pixels an hour. The 20 second record is then
    // 0.99 pixels wide and marks one minute; at 180 it reaches a full pixel and marks two. A width
    // of 0 must also leave one minute marked.
    for (const Case c : {Case{24 * 179.0f, 1}, Case{24 * 180.0f, 2}, Case{0.0f, 1}}) {
        ChannelRows rows;
        rows.SetBarWidth(c.width);
        rows.LoadRecordItems({Item(1, 36010, 36030)});  // 600.17 .. 600.5 minutes
        EXPECT_EQ(MarkedMinutes(rows.Row(0), 0), c.marked) << c.width;
        EXPECT_EQ(rows.Row(0).maps[0][600], 1);
    }
    ChannelRows late;
    late.SetBarWidth(1920);
    // 86399 is the last second of the day and falls in minute 1439, the highest minute index,
    // which has to be marked too.
    late.LoadRecordItems({Item(1, 86000, 86399)});
    EXPECT_EQ(late.Row(0).maps[0][1439], 1);
}

TEST(ChannelRows, RowsKeepEveryItemAndDropAFifthChannel)
{
    ChannelRows rows;
    std::vector<RecordItem> items;
    // 2000 items exceed kRowItemCapacity, which the queries apply but loading does not. The last
    // one ends at 79990, still within the day.
    for (int i = 0; i < 2000; ++i)
        items.push_back(Item(3, i * 40, i * 40 + 30));
    // With channel 3 these make five channels, so channel 7 finds no row and row 3 belongs to
    // channel 6.
    for (int ch = 4; ch <= 7; ++ch)
        items.push_back(Item(ch, 0, 10));
    rows.LoadRecordItems(items);
    EXPECT_EQ(rows.UsedRowCount(), 4);
    EXPECT_EQ(rows.Row(0).items.size(), 2000u);
    EXPECT_EQ(rows.Row(0).label, "Channel 3");
    EXPECT_EQ(rows.Row(3).channel, 6);
}

// AdvanceTo returns the number of rows playing at the position and may move the position, which is
// passed by reference. The steps build on each other, since the rows remember what is playing.
TEST(ChannelRows, AdvanceToPlaysSkipsGapsAndEndsTheDay)
{
    Fixture f;
    f.rows.LoadRecordItems({Item(1, 100, 200, 9, "a"), Item(1, 300, 400, 9, "b"), Item(2, 150, 250, 9, "c")});
    float pos = 50;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 1);  // the gap to 100 skipped
    EXPECT_EQ(pos, 100);
    EXPECT_EQ(f.played, (std::vector<Played>{{1, 0, 100, 100, "a"}}));
    // Second 160 lies in both 100 to 200 and 150 to 250, so both channels play.
    pos = 160;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 2);
    pos = 260;  // both ended: channels stopped, position moves to 300
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 1);
    EXPECT_EQ(pos, 300);
    EXPECT_EQ(f.stopped, (std::vector<int>{1, 2}));
    // The last record ends at 400, and a position on that second already counts as past it:
    // nothing plays and the position jumps to the end of the day.
    pos = 400;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 0);
    EXPECT_EQ(pos, 86400);
    pos = -1;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 0);
    EXPECT_EQ(pos, 0);
}

TEST(ChannelRows, AdjacentRecordsKeepTheReplayOnlyWhenAsked)
{
    for (const int keep : {0, 1}) {
        Fixture f;
        // Each record starts one second after the previous one ends, which counts as adjacent.
        // With `keep` set the first replay runs on through all three; without it each record is
        // played anew, with a stop before the second and the third.
        f.rows.LoadRecordItems({Item(1, 100, 199), Item(1, 200, 300), Item(1, 301, 400)});
        for (float pos : {150.0f, 250.0f, 350.0f}) {
            EXPECT_EQ(f.rows.AdvanceTo(pos, keep), 1);
        }
        EXPECT_EQ(f.played.size(), keep ? 1u : 3u) << keep;
        EXPECT_EQ(f.stopped.size(), keep ? 0u : 2u) << keep;
        float end = 500;
        EXPECT_EQ(f.rows.AdvanceTo(end, keep), 0);  // the last record ended: the day ends
        EXPECT_EQ(end, 86400);
    }
}

TEST(ChannelRows, CollectClipItems)
{
    ChannelRows rows;
    // Loaded out of order on purpose: the clip runs from 36000 to 37800, and "b" starts one second
    // after it.
    rows.LoadRecordItems({Item(1, 37801, 38400, 9, "b"), Item(1, 35400, 36600, 9, "a"), Item(1, 39000, 39100)});
    std::string label;
    const std::vector<RecordItem> local = rows.CollectClipItems(36000, 37800, label, false);
    ASSERT_EQ(local.size(), 1u);  // the second record starts after the clip
    rows.LoadRecordItems({Item(1, 36601, 38400, 9, "b"), Item(1, 35400, 36600, 9, "a")});
    const std::vector<RecordItem> offsets = rows.CollectClipItems(36000, 37800, label, false);
    ASSERT_EQ(offsets.size(), 2u);
    // Offsets count from the start of the record. The clip begins 600 seconds into "a" (36000 -
    // 35400), and -1 stands for playing to the end of the record.
    EXPECT_EQ(std::pair(offsets[0].start, offsets[0].end), std::pair(600, -1));
    // "b" is taken from its beginning up to the clip's end: 37800 - 36601 is 1199.
    EXPECT_EQ(std::pair(offsets[1].start, offsets[1].end), std::pair(0, 1199));
    EXPECT_EQ(label, "Channel 1");
    const std::vector<RecordItem> absolute = rows.CollectClipItems(36000, 37800, label, true);
    EXPECT_EQ(absolute[0].path, "a");
    // With the last argument true the times stay seconds of the day.
    EXPECT_EQ(absolute[1].start, 36601);
}

TEST(ChannelRows, SelectAllMask)
{
    Fixture f;
    f.rows.LoadRecordItems({Item(1, 100, 200, 9), Item(1, 300, 400, 2)});
    // The return value tells whether anything changed. All types are checked at first, so checking
    // the select-all box again returns false.
    EXPECT_FALSE(f.rows.SetTypeCheck(ChannelRows::kSelectAllBox, true));
    EXPECT_TRUE(f.rows.SetTypeCheck(ChannelRows::kSelectAllBox, false));
    EXPECT_EQ(f.rows.TypeMask(), 0u);
    float pos = 0;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 0);
    std::string label;
    EXPECT_TRUE(f.rows.CollectClipItems(0, 3600, label, true).empty());
    EXPECT_TRUE(f.rows.SetTypeCheck(3, true));  // motion detection alone
    EXPECT_EQ(f.rows.TypeMask(), 4u);
    EXPECT_FALSE(f.rows.TypeBoxChecked(ChannelRows::kSelectAllBox));
    pos = 0;
    EXPECT_EQ(f.rows.AdvanceTo(pos, 0), 1);
    // The record at 100 has type 9, whose bit is not in the mask, so the position goes straight to
    // the type 2 record at 300.
    EXPECT_EQ(pos, 300);
}

TEST(ChannelRows, ZoomPagesTheWindow)
{
    ChannelRows rows;
    EXPECT_TRUE(rows.SetZoomSelection(3));
    EXPECT_EQ(rows.Hours(), 3);
    std::vector<int> starts{rows.StartHour()};
    for (int i = 0; i < 30; ++i) {
        rows.PageLater();
        starts.push_back(rows.StartHour());
    }
    // Half a page at a time, in whole hours: a record of up to two hours is
    // whole in one of the windows.
    EXPECT_EQ(starts, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                        21, 21, 21, 21, 21, 21, 21, 21, 21, 21}));
    rows.PageEarlier();
    EXPECT_EQ(rows.StartHour(), 20);
    // Expected start hours after one page later, and then after two pages earlier. Both ends are
    // covered: selection 0 shows the whole day and cannot move, and the six hour window at 18
    // already touches midnight, so it stays there and then goes back to 12.
    const struct {
        int selection;  // of the zoom
        int from;
        int later;
        int earlier;
    } pages[] = {{0, 0, 0, 0}, {1, 6, 12, 0}, {2, 9, 12, 6}, {2, 18, 18, 12}, {3, 1, 2, 0}};
    for (const auto& p : pages) {
        ChannelRows zoomed;
        zoomed.SetZoomSelection(p.selection);
        // `from` has to be a start hour that paging reaches, or this loop would not end.
        while (zoomed.StartHour() < p.from)
            zoomed.PageLater();
        ASSERT_EQ(zoomed.StartHour(), p.from) << zoomed.Hours();
        zoomed.PageLater();
        EXPECT_EQ(zoomed.StartHour(), p.later) << zoomed.Hours() << " from " << p.from;
        zoomed.PageEarlier();
        zoomed.PageEarlier();
        EXPECT_EQ(zoomed.StartHour(), p.earlier) << zoomed.Hours() << " from " << p.from;
    }
    // The zoom moves to the window of the first record.
    rows.LoadRecordItems({Item(1, 14 * 3600, 15 * 3600)});
    // The three hour window from 12 to 15 holds the record from 14 to 15 whole. The wider windows
    // below keep the same start hour.
    EXPECT_EQ(rows.StartHour(), 12);
    EXPECT_TRUE(rows.SetZoomSelection(2));
    EXPECT_EQ(rows.StartHour(), 12);
    EXPECT_TRUE(rows.SetZoomSelection(1));
    EXPECT_EQ(rows.StartHour(), 12);
    EXPECT_FALSE(rows.SetZoomSelection(1));
}

TEST(ClipExport, SpansPercentAndNames)
{
    // A clip may last one hour at most: 3600 seconds pass and 3601 do not.
    EXPECT_EQ(ClipSpanMessage(36000, 39600), 0);
    EXPECT_EQ(ClipSpanMessage(36000, 39601), kStringClipTooLong);
    EXPECT_EQ(ClipSpanMessage(36000, 36000), kStringClipEndNotAfterStart);

    ClipQueue queue;
    ASSERT_TRUE(queue.Begin({Item(1, 0, 1), Item(1, 2, 3), Item(1, 4, 5)}));
    ASSERT_TRUE(queue.Next());
    // One of the three items is done and the second is at 40 percent: (100 + 40) / 3 is 46 in
    // whole numbers.
    EXPECT_EQ(queue.Percent(40), 46);
    queue.Clear();
    EXPECT_EQ(queue.Total(), 1);

    for (const auto& [code, message] : std::vector<std::pair<int, int>>{
             {-3, 100015}, {-4, 100019}, {-5, 100016}, {-6, 100017}, {-2, 100018}, {-1, 0}, {1, 0}})
        EXPECT_EQ(ClipErrorMessage(code), message) << code;

    EXPECT_EQ(ClipOutputPath("/c", "Door", 3, "20260101100000", "20260101110000"),
              "/c/Clipping/Door_3_20260101100000_20260101110000.avi");
    // The dots and slashes of a label become underscores, so a device name cannot lead the file
    // out of the Clipping folder.
    EXPECT_EQ(ClipOutputPath("/c/", "../../etc/x", 1, "a", "b"), "/c/Clipping/______etc_x_1_a_b.avi");
    EXPECT_EQ(ClipOutputPath("/c", ".hidden", 1, "a", "b"), "/c/Clipping/_hidden_1_a_b.avi");
    // The full path would have 278 characters; a path that is too long gives an empty text.
    EXPECT_EQ(ClipOutputPath("/" + std::string(230, 'd'), "n", 1, "20260101100000", "20260101110000"), "");
}
