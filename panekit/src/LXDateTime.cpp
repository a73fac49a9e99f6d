/*
 * Does calendar arithmetic on Gregorian dates held as separate 16-bit fields. Differences and
 * shifts go through a running day number, in which 1 January of year 0 is day 1, and
 * fromDayNumber() turns it back into a date. Weekdays are counted from 1900 instead, with 0 for
 * Sunday. The fields are stored without range checks, so each function settles for itself what a
 * month or day out of range gives.
 */
#include "panekit/LXDateTime.h"

#include <QDateTime>

namespace {

bool isLeap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days before 1 January of the year, counted from year 0.
long daysBeforeYear(long year)
{
    if (year <= 0) return 0;
    const long y = year - 1;
    // Adds one day per leap year passed: for year 5 this is 1825 + 1 + 1 = 1827, for the leap
    // years 4 and 0.
    return year * 365 + y / 4 - y / 100 + y / 400 + 1;  // + 1: year 0 is a leap year
}

long daysBeforeMonth(long year, int month)
{
    long days = 0;
    // Month 0 or 1 adds nothing, and months past 12 count as the full year.
    for (int m = 1; m < month && m <= 12; ++m) days += LXDateTime::GetDaysByYearAndMonth(static_cast<int>(year), m);
    return days;
}

// The date of a day number (the inverse of GetDays()).
void fromDayNumber(long number, unsigned& year, unsigned& month, unsigned& day)
{
    // Dividing by the longest year gives a low estimate, from which the loop climbs. The
    // comparison is strict because a year's last day equals daysBeforeYear() of the next: 731
    // stays in year 1 with rest 365, which the month loop turns into 31 December.
    long y = number / 366;
    while (daysBeforeYear(y + 1) < number) ++y;
    long rest = number - daysBeforeYear(y);
    int m = 1;
    while (m < 12 && rest > LXDateTime::GetDaysByYearAndMonth(static_cast<int>(y), m)) {
        rest -= LXDateTime::GetDaysByYearAndMonth(static_cast<int>(y), m);
        ++m;
    }
    year = static_cast<unsigned>(y);
    month = static_cast<unsigned>(m);
    day = static_cast<unsigned>(rest);
}

}  // namespace

LXDateTime::LXDateTime(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute, unsigned second)
    : year_(static_cast<std::uint16_t>(year)), month_(static_cast<std::uint16_t>(month)),
      day_(static_cast<std::uint16_t>(day)), hour_(static_cast<std::uint16_t>(hour)),
      minute_(static_cast<std::uint16_t>(minute)), second_(static_cast<std::uint16_t>(second)) {}

void LXDateTime::SetDate(unsigned year, unsigned month, unsigned day)
{
    year_ = static_cast<std::uint16_t>(year);
    month_ = static_cast<std::uint16_t>(month);
    day_ = static_cast<std::uint16_t>(day);
}

void LXDateTime::SetTime(unsigned hour, unsigned minute, unsigned second)
{
    hour_ = static_cast<std::uint16_t>(hour);
    minute_ = static_cast<std::uint16_t>(minute);
    second_ = static_cast<std::uint16_t>(second);
}

void LXDateTime::GetLocalTime(LXDateTime* now)
{
    if (!now) return;
    // Date and time come from a single reading, so midnight cannot fall between them.
    const QDateTime t = QDateTime::currentDateTime();
    now->SetDate(static_cast<unsigned>(t.date().year()), static_cast<unsigned>(t.date().month()),
                 static_cast<unsigned>(t.date().day()));
    now->SetTime(static_cast<unsigned>(t.time().hour()), static_cast<unsigned>(t.time().minute()),
                 static_cast<unsigned>(t.time().second()));
}

int LXDateTime::GetDaysByYearAndMonth(int year, int month)
{
    switch (month) {
    case 2:
        // The century rule matters here: 1900 has 28 days, 2000 has 29.
        return isLeap(year) ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12:
        return 31;
    default:
        return 30;
    }
}

int LXDateTime::GetDaysByYear(int year) { return isLeap(year) ? 366 : 365; }

// Counts days from 1 January 1900, a Monday, hence the + 1 to make Sunday 0. For March 2026 that
// is 46021 + 59 = 46080 days, and 46081 % 7 = 0, a Sunday. For years up to 1900 only the months
// are counted.
int LXDateTime::GetStartDayOfWeekByYearAndMonth(int year, int month)
{
    long days = year > 1900 ? daysBeforeYear(year) - daysBeforeYear(1900) : 0;
    days += daysBeforeMonth(year, month);
    return static_cast<int>((days + 1) % 7);
}

int LXDateTime::GetDayOfWeekByDate(int year, int month, int day)
{
    // A day past the month's end gives 0, the same value as Sunday.
    if (day > GetDaysByYearAndMonth(year, month)) return 0;
    const int first = GetStartDayOfWeekByYearAndMonth(year, month);
    // For 17 March 2026 this is (0 + 16) % 7 = 2, a Tuesday.
    return day <= 0 ? first : (first + day - 1) % 7;
}

