// The real relayhub program on an X server managed by openbox: the operator
// logs in by typing into the login dialog (xdotool; relayhub_login.png), the
// program serves the database's camera to ffprobe, and a screen shot is kept
// as <build>/artifacts/relayhub.png. The unattended start is set up in the
// login window (relayhub_login_en.png). Then the device configuration, opened
// from the menu, takes a simulated camera typed into the add dialog, which
// the relay serves at once (relayhub_devices.png). Another program of this
// user reaches nothing; a second start raises the frame
// (relayhub_hostile.png).
//
// GuiStall: for 30 s viewers ask for a camera that accepts and never
// answers, one after another and several at once, and give up; the relay
// stops each viewer and the source behind them while its window answers
// all along, and then relays an answering camera. Meanwhile the operator
// changes the viewer limit in the local settings (the engine takes it on
// its worker) and the program ends (SIGTERM) while the viewers still wait.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <string>

#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "relayhub/app/tests/RelayhubHome.h"
#include "relayhub/app/tests/RelayhubPeers.h"
#include "support/GuiStall.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

using namespace relayhub::testing;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::WaitForScreenAtRest;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;
// Where the fields and the "Log in by itself" box lie in the login
// dialog's client area (dlg219.ui).
constexpr int kUserX = 200, kUserY = 40;
constexpr int kPasswordX = 200, kPasswordY = 80;
constexpr int kAutoLoginX = 155, kAutoLoginY = 123;
// The two password fields of the first run's dialog (dlg900.ui).
constexpr int kFirstPasswordX = 220, kFirstPasswordY = 72, kFirstRepeatY = 106;
// The first camera below "IP Camera" in the frame's device bar (the frame
// maximised on the 1280 x 1024 screen).
constexpr int kTreeCameraX = 90, kTreeCameraY = 137;

int RunTool(const std::vector<std::string>& args) { return tarvo::testsupport::RunProgram(args); }

// Clicks a point of a window's client area.
int ClickAt(const std::string& window, int x, int y)
{
    return RunTool({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click",
                    "1"});
}

// Replaces the text of the edit under the point with `text`.
int TypeAt(const std::string& window, int x, int y, const std::string& text)
{
    if (ClickAt(window, x, y) != 0 || RunTool({"xdotool", "key", "ctrl+a"}) != 0)
        return -1;
    return RunTool({"xdotool", "type", "--delay", "50", text});
}

// The program on the home's devices, listening on the port, with the
// operator's automatic login remembered.
std::unique_ptr<tarvo::testsupport::PeerProcess> StartLoggedIn(RelayhubHome& home, uint16_t port)
{
    EXPECT_TRUE(home.SetListen("127.0.0.1", port));
    EXPECT_TRUE(home.AddOperator());
    EXPECT_TRUE(home.RememberLogin(kOperator, kOperatorPassword));
    home.Release();
    return StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=xcb"});
}

TEST(RelayhubDesktop, TheOperatorLogsInByTypingAndTheProgramServesTheCamera)
{
    RelayhubHome home("e2e");
    ASSERT_TRUE(home.Created());
    CameraPeer camera(home.Home());
    ASSERT_NE(camera.port(), 0);
    ASSERT_TRUE(home.AddCamera(1010, "cam", "127.0.0.1", camera.port()));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    ASSERT_TRUE(WritePrivateProfileString("REMEMBERME-TRANS", "user", "admin", home.Config()));
    home.Release();

    auto program = StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=xcb"});
    const std::string login = SearchWindow({"--sync", "--onlyvisible", "--name", "^用户登录$"});
    ASSERT_FALSE(login.empty()) << program->Output();
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "--sync", "--window", login, std::to_string(kPasswordX),
                       std::to_string(kPasswordY), "click", "1"}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", kAdminPassword}), 0);
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_login.png"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);

    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    EXPECT_EQ(ProbeRelay(home.Home(), port, 1010), "h264");
    const std::string frame = SearchWindow({"--sync", "--onlyvisible", "--name", "^Relayhub$"});
    EXPECT_FALSE(frame.empty());

    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub.png"));
}

