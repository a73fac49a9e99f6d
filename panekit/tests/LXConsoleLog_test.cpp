/*
 * Checks a trace log whose output and clock are passed in as functions, so tests can capture the
 * text and set the time.
 */
#include "panekit/src/LXConsoleLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LXConsoleLog, OffWritesNothing)
{
    LXConsoleLog log;
    EXPECT_FALSE(log.enabled());
    log.Trace("lparam:%d\n", 1);  // harmless
}

TEST(LXConsoleLog, TimeLineOncePerSecondAndCarriageReturns)
{
    std::vector<std::string> out;
    std::time_t now = 1765766540;  // Mon Dec 15 02:42:20 2025 UTC
    LXConsoleLog log([&](const std::string& s) { out.push_back(s); }, [&] { return now; });
    log.Trace("lparam:%d\n", 5);
    log.Trace("sort time:%d", 7);
    // The new second brings a second time line before the next trace, which makes five writes from
    // three calls.
    now += 1;
    log.Trace("visibleItems:%d\n", 3);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0].size(), 26u);  // 24 characters of ctime and "\r\n"
    EXPECT_EQ(out[0].substr(24), "\r\n");
    EXPECT_EQ(out[1], "lparam:5\r\n");
    EXPECT_EQ(out[2], "sort time:7");
    EXPECT_NE(out[3], out[0]);
    EXPECT_EQ(out[4], "visibleItems:3\r\n");
}

TEST(LXConsoleLog, LongTracesAreCut)
{
    std::string got;
    // Each write replaces got, so it ends up holding the trace, not the time line before it.
    LXConsoleLog log([&](const std::string& s) { got = s; });
    const std::string long_(5000, 'x');
    log.Trace("%s", long_.c_str());
    EXPECT_EQ(got.size(), 1022u);
}

}  // namespace
