// The real clockset program on an X server managed by openbox, against two
// devsim camera processes (one over HTTPS with a test CA): the operator
// selects both devices and synchronises them with mouse and keyboard
// (xdotool); curl then reads both clocks within 2 s of the computer's. A
// hostile program of the user reaches nothing; a second start brings the
// first window back, ends at once and leaves the first running. A screen
// shot is kept as <build>/artifacts/clockset.png. The box of a clock that
// cannot be read closes on Esc and on Enter, although the dialog beneath
// swallows both keys.
//
// GuiStall: the operator reads the clock of a camera that accepts and never
// answers; the window answers all along until libcurl gives up (60 s) and
// the failure shows in a message box. The operator synchronises a camera
// that keeps every connection silent for 35 s; the window answers all along
// and the clock is set once the camera answers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "support/ConnectLoopback.h"
#include "support/GuiStall.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"
#include "tools/clockset/DeviceClock.h"
#include "tools/clockset/tests/ClocksetTestHome.h"
#include "wirelib/tests/TestPeers.h"

namespace {

using namespace clockset::testing;
using namespace tarvo::testsupport;

// Where the controls lie in the dialog's client area (dlg102.ui): the first
// row of list 1000, the "=>" button and the synchronise button.
constexpr int kFirstRowX = 100, kFirstRowY = 46;
constexpr int kAddX = 345, kAddY = 114;
constexpr int kSyncX = 630, kSyncY = 364;
constexpr int kReadX = 370, kReadY = 294;

// A devsim camera process; its port once it is ready.
struct DevsimCamera {
    std::unique_ptr<PeerProcess> process;
    int port = 0;

