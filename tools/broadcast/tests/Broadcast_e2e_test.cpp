// The real broadcast program on an X server managed by openbox, with three
// devsim cameras in the system database and in the kept broadcast list and
// SDL's disk driver as the microphone: the operator starts the broadcast
// with the mouse (xdotool), every camera's session runs (the program's log
// says so), a hostile program of the user reaches nothing but the alarm
// intake, an alarm sent by another program as copy-data reaches the
// camera's row, a second start ends at once, Enter on a selected camera and
// Escape leave the window as it is, and its close ends the program, which
// keeps its list. A screen shot is kept as <build>/artifacts/broadcast.png.
//
// GuiStall: for 30 s the operator unlocks the door of a camera that accepts
// and never answers, switches its siren and its power, the next command
// each time the failure's message box is closed; the window answers all
// along. And the program ends at once while the door-state poller and an
// unlock wait on a silent name server.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "support/GuiStall.h"
#include "support/PeerProcess.h"
#include "support/RunProgram.h"
#include "support/TermExit.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"
#include "tools/broadcast/tests/BroadcastTestHome.h"

namespace {

using namespace broadcast::testing;
using namespace tarvo::testsupport;

// Where the broadcast button and the stay-on-top box lie in the dialog's
// client area (dlg102.ui).
constexpr int kBroadcastX = 685, kBroadcastY = 27;
constexpr int kStayOnTopX = 620, kStayOnTopY = 63;
// The first row of the device list, and the door panel's row of unlock,
// siren and power buttons (the centres of 1003, 1006, 1008, 1007, 1009).
constexpr int kFirstDeviceX = 80, kFirstDeviceY = 45;
constexpr int kDoorButtonsY = 415;
constexpr int kDoorButtonsX[] = {172, 380, 588, 484, 692};

// Everything the program logged so far.
std::string ProgramLog(const fs::path& home)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(home / "Log", ec)) {
        if (entry.is_regular_file())
            all += ReadText(entry.path());
    }
    return all;
}

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Twenty seconds of a 500 Hz tone at 8000 Hz, 16-bit little-endian.
void WriteTone(const fs::path& file)
{
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 8000 * 20; ++i) {
        const auto v = static_cast<int16_t>(8000 * std::sin(2 * 3.14159265358979 * 500.0 * i / 8000));
        out.put(static_cast<char>(v & 0xFF));
        out.put(static_cast<char>((v >> 8) & 0xFF));
    }
}

// Three devsim cameras in the system database and the broadcast list, a
// tone as the microphone, and the program on the desktop broadcasting.
class BroadcastDesktop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.Created());
        std::ofstream list(home.Home() / "Broadcast.dat", std::ios::binary);
        for (int id = 1; id <= 3; ++id) {
            const auto line = devsim.WaitForLine("camera ");
            ASSERT_TRUE(line) << devsim.Output();
            const int port = std::atoi(line->substr(line->rfind(':') + 1).c_str());
            ASSERT_TRUE(home.Add({.id = id, .type = 3, .host = "127.0.0.1", .rtspPort = port, .name = "Camera " + std::to_string(id)}));
            const auto le = static_cast<std::uint32_t>(id);
            list.write(reinterpret_cast<const char*>(&le), 4);
        }
        list.write(std::string(2000 - 12, '\0').data(), 2000 - 12);
        list.close();
        ASSERT_TRUE(devsim.WaitForLine("ready"));
        const fs::path tone = home.Root() / "tone.raw";
        WriteTone(tone);
        options = PeerProcess::Options::LogTo(home.Root() / "broadcast.out");
        options.env = {"QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILEIN=" + tone.string(),
                       "SDL_DISKAUDIOFILE=" + (home.Root() / "played.raw").string()};
    }

    // Starts the program and its broadcast to the three cameras.
    void StartBroadcasting()
    {
        program = std::make_unique<PeerProcess>(std::vector<std::string>{BROADCAST_EXE}, options);
        window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Broadcast$"});
        ASSERT_FALSE(window.empty()) << program->Output();
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(kBroadcastX),
                              std::to_string(kBroadcastY), "click", "1"}),
                  0);
        ASSERT_TRUE(WaitFor([&] { return Count(ProgramLog(home.Home()), ") runs") == 3; }, kPeerWaitMs))
            << ProgramLog(home.Home());
    }

    BroadcastTestHome home;
    PeerProcess devsim{{DEVSIM_EXE, "--camera", "0", "--camera", "0", "--camera", "0"}};
    PeerProcess::Options options;
    std::unique_ptr<PeerProcess> program;
    std::string window;
};

