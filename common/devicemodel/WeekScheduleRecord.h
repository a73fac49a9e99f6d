#pragma once
// One named week schedule of scheduled recording: a row of [Schedule].

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace devicemodel {

struct WeekScheduleRecord {
    static constexpr int kDays = 7;           // day 0 is Sunday
    static constexpr int kCells = 100;        // characters of a day text
    static constexpr int kTimeCells = 96;     // quarter hours; cells 96-99 are kept as loaded
    static constexpr size_t kNameChars = 31;  // UTF-16 units of Name
    static constexpr int32_t kRecord = 3;     // cell value that means "record"

    int32_t ID = 0;  // the row's ID, selected by [Device].RecScheduleID
    // Set to -1 when the record is made; not stored.
    std::array<int32_t, kDays> dayMarkers{-1, -1, -1, -1, -1, -1, -1};
    std::u16string Name;
    // cells[d][k]: code of character k of day d's text minus the code of "0".
    std::array<std::array<int32_t, kCells>, kDays> cells{};

    // Fills day `day` from its stored text: one cell per UTF-16 unit of the
    // first 100, taken without any test; cells past a shorter text are 0.
    void SetDayText(int day, std::u16string_view text);
    // The 100-character text of day `day`: "0" plus each cell (low 16 bits).
    std::u16string DayText(int day) const;
    // True when the cell of the local time `t` (weekday, hour, minute) holds 3.
    bool RecordsAt(const std::tm& t) const;
};

}  // namespace devicemodel