    explicit DevsimCamera(std::vector<std::string> env, std::vector<std::string> args = {"--camera", "0"})
    {
        PeerProcess::Options options;
        options.env = std::move(env);
        args.insert(args.begin(), DEVSIM_EXE);
        process = std::make_unique<PeerProcess>(std::move(args), options);
        if (const auto line = process->WaitForLine("camera "))
            port = std::atoi(line->substr(line->rfind(':') + 1).c_str());
        process->WaitForLine("ready");
    }
};

// Seconds between the camera's clock, read with curl, and the computer's;
// a large number when it cannot be read.
long ClockDifference(const std::string& url, const std::string& caFile, const fs::path& scratch)
{
    const fs::path out = scratch / "clock.out";
    std::vector<std::string> args = {"curl", "-s", "-f", "-o", out.string(), url};
    if (!caFile.empty())
        args.insert(args.begin() + 1, {"--cacert", caFile});
    if (RunProgram(args) != 0)
        return 1000000;
    const ClockTime clock = ParseClockReply(ReadText(out));
    std::tm t{};
    t.tm_year = clock.year - 1900;
    t.tm_mon = clock.month - 1;
    t.tm_mday = clock.day;
    t.tm_hour = clock.hour;
    t.tm_min = clock.minute;
    t.tm_sec = clock.second;
    t.tm_isdst = -1;
    return std::labs(static_cast<long>(std::mktime(&t) - std::time(nullptr)));
}

TEST(ClocksetDesktop, TheOperatorSynchronisesTwoCameras)
{
    ClocksetTestHome home;
    ASSERT_TRUE(home.Created());
    const fs::path pki = home.Root() / "pki";
    fs::create_directories(pki);
    ASSERT_TRUE(wirelib::testing::MakeTestPki(pki));
    home.SetSetting("DeviceCAFile", (pki / "ca.pem").string());

    DevsimCamera plain({"DEVSIM_CAMERA_CLOCK_OFFSET=-7200"});
    DevsimCamera secure({"DEVSIM_CAMERA_CLOCK_OFFSET=86400", "DEVSIM_CAMERA_TLS_CERT=" + (pki / "good.pem").string(),
                         "DEVSIM_CAMERA_TLS_KEY=" + (pki / "good.key").string()});
    ASSERT_GT(plain.port, 0);
    ASSERT_GT(secure.port, 0);
    TestDevice gate;
    gate.id = 1;
    gate.name = "大门";
    gate.httpPort = plain.port;
    TestDevice yard;
    yard.id = 2;
    yard.name = "Yard (HTTPS)";
    yard.httpPort = secure.port;
    yard.channels = 2;
    yard.field37 = 1;
    // A third camera takes the connection and never answers.
    const tarvo::testsupport::TakenPort silentPort;
    ASSERT_NE(silentPort.port(), 0);
    TestDevice silent;
    silent.id = 3;
    silent.name = "Silent";
    silent.httpPort = silentPort.port();
    ASSERT_TRUE(home.Add(gate));
    ASSERT_TRUE(home.Add(yard));
    ASSERT_TRUE(home.Add(silent));
    const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plain.port) + "/goform/date_time?cmd=get";
    const std::string secureUrl = "https://127.0.0.1:" + std::to_string(secure.port) + "/goform/date_time?cmd=get";
    ASSERT_GT(ClockDifference(plainUrl, "", home.Root()), 7000);
    ASSERT_GT(ClockDifference(secureUrl, (pki / "ca.pem").string(), home.Root()), 86000);

    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "clockset.log");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    PeerProcess program({CLOCKSET_EXE}, options);
    const std::string window =
        SearchWindow({"--sync", "--onlyvisible", "--name", "^Clockset$"});
    ASSERT_FALSE(window.empty()) << program.Output();

    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                           "click", "1"});
    };
    ASSERT_EQ(click(kFirstRowX, kFirstRowY), 0);
    ASSERT_EQ(RunProgram({"xdotool", "key", "--window", window, "ctrl+a"}), 0);
    ASSERT_EQ(click(kAddX, kAddY), 0);
    ASSERT_EQ(click(kSyncX, kSyncY), 0);

    EXPECT_TRUE(WaitFor([&] { return ClockDifference(plainUrl, "", home.Root()) <= 2; }, kPeerWaitMs));
    EXPECT_TRUE(WaitFor(
        [&] { return ClockDifference(secureUrl, (pki / "ca.pem").string(), home.Root()) <= 2; }, kPeerWaitMs));

    // A hostile program sends the dialog every message number with made-up
    // pointers, every command, copy-data and a request to raise it: the
    // program lives, opens no window and reports the refusals once each,
    // within a bound.
    ipc::RemoteWindow dialog;
    ASSERT_TRUE(WaitFor([&] { return bool(dialog = ipc::IpcClient::findWindow("", "Clockset")); }, kPeerWaitMs));
    EXPECT_EQ(ipc::testing::HostilePeerFault("Clockset", dialog.pid,
                                             [&] { return ipc::testing::ReadLogs(home.Home() / "Log" / "Clockset"); }),
              "")
        << program.Output();

    // A second start finds the first, brings it back and ends.
    ASSERT_EQ(RunProgram({"xdotool", "windowminimize", "--sync", window}), 0);
    PeerProcess second({CLOCKSET_EXE}, options);
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_TRUE(WaitFor(
        [&] { return SearchWindow({"--onlyvisible", "--name", "^Clockset$"}) == window; },
        kPeerWaitMs));

    // Raised is not yet painted: the window manager may still be playing
    // its restore.
    EXPECT_TRUE(WaitForScreenAtRest(home.Root() / "screen.png"));
    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "clockset.png"));

    // A service manager's stop while the worker waits for the silent
    // camera: the exit steps run (the selection is kept) and the program
    // ends within seconds.
    fs::remove(home.Home() / "Clockset.dat");
    const PeerProcess::Ending end = program.Terminate();
    EXPECT_EQ(end.status, 0) << program.Output();
    EXPECT_LE(end.took, kTermBound);
    EXPECT_TRUE(fs::exists(home.Home() / "Clockset.dat"));

    if (TermExitReportAsked()) {
        // The anchor: the same program shown, asked nothing.
        PeerProcess idle({CLOCKSET_EXE}, options);
        ASSERT_FALSE(SearchWindow({"--sync", "--onlyvisible", "--name", "^Clockset$"}).empty()) << idle.Output();
        ReportTermExit("clockset", end.took, idle.Terminate().took);
    }
}

TEST(ClocksetDesktop, EscAndEnterCloseTheBoxOfAClockThatCannotBeRead)
{
    ClocksetTestHome home;
    ASSERT_TRUE(home.Created());
    TestDevice camera;
    camera.id = 1;
    camera.name = "Gone";
    camera.httpPort = FreePort();  // nobody listens: the read fails at once
    ASSERT_TRUE(home.Add(camera));
    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "clockset.log");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    PeerProcess program({CLOCKSET_EXE}, options);
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Clockset$"});
    ASSERT_FALSE(window.empty()) << program.Output();
    // The move and the click reach the server in order; --sync would wait
    // long for a move to where the pointer is already.
    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--window", window, std::to_string(x), std::to_string(y), "click",
                           "1"});
    };
    ASSERT_EQ(click(kFirstRowX, kFirstRowY), 0);
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        const std::vector<std::uint32_t> known = ProgramWindows("", program.Pid());
        ASSERT_TRUE(ActivateWindow(window));
        ASSERT_EQ(click(kReadX, kReadY), 0);
        std::uint32_t box = 0;
        ASSERT_TRUE(WaitFor([&] { return (box = NewProgramWindow(program.Pid(), known)) != 0; }, kPeerWaitMs))
            << program.Output();
        ASSERT_TRUE(ActivateWindow(std::to_string(box)));
        ASSERT_EQ(RunProgram({"xdotool", "key", key}), 0);
        if (!WaitFor([&] { return WindowGone(std::to_string(box)); }, kPeerWaitMs)) {
            ADD_FAILURE() << key << " left the box open";
            ASSERT_TRUE(AnswerMessageBox(box));
            ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(box)); }, kPeerWaitMs));
        }
    }
    EXPECT_FALSE(program.Ended()) << "the program runs on";
}