TEST_F(BroadcastDesktop, TheOperatorBroadcastsToThreeCameras)
{
    StartBroadcasting();

    // A hostile program sends the dialog every message number with made-up
    // pointers, every command, copy-data of every size and a request to
    // raise it: the program lives, opens no window and reports the
    // refusals once each, within a bound; every broadcast runs on.
    const ipc::RemoteWindow remote = ipc::IpcClient::findWindow("", "Broadcast");
    ASSERT_TRUE(remote);
    EXPECT_EQ(ipc::testing::HostilePeerFault("Broadcast", remote.pid, [&] { return ProgramLog(home.Home()); }), "")
        << program->Output();
    EXPECT_EQ(Count(ProgramLog(home.Home()), ") has ended"), 0);

    // Another program of the suite names an alarm of camera 2 by its ID.
    EXPECT_EQ(ipc::IpcClient::sendCopyData(remote, 0, 4, "2", 2, kPeerWaitMs), 1);
    EXPECT_NE(ProgramLog(home.Home()).find("alarm 4 for Camera 2 (ID 2)"), std::string::npos);

    // A second start finds the first and ends.
    PeerProcess second({BROADCAST_EXE}, options);
    EXPECT_EQ(second.Wait(), 0);

    ASSERT_TRUE(KeepScreenShot(fs::path(TARVO_ARTIFACT_DIR) / "broadcast.png"));

    // Enter on a selected camera and Escape close nothing: the click on the
    // stay-on-top box after them still lands, and only the window's close
    // ends the program.
    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y),
                           "click", "1"});
    };
    ASSERT_TRUE(ActivateWindow(window));
    ASSERT_EQ(click(kFirstDeviceX, kFirstDeviceY), 0);
    ASSERT_EQ(RunProgram({"xdotool", "key", "Return", "Escape"}), 0);
    ASSERT_EQ(click(kStayOnTopX, kStayOnTopY), 0);
    Redirect toFile;
    toFile.out = home.Root() / "xprop.out";
    EXPECT_TRUE(WaitFor(
        [&] {
            return RunProgram({"xprop", "-id", window, "_NET_WM_STATE"}, toFile) == 0 &&
                   ReadText(toFile.out).find("_NET_WM_STATE_ABOVE") != std::string::npos;
        },
        kPeerWaitMs))
        << "the window went on Enter or Escape: " << program->Output();
    EXPECT_EQ(Count(ProgramLog(home.Home()), ") has ended"), 0) << "the broadcast runs on";
    ASSERT_EQ(RunProgram({"xdotool", "key", "--clearmodifiers", "alt+F4"}), 0);
    EXPECT_EQ(program->Wait(), 0);
    EXPECT_EQ(Count(ProgramLog(home.Home()), ") has ended"), 0);
    EXPECT_EQ(fs::file_size(home.Home() / "Broadcast.dat"), 2000u);
}

// A service manager's stop while three sessions speak: the close steps run
// (the list is kept) and the program ends within seconds.
TEST_F(BroadcastDesktop, SigtermWhileBroadcastingEndsWithinSecondsWithTheCloseSteps)
{
    StartBroadcasting();
    fs::remove(home.Home() / "Broadcast.dat");
    const PeerProcess::Ending end = program->Terminate();
    EXPECT_EQ(end.status, 0) << program->Output();
    EXPECT_LE(end.took, kTermBound);
    EXPECT_EQ(fs::file_size(home.Home() / "Broadcast.dat"), 2000u);

    if (TermExitReportAsked()) {
        // The anchor: the same program shown, broadcasting nothing.
        PeerProcess idle({BROADCAST_EXE}, options);
        ASSERT_FALSE(SearchWindow({"--sync", "--onlyvisible", "--name", "^Broadcast$"}).empty()) << idle.Output();
        ReportTermExit("broadcast", end.took, idle.Terminate().took);
    }
}

