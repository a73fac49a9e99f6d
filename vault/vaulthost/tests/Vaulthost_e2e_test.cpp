// The real vaulthost program on an X server managed by openbox: its Stop
// and Start buttons, clicked as a user does (xdotool), stop and start its
// service, curl checks each state, the stay-on-top box is clicked and the
// window manager keeps the window above; a screen shot is kept as
// <build>/artifacts/vaulthost.png. Another program of this user reaches
// nothing; the Client beside it raises the dialog (vaulthost-hostile.png).
//
// GuiStall: for 30 s clients connect and stay silent until they go, beside
// clients that query and go, and once the service is stopped and started
// (by its buttons) under them; the window removes each session as it
// leaves and answers all along, and the service still answers afterwards.
//
// The box of a service that cannot start closes on Esc and on Enter,
// although the dialog beneath swallows both keys.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>
#include <string>

#include "ipc/AcceptPolicy.h"
#include "ipc/IpcClient.h"
#include "ipc/tests/HostilePeer.h"
#include "support/ConnectLoopback.h"
#include "support/GuiStall.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"
#include "vault/vaulthost/tests/VaulthostHome.h"
#include "vault/vaulthost/tests/VaulthostPeers.h"
#include "vault/vaulthost/tests/VaulthostProcess.h"

namespace {

using namespace vaulthost::testing;
using tarvo::testsupport::KeepScreenShot;
using tarvo::testsupport::SearchWindow;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never
// Where the buttons and the stay-on-top box lie in the dialog's client area
// (dlg102.ui).
constexpr int kStartX = 60, kStopX = 170, kButtonY = 390;
constexpr int kStayOnTopX = 610, kStayOnTopY = 390;

bool Connectable(uint16_t port)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The first line a program prints; empty when it failed.
std::string Output(const std::vector<std::string>& args)
{
    const auto out = vault::testing::WorkDir() / "e2e_command.out";
    if (vault::testing::Run(args, out) != 0)
        return {};
    const std::string text = vault::testing::ReadText(out);
    return text.substr(0, text.find('\n'));
}

// Clicks a point of a window's client area.
int Click(const std::string& window, int x, int y)
{
    return vault::testing::Run(
        {"xdotool", "mousemove", "--sync", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
}

void Shot(const char* name)
{
    EXPECT_TRUE(KeepScreenShot(std::filesystem::path(TARVO_ARTIFACT_DIR) / (std::string(name) + ".png")));
}

TEST(VaulthostDesktop, TheButtonsStopAndStartTheServiceAndTheWindowStaysOnTop)
{
    VaulthostHome home("e2e");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}, {2000, 3, "大门"}}));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));

    VaulthostProcess program({"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));

    // The dialog as the program published it.
    ipc::RemoteWindow dialog;
    ASSERT_TRUE(WaitFor([&] { return bool(dialog = ipc::IpcClient::findWindow("#32770", "Vaulthost")); }, kWait_ms));
    EXPECT_EQ(dialog.pid, program.pid());

    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Vaulthost$"});
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(Click(window, kStopX, kButtonY), 0);
    ASSERT_TRUE(WaitFor([&] { return !Connectable(port); }, kWait_ms));
    int rc = 0;
    Curl("127.0.0.1", port, "action=ipcbaseqry&", &rc);
    EXPECT_EQ(rc, 7) << "connection refused";
    ASSERT_EQ(Click(window, kStartX, kButtonY), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));
    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("\"name\":\"大门\""), std::string::npos);

    // The stay-on-top box, clicked on the screen.
    ASSERT_EQ(Click(window, kStayOnTopX, kStayOnTopY), 0);
    EXPECT_TRUE(WaitFor(
        [&] { return Output({"xprop", "-id", window, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos; },
        kWait_ms))
        << Output({"xprop", "-id", window, "_NET_WM_STATE"});

    Shot("vaulthost");
}

// Another program of this user sends the dialog every message number with
// made-up pointers, every command (Stop among them), copy-data and a
// request to raise it: Vaulthost lives, keeps serving, opens no window and
// reports the refusals once each, within a bound. The Client of its
// program folder (the test's peer in the Client's name beside a copy of
// Vaulthost) still raises the dialog.
TEST(VaulthostDesktop, AnotherProgramReachesNothingButTheClientRaisesTheDialog)
{
    VaulthostHome home("e2e_hostile");
    ASSERT_TRUE(home.Created());
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    const std::filesystem::path programs = home.Home() / "programs";
    std::filesystem::create_directories(programs);
    std::filesystem::copy_file(VAULTHOST_EXE, programs / "vaulthost");
    std::filesystem::copy_file(IPC_PEER, programs / ipc::kClientProgram);

    tarvo::testsupport::ChildProgram program(
        (programs / "vaulthost").string(), {},
        {"QT_QPA_PLATFORM=xcb", "LD_LIBRARY_PATH=" + std::filesystem::path(VAULTHOST_EXE).parent_path().string()});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Vaulthost$"});
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(WaitFor([&] { return bool(ipc::IpcClient::findWindow("#32770", "Vaulthost")); }, kWait_ms));
    EXPECT_EQ(ipc::testing::HostilePeerFault("Vaulthost", program.pid(),
                                             [&] { return ipc::testing::ReadLogs(home.Home() / "Log" / "Vaulthost"); }),
              "");
    EXPECT_TRUE(Connectable(port)) << "Stop from another program was refused";

    // Minimised by the operator, raised by the Client.
    ASSERT_EQ(vault::testing::Run({"xdotool", "windowminimize", "--sync", window}), 0);
    ASSERT_EQ(vault::testing::Run({(programs / ipc::kClientProgram).string(), "send", "Vaulthost", "activate"}), 0);
    EXPECT_TRUE(WaitFor([&] { return SearchWindow({"--onlyvisible", "--name", "^Vaulthost$"}) == window; },
                        kWait_ms));
    // Raised is not yet painted: the window manager may still be playing
    // its restore.
    EXPECT_TRUE(tarvo::testsupport::WaitForScreenAtRest(home.Home() / "screen.png"));
    Shot("vaulthost-hostile");
}

// A listening socket of the test's own on the loopback port; -1 when the
// port could not be taken.
int Occupy(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

TEST(VaulthostDesktop, EscAndEnterCloseTheBoxOfAServiceThatCannotStart)
{
    using namespace tarvo::testsupport;
    VaulthostHome home("e2e_keys");
    ASSERT_TRUE(home.Created());
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    VaulthostProcess program({"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));
    const std::string window = SearchWindow({"--sync", "--onlyvisible", "--name", "^Vaulthost$"});
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(Click(window, kStopX, kButtonY), 0);
    ASSERT_TRUE(WaitFor([&] { return !Connectable(port); }, kWait_ms));
    const int taken = Occupy(port);
    ASSERT_GE(taken, 0);
    // Start again and again: xdotool's --sync waits long for a move to where
    // the pointer is, and the move and the click reach the server in order.
    const auto start = [&] {
        return vault::testing::Run({"xdotool", "mousemove", "--window", window, std::to_string(kStartX),
                                    std::to_string(kButtonY), "click", "1"});
    };
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        const std::vector<std::uint32_t> known = ProgramWindows("", program.pid());
        ASSERT_TRUE(ActivateWindow(window));
        ASSERT_EQ(start(), 0);
        std::uint32_t box = 0;
        ASSERT_TRUE(WaitFor([&] { return (box = NewProgramWindow(program.pid(), known)) != 0; }, kWait_ms))
            << "no box for the port another program holds";
        ASSERT_TRUE(ActivateWindow(std::to_string(box)));
        ASSERT_EQ(vault::testing::Run({"xdotool", "key", key}), 0);
        if (!WaitFor([&] { return WindowGone(std::to_string(box)); }, kWait_ms)) {
            ADD_FAILURE() << key << " left the box open";
            ASSERT_TRUE(AnswerMessageBox(box));
            ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(box)); }, kWait_ms));
        }
    }
    ::close(taken);
    ASSERT_TRUE(ActivateWindow(window));
    ASSERT_EQ(start(), 0);
    EXPECT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms)) << "the dialog works on";
}