TEST(GuiStall, ClocksetReadsTheClockOfASilentCamera)
{
    ClocksetTestHome home;
    ASSERT_TRUE(home.Created());
    DevsimCamera silent({}, {"--silent", "-1", "--camera", "0"});
    ASSERT_GT(silent.port, 0);
    TestDevice camera;
    camera.id = 1;
    camera.name = "Silent";
    camera.httpPort = silent.port;
    ASSERT_TRUE(home.Add(camera));

    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "clockset.log");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    PeerProcess program({CLOCKSET_EXE}, options);
    const std::uint32_t window = FindProgramWindow("^Clockset$", program.Pid());
    ASSERT_NE(window, 0u) << program.Output();
    const GuiStallFigures idle = MeasureIdleGui(window);

    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                           std::to_string(y), "click", "1"});
    };
    ASSERT_EQ(click(kFirstRowX, kFirstRowY), 0);
    GuiStallProbe probe(window);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(click(kReadX, kReadY), 0);
    // The failure's message box comes when libcurl gives up.
    const std::vector<std::uint32_t> shown = ProgramWindows("", program.Pid());
    std::uint32_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = NewProgramWindow(program.Pid(), shown)) != 0; }, kPeerWaitMs * 2))
        << program.Output();
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("clockset-read-clock", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    // The camera was silent for the whole read.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));

    EXPECT_TRUE(AnswerMessageBox(box));
    EXPECT_TRUE(WaitFor([&] { return NewProgramWindow(program.Pid(), shown) == 0; }, kPeerWaitMs));
    EXPECT_EQ(program.Stop(), 0) << "it ran until SIGTERM ended it";
}

TEST(GuiStall, ClocksetSetsTheClockOfACameraSilentFor35Seconds)
{
    ClocksetTestHome home;
    ASSERT_TRUE(home.Created());
    // Every connection, the test's own clock reads among them, waits 35 s
    // before the camera serves it: within libcurl's 60 s low-speed limit.
    DevsimCamera slow({"DEVSIM_CAMERA_CLOCK_OFFSET=-7200"}, {"--silent", "35000", "--camera", "0"});
    ASSERT_GT(slow.port, 0);
    TestDevice camera;
    camera.id = 1;
    camera.name = "Slow";
    camera.httpPort = slow.port;
    ASSERT_TRUE(home.Add(camera));
    const std::string url = "http://127.0.0.1:" + std::to_string(slow.port) + "/goform/date_time?cmd=get";

    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "clockset.log");
    options.env = {"QT_QPA_PLATFORM=xcb"};
    PeerProcess program({CLOCKSET_EXE}, options);
    const std::uint32_t window = FindProgramWindow("^Clockset$", program.Pid());
    ASSERT_NE(window, 0u) << program.Output();
    const GuiStallFigures idle = MeasureIdleGui(window);

    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                           std::to_string(y), "click", "1"});
    };
    ASSERT_EQ(click(kFirstRowX, kFirstRowY), 0);
    ASSERT_EQ(click(kAddX, kAddY), 0);
    GuiStallProbe probe(window);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(click(kSyncX, kSyncY), 0);
    ASSERT_TRUE(WaitFor([&] { return std::chrono::steady_clock::now() - start >= std::chrono::seconds(30); },
                        kPeerWaitMs));
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("clockset-set-clocks", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);

    // The set request is served after its 35 s, and the camera takes the
    // time Clockset took before it sent it: from then on the camera runs at
    // least 35 s behind, and no further behind than the time since the
    // click (a busy machine only adds to both). The read behind it waits
    // its own 35 s.
    long behind = 0;
    long sinceClick = 0;
    EXPECT_TRUE(WaitFor(
        [&] {
            behind = ClockDifference(url, "", home.Root());
            sinceClick = static_cast<long>(
                std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
            return behind >= 35 - 1 && behind <= sinceClick + 1;
        },
        kPeerWaitMs * 2))
        << "the camera is " << behind << " s off, " << sinceClick << " s after the click";
    EXPECT_EQ(program.Stop(), 0) << "it ran until SIGTERM ended it";
}

}  // namespace