int LXDateTime::IsWeekEnd(int year, int month, int day)
{
    // A day past the month's end counts as weekend.
    if (day > GetDaysByYearAndMonth(year, month)) return 1;
    const int weekday = GetDayOfWeekByDate(year, month, day);
    return weekday == 0 || weekday == 6 ? 1 : 0;
}

// Writes each date from the first to the last, both included: 30 December 2025 to 2 January 2026
// gives 4. Only the date fields of the entries are set.
int LXDateTime::GetDates(const LXDateTime& from, const LXDateTime& to, LXDateTime* out, int capacity)
{
    if (!out || from.GetInitegerDate() > to.GetInitegerDate()) return 0;
    int count = 0;
    for (unsigned y = from.year_; y <= to.year_; ++y) {
        const unsigned firstMonth = y == from.year_ ? from.month_ : 1;
        const unsigned lastMonth = y == to.year_ ? to.month_ : 12;
        for (unsigned m = firstMonth; m <= lastMonth; ++m) {
            const unsigned firstDay = y == from.year_ && m == from.month_ ? from.day_ : 1;
            const unsigned lastDay = y == to.year_ && m == to.month_
                                         ? to.day_
                                         : static_cast<unsigned>(GetDaysByYearAndMonth(static_cast<int>(y), static_cast<int>(m)));
            for (unsigned d = firstDay; d <= lastDay; ++d) {
                // Too small an array gives 0, though the entries that fitted have been written.
                if (count >= capacity) return 0;
                out[count++].SetDate(y, m, d);
            }
        }
    }
    return count;
}

unsigned LXDateTime::GetInitegerDate() const { return year_ * 10000u + month_ * 100u + day_; }

unsigned LXDateTime::GetInitegerTime() const { return hour_ * 10000u + minute_ * 100u + second_; }

unsigned LXDateTime::GetDuration(unsigned a, unsigned b)
{
    // Unpacks hours, minutes and seconds before subtracting: 95950 to 100010 is 36010 - 35990 = 20
    // seconds. A second time that is not later gives 0, so spans across midnight are not measured.
    const auto seconds = [](unsigned x) { return x / 10000 * 3600 + x % 10000 / 100 * 60 + x % 100; };
    return a < b ? seconds(b) - seconds(a) : 0;
}

void LXDateTime::OffTime(int seconds)
{
    constexpr long kDay = 86400;
    long total = (static_cast<long>(hour_) * 60 + minute_) * 60 + second_ + seconds;
    long days = total / kDay;
    total %= kDay;
    // Division rounds towards zero, so going back past midnight leaves a negative rest. 00:00:10
    // less 20 seconds gives -10, which becomes 86390, or 23:59:50, one day earlier.
    if (total < 0) {
        total += kDay;
        --days;
    }
    hour_ = static_cast<std::uint16_t>(total / 3600);
    minute_ = static_cast<std::uint16_t>(total % 3600 / 60);
    second_ = static_cast<std::uint16_t>(total % 60);
    if (days != 0) OffDate(static_cast<int>(days));
}

void LXDateTime::OffDate(int days)
{
    const long number = GetDays() + days;
    if (number < 1) return;  // before year 0
    unsigned y = 0, m = 0, d = 0;
    fromDayNumber(number, y, m, d);
    SetDate(y, m, d);
}

int LXDateTime::GetDaysFromTowDates(unsigned a, unsigned b)
{
    const LXDateTime from(a / 10000, a / 100 % 100, a % 100, 0, 0, 0);
    const LXDateTime to(b / 10000, b / 100 % 100, b % 100, 0, 0, 0);
    // Negative when the second date is the earlier one; 20260228 to 20260301 gives 1.
    return static_cast<int>(to.GetDays() - from.GetDays());
}

long LXDateTime::GetDays() const { return daysBeforeYear(year_) + daysBeforeMonth(year_, month_) + day_; }

// Seconds since 1 January of the base year, or 0 for earlier years. Month 0 stands for the start
// of the year and day 0 for the start of the month, both without the time of day. With base 2018,
// 2 January 2018 00:01:00 gives 86460.
std::uint32_t LXDateTime::GetTimeStamp(unsigned baseYear) const
{
    if (year_ < baseYear) return 0;
    long days = daysBeforeYear(year_) - daysBeforeYear(baseYear);
    if (month_ == 0) return static_cast<std::uint32_t>(days * 86400);
    days += daysBeforeMonth(year_, month_);
    long seconds = days * 86400;
    if (day_ >= 1) seconds += (day_ - 1) * 86400L + hour_ * 3600L + minute_ * 60L + second_;
    return static_cast<std::uint32_t>(seconds);
}

std::int32_t LXDateTime::operator-(const LXDateTime& other) const
{
    // The unsigned difference wraps and turns negative in the cast when the other time is later.
    // Times before 2018 count as 0 on either side.
    return static_cast<std::int32_t>(GetTimeStamp(2018) - other.GetTimeStamp(2018));
}
