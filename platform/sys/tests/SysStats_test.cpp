// The counters read from fixture trees laid out as /proc and /sys are.

#include "sys/SysStats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sys/tests/SysRootTest.h"

namespace {

namespace fs = std::filesystem;

class SysStatsTest : public tarvo::sys::testing::SysRootTest {
protected:
    SysStatsTest() : SysRootTest("tarvo_sys") {}
};

// Each case overwrites proc/stat below the fixture root, and ReadCpuTimes opens the file anew at
// every call.
TEST_F(SysStatsTest, CpuLine)
{
    struct Case {
        const char* what;
        const char* stat;
        bool readable;
        tarvo::sys::CpuTimes times;
    };
    // In the first case idle is 1000 + 7 = 1007, kernel is 40 + 3 + 2 + 1007 = 1052 and user is
    // 100 + 5 + 9 = 114; the guest value 50 is not added. With four fields the missing ones count
    // as zero, so kernel is 20 + 300 = 320. A label must be exactly "cpu", which is why "cpu0"
    // alone gives nothing.
    const Case cases[] = {
        {"every field", "cpu  100 5 40 1000 7 3 2 9 50 0\ncpu0 1 1 1 1\n", true, {1007, 1052, 114}},
        {"an old kernel's four fields", "cpu 10 0 20 300\n", true, {300, 320, 10}},
        {"the line further down", "intr 1 2\ncpu 1 2 3 4 5 6 7 8\n", true, {9, 25, 11}},
        {"too few fields", "cpu 1 2 3\n", false, {}},
        {"only per-processor lines", "cpu0 1 2 3 4\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("proc/stat", c.stat);
        const auto t = tarvo::sys::ReadCpuTimes();
        ASSERT_EQ(t.has_value(), c.readable);
        // The unreadable cases end here, as there are no times to compare.
        if (!t) continue;
        EXPECT_EQ(t->idle, c.times.idle);
        EXPECT_EQ(t->kernel, c.times.kernel);
        EXPECT_EQ(t->user, c.times.user);
    }
    fs::remove(m_root / "proc/stat");
    EXPECT_FALSE(tarvo::sys::ReadCpuTimes());
}

TEST_F(SysStatsTest, InterfacesWithTheirSpeeds)
{
    EXPECT_FALSE(tarvo::sys::ReadInterfaces()) << "no file";
    // The headers have no colon and are skipped. eth0 has its first number right after the colon,
    // so the name must be cut there and not at a space. The bad line has three of the nine fields
    // needed and is dropped, which leaves five interfaces.
    Write("proc/net/dev",
          "Inter-|   Receive                                                |  Transmit\n"
          " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
          "carrier compressed\n"
          "    lo: 927119697 1346992    0    0    0     0          0         0 927119697 1346992    0    0    0     0"
          "       0          0\n"
          "  eth0:110863323    3869    0    0    0     0          0         0   177918    2149    0    0    0     0"
          "       0          0\n"
          "  eth1: 5 1 0 0 0 0 0 0 6 1 0 0 0 0 0 0\n"
          " wlan0: 7 1 0 0 0 0 0 0 8 1 0 0 0 0 0 0\n"
          "  ifb0: 9 1 0 0 0 0 0 0 9 1 0 0 0 0 0 0\n"
          "  bad: 1 2 3\n");
    // 1000 Mbit/s times 1000000 gives the 1000000000 expected below.
    Write("sys/class/net/eth0/speed", "1000\n");
    Write("sys/class/net/eth1/speed", "-1\n");
    // An empty file reads zero bytes, which counts as no known speed.
    Write("sys/class/net/lo/speed", "");
    fs::create_directories(m_root / "sys/class/net/ifb0/speed");  // opens, but the read fails (sysfs: EINVAL)
    const auto list = tarvo::sys::ReadInterfaces();
    ASSERT_TRUE(list);
    // Fatal on a mismatch, because the loop below indexes arrays of five by the list's size.
    ASSERT_EQ(list->size(), 5u);
    const std::string names[] = {"lo", "eth0", "eth1", "wlan0", "ifb0"};
    const std::uint64_t rx[] = {927119697, 110863323, 5, 7, 9};
    const std::uint64_t tx[] = {927119697, 177918, 6, 8, 9};
    const std::uint64_t speed[] = {0, 1000000000, 0, 0, 0};  // wlan0 has no speed file
    for (size_t i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ((*list)[i].name, names[i]);
        EXPECT_EQ((*list)[i].receivedBytes, rx[i]);
        EXPECT_EQ((*list)[i].sentBytes, tx[i]);
        EXPECT_EQ((*list)[i].speedBitsPerSecond, speed[i]);
    }
}

TEST_F(SysStatsTest, TheRealSystemReads)
{
    // Leaves the fixture tree that SetUp chose, so the reads below go to the real /proc and /sys.
    tarvo::sys::SetRoot({});
    EXPECT_TRUE(tarvo::sys::ReadCpuTimes());
    const auto list = tarvo::sys::ReadInterfaces();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->empty());
}

}  // namespace