// The operator sets up the unattended start in the login window, in
// English: his name and password typed, "Log in by itself" ticked (which
// ticks "Remember me" with it). Started again where nobody can answer a
// window, the program logs him in by itself and serves. A screen shot of
// the filled-in login is kept as relayhub_login_en.png.
TEST(RelayhubDesktop, TheUnattendedStartIsSetUpInTheLoginWindow)
{
    RelayhubHome home("e2e_unattended");
    ASSERT_TRUE(home.Created());
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    ASSERT_TRUE(home.AddOperator());
    home.Release();

    auto program = StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=1033"});
    const std::string login = SearchWindow({"--sync", "--onlyvisible", "--name", "^Login$"});
    ASSERT_FALSE(login.empty()) << program->Output();
    ASSERT_EQ(TypeAt(login, kUserX, kUserY, kOperator), 0);
    ASSERT_EQ(TypeAt(login, kPasswordX, kPasswordY, kOperatorPassword), 0);
    ASSERT_EQ(ClickAt(login, kAutoLoginX, kAutoLoginY), 0);
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_login_en.png"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    EXPECT_EQ(GetPrivateProfileString("REMEMBERME-TRANS", "auto login", "", home.Config()), "1");
    EXPECT_EQ(GetPrivateProfileString("REMEMBERME-TRANS", "remember me", "", home.Config()), "1");
    const tarvo::testsupport::PeerProcess::Ending end = program->Terminate();
    EXPECT_EQ(end.status, 0) << program->Output();

    auto unattended = StartRelayhub(home.Home() / "unattended.log", {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_TRUE(unattended->WaitForPort(port, kWait_ms)) << unattended->Output();
    EXPECT_FALSE(unattended->Ended()) << unattended->Output();
}

// A home without a relay database: before the login, the first run asks
// for the administrator's password, twice (relayhub_first_run.png); the
// administrator then logs in with it, and the database keeps it hashed.
TEST(RelayhubDesktop, TheFirstRunAsksForTheAdministratorsPassword)
{
    RelayhubHome home("e2e_first_run");
    ASSERT_TRUE(home.Created());
    home.Release();
    ASSERT_TRUE(std::filesystem::remove(home.Home() / "Data" / "Server data.accdb"));

    auto program = StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=xcb"});
    // The first window the program shows.
    std::string first;
    ASSERT_TRUE(WaitFor(
        [&] {
            first = SearchWindow({"--onlyvisible", "--name", "^(首次运行|用户登录)$"});
            return !first.empty() || program->Ended();
        },
        kWait_ms))
        << program->Output();
    ASSERT_EQ(SearchWindow({"--onlyvisible", "--name", "^首次运行$"}), first) << "the login came first";
    const std::string password = "first pw";
    ASSERT_EQ(TypeAt(first, kFirstPasswordX, kFirstPasswordY, password), 0);
    ASSERT_EQ(TypeAt(first, kFirstPasswordX, kFirstRepeatY, password), 0);
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_first_run.png"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);

    const std::string login = SearchWindow({"--sync", "--onlyvisible", "--name", "^用户登录$"});
    ASSERT_FALSE(login.empty()) << program->Output();
    ASSERT_EQ(TypeAt(login, kUserX, kUserY, "admin"), 0);
    ASSERT_EQ(TypeAt(login, kPasswordX, kPasswordY, password), 0);
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    EXPECT_FALSE(SearchWindow({"--sync", "--onlyvisible", "--name", "^Relayhub$"}).empty());
    program->Terminate();

    ASSERT_EQ(tarvo::store::OpenServerDatabase(), 1);
    tarvo::store::Recordset rs;
    ASSERT_TRUE(tarvo::store::OpenRecordset(home.Db(), rs, "SELECT [Password] FROM [USER] WHERE [UserName] = 'admin'"));
    rs.MoveFirst();
    ASSERT_FALSE(rs.IsEOF());
    const std::string stored = rs.GetField("Password").ToText();
    EXPECT_TRUE(tarvo::store::PasswordHash::IsHashed(stored)) << stored;
    EXPECT_TRUE(tarvo::store::PasswordHash::Verify(password, stored).matches) << stored;
}

TEST(RelayhubDesktop, ACameraTypedIntoTheDeviceConfigurationIsRelayedAtOnce)
{
    RelayhubHome home("e2e_devices");
    ASSERT_TRUE(home.Created());
    CameraPeer camera(home.Home());
    ASSERT_NE(camera.port(), 0);
    const uint16_t port = FreePort();
    auto program = StartLoggedIn(home, port);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    const std::string frame = SearchWindow({"--sync", "--onlyvisible", "--name", "^Relayhub$"});
    ASSERT_FALSE(frame.empty()) << program->Output();

    // Configuration > Device configuration (Alt+C, D), again from a closed
    // menu while the frame does not yet take its first keys.
    std::string pane;
    ASSERT_TRUE(WaitFor(
        [&] {
            RunTool({"xdotool", "key", "Escape", "Escape"});
            tarvo::testsupport::ActivateWindow(frame);
            RunTool({"xdotool", "key", "--clearmodifiers", "alt+c"});
            RunTool({"xdotool", "key", "--clearmodifiers", "d"});
            return WaitFor(
                [&] {
                    pane = SearchWindow({"--onlyvisible", "--name", "^设备配置$"});
                    return !pane.empty();
                },
                5000);
        },
        kWait_ms))
        << program->Output();

    // Dialog 159: Add; dialog 155: the camera's name, login, address and port.
    ASSERT_EQ(ClickAt(pane, 42, 15), 0);
    const std::string add = SearchWindow({"--sync", "--onlyvisible", "--name", "^添加设备$"});
    ASSERT_FALSE(add.empty()) << program->Output();
    ASSERT_EQ(TypeAt(add, 240, 24, "desk cam"), 0);
    ASSERT_EQ(TypeAt(add, 240, 120, "admin"), 0);
    ASSERT_EQ(TypeAt(add, 240, 152, "admin"), 0);
    // A field of three digits moves on by itself, a '.' after fewer.
    ASSERT_EQ(TypeAt(add, 135, 186, "127"), 0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", "0.0.1"}), 0);
    ASSERT_EQ(TypeAt(add, 170, 250, std::to_string(camera.port())), 0);
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);

    // The first device of an empty database is 1010; the relay serves it.
    EXPECT_TRUE(WaitFor([&] { return ProbeRelay(home.Home(), port, 1010) == "h264"; }, kWait_ms))
        << ProbeRelay(home.Home(), port, 1010) << program->Output();
    ASSERT_EQ(RunTool({"xdotool", "key", "Escape"}), 0);

    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_devices.png"));

    // The row as the dialog stored it.
    const auto out = home.Home() / "rows.txt";
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    ASSERT_EQ(tarvo::testsupport::RunProgram({"sqlcipher", (home.Home() / "Data" / "Server data.accdb").string(),
                                              "SELECT [ID], [Type], [Name], [HostType], [Host], [RtspPort] FROM "
                                              "[Device];"},
                                             redirect),
              0);
    std::ifstream in(out);
    std::string row;
    std::getline(in, row);
    EXPECT_EQ(row, "1010|3|desk cam|1|127.0.0.1|" + std::to_string(camera.port()));
}

// The operator confirms the local settings as a new database shows them
// (no viewer limit): they close without a word (relayhub_settings.png).
// In the device list the camera shows its relay source number, and its
// menu copies the whole relay URL, which ffprobe plays
// (relayhub_relay_url.png).
TEST(RelayhubDesktop, TheSettingsTakeTheirDefaultAndTheDeviceListCopiesTheRelayUrl)
{
    using namespace tarvo::testsupport;
    RelayhubHome home("e2e_url");
    ASSERT_TRUE(home.Created());
    CameraPeer camera(home.Home());
    ASSERT_NE(camera.port(), 0);
    ASSERT_TRUE(home.AddCamera(1010, "cam", "127.0.0.1", camera.port()));
    const uint16_t port = FreePort();
    auto program = StartLoggedIn(home, port);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    const std::uint32_t frame = FindProgramWindow("^Relayhub$", program->Pid());
    ASSERT_NE(frame, 0u) << program->Output();
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));

    // Configuration > Local settings (Alt+C, L), then OK (Return).
    const std::vector<std::uint32_t> known = ProgramWindows(".*", program->Pid());
    std::uint32_t dialog = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            RunTool({"xdotool", "key", "Escape", "Escape"});
            ActivateWindow(std::to_string(frame));
            RunTool({"xdotool", "key", "--clearmodifiers", "alt+c"});
            RunTool({"xdotool", "key", "--clearmodifiers", "l"});
            return WaitFor([&] { return (dialog = NewProgramWindow(program->Pid(), known)) != 0; }, 5000);
        },
        kWait_ms))
        << program->Output();
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_settings.png"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    EXPECT_TRUE(WaitFor([&] { return NewProgramWindow(program->Pid(), known) == 0; }, kWait_ms))
        << "the settings did not close, or a box came";

    // The camera's item, the first below "IP Camera" in the device bar, and
    // the last entry of its menu.
    ActivateWindow(std::to_string(frame));
    ASSERT_EQ(ClickAt(std::to_string(frame), kTreeCameraX, kTreeCameraY), 0);
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "--sync", "--window", std::to_string(frame),
                       std::to_string(kTreeCameraX), std::to_string(kTreeCameraY), "click", "3"}),
              0);
    ASSERT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_relay_url.png"));
    ASSERT_EQ(RunTool({"xdotool", "key", "Up", "Return"}), 0);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/1010";
    std::string copied;
    EXPECT_TRUE(WaitFor([&] { return (copied = ClipboardText(5000)) == url; }, kWait_ms)) << copied;
    EXPECT_EQ(ProbeRelay(home.Home(), port, 1010), "h264");
}

