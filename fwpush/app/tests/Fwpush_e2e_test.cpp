// The real fwpush program on an X server managed by openbox, with a home
// of its own whose settings start the server: curl fetches a firmware file,
// the log shows the request, a screen shot is kept as
// <build>/artifacts/fwpush_server.png, a hostile program of the user
// reaches nothing, a second start brings the first window up and ends,
// SIGTERM ends the program as its exit does, and a start right after that in
// the same home serves again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::FreePort;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

// The first line a program prints; empty when it failed.
std::string Output(const std::vector<std::string>& args, const fs::path& dir)
{
    tarvo::testsupport::Redirect redirect;
    redirect.out = dir / "command.out";
    if (RunProgram(args, redirect) != 0) return {};
    const std::string text = tarvo::testsupport::ReadText(redirect.out);
    return text.substr(0, text.find('\n'));
}

TEST(FwpushDesktop, ServesAFileShowsItInTheLogAndStaysOneInstance)
{
    const fs::path home = fs::temp_directory_path() / ("fwpush_e2e_" + std::to_string(::getpid()));
    fs::remove_all(home);
    fs::create_directories(home / "Firmware");
    // The programs of this test meet in a folder of their own.
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    // The upgrade page searches for devices on loopback only.
    fs::create_directories(home / "Data");
    std::ofstream(home / "Data" / "config.ini") << "[Discovery]\ndestination=127.0.0.1\ninterfaces=127.0.0.1\n";
    std::string firmware(300000, '\0');
    for (std::size_t i = 0; i < firmware.size(); ++i) firmware[i] = static_cast<char>(i * 7);
    std::ofstream(home / "Firmware" / "camera_v2.bin", std::ios::binary) << firmware;
    const std::uint16_t port = FreePort();
    // 256 KiB/s for each download: see the download cut off below.
    std::ofstream(home / "settings.ini") << "[SETTING]\nAutoRun=1\nMaxSpeed=256\nPort=" << port << "\n";

    PeerProcess::Options options = PeerProcess::Options::LogTo(home / "fwpush.out");
    options.env = {"TARVO_HOME=" + home.string(), "QT_QPA_PLATFORM=xcb"};
    PeerProcess program({FWPUSH_EXE}, options);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitForPort(port)) << program.Output();

    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Fwpush$"});
    ASSERT_FALSE(window.empty());

    const fs::path fetched = home / "fetched.bin";
    ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "60", "-o", fetched.string(),
                          "http://127.0.0.1:" + std::to_string(port) + "/camera_v2.bin"}),
              0);
    EXPECT_EQ(tarvo::testsupport::ReadText(fetched), firmware);
    const fs::path logFile = home / "Log" / "HTTPServerLOG.TXT";
    EXPECT_TRUE(WaitFor(
        [&] {
            return tarvo::testsupport::ReadText(logFile).find("连接被关闭[数据发送完毕],总计发送数据[293.22KB]") != std::string::npos;
        },
        kPeerWaitMs))
        << tarvo::testsupport::ReadText(logFile);
    EXPECT_NE(tarvo::testsupport::ReadText(logFile).find("请求资源[/camera_v2.bin],响应码: 200."), std::string::npos);

    // The log box below the page shows the same lines by now: keep a picture.
    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "fwpush_server.png"));

    // A hostile program of the user sends the frame every message number
    // with made-up pointers, every command (Exit and Stop among them),
    // copy-data and a request to raise it: the program lives, serves, opens
    // no window and reports the refusals once each, within a bound.
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("", "Fwpush")); }, kPeerWaitMs));
    EXPECT_EQ(ipc::testing::HostilePeerFault("Fwpush", frame.pid, [&] { return ipc::testing::ReadLogs(home / "Log"); }),
              "")
        << program.Output();
    EXPECT_TRUE(program.WaitForPort(port)) << "still serving";

    // A second start brings the first window up and ends without a window.
    ASSERT_EQ(RunProgram({"xdotool", "windowminimize", "--sync", window}), 0);
    PeerProcess::Options secondOptions = PeerProcess::Options::LogTo(home / "second.out");
    secondOptions.env = options.env;
    PeerProcess second({FWPUSH_EXE}, secondOptions);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_NE(second.Output().find("runs already"), std::string::npos) << second.Output();
    EXPECT_TRUE(WaitFor([&] { return Output({"xdotool", "getactivewindow"}, home) == window; }, kPeerWaitMs));
    EXPECT_EQ(SearchWindow({"--onlyvisible", "--name", "^Fwpush$"}), window);

    // SIGTERM in the middle of a download: the exit command's steps, the
    // server stops with the connection still open and cuts it off, and the
    // program ends within the bound. The speed limit keeps the file in the
    // program: a slow reader alone would not, as the system's socket buffers
    // take a file of some hundred KB whole at once and deliver it after the
    // program has ended.
    const fs::path big = home / "Firmware" / "camera_big.bin";
    constexpr std::uintmax_t kBigSize = 64u << 20;  // over four minutes at the limit
    std::ofstream(big, std::ios::binary).close();
    fs::resize_file(big, kBigSize);
    const fs::path part = home / "part.bin";
    PeerProcess download(
        {"curl", "-s", "-o", part.string(), "http://127.0.0.1:" + std::to_string(port) + "/camera_big.bin"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(part) && fs::file_size(part) > 0; }, kPeerWaitMs));
    const PeerProcess::Ending end = program.Terminate();
    EXPECT_EQ(end.status, 0) << program.Output();
    EXPECT_LE(end.took, tarvo::testsupport::kTermBound);
    EXPECT_NE(download.Wait(), 0) << "the download was cut off";
    EXPECT_LT(fs::file_size(part), kBigSize);
    EXPECT_NE(tarvo::testsupport::ReadText(logFile).find("退出时还有:[1]个连接,将强制关闭."), std::string::npos)
        << tarvo::testsupport::ReadText(logFile);

    // Started again at once in the same home, it serves on loopback as
    // before, although the upgrade page stored the address it tells devices
    // (the last one of this computer's) when it closed. Ended idle, it is
    // also the anchor of the stop times.
    PeerProcess again({FWPUSH_EXE}, options);
    ASSERT_TRUE(again.WaitForPort(port)) << again.Output() << tarvo::testsupport::ReadText(home / "settings.ini");
    const PeerProcess::Ending idle = again.Terminate();
    EXPECT_EQ(idle.status, 0) << again.Output();
    tarvo::testsupport::ReportTermExit("fwpush", end.took, idle.took);
    fs::remove_all(home);
}

}  // namespace
