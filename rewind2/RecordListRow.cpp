/*
 * Turns one search result into the texts of a file list row: both times go through
 * FormatRecordTime, the size becomes megabytes, and the record type stays a string id.
 */
#include "rewind2/RecordListRow.h"

#include <cstdio>
#include <ctime>

#include "rewind2/PlayerViewEvents.h"

namespace rewind2 {

std::string FormatRecordTime(int64_t time)
{
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    // Zeroed, so a time that localtime_r cannot convert gives an empty text.
    char text[64] = {};
    if (::localtime_r(&t, &local))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

RecordListRow MakeRecordListRow(const recordserver::RECORDFILEINFO& e)
{
    char size[64];
    std::snprintf(size, sizeof size, "%.1f MB", static_cast<double>(e.size) / 1048576.0);
    return {e.path,
            std::to_string(e.channel),
            e.recordType == 1 ? kStringNormalRecord : kStringAlarmRecord,
            FormatRecordTime(e.start),
            FormatRecordTime(e.end),
            size,
            e.origin};
}

}  // namespace rewind2
