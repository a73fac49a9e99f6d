#pragma once
// Name tables every program of the suite shares, indexed by number; an
// empty text where a number has no name. UTF-8.

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvo::names {

// The folder of a recording below "Record/" by its record type.
inline constexpr std::array<std::string_view, 16> RecordTypeFolderNames = {
    "", "Auto", "Motion", "", "", "", "", "Io", "", "Manual", "Normal", "Alarm", "", "", "", "AbnormalReboot"};
// Every search of the record drives walks the folders of record types 0 to
// 11 that have a name, in that order ("AbnormalReboot" is never searched).
inline constexpr std::size_t SearchedRecordTypes = 12;
// Record types whose folders hold the normal recordings (Auto, Manual,
// Normal); the other searched folders hold alarm recordings.
constexpr bool IsNormalRecordType(std::size_t type) { return type == 1 || type == 9 || type == 10; }

// The name of an alarm kind.
inline constexpr std::array<std::string_view, 16> AlarmKindNames = {
    "", "", "MD", "KIDNAP", "TAMPER", "EPIN", "DI", "DO", "NONSCH", "", "", "", "", "TESTALARM", "INVALID_CARD",
    "ABNORMAL_REBOOT"};

// Weekday initials, Sunday first: row 0 Chinese, rows 1 and 2 English.
inline constexpr std::array<std::array<std::string_view, 7>, 3> WeekdayInitials = {{
    {"日", "一", "二", "三", "四", "五", "六"},
    {"S", "M", "T", "W", "T", "F", "S"},
    {"S", "M", "T", "W", "T", "F", "S"},
}};

// Month names, January first: row 0 Chinese, row 1 English, row 2 Russian
// (as "in <month>").
inline constexpr std::array<std::array<std::string_view, 12>, 3> MonthNames = {{
    {"一月", "二月", "三月", "四月", "五月", "六月", "七月", "八月", "九月", "十月", "十一月", "十二月"},
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"В январе", "В феврале", "В марте", "В апреле", "В мае", "В июне", "В июле", "В августе", "В сентябре",
     "В октябре", "В ноябре", "В декабре"},
}};

}  // namespace tarvo::names
