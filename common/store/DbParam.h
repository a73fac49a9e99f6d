#pragma once
// A parameter of a statement: a signed 32-bit integer, a text (UTF-8) or a
// date. Dates are stored as text: a day as "YYYY-MM-DD", a time of day as
// "HH:MM:SS", a point in time as "YYYY-MM-DD HH:MM:SS", so that texts of
// one kind compare in time order.

#include <cstdint>
#include <ctime>
#include <string>
#include <variant>
#include <vector>

namespace tarvo::store {

class DbDate {
public:
    enum class Kind { Day,
                      TimeOfDay,
                      DateTime };

    // The local date and time of `t` in the given kind.
    static DbDate FromTime(std::time_t t, Kind kind);
    DbDate(Kind kind, int year, int month, int day, int hour, int minute, int second);

    std::string Text() const;

private:
    Kind m_kind;
    int m_year, m_month, m_day, m_hour, m_minute, m_second;
};

using DbParam = std::variant<std::int32_t, std::string, DbDate>;
using DbParams = std::vector<DbParam>;

}  // namespace tarvo::store
