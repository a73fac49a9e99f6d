#pragma once
// LXDateTime: a plain calendar value (date and time of day, no time zone)
// with the calendar functions the framework's date controls use. Fields
// are not checked on assignment. Gregorian leap years (year 0 is one);
// a month number outside 1 to 12 counts 30 days; weekdays are 0 Sunday
// to 6 Saturday, counted from Monday 1 January 1900.

#include <cstdint>

#include "panekit/PanekitExport.h"

class PANEKIT_API LXDateTime {
public:
    LXDateTime() = default;
    LXDateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second);

    unsigned GetYear() const { return year_; }
    unsigned GetMonth() const { return month_; }
    unsigned GetDay() const { return day_; }
    unsigned GetHour() const { return hour_; }
    unsigned GetMinute() const { return minute_; }
    unsigned GetSecond() const { return second_; }
    void SetDate(unsigned year, unsigned month, unsigned day);
    void SetTime(unsigned hour, unsigned minute, unsigned second);

    // The computer's local clock.
    static void GetLocalTime(LXDateTime* now);
    static int GetDaysByYearAndMonth(int year, int month);
    static int GetDaysByYear(int year);
    // The weekday of the 1st of the month (before 1900 only the months
    // of the year itself are counted).
    static int GetStartDayOfWeekByYearAndMonth(int year, int month);
    // 0 past the month's end; the 1st's weekday for day 0 or less.
    static int GetDayOfWeekByDate(int year, int month, int day);
    // 1 on Saturday and Sunday, and past the month's end.
    static int IsWeekEnd(int year, int month, int day);
    // Every date from `from` to `to` into out (the time fields are left);
    // the count, or 0 when more than capacity would be needed or from
    // lies after to.
    static int GetDates(const LXDateTime& from, const LXDateTime& to, LXDateTime* out, int capacity);

    unsigned GetInitegerDate() const;  // YYYYMMDD
    unsigned GetInitegerTime() const;  // HHMMSS
    // Seconds from HHMMSS a to HHMMSS b when a < b, else 0.
    static unsigned GetDuration(unsigned a, unsigned b);
    // Moves the value by the seconds; whole days carry into the date.
    void OffTime(int seconds);
    // Moves the date by the days.
    void OffDate(int days);
    // Days from the YYYYMMDD date a to the YYYYMMDD date b (negative when
    // b is earlier).
    static int GetDaysFromTowDates(unsigned a, unsigned b);
    // Day number counted from year 0 (1 January of year 0 is day 1).
    long GetDays() const;
    // Seconds from 1 January of the base year; 0 before the base year.
    std::uint32_t GetTimeStamp(unsigned baseYear) const;
    // Seconds between the two values (time stamps from 2018).
    std::int32_t operator-(const LXDateTime& other) const;

private:
    std::uint16_t year_ = 0, month_ = 0, day_ = 0, hour_ = 0, minute_ = 0, second_ = 0;
};
