// The load sampler on /proc and /sys fixtures and the monitor watch.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "sharedwindows/CSysProcess.h"
#include "client/shell/MonitorWatch.h"
#include "sys/SysStats.h"
#include "sys/tests/SysRootTest.h"

namespace client {
namespace {

namespace fs = std::filesystem;

class LoadFixture : public tarvo::sys::testing::SysRootTest {
protected:
    LoadFixture() : SysRootTest("tarvo_load") {}
    // user, system and idle ticks of the cpu line.
    void Cpu(std::uint64_t user, std::uint64_t system, std::uint64_t idle)
    {
        Write("proc/stat", "cpu  " + std::to_string(user) + " 0 " + std::to_string(system) + " " +
                               std::to_string(idle) + " 0 0 0 0 0 0\n");
    }
    struct Link {
        const char* name;
        std::uint64_t rx, tx;
        const char* speedMbits;  // null: no speed file
    };
    void Net(std::initializer_list<Link> links)
    {
        std::string dev = "Inter-|   Receive |  Transmit\n face |bytes packets|bytes packets\n";
        for (const Link& l : links) {
            dev += std::string("  ") + l.name + ": " + std::to_string(l.rx) + " 1 0 0 0 0 0 0 " + std::to_string(l.tx) +
                   " 1 0 0 0 0 0 0\n";
            if (l.speedMbits) Write(std::string("sys/class/net/") + l.name + "/speed", l.speedMbits);
        }
        Write("proc/net/dev", dev);
    }
};

TEST_F(LoadFixture, CpuLoadBetweenSamples)
{
    sharedwindows::CSysProcess load;
    int percent = -1;
    EXPECT_EQ(load.GetCpuLoad(&percent), 0) << "no /proc/stat";
    struct Step {
        std::uint64_t user, system, idle;
        int percent;
    } steps[] = {
        {300, 100, 600, 40},   // first sample against zeros: 400 busy of 1000
        {300, 100, 600, 0},    // no time passed
        {350, 150, 700, 50},   // 100 busy of 200
        {350, 150, 900, 0},    // all idle
        {550, 150, 900, 100},  // all busy
    };
    for (const Step& s : steps) {
        Cpu(s.user, s.system, s.idle);
        ASSERT_EQ(load.GetCpuLoad(&percent), 1);
        EXPECT_EQ(percent, s.percent) << s.user << " " << s.system << " " << s.idle;
    }
}

// Bytes of the last second in bits against the sum of the active links'
// speeds; loopback and links without speed do not count.
TEST_F(LoadFixture, NetworkLoadOverTheActiveLinks)
{
    sharedwindows::CSysProcess load;
    int percent = -1;
    EXPECT_EQ(load.GetNetworkRate(&percent), 0) << "no /proc/net/dev";
    struct Step {
        const char* what;
        std::initializer_list<Link> links;
        int percent;
    };
    const Step steps[] = {
        {"first sample against zero sums: more than the links carry", {{"lo", 900, 900, nullptr}, {"eth0", 1000000000, 1000000000, "1000"}, {"eth1", 5000000, 5000000, "100"}}, 0},
        // 1100 Mbit/s together; 55 MB in a second is 440 Mbit: 40 %
        {"two links of different speeds", {{"lo", 999999999, 999999999, nullptr}, {"eth0", 1040000000, 1000000000, "1000"}, {"eth1", 5000000, 20000000, "100"}}, 40},
        {"a burst beyond the links' speed", {{"eth0", 1240000000, 1000000000, "1000"}, {"eth1", 5000000, 20000000, "100"}}, 0},
        {"no active link: the sums restart", {{"lo", 1, 1, nullptr}, {"eth0", 0, 0, "1000"}, {"wlan0", 9, 9, "-1"}}, 0},
        {"again against zero sums", {{"eth0", 100, 150, "1000"}}, 0},
        // 12.5 MB in a second over one 1000 Mbit/s link: 10 %
        {"one link", {{"eth0", 12500100, 150, "1000"}}, 10},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        fs::remove_all(m_root / "sys");
        Net(s.links);
        ASSERT_EQ(load.GetNetworkRate(&percent), 1);
        EXPECT_EQ(percent, s.percent);
    }
}

TEST(MonitorWatch, PanesWhoseMonitorWent)
{
    std::vector<ScreenRect> monitors;
    for (int i = 0; i < 12; ++i) monitors.push_back({i * 1920, 0, (i + 1) * 1920, 1080});
    MonitorWatch watch;
    // The first check only lists the monitors.
    EXPECT_TRUE(watch.Check(monitors, monitors).empty());
    EXPECT_TRUE(watch.Check(monitors, monitors).empty());
    // The tenth and the twelfth monitor go: their panes are reported at the
    // next check (beyond eight monitors too); pane 0 never is.
    std::vector<ScreenRect> fewer = monitors;
    fewer.erase(fewer.begin() + 11);
    fewer.erase(fewer.begin() + 9);
    EXPECT_TRUE(watch.Check(monitors, fewer).empty()) << "compared with the previous list";
    EXPECT_EQ(watch.Check(monitors, fewer), (std::vector<int>{9, 11}));
    std::vector<ScreenRect> panes = monitors;
    panes[0] = {-5, -5, 5, 5};
    EXPECT_EQ(watch.Check(panes, fewer), (std::vector<int>{9, 11}));
    watch.SetBusy(true);
    EXPECT_TRUE(watch.Check(panes, fewer).empty());
}

}  // namespace
}  // namespace client
