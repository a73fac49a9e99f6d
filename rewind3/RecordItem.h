#pragma once
// What every record query gives the channel time bars: spans of one channel
// on the query day, in seconds of the day.

#include <cstdint>
#include <string>
#include <vector>

namespace rewind3 {

// A time-bar row holds this many items, and there are this many rows.
inline constexpr std::size_t kRowItemCapacity = 1440;
inline constexpr std::size_t kRowCount = 4;

struct RecordItem {
    int32_t channel = 0;   // set where the items are handed over keyed by channel
    int32_t start = 0;     // first second, 0 to 86399
    int32_t end = 0;       // last second, inclusive, 0 to 86399
    uint32_t type = 0;     // the source's record type code
    int32_t recordId = 0;  // the source's record id (remote queries only)
    std::string path;      // the local record file (local queries only)

    friend bool operator==(const RecordItem&, const RecordItem&) = default;
};

// A row that a query fills itself: its channel, label and items.
struct BarRow {
    int32_t channel = 0;
    std::string label;
    std::vector<RecordItem> items;

    friend bool operator==(const BarRow&, const BarRow&) = default;
};

}  // namespace rewind3
