/*
 * Appends rows to a report list that is cleared rather than scrolled when full, and formats local
 * dates and times as UTF-16 text.
 */
#include "client/shell/ReportList.h"

#include <cstdio>

namespace client {
namespace {

std::tm Local(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

// Widens char by char, which is right for ASCII only.
std::u16string Ascii(const char* text) { return std::u16string(text, text + std::char_traits<char>::length(text)); }

}  // namespace

void AddReportRow(IReportList& list, const std::vector<std::u16string>& columns, int image)
{
    // With 300 rows present, the new row becomes the only one.
    if (list.GetItemCount() >= kReportListRows)
        list.DeleteAllItems();
    list.AppendRow(columns, image);
}

std::u16string LocalDateText(std::time_t t)
{
    const std::tm l = Local(t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", l.tm_year + 1900, l.tm_mon + 1, l.tm_mday);
    return Ascii(text);
}

std::u16string LocalTimeText(std::time_t t)
{
    const std::tm l = Local(t);
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", l.tm_hour, l.tm_min, l.tm_sec);
    return Ascii(text);
}

}  // namespace client
