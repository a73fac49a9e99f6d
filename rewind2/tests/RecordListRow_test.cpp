/*
 * Checks the texts MakeRecordListRow makes of a found record, with the zone fixed so that time 0
 * reads 08:00:00. Type 1 alone gives the normal text here; 0 and 7 both give the alarm text.
 */
#include "rewind2/RecordListRow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "rewind2/PlayerViewEvents.h"

namespace rewind2 {
namespace {

TEST(RecordListRow, ColumnsOfAnEntry)
{
    ::setenv("TZ", "Asia/Shanghai", 1);
    ::tzset();
    // Sizes are divided by 1048576: 1572864 gives 1.5. The last one is 4096.04999, just below the
    // point where it would round up to 4096.1.
    struct Case {
        recordserver::RECORDFILEINFO entry;
        RecordListRow row;
    } cases[] = {
        {{"D:\\Record\\Manual\\a.h264", 1, 1, 12, 1797242400, 1797246000, 1572864},
         {"D:\\Record\\Manual\\a.h264", "12", kStringNormalRecord, "2026-12-14 18:00:00", "2026-12-14 19:00:00",
          "1.5 MB", 1}},
        {{"/x/b.h264", 0, 0, 1, 0, 59, 0}, {"/x/b.h264", "1", kStringAlarmRecord, "1970-01-01 08:00:00", "1970-01-01 08:00:59", "0.0 MB", 0}},
        {{"c", 7, 0, 3, 1797242400, 1797242400, (uint64_t{1} << 32) + 52428},
         {"c", "3", kStringAlarmRecord, "2026-12-14 18:00:00", "2026-12-14 18:00:00", "4096.0 MB", 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MakeRecordListRow(c.entry), c.row) << c.entry.path;
}

}  // namespace
}  // namespace rewind2