TEST(GuiStall, BroadcastUnlocksTheDoorOfASilentCamera)
{
    BroadcastTestHome home;
    ASSERT_TRUE(home.Created());
    PeerProcess devsim({DEVSIM_EXE, "--silent", "-1", "--camera", "0"});
    const auto line = devsim.WaitForLine("camera ");
    ASSERT_TRUE(line) << devsim.Output();
    const int port = std::atoi(line->substr(line->rfind(':') + 1).c_str());
    ASSERT_TRUE(home.Add({.id = 1, .type = 3, .host = "127.0.0.1", .rtspPort = port, .name = "Silent"}));
    ASSERT_TRUE(devsim.WaitForLine("ready"));

    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "broadcast.out");
    options.env = {"QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy"};
    PeerProcess program({BROADCAST_EXE}, options);
    const std::uint32_t window = FindProgramWindow("^Broadcast$", program.Pid());
    ASSERT_NE(window, 0u) << program.Output();
    const GuiStallFigures idle = MeasureIdleGui(window);

    const auto click = [&](int x, int y) {
        return RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(window), std::to_string(x),
                           std::to_string(y), "click", "1"});
    };
    const std::vector<std::uint32_t> shown = ProgramWindows("", program.Pid());
    const auto box = [&] { return NewProgramWindow(program.Pid(), shown); };
    ASSERT_EQ(click(kFirstDeviceX, kFirstDeviceY), 0);
    GuiStallProbe probe(window);
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    // At least 30 s, and every button once.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30) ||
           failures < static_cast<int>(std::size(kDoorButtonsX))) {
        ASSERT_EQ(click(kDoorButtonsX[failures % std::size(kDoorButtonsX)], kDoorButtonsY), 0);
        std::uint32_t failure = 0;
        ASSERT_TRUE(WaitFor([&] { return (failure = box()) != 0; }, kPeerWaitMs)) << program.Output();
        ++failures;
        ASSERT_TRUE(AnswerMessageBox(failure));
        ASSERT_TRUE(WaitFor([&] { return box() == 0; }, kPeerWaitMs));
    }
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("broadcast-door-siren-power", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_EQ(program.Stop(), 0) << "it ran until SIGTERM ended it";
}

// A door station known by a name that the name server holds: the door-state
// poller and an unlock both wait on it, and the program is ended. It ends
// as fast as when idle, leaving the lookups behind. Reported for the
// benchmark: the time from SIGTERM to the end, busy beside the same program
// ended idle.
TEST(GuiStall, BroadcastEndsWhileItsLookupsWaitOnASilentNameServer)
{
    BroadcastTestHome home;
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(home.Add({.id = 1, .type = 3, .host = "door.silent", .rtspPort = 554, .name = "Door"}));
    const fs::path gate = home.Root() / "silent-name-server";
    const fs::path held = gate.string() + ".held";
    const char* asan = std::getenv("ASAN_OPTIONS");
    PeerProcess::Options options = PeerProcess::Options::LogTo(home.Root() / "broadcast.out");
    options.env = {"QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy", "LD_PRELOAD=" SILENT_SYSTEM_LIB,
                   "TARVO_SILENT_GATE=" + gate.string(), "TARVO_SILENT_HOST=door.silent",
                   // Our library is preloaded before the sanitizer's.
                   std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"};
    std::chrono::milliseconds idle{0};
    {
        PeerProcess program({BROADCAST_EXE}, options);
        ASSERT_NE(FindProgramWindow("^Broadcast$", program.Pid()), 0u) << program.Output();
        const PeerProcess::Ending ending = program.Terminate();
        EXPECT_EQ(ending.status, 0) << program.Output();
        idle = ending.took;
    }
    std::ofstream(gate).close();
    PeerProcess program({BROADCAST_EXE}, options);
    const std::uint32_t window = FindProgramWindow("^Broadcast$", program.Pid());
    ASSERT_NE(window, 0u) << program.Output();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << "the poller asks for the door";
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
                          std::to_string(kFirstDeviceX), std::to_string(kFirstDeviceY), "click", "1"}),
              0);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", "--window", std::to_string(window),
                          std::to_string(kDoorButtonsX[0]), std::to_string(kDoorButtonsY), "click", "1"}),
              0);
    // A program that waits for a lookup is still there at the bound.
    constexpr int kStallBoundMs = 10000;
    const PeerProcess::Ending ending = program.Terminate(kStallBoundMs);
    fs::remove(gate);
    EXPECT_EQ(ending.status, 0) << program.Output();
    EXPECT_LT(ending.took.count(), kStallBoundMs);
    const auto figures = [](std::chrono::milliseconds took) {
        GuiStallFigures f;
        f.pings = f.answered = 1;
        f.longestMs = f.p99Ms = f.medianMs = static_cast<double>(took.count());
        return f;
    };
    ReportGuiStall("broadcast-door-lookup-exit", figures(idle), figures(ending.took));
}

}  // namespace
