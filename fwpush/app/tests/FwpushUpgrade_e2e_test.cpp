// The real fwpush program on an X server managed by openbox, driven by
// xdotool, upgrading the devices of a real devsim run (a camera, a door
// station and a recorder, each on its own loopback address): for each
// family the page's search lists the device, Select all and Upgrade send
// it the firmware, and the log names the outcome. The door station's
// upgrade first says which setting it lacks and where it goes; the
// setting written while the program runs, the next upgrade takes it. A
// screen shot is kept as <build>/artifacts/fwpush_upgrade.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>

#include <unistd.h>

#include "profile/Profile.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::FreePort;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

class Desktop {
public:
    Desktop(std::string window, fs::path dir) : m_window(std::move(window)), m_dir(std::move(dir)) {}
    void Click(int x, int y) const
    {
        tarvo::testsupport::ActivateWindow(m_window);
        RunProgram({"xdotool", "mousemove", "--window", m_window, "--sync", std::to_string(x), std::to_string(y),
                    "click", "1"});
    }
    void Key(const std::string& key) const { RunProgram({"xdotool", "key", "--clearmodifiers", key}); }

private:
    std::string m_window;
    fs::path m_dir;
};

// Page positions (the page fills the top of the window's client area).
constexpr int kSelector[2] = {165, 70};
constexpr int kSelectAll[2] = {245, 454};
constexpr int kSearch[2] = {445, 454};
constexpr int kUpgrade[2] = {545, 454};
constexpr int kModify[2] = {681, 132};
// The list's first row, in the IP column.
constexpr int kFirstRowY = 178;
constexpr int kPeerWait_ms = 60000;

TEST(FwpushUpgradeDesktop, EachFamilyFindsAndUpgradesItsDevice)
{
    const fs::path home = fs::temp_directory_path() / ("fwpush_upgrade_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Firmware");
    fs::create_directories(home / "Data");
    std::ofstream(home / "Firmware" / "firmware.bin", std::ios::binary) << std::string(200000, 'f');
    std::ofstream(home / "nvr.bin", std::ios::binary) << std::string(30000, 'n');

    PeerProcess::Options simOptions = PeerProcess::Options::LogTo(home / "devsim.out");
    simOptions.env = {"DEVSIM_UPGRADE_SALT=QrStUvWxYz", "DEVSIM_UPGRADE_TOKEN=ABCDEFGHIJKLMNOPQRS",
                      "DEVSIM_UPGRADE_PASSWORD=12345"};
    PeerProcess devices({DEVSIM_PROGRAM, "--upgrade-camera", "0", "--upgrade-door", "0", "--upgrade-recorder", "0",
                         "--search", "0"},
                        simOptions);
    ASSERT_TRUE(devices.Started());
    const auto search = devices.WaitForLine("search ");
    ASSERT_TRUE(search.has_value()) << devices.Output();
    ASSERT_TRUE(devices.WaitForLine("ready").has_value());
    const std::string searchPort = search->substr(search->rfind(':') + 1);
    std::ofstream(home / "Data" / "config.ini")
        << "[Discovery]\nport=" << std::stoi(searchPort) << "\ninterfaces=127.0.0.1\n";
    const std::uint16_t port = FreePort();
    std::ofstream(home / "settings.ini") << "[SETTING]\nAutoRun=1\nPort=" << port
                                         << "\nServerAddr=127.0.0.1\nUpgradeDeviceType=1\nRecorderFirmware="
                                         << (home / "nvr.bin").string()
                                         << "\nDefaultDevicePassword=12345\nDigestSalt=QrStUvWxYz\n";

    PeerProcess::Options options = PeerProcess::Options::LogTo(home / "fwpush.out");
    // The one-instance lock and the window list in a folder of this test's
    // own: a Fwpush of another test run on the machine is not its first instance.
    options.env = {"TARVO_HOME=" + home.string(),
                   "XDG_RUNTIME_DIR=" + tarvo::testsupport::MakePrivateFolder(home / "run").string(),
                   "QT_QPA_PLATFORM=xcb"};
    PeerProcess program({FWPUSH_EXE}, options);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForPort(port)) << program.Output();
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Fwpush$"});
    ASSERT_FALSE(window.empty());
    const Desktop desktop(window, home);
    const fs::path logFile = home / "Log" / "HTTPServerLOG.TXT";
    // True when a line of the log holds every part.
    const auto logHas = [&](std::initializer_list<std::string> parts) {
        const std::string text = tarvo::testsupport::ReadText(logFile);
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            bool all = true;
            for (const std::string& part : parts)
                all = all && line.find(part) != std::string::npos;
            if (all)
                return true;
            at = end + 1;
        }
        return false;
    };
    // Searches, ticks everything and upgrades until the log shows `outcome`
    // (a device may answer the search after the first try).
    const auto upgradeUntil = [&](std::initializer_list<std::string> outcome) {
        return WaitFor(
            [&] {
                desktop.Click(kSearch[0], kSearch[1]);
                desktop.Click(kSelectAll[0], kSelectAll[1]);
                desktop.Click(kUpgrade[0], kUpgrade[1]);
                desktop.Key("Return");  // the confirmation, or the box saying nothing is ticked
                return WaitFor([&] { return logHas(outcome); }, 5000);
            },
            120000);
    };
    const std::string restarting = "设备重启升级中";
    EXPECT_TRUE(upgradeUntil({"127.0.0.11(", "):" + restarting})) << tarvo::testsupport::ReadText(logFile);

    // The door stations: the second entry of the selector. Without the
    // maker's User-Agent token the upgrade is skipped with where to set it;
    // set meanwhile, the next upgrade takes it.
    desktop.Click(kSelector[0], kSelector[1]);
    desktop.Key("Down");
    desktop.Key("Return");
    EXPECT_TRUE(upgradeUntil({"127.0.0.12(", "UserAgentToken", (home / "settings.ini").string()}))
        << tarvo::testsupport::ReadText(logFile);
    ASSERT_TRUE(WritePrivateProfileString("SETTING", "UserAgentToken", "ABCDEFGHIJKLMNOPQRS", home / "settings.ini"));
    EXPECT_TRUE(upgradeUntil({"127.0.0.12(", "):" + restarting})) << tarvo::testsupport::ReadText(logFile);

    // The recorders: the entry after it.
    desktop.Click(kSelector[0], kSelector[1]);
    desktop.Key("Down");
    desktop.Key("Return");
    EXPECT_TRUE(upgradeUntil({"序号 \"1\": 升级完成!"})) << tarvo::testsupport::ReadText(logFile);
    // A press that landed just as the first try ended started another
    // one: each try (its firmware line names the recorder) must come to its
    // end, finished or failed, since the program waits for its recorders
    // when it exits. Failures are the row's lines without a colon.
    const auto count = [&](const std::string& part) {
        const std::string text = tarvo::testsupport::ReadText(logFile);
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    };
    EXPECT_TRUE(WaitFor(
        [&] { return count("127.0.0.13(") == count("序号 \"1\": 升级完成!") + count("序号 \"1\" "); }, 120000))
        << tarvo::testsupport::ReadText(logFile);

    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "fwpush_upgrade.png"));

    EXPECT_EQ(program.Stop(), 0);
    devices.Stop();
    fs::remove_all(home);
}