TEST(GuiStall, VaulthostRemovesTheSessionsOfSilentClients)
{
    using namespace tarvo::testsupport;
    VaulthostHome home("e2e_stall");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));

    VaulthostProcess program({"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));
    const std::uint32_t window = FindProgramWindow("^Vaulthost$", program.pid());
    ASSERT_NE(window, 0u);
    const GuiStallFigures idle = MeasureIdleGui(window);

    GuiStallProbe probe(window);
    const auto start = std::chrono::steady_clock::now();
    int rounds = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // Ten clients that connect, say nothing for a second and go, beside
        // one that queries.
        std::vector<int> silent;
        for (int i = 0; i < 10; ++i)
            silent.push_back(ConnectLoopback(port));
        EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("\"name\":\"cam\""), std::string::npos);
        if (rounds == 2) {
            ASSERT_EQ(Click(std::to_string(window), kStopX, kButtonY), 0);
            ASSERT_TRUE(WaitFor([&] { return !Connectable(port); }, kWait_ms));
            ASSERT_EQ(Click(std::to_string(window), kStartX, kButtonY), 0);
            ASSERT_TRUE(WaitFor([&] { return Connectable(port); }, kWait_ms));
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        for (const int fd : silent)
            if (fd >= 0)
                ::close(fd);
        ++rounds;
    }
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("vaulthost-session-removal", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    EXPECT_GT(rounds, 2);  // the service was stopped and started
    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("\"name\":\"cam\""), std::string::npos);
}

}  // namespace
