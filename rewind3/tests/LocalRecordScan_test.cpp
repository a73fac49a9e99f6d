// The local record scan over record drives written by the record writer,
// and the three local queries of the view's hub that hand its results to
// the time bars.

#include "rewind3/LocalRecordScan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include <sys/stat.h>

#include "playback/tests/RecordRoots.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/tests/RecordingForms.h"

namespace rewind3 {
namespace {

using playback::testing::At;
using playback::testing::RecordRoots;
namespace fs = std::filesystem;

// The part of a scan entry that the cases compare: start and end in seconds of the queried day,
// and the record type. Channel and path are checked apart from it.
struct Found {
    int start, end;
    uint32_t type;
    friend bool operator==(const Found&, const Found&) = default;
};

// Lets GoogleTest print the values of a failed comparison instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "{" << f.start << ", " << f.end << ", type " << f.type << "}";
}

QueryDateTime Day(int y, int m, int d) { return QueryDateTime::Of(y, m, d); }

TEST(LocalRecordScan, OneFileAgainstOneQuery)
{
    // The fixed present matters to the two files without a trailer. One was last written at
    // 12:00:03, two seconds ago, so it counts as still recording and ends now, at 43205. The other
    // was last written at 11:59:00, 65 seconds ago, so it ends there, at 43140.
    const std::time_t now = At("2024-05-07 12:00:05");
    // Each case writes one file and asks one query. Times are cut to the queried day: a recording
    // from 23:30 to 00:20 is 84600 to 86399 on its own day and 0 to 1200 on the next. The length
    // limit is two seconds, so 22:00:00 to 22:00:01 is dropped and 22:00:00 to 22:00:02 gives
    // 79200 to 79202.
    const struct Case {
        const char* what;
        const char* folder;
        const char* device;
        int channel;
        const char* begin;
        const char* end;
        bool trailer;
        QueryDateTime query;
        const char* queryDevice;
        int queryChannel;
        // Empty when the scan must find nothing.
        std::optional<Found> found;
    } cases[] = {
        {"found for its channel on its day", "Auto", "Cam", 3, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 3, Found{36000, 37800, 1}},
        {"not for another channel", "Auto", "Cam", 3, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 2, std::nullopt},
        {"every channel when 0 is asked", "Auto", "Cam", 3, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 0, Found{36000, 37800, 1}},
        {"the next day only when last written then", "Auto", "Cam", 3, "2024-05-07 10:00:00",
         "2024-05-07 10:30:00", true, Day(2024, 5, 8), "Cam", 3, std::nullopt},
        {"the next day from 0 when it ran past midnight", "Auto", "Cam", 3, "2024-05-07 23:30:00",
         "2024-05-08 00:20:00", true, Day(2024, 5, 8), "Cam", 3, Found{0, 1200, 1}},
        {"its own day to 86399 when it ran past midnight", "Auto", "Cam", 3, "2024-05-07 23:30:00",
         "2024-05-08 00:20:00", true, Day(2024, 5, 7), "Cam", 3, Found{84600, 86399, 1}},
        {"begun the day before", "Normal", "Cam", 1, "2024-05-06 23:50:00", "2024-05-07 00:10:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{0, 600, 9}},
        {"month end: begun on 30 April, found on 1 May", "Normal", "Cam", 1, "2024-04-30 23:50:00",
         "2024-05-01 00:10:00", true, Day(2024, 5, 1), "Cam", 1, Found{0, 600, 9}},
        {"month end: ended on 30 April, not found on 1 May", "Normal", "Cam", 1, "2024-04-30 22:00:00",
         "2024-04-30 23:00:00", true, Day(2024, 5, 1), "Cam", 1, std::nullopt},
        {"month end: a 30 April file is not the 30th of May", "Normal", "Cam", 1, "2024-04-30 22:00:00",
         "2024-05-30 23:00:00", true, Day(2024, 5, 30), "Cam", 1, std::nullopt},
        {"year end", "Normal", "Cam", 1, "2023-12-31 23:00:00", "2024-01-01 01:00:00", true, Day(2024, 1, 1),
         "Cam", 1, Found{0, 3600, 9}},
        {"under two seconds is dropped", "Normal", "Cam", 1, "2024-05-07 22:00:00", "2024-05-07 22:00:01", true,
         Day(2024, 5, 7), "Cam", 1, std::nullopt},
        {"two seconds are kept", "Normal", "Cam", 1, "2024-05-07 22:00:00", "2024-05-07 22:00:02", true,
         Day(2024, 5, 7), "Cam", 1, Found{79200, 79202, 9}},
        {"still recording: ends now", "Normal", "Cam", 1, "2024-05-07 11:50:00", "2024-05-07 12:00:03", false,
         Day(2024, 5, 7), "Cam", 1, Found{42600, 43205, 9}},
        {"a dead writer's file ends at its last write", "Normal", "Cam", 1, "2024-05-07 11:50:00",
         "2024-05-07 11:59:00", false, Day(2024, 5, 7), "Cam", 1, Found{42600, 43140, 9}},
        {"Cam does not match MyCam", "Normal", "MyCam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, std::nullopt},
        {"Cam matches cam", "Normal", "cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{36000, 37800, 9}},
        {"an empty name matches every device", "Normal", "MyCam", 1, "2024-05-07 10:00:00",
         "2024-05-07 10:30:00", true, Day(2024, 5, 7), "", 1, Found{36000, 37800, 9}},
        {"a name the recorder sanitised", "Normal", "Gate/North", 1, "2024-05-07 10:00:00",
         "2024-05-07 10:30:00", true, Day(2024, 5, 7), "Gate/North", 1, Found{36000, 37800, 9}},
        {"Manual carries 9", "Manual", "Cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{36000, 37800, 9}},
        {"Alarm carries 2", "Alarm", "Cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{36000, 37800, 2}},
        {"Motion carries 2", "Motion", "Cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{36000, 37800, 2}},
        {"Io carries 8, the alarm inputs' code", "Io", "Cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00", true,
         Day(2024, 5, 7), "Cam", 1, Found{36000, 37800, 8}},
        {"AbnormalReboot is no scan folder", "AbnormalReboot", "Cam", 1, "2024-05-07 10:00:00",
         "2024-05-07 10:30:00", true, Day(2024, 5, 7), "Cam", 1, std::nullopt},
        {"an invalid query date finds nothing", "Normal", "Cam", 1, "2024-05-07 10:00:00", "2024-05-07 10:30:00",
         true, QueryDateTime{}, "Cam", 1, std::nullopt},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so the file of one case can't turn up in the scan of the next.
        RecordRoots roots("rewind3_scan");
        roots.Write('D', c.folder, c.device, c.channel, At(c.begin), At(c.end), c.trailer);
        std::vector<ScanEntry> list;
        ScanRecordDrives(c.queryDevice, c.queryChannel, c.query, now, list);
        if (!c.found) {
            EXPECT_TRUE(list.empty()) << c.what;
            // There is no entry to look at, and the checks below index the first one.
            continue;
        }
        ASSERT_EQ(list.size(), 1u) << c.what;
        // The inner parentheses keep the commas of the braces from splitting the macro's
        // arguments.
        EXPECT_EQ((Found{list[0].start, list[0].end, list[0].type}), *c.found) << c.what;
        // The entry carries the channel that was asked for, not the one in the file's name: the
        // query for channel 0 finds a file of channel 3 and still reports 0.
        EXPECT_EQ(list[0].channel, c.queryChannel) << c.what;
    }
}

TEST(LocalRecordScan, EveryRootInTypeAndDateOrderSkippingWhatDoesNotParse)
{
    RecordRoots roots("rewind3_scan_order");
    roots.AddDrive('E');
    const std::time_t now = At("2024-05-07 23:00:00");
    // The five files are written in the reverse of the expected order, so a scan that returned
    // them as they were created would fail.
    const auto e1 = roots.Write('E', "Auto", "cam", 1, At("2024-05-07 08:00:00"), At("2024-05-07 08:10:00"));
    const auto d3 = roots.Write('D', "Alarm", "cam", 1, At("2024-05-07 07:00:00"), At("2024-05-07 07:10:00"));
    const auto d2 = roots.Write('D', "Normal", "cam", 1, At("2024-05-07 09:00:00"), At("2024-05-07 09:10:00"));
    // Begun at 23:00 the day before and ended at 00:10, so it belongs to the queried day too and
    // has to come before that day's own Normal file.
    const auto d1 = roots.Write('D', "Normal", "cam", 1, At("2024-05-06 23:00:00"), At("2024-05-07 00:10:00"));
    const auto d0 = roots.Write('D', "Auto", "cam", 1, At("2024-05-07 06:00:00"), At("2024-05-07 06:10:00"));
    // Folders and files the scan must pass over.
    roots.Write('D', "Normal", "cam", 1, At("2024-05-07 10:00:00"), At("2024-05-07 10:10:00"), true, "2024-02-30");
    // This name is no date at all, while the folder above has the form of a date but names a day
    // that February does not have. The recordings themselves would match the query, so just the
    // folder names keep them out.
    roots.Write('D', "Normal", "cam", 1, At("2024-05-07 10:00:00"), At("2024-05-07 10:10:00"), true, "garbage");
    const fs::path day = roots.Drive('D') / "Record/Normal/2024-05-07";
    // These three names each break one part of the pattern: the channel is not a number, the
    // address has no parentheses, the extension is another one.
    std::ofstream(day / "cam(10.0.0.5_554)_x_2024_05_07_11_00_00.h264") << "no channel";
    std::ofstream(day / "cam_10.0.0.5_554_1_2024_05_07_11_00_00.h264") << "no parentheses";
    std::ofstream(day / "cam(10.0.0.5_554)_1_2024_05_07_11_00_00.avi") << "not a record file";
    std::ofstream(day / "cam(10.0.0.5_554)_1_2024_05_07_11_30_00.h264");  // empty: a crash at a file change
    // A folder with a valid record name; the name alone must not make it an entry.
    fs::create_directory(day / "cam(10.0.0.5_554)_1_2024_05_07_12_00_00.h264");
    // A pipe with a valid record name. Opening a pipe for reading normally blocks until a writer
    // comes, so a scan that opened it without checking the kind of file would hang here.
    ASSERT_EQ(::mkfifo((day / "cam(10.0.0.5_554)_1_2024_05_07_13_00_00.h264").c_str(), 0600), 0);

    std::vector<ScanEntry> list;
    ScanRecordDrives("cam", 1, Day(2024, 5, 7), now, list);
    std::vector<std::string> paths;
    for (const ScanEntry& e : list)
        paths.push_back(e.path);
    // The drive comes first in the order, then the type folder, then the date. That is why e1 is
    // last although its Auto type comes first on drive D, and why d3 follows d2 although it began
    // two hours earlier.
    EXPECT_EQ(paths, (std::vector<std::string>{d0.string(), d1.string(), d2.string(), d3.string(), e1.string()}))
        << "drive D then E; Auto, Normal, Alarm; the day before first";
}

// Joins the hub to real files on a record drive and to doubles of the forms and the host. The
// doubles write to one shared log, so a test can also check the order of calls across them.
class LocalQueryTest : public ::testing::Test {
protected:
    RecordRoots roots{"rewind3_local_query"};
    testing::Log log;
    testing::RecordingVideoForm video{log};
    testing::RecordingBars bars{log};
    testing::RecordingHost host{log};
    // Declared last because it is built from the doubles above, which in turn need the log;
    // members are built in the order of their declaration. The clock stands at 23:00, after the
    // recordings that these tests expect to find, except for the test that fills a whole day.
    PlayerViewHub hub{video, bars, host, [] { return At("2024-05-07 23:00:00"); }};
};

TEST_F(LocalQueryTest, DvsChannelsGoToTheBarsByChannel)
{
    const auto a = roots.Write('D', "Normal", "dvs", 2, At("2024-05-07 10:00:00"), At("2024-05-07 10:30:00"));
    const auto b = roots.Write('D', "Normal", "dvs", 4, At("2024-05-07 09:00:00"), At("2024-05-07 09:10:00"));
    const auto c = roots.Write('D', "Alarm", "dvs", 2, At("2024-05-07 08:00:00"), At("2024-05-07 08:05:00"));
    roots.Write('D', "Normal", "dvs", 3, At("2024-05-07 09:00:00"), At("2024-05-07 09:10:00"));  // not asked
    // The device name ends in "dvs" but is not equal to it, so this file must stay out although
    // its channel is asked for.
    roots.Write('D', "Normal", "mydvs", 2, At("2024-05-07 09:00:00"), At("2024-05-07 09:10:00"));
    devicemodel::DeviceRecord dvs;
    dvs.Type = devicemodel::kDeviceDvs;
    // The files carry the name in lower case, so the query also has to match without regard to
    // case.
    dvs.Name = u"DVS";
    const QueryOutcome outcome = hub.QueryLocalDvs(dvs, {1, 2, 4}, Day(2024, 5, 7));
    EXPECT_EQ(outcome, (QueryOutcome{1, {}}));
    EXPECT_EQ(hub.QueryMode(), kQueryLocal);
    // One layout call for two panes: three channels were asked for, and two of them have records.
    EXPECT_EQ(video.layout, std::vector<int>{2});
    EXPECT_EQ(video.paneChannels, (std::vector<int>{2, 4})) << "channel 1 found nothing";
    // The bars count the end second as part of the item, so each end is one less than the scan's:
    // 08:05:00 is 29100 and becomes 29099. Channel 2 gets its Alarm item before its Normal one
    // because the items are sorted by start, while the scan goes by type folder.
    EXPECT_EQ(bars.loadedItems, (std::vector<RecordItem>{{2, 28800, 29099, 2, 0, c.string()},
                                                         {2, 36000, 37799, 9, 0, a.string()},
                                                         {4, 32400, 32999, 9, 0, b.string()}}))
        << "items keyed by channel, each channel's by start, the end second inclusive";
    EXPECT_EQ(log.front(), "host KillClockTimer") << "a query stops the play first";
}

TEST_F(LocalQueryTest, NothingFoundShowsNoRecords)
{
    devicemodel::DeviceRecord dvs;
    dvs.Name = u"dvs";
    // Finding nothing is no failure: the result is 1, as with records, and just the message
    // differs.
    EXPECT_EQ(hub.QueryLocalDvs(dvs, {1}, Day(2024, 5, 7)), (QueryOutcome{1, {playback::kStringNoRecords, {}}}));
    EXPECT_TRUE(video.layout.empty()) << "the panes keep their layout";
    // Loading an empty list takes the records of an earlier query off the bars.
    EXPECT_EQ(bars.loads, 1) << "the bars are emptied";
    EXPECT_TRUE(bars.loadedItems.empty());
}

TEST_F(LocalQueryTest, RelayChannelsMatchTheRelayServersName)
{
    // The files of a relay channel are kept under the relay server's name. The file below has the
    // channel's own name and the same channel number, and must not be found.
    const auto a = roots.Write('D', "Normal", "relay1", 7, At("2024-05-07 10:00:00"), At("2024-05-07 10:30:00"));
    roots.Write('D', "Normal", "lobby", 7, At("2024-05-07 11:00:00"), At("2024-05-07 11:30:00"));
    devicemodel::DeviceRecord relay;
    relay.Type = devicemodel::kDeviceRelayServer;
    relay.ID = 40;
    relay.Name = u"Relay1";
    devicemodel::DeviceRecord lobby, yard;
    lobby.ParentID = 40;
    lobby.ChannelNum = 7;
    lobby.Name = u"lobby";
    yard.ParentID = 40;
    yard.ChannelNum = 8;
    yard.Name = u"yard";
    // The yard channel comes first in the request but has no files, so it gets neither a row nor a
    // pane.
    EXPECT_EQ(hub.QueryLocalRelay(relay, {yard, lobby}, Day(2024, 5, 7)), (QueryOutcome{1, {}}));
    ASSERT_EQ(bars.loadedRows.size(), 1u);
    // The row carries the channel's number and its own name, not the relay server's. The item
    // inside has 0 in its channel field, since the row already tells the channel.
    EXPECT_EQ(bars.loadedRows[0], (BarRow{7, "lobby", {{0, 36000, 37799, 9, 0, a.string()}}}));
    EXPECT_EQ(video.paneChannels, std::vector<int>{7});
    // The rows are emptied before the new ones are loaded; the other way round the new rows would
    // be lost. If the reset were missing, the first search would give the end of the log and the
    // check would fail.
    EXPECT_LT(std::find(log.begin(), log.end(), "bars ResetRows"), std::find(log.begin(), log.end(), "bars LoadRows 1"));
}

TEST_F(LocalQueryTest, TopLevelDevicesTakeRowsByTheirPlace)
{
    const auto gate = roots.Write('D', "Normal", "gate", 1, At("2024-05-07 10:00:00"), At("2024-05-07 10:30:00"));
    roots.Write('D', "Normal", "gate", 2, At("2024-05-07 11:00:00"), At("2024-05-07 11:30:00"));  // channel 1 only
    devicemodel::DeviceRecord door, yard;
    door.Name = u"door";
    yard.Name = u"Gate";
    EXPECT_EQ(hub.QueryLocalDevices({door, yard}, Day(2024, 5, 7)), (QueryOutcome{1, {}}));
    ASSERT_EQ(bars.loadedRows.size(), 1u);
    // Door has no records and gets no row, yet it still counts as the first place. The row
    // therefore keeps the number of the device's place in the request, not its place among the
    // rows shown.
    EXPECT_EQ(bars.loadedRows[0], (BarRow{2, "Gate", {{0, 36000, 37799, 9, 0, gate.string()}}}))
        << "the second device of the request takes channel 2";

    // A second query on the same hub: the row of the first one must be gone afterwards.
    EXPECT_EQ(hub.QueryLocalDevices({door}, Day(2024, 5, 7)), (QueryOutcome{1, {playback::kStringNoRecords, {}}}));
    EXPECT_TRUE(bars.loadedRows.empty());
}

TEST_F(LocalQueryTest, ARowNeverHoldsMoreThanItsItems)
{
    // 1,500 recordings of 20 seconds, one a minute: only the first 1,440 by
    // start fit the channel's row.
    const std::time_t first = At("2024-05-07 00:00:00");
    for (int i = 0; i < 1500; ++i) {
        // The first 1,440 recordings begin at the full minutes of the day. The last 60 begin at
        // second 30 of the first 60 minutes, so they are written last but belong among the
        // earliest, and no two recordings overlap.
        const std::time_t begin = first + (i % 1440) * 60 + (i >= 1440 ? 30 : 0);
        roots.Write('D', "Normal", "cam", 1, begin, begin + 20);
    }
    devicemodel::DeviceRecord cam;
    cam.Name = u"cam";
    hub.QueryLocalDvs(cam, {1}, Day(2024, 5, 7));
    ASSERT_EQ(bars.loadedItems.size(), kRowItemCapacity);
    EXPECT_TRUE(std::is_sorted(bars.loadedItems.begin(), bars.loadedItems.end(),
                               [](const RecordItem& a, const RecordItem& b) { return a.start < b.start; }));
    // The first 60 minutes hold two recordings each, 120 in all, which leaves room for 1,320 more.
    // Those are minutes 60 to 1379, so the last start is 1379 * 60.
    EXPECT_EQ(bars.loadedItems.back().start, 1379 * 60)
        << "the latest starts are the ones left out";
}

}  // namespace
}  // namespace rewind3
