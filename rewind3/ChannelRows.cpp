/*
 * Turns record items into time-bar rows and decides what each row plays. LoadRecordItems or
 * LoadRows fills the rows, changes query type codes into bits and marks the minute maps; the bar
 * width has to be set before, since MarkItem reads it while marking. AdvanceTo then takes the
 * clock and has AdvanceRow keep, stop or start each shown row's item through the player callbacks,
 * jumping over gaps. The second it reaches, the type mask, the hours and the shown flags feed
 * ScrollToFirstRecord, which picks the window's first hour after a load, filter or zoom change.
 */
#include "rewind3/ChannelRows.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log/Log.h"

namespace rewind3 {

namespace {

constexpr float kDayEnd = 86400.0f;

// Cuts off the fraction and clamps to 0..1439, so second 86400, which is minute 1440, still lands
// in the last slot of a map.
int MinuteIndex(float minute)
{
    return std::clamp(static_cast<int>(minute), 0, kMinutesPerDay - 1);
}

}  // namespace

// Translate an item once only: codes and bits overlap, so a second pass would change the result
// again. Code 1 becomes 2, and that 2 would become 4.
uint32_t RecordTypeBit(uint32_t code)
{
    switch (code) {
    case 9: return 1;
    case 1: return 2;
    case 2: return 4;
    case 8: return 8;
    case 4: return 256;
    case 7: return 512;
    default: return code;
    }
}

uint32_t RecordTypeColour(uint32_t bit)
{
    for (std::size_t i = 0; i < kRecordTypeBits.size(); ++i)
        if (kRecordTypeBits[i] == bit)
            return kRecordTypeColours[i];
    return kRecordTypeColours[0];
}

namespace {

// The relative luminance of a COLORREF (sRGB).
double Luminance(uint32_t colour)
{
    const auto channel = [](uint32_t value) {
        const double c = static_cast<double>(value & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour) + 0.7152 * channel(colour >> 8) + 0.0722 * channel(colour >> 16);
}

double Contrast(uint32_t a, uint32_t b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

uint32_t LegendTextColour(uint32_t colour, uint32_t background)
{
    uint32_t shown = colour;
    for (int percent = 100; percent > 0 && Contrast(shown, background) < 3.0; percent -= 5) {
        // Scales the original colour, not the last result, so rounding losses don't add up: 197
        // gives 187 at 95 percent and 177 at 90. The loop ends at 5 percent at the latest,
        // whatever the contrast.
        const auto scaled = [&](int shift) { return (((colour >> shift) & 0xFF) * static_cast<uint32_t>(percent) / 100) << shift; };
        shown = scaled(0) | scaled(8) | scaled(16);
    }
    return shown;
}

void ChannelRow::ClearMaps()
{
    for (auto& map : maps)
        map.fill(0);
}

// Frees the rows without calling the player and leaves their maps and labels as they were. Whoever
// fills a row next has to clear its maps, as LoadRecordItems and RebuildBars do.
void ChannelRows::ResetRows()
{
    for (ChannelRow& row : m_rows) {
        row.channel = 0;
        row.shown = false;
        row.items.clear();
        row.current = -1;
        row.wait = false;
    }
}

void ChannelRows::MarkItem(ChannelRow& row, const RecordItem& item, bool singleIfShort) const
{
    const auto bit = std::find(kRecordTypeBits.begin(), kRecordTypeBits.end(), item.type);
    if (bit == kRecordTypeBits.end())
        return;  // kept and playable, but drawn nowhere
    auto& map = row.maps[static_cast<std::size_t>(bit - kRecordTypeBits.begin())];
    // Whole pixels per hour: 900 pixels over 24 hours give 37, so one pixel is about 97 seconds
    // and a 90-second record counts as short. A width still at 0 gives 0, which the test below
    // catches before it divides.
    const int pixelsPerHour = static_cast<int>(m_barWidth / static_cast<float>(m_hours));
    const bool shorterThanPixel =
        pixelsPerHour <= 0 || 3600.0f / static_cast<float>(pixelsPerHour) > static_cast<float>(item.end - item.start);
    if (singleIfShort && shorterThanPixel) {
        map[static_cast<std::size_t>(MinuteIndex(static_cast<float>(item.start / 60)))] = 1;
        return;
    }
    // Both ends round to the nearest minute and both are marked: seconds 100 to 400 become minutes
    // 2 to 7.
    const float first = std::trunc(static_cast<float>(item.start) / 60.0f + 0.5f);
    const float last = std::trunc(static_cast<float>(item.end) / 60.0f + 0.5f);
    for (int m = MinuteIndex(first); static_cast<float>(m) <= last && m < kMinutesPerDay; ++m)
        map[static_cast<std::size_t>(m)] = 1;
    if (last >= static_cast<float>(kMinutesPerDay) && first <= last)
        map[kMinutesPerDay - 1] = 1;
}

void ChannelRows::LoadRecordItems(const std::vector<RecordItem>& items)
{
    ResetRows();
    m_usedRows = 0;
    int dropped = 0;
    for (const RecordItem& given : items) {
        auto row = std::find_if(m_rows.begin(), m_rows.end(),
                                [&](const ChannelRow& r) { return r.channel == given.channel; });
        if (row == m_rows.end()) {
            row = std::find_if(m_rows.begin(), m_rows.end(), [](const ChannelRow& r) { return r.channel == 0; });
            if (row == m_rows.end()) {
                ++dropped;
                continue;
            }
            row->ClearMaps();
            row->channel = given.channel;
            row->shown = true;
            row->label = "Channel " + std::to_string(given.channel);
            ++m_usedRows;
        }
        RecordItem item = given;
        item.type = RecordTypeBit(item.type);
        row->items.push_back(item);
        MarkItem(*row, item, true);
    }
    if (dropped > 0)
        Log("Rewind3: %d record items of channels beyond the %d rows dropped", dropped, kRows);
    ScrollToFirstRecord();
}

void ChannelRows::LoadRows(const std::vector<BarRow>& rows)
{
    ResetRows();
    const std::size_t count = std::min<std::size_t>(rows.size(), kRows);
    if (rows.size() > count)
        Log("Rewind3: %zu rows of record items beyond the %d rows dropped", rows.size() - count, kRows);
    for (std::size_t k = 0; k < count; ++k) {
        ChannelRow& row = m_rows[k];
        row.channel = rows[k].channel;
        row.shown = true;
        row.label = rows[k].label;
        row.items = rows[k].items;
    }
    RebuildBars(static_cast<int>(count), true);
}

// Marks all the rows whatever rowCount says; the count only sets m_usedRows. With translateTypes
// the stored items change in place, so pass true just for freshly loaded codes and false for a
// later redraw.
void ChannelRows::RebuildBars(int rowCount, bool translateTypes)
{
    m_usedRows = std::clamp(rowCount, 0, kRows);
    for (ChannelRow& row : m_rows) {
        row.ClearMaps();
        for (RecordItem& item : row.items) {
            if (translateTypes)
                item.type = RecordTypeBit(item.type);
            MarkItem(row, item, item.end > item.start);
        }
    }
    ScrollToFirstRecord();
}

void ChannelRows::ScrollToFirstRecord()
{
    int first = std::numeric_limits<int>::max();
    for (const ChannelRow& row : m_rows)
        if (Plays(row))
            for (const RecordItem& item : row.items)
                if (Checked(item) && item.end > m_currentSecond)
                    first = std::min(first, item.start);
    // Integer division puts the start on a multiple of the window's hours: a record at second
    // 50000 lies in hour 13, so a 6-hour window starts at 12.
    m_startHour = first == std::numeric_limits<int>::max() ? 0 : (first / 3600) / m_hours * m_hours;
}

void ChannelRows::SelectChannel(int channel)
{
    for (ChannelRow& row : m_rows)
        row.shown = channel == 0 || (channel != -1 && row.channel == channel);
}

bool ChannelRows::FollowedWithoutGap(const ChannelRow& row, int index) const
{
    // A gapless successor starts one second after the end: an end of 599 needs a start of 600. The
    // whole list is searched, so its order doesn't matter.
    const int next = row.items[static_cast<std::size_t>(index)].end + 1;
    return std::any_of(row.items.begin(), row.items.end(),
                       [&](const RecordItem& item) { return Checked(item) && item.start == next; });
}

void ChannelRows::StopRow(ChannelRow& row)
{
    if (m_player.stopChannel)
        m_player.stopChannel(row.channel);
    row.current = -1;
    row.wait = false;
}

// Returns 1 while the row plays and 0 when no checked item covers the position. The current item
// is tried first, then its gapless successor; a fresh search comes last, after StopRow, so the old
// item is stopped before another opens.
int ChannelRows::AdvanceRow(ChannelRow& row, float position, int keepReplay)
{
    if (row.current >= 0) {
        const RecordItem& cur = row.items[static_cast<std::size_t>(row.current)];
        if (static_cast<float>(cur.start) <= position && position < static_cast<float>(cur.end))
            return 1;
        // Take items 100 to 199 and 200 to 300. At 199.5 the first no longer covers the position,
        // but its successor hasn't begun, so the replay is kept; at 200 the successor becomes
        // current without a playItem call.
        if (row.wait) {
            // The replay runs on into the record that follows without a
            // gap; that record becomes the current one without a new open.
            const int next = cur.end + 1;
            const auto following = std::find_if(row.items.begin(), row.items.end(), [&](const RecordItem& item) {
                return Checked(item) && item.start == next;
            });
            if (following != row.items.end() && position >= static_cast<float>(following->start) &&
                position < static_cast<float>(following->end)) {
                row.current = static_cast<int>(following - row.items.begin());
                row.wait = keepReplay != 0 && FollowedWithoutGap(row, row.current);
                return 1;
            }
            if (following != row.items.end() && position < static_cast<float>(following->start))
                return 1;
        }
        StopRow(row);
    }
    for (std::size_t i = 0; i < row.items.size(); ++i) {
        const RecordItem& item = row.items[i];
        if (!Checked(item))
            continue;
        if (static_cast<float>(item.start) <= position && position < static_cast<float>(item.end)) {
            if (m_player.playItem)
                m_player.playItem(row.channel, item.recordId, item.start, static_cast<int>(position), item.path);
            row.current = static_cast<int>(i);
            row.wait = keepReplay != 0 && FollowedWithoutGap(row, row.current);
            return 1;
        }
    }
    return 0;
}

int ChannelRows::AdvanceTo(float& position, int keepReplay)
{
    int count = 0;
    if (position <= -1.0f) {
        for (ChannelRow& row : m_rows) {
            row.current = -1;
            row.wait = false;
        }
        position = 0.0f;
    } else {
        // Each further pass starts from a strictly later position, so the loop ends. At 500 with
        // the next record at 3600, the first pass plays nothing, the position jumps to 3600 and
        // the second pass starts the record.
        for (;;) {
            count = 0;
            for (ChannelRow& row : m_rows)
                if (Plays(row))
                    count += AdvanceRow(row, position, keepReplay);
            if (count > 0)
                break;
            float next = kDayEnd;
            for (const ChannelRow& row : m_rows)
                if (Plays(row))
                    for (const RecordItem& item : row.items)
                        if (Checked(item) && static_cast<float>(item.end) > position)
                            next = std::min(next, static_cast<float>(item.start));
            // A record that began before the position but holds it no more
            // than its last second ends here too: nothing lies ahead.
            if (next >= kDayEnd || next <= position) {
                position = kDayEnd;
                break;
            }
            position = next;
        }
    }
    m_currentSecond = static_cast<int>(position);
    return count;
}

std::vector<RecordItem> ChannelRows::CollectClipItems(int clipStart, int clipEnd, std::string& label,
                                                      bool absolute) const
{
    std::vector<RecordItem> out;
    const auto row = std::find_if(m_rows.begin(), m_rows.end(), [this](const ChannelRow& r) { return Plays(r); });
    if (row == m_rows.end())
        return out;
    for (const RecordItem& item : row->items)
        if (Checked(item) && item.start < clipEnd && item.end > clipStart)
            out.push_back(item);
    label = row->label;
    std::stable_sort(out.begin(), out.end(), [](const RecordItem& a, const RecordItem& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    if (absolute)
        return out;
    // For a clip from 1000 to 2000, an item from 900 to 1500 becomes 100 to -1, and one from 1501
    // to 2600 becomes 0 to 499. The -1 says that the clip doesn't cut the item's end.
    for (RecordItem& item : out) {
        const int start = item.start;
        item.start = start >= clipStart ? 0 : clipStart - start;
        item.end = clipEnd < item.end ? clipEnd - start : -1;
    }
    return out;
}

bool ChannelRows::SetTypeCheck(int box, bool checked)
{
    const uint32_t before = m_mask;
    if (box == kSelectAllBox) {
        m_boxes.fill(checked);
        m_mask = checked ? kAllRecordTypes : 0;
    } else if (box >= 0 && box < kSelectAllBox) {
        m_boxes[static_cast<std::size_t>(box)] = checked;
        // Box order follows kRecordTypeBits, not the size of the bits: box 3 stands for 4, so
        // unchecking it takes a full mask from 783 to 779.
        const uint32_t bit = kRecordTypeBits[static_cast<std::size_t>(box)];
        m_mask = checked ? (m_mask | bit) : (m_mask & ~bit);
    }
    if (m_mask == before)
        return false;
    ScrollToFirstRecord();
    return true;
}

bool ChannelRows::SetZoomSelection(int selection)
{
    if (selection < 0 || selection > 3)
        return false;
    // The range check above keeps the shift count from going negative. The results 24, 12, 6 and 3
    // all divide 24, which lets ScrollToFirstRecord align its windows to the day.
    const int hours = 3 << (3 - selection);
    if (hours == m_hours)
        return false;
    m_hours = hours;
    ScrollToFirstRecord();
    return true;
}

int ChannelRows::PageStep() const { return std::max(1, m_hours / 2); }

void ChannelRows::PageEarlier() { m_startHour = std::max(0, m_startHour - PageStep()); }

void ChannelRows::PageLater() { m_startHour = std::min(24 - m_hours, m_startHour + PageStep()); }

}  // namespace rewind3
