/*
 * Checks calendar arithmetic in two ways: with hand-picked dates at the awkward places, and
 * against Python's datetime for each month from 1900 to 2100. Weekdays run from 0 for Sunday;
 * packed dates and times are decimal numbers such as 20240506 and 70809. The comparison needs
 * python3 on the path and takes its output line by line.
 */
#include "panekit/LXDateTime.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <vector>

namespace {

TEST(LXDateTime, CalendarRules)
{
    struct Month {
        int year, month, days;
    };
    // A century year is a leap year only when 400 divides it, hence 29 for 2000 but 28 for 1900
    // and 2100. Year 0 counts as a leap year, and month 13 gives 30.
    for (const Month m : {Month{2000, 2, 29}, Month{1900, 2, 28}, Month{2100, 2, 28}, Month{2024, 2, 29}, Month{2024, 13, 30},
                          Month{0, 2, 29}, Month{2023, 4, 30}})
        EXPECT_EQ(LXDateTime::GetDaysByYearAndMonth(m.year, m.month), m.days) << m.year << "-" << m.month;
    EXPECT_EQ(LXDateTime::GetStartDayOfWeekByYearAndMonth(1900, 1), 1);
    EXPECT_EQ(LXDateTime::GetStartDayOfWeekByYearAndMonth(2024, 12), 0);
    // A day past the month's end gives weekday 0, the same as Sunday, so it also counts as a
    // weekend; day 0 gives the weekday of the 1st.
    EXPECT_EQ(LXDateTime::IsWeekEnd(2024, 4, 31), 1);  // past April's end
    EXPECT_EQ(LXDateTime::GetDayOfWeekByDate(2024, 4, 31), 0);
    EXPECT_EQ(LXDateTime::GetDayOfWeekByDate(2024, 4, 0), LXDateTime::GetStartDayOfWeekByYearAndMonth(2024, 4));
    // Packed times: 08:30:00 to 09:15:05 is 45 minutes and 5 seconds, 2705. Reversed times give 0.
    EXPECT_EQ(LXDateTime::GetDuration(83000, 91505), 2705u);
    EXPECT_EQ(LXDateTime::GetDuration(91505, 83000), 0u);
    // Seconds since the start of the given year: one day of 86400 plus 10. An earlier moment gives
    // 0 instead of wrapping.
    EXPECT_EQ(LXDateTime(2018, 1, 2, 0, 0, 10).GetTimeStamp(2018), 86410u);
    EXPECT_EQ(LXDateTime(2017, 12, 31, 23, 0, 0).GetTimeStamp(2018), 0u);
    EXPECT_EQ(LXDateTime(2020, 3, 1, 0, 0, 0) - LXDateTime(2020, 2, 28, 0, 0, 0), 172800);
    EXPECT_EQ(LXDateTime(0, 1, 1, 0, 0, 0).GetDays(), 1);
    EXPECT_EQ(LXDateTime(2024, 5, 6, 7, 8, 9).GetInitegerDate(), 20240506u);
    EXPECT_EQ(LXDateTime(2024, 5, 6, 7, 8, 9).GetInitegerTime(), 70809u);
}

TEST(LXDateTime, DatesOfARange)
{
    const LXDateTime from(2023, 12, 30, 0, 0, 0), to(2024, 1, 2, 0, 0, 0);
    LXDateTime out[4];
    // Both ends count, so 30 and 31 December with 1 and 2 January make 4. An array too small for
    // the range, or a reversed range, gives 0.
    EXPECT_EQ(LXDateTime::GetDates(from, to, out, 4), 4);
    EXPECT_EQ(out[1].GetInitegerDate(), 20231231u);
    EXPECT_EQ(out[3].GetInitegerDate(), 20240102u);
    EXPECT_EQ(LXDateTime::GetDates(from, to, out, 3), 0);
    EXPECT_EQ(LXDateTime::GetDates(to, from, out, 4), 0);
    LXDateTime one[1];
    EXPECT_EQ(LXDateTime::GetDates(from, from, one, 1), 1);
}

TEST(LXDateTime, OffsetsCarryIntoTheDate)
{
    // The time is packed without leading zeros, so 3000 is 00:30:00. A minute back from 00:00:30
    // on 1 March 2024 gives 235930 on 29 February.
    struct Case {
        LXDateTime start;
        int seconds;
        unsigned date, time;
    };
    const Case cases[] = {
        {{2024, 1, 1, 23, 30, 0}, 3600, 20240102, 3000},
        {{2024, 12, 31, 23, 59, 59}, 1, 20250101, 0},
        {{2024, 3, 1, 0, 0, 30}, -60, 20240229, 235930},
        {{2024, 3, 1, 12, 0, 0}, 86400 * 366, 20250302, 120000},
        {{2024, 3, 1, 12, 0, 0}, 0, 20240301, 120000},
    };
    for (const Case& c : cases) {
        LXDateTime v = c.start;
        v.OffTime(c.seconds);
        EXPECT_EQ(v.GetInitegerDate(), c.date) << c.seconds;
        EXPECT_EQ(v.GetInitegerTime(), c.time) << c.seconds;
    }
    LXDateTime d(2024, 2, 28, 0, 0, 0);
    d.OffDate(2);
    EXPECT_EQ(d.GetInitegerDate(), 20240301u);
    // These 366 days cross 29 February 2024, so the same day a year earlier comes out.
    d.OffDate(-366);
    EXPECT_EQ(d.GetInitegerDate(), 20230301u);
    EXPECT_EQ(LXDateTime::GetDaysFromTowDates(20231230, 20240102), 3);
    EXPECT_EQ(LXDateTime::GetDaysFromTowDates(20240102, 20231230), -3);
}

// Python's datetime over 1900-2100: month lengths, weekdays, day counts
// and time stamps, one line a month: year month days weekday-of-the-1st
// ordinal-of-the-1st seconds-from-2018.
TEST(LXDateTime, AgreesWithPythonsCalendar)
{
    const char* script = R"(
import datetime
for y in range(1900, 2101):
    for m in range(1, 13):
        first = datetime.date(y, m, 1)
        nxt = datetime.date(y + (m == 12), m % 12 + 1, 1)
        stamp = int((datetime.datetime(y, m, 1, 5, 6, 7) - datetime.datetime(2018, 1, 1)).total_seconds()) if y >= 2018 else 0
        print(y, m, (nxt - first).days, first.isoweekday() % 7, first.toordinal(), stamp)
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script)});
    ASSERT_TRUE(python.waitForFinished(120000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // A failed or cut-short script stops here, before the loop indexes into the fields of a line.
    ASSERT_EQ(lines.size(), 201 * 12);
    // Day numbers here count from year 0, Python's ordinals from year 1.
    const long offset = LXDateTime(1, 1, 1, 0, 0, 0).GetDays() - 1;
    for (const QString& line : lines) {
        const QStringList f = line.split(u' ');
        const int y = f[0].toInt(), m = f[1].toInt();
        ASSERT_EQ(LXDateTime::GetDaysByYearAndMonth(y, m), f[2].toInt()) << y << "-" << m;
        ASSERT_EQ(LXDateTime::GetStartDayOfWeekByYearAndMonth(y, m), f[3].toInt()) << y << "-" << m;
        // Year 0 has 366 days and its first day is number 1, so offset is 366: 1 January of year 1
        // is 367 here and 1 in Python.
        ASSERT_EQ(LXDateTime(y, m, 1, 0, 0, 0).GetDays() - offset, f[4].toLong()) << y << "-" << m;
        ASSERT_EQ(LXDateTime(y, m, 1, 5, 6, 7).GetTimeStamp(2018), f[5].toUInt()) << y << "-" << m;
        LXDateTime back(1900, 1, 1, 0, 0, 0);
        back.OffDate(static_cast<int>(f[4].toLong() - 693596));  // 693596: the ordinal of 1 January 1900
        ASSERT_EQ(back.GetInitegerDate(), static_cast<unsigned>(y * 10000 + m * 100 + 1)) << y << "-" << m;
    }
}

}  // namespace
