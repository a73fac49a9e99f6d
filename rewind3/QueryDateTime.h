#pragma once
// The date and time of day of a record query, as the record query dialog
// gives it (its time of day is 00:00:00 in practice), with a validity flag.

#include <string>

namespace rewind3 {

struct QueryDateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool valid = false;

    // A valid query date-time; valid stays false when the numbers form none.
    static QueryDateTime Of(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    // Days since 1970-01-01 of the date; meaningful only when valid.
    int DayNumber() const;
    // "%04d-%02d-%02d" and "%02d:%02d:%02d"; every part -1 when not valid.
    std::string DateText() const;
    std::string TimeText() const;
    // "%04d%02d%02d%02d%02d%02d" of the date and `secondOfDay`'s time of day
    // (the start key of a replay); the date parts -1 when not valid.
    std::string StartKey(int secondOfDay) const;
};

// Days since 1970-01-01 of a calendar date (no validity check).
int DayNumberOf(int year, int month, int day);
// The local calendar day number and second of the day of a time.
int LocalDayNumber(long long time);
int LocalSecondOfDay(long long time);

}  // namespace rewind3
