/*
 * Builds dates from their parts or from a local time and formats them as the text that is bound to
 * statements.
 */
#include "store/DbParam.h"

#include <cstdio>

namespace tarvo::store {

DbDate::DbDate(Kind kind, int year, int month, int day, int hour, int minute, int second)
    : m_kind(kind), m_year(year), m_month(month), m_day(day), m_hour(hour), m_minute(minute), m_second(second) {}

DbDate DbDate::FromTime(std::time_t t, Kind kind)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    // tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 become 2024 and 1.
    return DbDate(kind, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::string DbDate::Text() const
{
    char buf[48];
    switch (m_kind) {
    case Kind::Day:
        // The zero padding keeps text order equal to time order; unpadded, "2024-10-01" would sort
        // before "2024-3-01".
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", m_year, m_month, m_day);
        break;
    case Kind::TimeOfDay:
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", m_hour, m_minute, m_second);
        break;
    case Kind::DateTime:
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", m_year, m_month, m_day, m_hour,
                      m_minute, m_second);
        break;
    }
    return buf;
}

}  // namespace tarvo::store
