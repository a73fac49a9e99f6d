/*
 * Turns dates and times of day into the forms that the record queries compare and send. Calendar
 * dates become day numbers counted from 1970-01-01, so neighbouring days differ by one even across
 * a month or year end. QueryDateTime::Of sets the validity flag that the text methods consult, so
 * a date-time has to be built through it to print its real numbers.
 */
#include "rewind3/QueryDateTime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace rewind3 {

namespace {

std::tm LocalTm(long long time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

int DayNumberOf(int year, int month, int day)
{
    using namespace std::chrono;
    return static_cast<int>(sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                                     std::chrono::day(static_cast<unsigned>(day)))
                                .time_since_epoch()
                                .count());
}

int LocalDayNumber(long long time)
{
    const std::tm tm = LocalTm(time);
    return DayNumberOf(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int LocalSecondOfDay(long long time)
{
    const std::tm tm = LocalTm(time);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

QueryDateTime QueryDateTime::Of(int year, int month, int day, int hour, int minute, int second)
{
    QueryDateTime q{year, month, day, hour, minute, second, false};
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // The calendar check rejects dates such as 30 February, and the year range keeps the year at
    // four digits in the texts.
    q.valid = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && ymd.ok() && hour >= 0 &&
              hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
    return q;
}

int QueryDateTime::DayNumber() const { return DayNumberOf(year, month, day); }

std::string QueryDateTime::DateText() const
{
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", valid ? year : -1, valid ? month : -1, valid ? day : -1);
    return text;
}

std::string QueryDateTime::TimeText() const
{
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", valid ? hour : -1, valid ? minute : -1, valid ? second : -1);
    return text;
}

std::string QueryDateTime::StartKey(int secondOfDay) const
{
    char text[64];
    // The time comes from the argument, not from the stored hour, minute and second: 3725 gives
    // 010205.
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", valid ? year : -1, valid ? month : -1,
                  valid ? day : -1, secondOfDay / 3600, secondOfDay / 60 % 60, secondOfDay % 60);
    return text;
}

}  // namespace rewind3
