/*
 * Converts a day's schedule text to numeric cells and back, and looks up whether the quarter hour
 * of a given time is marked for recording.
 */
#include "devicemodel/WeekScheduleRecord.h"

namespace devicemodel {

void WeekScheduleRecord::SetDayText(int day, std::u16string_view text)
{
    auto& row = cells[static_cast<size_t>(day)];
    row.fill(0);
    // "3" gives 3 and "A" gives 17; DayText adds the 48 back, so other characters survive too.
    for (size_t k = 0; k < text.size() && k < row.size(); ++k) row[k] = static_cast<int32_t>(text[k]) - u'0';
}

std::u16string WeekScheduleRecord::DayText(int day) const
{
    std::u16string text(kCells, u'0');
    const auto& row = cells[static_cast<size_t>(day)];
    for (size_t k = 0; k < row.size(); ++k) text[k] = static_cast<char16_t>((u'0' + row[k]) & 0xFFFF);
    return text;
}

bool WeekScheduleRecord::RecordsAt(const std::tm& t) const
{
    if (t.tm_wday < 0 || t.tm_wday >= kDays || t.tm_hour < 0 || t.tm_hour > 23 || t.tm_min < 0 || t.tm_min > 59)
        return false;
    // 13:50 is cell 13 * 4 + 3 = 55; 23:59 is cell 95, the last one used.
    return cells[static_cast<size_t>(t.tm_wday)][static_cast<size_t>(t.tm_hour * 4 + t.tm_min / 15)] == kRecord;
}

}  // namespace devicemodel
