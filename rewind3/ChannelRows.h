#pragma once
// The rows of the channel time-bar form without its window: four rows of
// one channel each, their record items, a byte per minute of the day per
// record type for drawing, the type filter, the zoom window (hours shown
// and the first hour), and the scheduling that decides at each second which
// item of which channel plays. The form window (CChannelForm) draws and
// hit-tests from it; the view plays what it asks for.
//
// User-interface thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "rewind3/RecordItem.h"

namespace rewind3 {

// The record type bits, in the order of the rows' minute maps, and the
// colour of each (0x00BBGGRR).
inline constexpr std::array<uint32_t, 6> kRecordTypeBits{1, 2, 8, 4, 256, 512};
inline constexpr std::array<uint32_t, 6> kRecordTypeColours{0x149DC5, 0xCEC155, 0xB390EA,
                                                            0xD8833D, 0xD8AF78, 0x008DF3};
inline constexpr uint32_t kAllRecordTypes = 783;
inline constexpr int kMinutesPerDay = 1440;

// The bit of a query's record type code: 9 → 1, 1 → 2, 2 → 4, 8 → 8,
// 4 → 256, 7 → 512; other codes are kept.
uint32_t RecordTypeBit(uint32_t code);
// The colour an item of this type is drawn in: the colour of its bit, the
// first colour for a type without one.
uint32_t RecordTypeColour(uint32_t bit);
// A type's colour for its legend's text on the background (COLORREF both):
// the colour itself where it stands out enough to be read (a contrast of
// 3 : 1), else the same hue darkened until it does.
uint32_t LegendTextColour(uint32_t colour, uint32_t background);

struct ChannelRow {
    int channel = 0;  // 0: the row holds no channel
    bool shown = false;
    std::string label;
    std::vector<RecordItem> items;  // types already turned into bits
    int current = -1;               // index of the item playing now
    bool wait = false;              // the current item ended; the next follows without a gap
    std::array<std::array<uint8_t, kMinutesPerDay>, kRecordTypeBits.size()> maps{};

    void ClearMaps();
};

class ChannelRows {
public:
    static constexpr int kRows = 4;

    // What the scheduling asks of the video form and the view.
    struct Player {
        std::function<void(int channel)> stopChannel;
        std::function<void(int channel, int recordId, int itemStart, int clock, const std::string& path)> playItem;
    };

    explicit ChannelRows(Player player = {}) : m_player(std::move(player)) {}
    void SetPlayer(Player player) { m_player = std::move(player); }

    // The bar's width in pixels; marking rounds records to whole pixels
    // of an hour at the width that holds when they are loaded.
    void SetBarWidth(float width) { m_barWidth = width; }
    float BarWidth() const { return m_barWidth; }

    void ResetRows();
    // Channel-keyed items: one row per channel in the order of first
    // appearance, "Channel %d". A fifth channel's items are dropped (and
    // logged).
    void LoadRecordItems(const std::vector<RecordItem>& items);
    // Rows a query filled itself; shown, their types turned into bits.
    void LoadRows(const std::vector<BarRow>& rows);
    // Redraws the minute maps of every row; `rowCount` rows are in use.
    void RebuildBars(int rowCount, bool translateTypes);

    // Plays, keeps or stops each shown row's item at `position` (seconds
    // of the day), skipping gaps to the next record or to 86400 when none
    // lies ahead; -1 (or less) forgets every row's item and gives 0.
    // Returns the number of rows that play.
    int AdvanceTo(float& position, int keepReplay);
    int CurrentSecond() const { return m_currentSecond; }

    // The first shown row's items of checked types within [clipStart,
    // clipEnd), sorted by start then end, as offsets within their files
    // unless `absolute`.
    std::vector<RecordItem> CollectClipItems(int clipStart, int clipEnd, std::string& label, bool absolute) const;

    // 0 shows every row, -1 none, another value the rows of that channel.
    void SelectChannel(int channel);
    // The start hour of the window that holds the first record (of checked
    // types, in shown rows) ending after the current second; 0 for none.
    void ScrollToFirstRecord();

    // The check boxes: index 0..5 the type boxes in kRecordTypeBits order,
    // 6 "Select All". True when the filter mask changed.
    static constexpr int kSelectAllBox = 6;
    bool SetTypeCheck(int box, bool checked);
    bool TypeBoxChecked(int box) const { return m_boxes[static_cast<std::size_t>(box)]; }
    uint32_t TypeMask() const { return m_mask; }

    // Zoom: combo selection 0..3 gives 24, 12, 6 or 3 hours. True when the
    // hours changed (the window then moves to the first record).
    bool SetZoomSelection(int selection);
    int Hours() const { return m_hours; }
    int StartHour() const { return m_startHour; }
    // The window moves by half its hours (whole hours; one of a 3-hour
    // window), so that a record across its edge is whole in the next; it
    // stays within the day.
    void PageEarlier();
    void PageLater();
    int PageStep() const;

    int UsedRowCount() const { return m_usedRows; }
    const ChannelRow& Row(int k) const { return m_rows[static_cast<std::size_t>(k)]; }

    // Marks one item in `row`'s map of its bit. `singleIfShort`: a record
    // shorter than one pixel marks its first minute alone (a loaded item);
    // otherwise the minutes of its rounded ends.
    void MarkItem(ChannelRow& row, const RecordItem& item, bool singleIfShort) const;

private:
    bool Plays(const ChannelRow& row) const { return row.channel != 0 && row.shown; }
    bool Checked(const RecordItem& item) const { return (item.type & m_mask) != 0; }
    int AdvanceRow(ChannelRow& row, float position, int keepReplay);
    bool FollowedWithoutGap(const ChannelRow& row, int index) const;
    void StopRow(ChannelRow& row);

    Player m_player;
    std::array<ChannelRow, kRows> m_rows;
    int m_usedRows = 0;
    float m_barWidth = 0.0f;
    int m_hours = 24;
    int m_startHour = 0;
    int m_currentSecond = 0;
    uint32_t m_mask = kAllRecordTypes;
    std::array<bool, 7> m_boxes{true, true, true, true, true, true, true};
};

}  // namespace rewind3