// Another program of this user sends the frame every message number with
// made-up pointers, every command, copy-data and a request to raise it:
// Relayhub lives, opens no window and reports the refusals once each,
// within a bound; a second start of Relayhub still raises the frame.
TEST(RelayhubDesktop, AnotherProgramReachesNothingButASecondStartRaisesTheFrame)
{
    RelayhubHome home("e2e_hostile");
    ASSERT_TRUE(home.Created());
    const uint16_t port = FreePort();
    auto program = StartLoggedIn(home, port);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Relayhub$"});
    ASSERT_FALSE(window.empty()) << program->Output();
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("", "Relayhub")); }, kWait_ms));
    EXPECT_EQ(ipc::testing::HostilePeerFault("Relayhub", frame.pid,
                                             [&] { return ipc::testing::ReadLogs(home.Home() / "Trans_Log"); }),
              "")
        << program->Output();

    // The operator minimises the frame and starts Relayhub again.
    ASSERT_EQ(RunTool({"xdotool", "windowminimize", "--sync", window}), 0);
    auto second = StartRelayhub(home.Home() / "second.log", {"QT_QPA_PLATFORM=xcb"});
    EXPECT_EQ(second->Wait(), 0) << second->Output();
    EXPECT_TRUE(WaitFor(
        [&] { return SearchWindow({"--onlyvisible", "--name", "^Relayhub$"}) == window; },
        kWait_ms));
    EXPECT_FALSE(program->Ended());

    // Raised is not yet painted: the window manager may still be playing
    // its restore.
    EXPECT_TRUE(WaitForScreenAtRest(home.Home() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub_hostile.png"));
}

TEST(GuiStall, RelayhubStopsTheViewersAndSourceOfASilentCamera)
{
    using namespace tarvo::testsupport;
    RelayhubHome home("e2e_stall");
    ASSERT_TRUE(home.Created());
    PeerProcess camera({DEVSIM_PROGRAM, "--silent", "-1", "--camera", "0"});
    const auto line = camera.WaitForLine("camera ");
    ASSERT_TRUE(line && camera.WaitForLine("ready")) << camera.Output();
    ASSERT_TRUE(home.AddCamera(1010, "silent", "127.0.0.1", std::stoi(line->substr(line->rfind(':') + 1))));
    CameraPeer answering(home.Home());
    ASSERT_TRUE(home.AddCamera(1020, "answering", "127.0.0.1", answering.port()));
    const uint16_t port = FreePort();
    auto program = StartLoggedIn(home, port);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    const std::uint32_t frame = FindProgramWindow("^Relayhub$", program->Pid());
    ASSERT_NE(frame, 0u) << program->Output();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    GuiStallProbe probe(frame);
    const auto start = std::chrono::steady_clock::now();
    int viewers = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // Three viewers at once, each giving up after 3 s without a picture.
        std::vector<std::thread> probes;
        for (int i = 0; i < 3; ++i)
            probes.emplace_back([&, i] {
                RunProgram({"ffprobe", "-v", "quiet", "-rw_timeout", "3000000", "-rtsp_transport", "tcp",
                            "rtsp://127.0.0.1:" + std::to_string(port) + "/1010"},
                           {.in = {}, .out = home.Home() / ("viewer" + std::to_string(i)), .err = {}, .errToOut = true});
            });
        for (std::thread& t : probes)
            t.join();
        viewers += 3;
    }
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("relayhub-stop-viewers", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_GE(viewers, 6);
    // The relay still serves once the stops are over: the other camera's
    // stream reaches a viewer.
    EXPECT_TRUE(WaitFor([&] { return ProbeRelay(home.Home(), port, 1020) == "h264"; }, kWait_ms))
        << program->Output();
}

// The engine waits on a silent camera for viewers that keep asking for it:
// the operator changes the viewer limit in the local settings (Alt+C, L),
// the restart notice comes once the engine has taken it, and the window
// answers all along for 30 s. The limit is stored; SIGTERM then ends the
// program with its exit steps (the reachability thread and the engine stop
// on the worker) while viewers still wait.
TEST(GuiStall, RelayhubTakesNewSettingsAndEndsWhileACameraIsSilent)
{
    using namespace tarvo::testsupport;
    RelayhubHome home("e2e_stall_settings");
    ASSERT_TRUE(home.Created());
    PeerProcess camera({DEVSIM_PROGRAM, "--silent", "-1", "--camera", "0"});
    const auto line = camera.WaitForLine("camera ");
    ASSERT_TRUE(line && camera.WaitForLine("ready")) << camera.Output();
    ASSERT_TRUE(home.AddCamera(1010, "silent", "127.0.0.1", std::stoi(line->substr(line->rfind(':') + 1))));
    const uint16_t port = FreePort();
    auto program = StartLoggedIn(home, port);
    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    const std::uint32_t frame = FindProgramWindow("^Relayhub$", program->Pid());
    ASSERT_NE(frame, 0u) << program->Output();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    std::atomic<bool> asking{true};
    std::thread viewers([&] {
        for (int i = 0; asking; ++i)
            RunProgram({"ffprobe", "-v", "quiet", "-rw_timeout", "3000000", "-rtsp_transport", "tcp",
                        "rtsp://127.0.0.1:" + std::to_string(port) + "/1010"},
                       {.in = {}, .out = home.Home() / ("viewer" + std::to_string(i % 2)), .err = {}, .errToOut = true});
    });
    GuiStallProbe probe(frame);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::uint32_t> known = ProgramWindows(".*", program->Pid());
    std::uint32_t dialog = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            RunTool({"xdotool", "key", "Escape", "Escape"});
            tarvo::testsupport::ActivateWindow(std::to_string(frame));
            RunTool({"xdotool", "key", "--clearmodifiers", "alt+c"});
            RunTool({"xdotool", "key", "--clearmodifiers", "l"});
            return WaitFor([&] { return (dialog = NewProgramWindow(program->Pid(), known)) != 0; }, 5000);
        },
        kWait_ms))
        << program->Output();
    // dlg292: the viewers per channel, then OK (Return).
    EXPECT_EQ(TypeAt(std::to_string(dialog), 240, 112, "7"), 0);
    EXPECT_EQ(RunTool({"xdotool", "key", "Return"}), 0);
    std::uint32_t notice = 0;
    EXPECT_TRUE(WaitFor([&] { return (notice = NewProgramWindow(program->Pid(), known)) != 0 && notice != dialog; },
                        kWait_ms))
        << "no restart notice";
    if (notice != 0) {
        EXPECT_TRUE(AnswerMessageBox(notice));
    }
    WaitFor([&] { return probe.LongestMs() > kGuiAnswerMs; },
            static_cast<int>(30000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()));
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("relayhub-settings-silent-camera", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);

    const auto out = home.Home() / "castlib.txt";
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    ASSERT_EQ(RunProgram({"sqlcipher", (home.Home() / "Data" / "Server data.accdb").string(),
                          "SELECT [TransPerChannel] FROM [Castlib];"},
                         redirect),
              0);
    std::ifstream in(out);
    std::string stored;
    std::getline(in, stored);
    EXPECT_EQ(stored, "7");

    const PeerProcess::Ending end = program->Terminate();
    asking = false;
    viewers.join();
    EXPECT_EQ(end.status, 0) << program->Output();
    EXPECT_LE(end.took, kTermBound);
}

}  // namespace