// Started without AutoRun, the server says it is stopped (and nothing
// listens) until Start; the server address dialog says what its address
// is for (fwpush_address.png); the search lists two cameras of one kind
// behind one address (the simulator's, on two ports) each in its row
// (fwpush_stopped.png).
TEST(FwpushUpgradeDesktop, AStoppedServerSaysSoAndDevicesBehindOneAddressGetARowEach)
{
    const fs::path home = fs::temp_directory_path() / ("fwpush_stopped_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Firmware");
    fs::create_directories(home / "Data");
    PeerProcess devices({DEVSIM_PROGRAM, "--camera", "0", "--camera", "0", "--search", "0"},
                        PeerProcess::Options::LogTo(home / "devsim.out"));
    ASSERT_TRUE(devices.Started());
    const auto search = devices.WaitForLine("search ");
    ASSERT_TRUE(search.has_value()) << devices.Output();
    ASSERT_TRUE(devices.WaitForLine("ready").has_value());
    std::ofstream(home / "Data" / "config.ini")
        << "[Discovery]\nport=" << std::stoi(search->substr(search->rfind(':') + 1)) << "\ninterfaces=127.0.0.1\n";
    const std::uint16_t port = FreePort();
    std::ofstream(home / "settings.ini") << "[SETTING]\nAutoRun=0\nPort=" << port
                                         << "\nServerAddr=127.0.0.1\nUpgradeDeviceType=1\n";

    PeerProcess::Options options = PeerProcess::Options::LogTo(home / "fwpush.out");
    options.env = {"TARVO_HOME=" + home.string(),
                   "XDG_RUNTIME_DIR=" + tarvo::testsupport::MakePrivateFolder(home / "run").string(),
                   "QT_QPA_PLATFORM=xcb"};
    PeerProcess program({FWPUSH_EXE}, options);
    ASSERT_TRUE(program.Started());
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Fwpush$"});
    ASSERT_FALSE(window.empty());
    const Desktop desktop(window, home);
    const fs::path logFile = home / "Log" / "HTTPServerLOG.TXT";
    EXPECT_TRUE(WaitFor(
        [&] { return tarvo::testsupport::ReadText(logFile).find("HTTP 服务器未启动") != std::string::npos; },
        kPeerWait_ms))
        << tarvo::testsupport::ReadText(logFile);
    EXPECT_EQ(tarvo::testsupport::ReadText(logFile).find("准备就绪"), std::string::npos);
    EXPECT_LT(tarvo::testsupport::ConnectLoopback(port), 0) << "nothing listens yet";

    // The search (again until both answered): the second row shows text.
    const auto rowShown = [&](int row) {
        return tarvo::testsupport::ColoursShown(window, "90x12+345+" + std::to_string(kFirstRowY + 17 * row),
                                                home / "row.png") > 2;
    };
    EXPECT_TRUE(WaitFor(
        [&] {
            desktop.Click(kSearch[0], kSearch[1]);
            return WaitFor([&] { return rowShown(1); }, 5000);
        },
        kPeerWait_ms))
        << "one row for the two cameras";
    EXPECT_TRUE(rowShown(0));
    EXPECT_FALSE(rowShown(2));
    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "fwpush_stopped.png"));

    // Modify: the server address dialog.
    desktop.Click(kModify[0], kModify[1]);
    std::string dialog;
    ASSERT_TRUE(WaitFor(
        [&] {
            dialog = SearchWindow({"--onlyvisible", "--name", "^服务器地址$"});
            return !dialog.empty();
        },
        kPeerWait_ms));
    ASSERT_TRUE(tarvo::testsupport::WaitForScreenAtRest(home / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "fwpush_address.png"));
    RunProgram({"xdotool", "windowactivate", "--sync", dialog, "key", "Escape"});
    EXPECT_TRUE(WaitFor([&] { return tarvo::testsupport::WindowGone(dialog); }, kPeerWait_ms));

    EXPECT_EQ(program.Stop(), 0);
    devices.Stop();
    fs::remove_all(home);
}

}  // namespace
