// The real tarvo-client's live view on an X server managed by openbox, with
// simulated cameras of devsim: a double click on a camera in the device
// tree shows moving pictures in the first player; the camera going away
// freezes the picture (the player says it reconnects) and its return on the
// same port brings the video back; sixteen cameras in layout 16 come back
// after a restart; a player's snapshot lands in the record drive's
// Snapshot folder, which the local settings show. GuiStall: a camera whose
// host name the name server does not answer for is double-clicked, or
// recorded from its player's menu; the alarm output of a camera whose web
// port does not answer is switched on and off from the player's menu.
// Screen shots in
// <build>/artifacts/client-live-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <QDate>
#include <QImage>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <optional>

#include "paths/Paths.h"
#include "profile/Profile.h"
#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/TermExit.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// The surface's fill when it shows no picture (0xF0DDDD as a COLORREF).
constexpr QRgb kEmptyColour = qRgb(0xDD, 0xDD, 0xF0);

// The centre view of the maximised frame on the 1280 x 1024 screen of
// xvfb-openbox: the tab window's client area below its tabs.
constexpr QRect kPaneArea(261, 112, 1019, 710);
// The first camera of the device tree ("IP摄像机", then its cameras).
constexpr int kFirstCameraX = 88, kFirstCameraY = 503;
// The centre view's remote configuration tab.
constexpr int kRemoteConfigTabX = 545, kRemoteConfigTabY = 97;

class ClientLiveViewTest : public ClientProcessTest {
protected:
    static void SetUpTestSuite() { MakeCameraStream(); }
    static void TearDownTestSuite() { RemoveCameraStream(); }
    void TearDown() override
    {
        m_cameras.clear();
        ClientProcessTest::TearDown();
    }

    // One devsim camera per entry, each on its own port (0: any free one).
    void StartCameras(tarvo::testsupport::ClientHomeSetup& setup, int count)
    {
        for (int i = 0; i < count; ++i) {
            const int port = StartCamera(0);
            ASSERT_GT(port, 0);
            tarvo::testsupport::ClientHomeCamera camera;
            camera.host = "127.0.0.1";
            camera.rtspPort = camera.httpPort = port;
            setup.cameras.push_back(camera);
        }
    }
    // A camera of its own devsim on the port; its port, 0 when it failed.
    int StartCamera(int port)
    {
        auto devsim = std::make_unique<PeerProcess>(
            std::vector<std::string>{DEVSIM_EXE, "--camera", std::to_string(port)});
        if (!devsim->Started() || !devsim->WaitForLine("ready")) return 0;
        const std::string out = devsim->Output();
        const auto at = out.find("camera 127.0.0.1:");
        if (at == std::string::npos) return 0;
        m_cameras.push_back(std::move(devsim));
        return std::stoi(out.substr(out.find(':', at) + 1));
    }
    void StopCamera(std::size_t index) { m_cameras[index]->Stop(true); }


    void Shot(const std::string& name) { SaveScreenShot("client-live-" + name); }

    // The inside of player `index` of `windows` (a square layout) in the
    // pane area, without its border and button bar.
    static QRect PlayerRect(int index, int windows)
    {
        int side = 1;
        while (side * side < windows) ++side;
        const int w = kPaneArea.width() / side, h = kPaneArea.height() / side;
        const QRect cell(kPaneArea.left() + (index % side) * w, kPaneArea.top() + (index / side) * h, w, h);
        return cell.adjusted(w / 8, h / 8, -w / 8, -h / 4);
    }
    // How many pixels of the rectangle differ between two pictures, and
    // whether the rectangle holds anything but the empty colour.
    static int Changed(const QImage& a, const QImage& b, const QRect& r)
    {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
    static bool HasPicture(const QImage& image, const QRect& r)
    {
        int other = 0, total = 0;
        for (int y = r.top(); y <= r.bottom(); y += 2)
            for (int x = r.left(); x <= r.right(); x += 2, ++total) other += image.pixel(x, y) != kEmptyColour;
        return other > total / 2;
    }
    // The player shows moving pictures: two screens apart differ there.
    bool Moving(int index, int windows)
    {
        const QImage a = Screen();
        if (a.isNull() || !HasPicture(a, PlayerRect(index, windows))) return false;
        bool moving = false;
        WaitFor([&] {
            const QImage b = Screen();
            return moving = !b.isNull() && HasPicture(b, PlayerRect(index, windows)) &&
                            Changed(a, b, PlayerRect(index, windows)) > 20;
        },
                3000);
        return moving;
    }
    // The player's picture stays as it is for a while.
    bool Frozen(int index, int windows)
    {
        const QImage a = Screen();
        bool changed = WaitFor([&] {
            const QImage b = Screen();
            return !b.isNull() && Changed(a, b, PlayerRect(index, windows)) > 20;
        },
                               2000);
        return !a.isNull() && !changed;
    }


    std::string Config(const char* section, const char* key)
    {
        char value[64] = {};
        GetPrivateProfileString(section, key, "", value, sizeof value, Home() / "Data" / "config.ini");
        return value;
    }

private:
    std::vector<std::unique_ptr<PeerProcess>> m_cameras;
};

TEST_F(ClientLiveViewTest, ADoubleClickShowsTheCameraWhichReconnectsAfterAnOutage)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    StartCameras(setup, 1);
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    // The empty pane of nine players, the tree with its camera.
    ASSERT_TRUE(WaitFor([&] { const QImage s = Screen(); return !s.isNull() && !HasPicture(s, PlayerRect(0, 9)) &&
                                                          s.pixel(kFirstCameraX, kFirstCameraY) != s.pixel(5, 5); },
                        kPeerWaitMs));
    Shot("empty");

    Xdotool({"mousemove", "--sync", std::to_string(kFirstCameraX), std::to_string(kFirstCameraY), "click", "--repeat",
             "2", "1"});
    const auto clicked = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([&] { return Moving(0, 9); }, kPeerWaitMs)) << client.Output();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
    std::printf("first moving picture %.1f s after the double click\n", seconds);
    Shot("playing");
    // Nothing else opened.
    EXPECT_FALSE(HasPicture(Screen(), PlayerRect(1, 9)));

    // The camera goes away: the picture stands still while the player
    // reconnects, and moves again once the camera is back on its port.
    const int port = setup.cameras[0].rtspPort;
    StopCamera(0);
    EXPECT_TRUE(WaitFor([&] { return Frozen(0, 9); }, kPeerWaitMs));
    Shot("reconnecting");
    ASSERT_EQ(StartCamera(port), port);
    EXPECT_TRUE(WaitFor([&] { return Moving(0, 9); }, kPeerWaitMs)) << client.Output();
    Shot("reconnected");

    EXPECT_EQ(CloseConfirmed(client, frame), 0) << client.Output();
    // The layout of the close: the camera in player 0 of pane 0.
    EXPECT_EQ(Config("DISPLAY", "Layout0"), "9");
    EXPECT_EQ(Config("Device 1", "Live view"), "0");
}

// A service manager's stop while four cameras play: the exit steps run
// unasked (the live layout written again, "System Exit" logged) and the
// Client ends within seconds.
TEST_F(ClientLiveViewTest, SigtermWhileFourCamerasPlayEndsWithTheExitSteps)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    StartCameras(setup, 4);
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_FALSE(Window("Tarvo_Pro").empty()) << client.Output();
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(WaitFor([&] { return Moving(i, 4); }, kPeerWaitMs)) << "player " << i;
    // Read at the start; only the exit's save brings the right values back.
    const auto playNothing = [&] {
        for (int n = 1; n <= 4; ++n)
            WritePrivateProfileString(("Device " + std::to_string(n)).c_str(), "Live view", "-1",
                                      Home() / "Data" / "config.ini");
    };
    playNothing();

    const PeerProcess::Ending end = client.Terminate();
    EXPECT_EQ(end.status, 0) << client.Output();
    EXPECT_LE(end.took, tarvo::testsupport::kTermBound);
    const std::string log = LogText();
    EXPECT_EQ(Count(log, "Ended by SIGTERM"), 1) << log;
    EXPECT_EQ(Count(log, "System Exit"), 1) << log;
    EXPECT_EQ(Config("DISPLAY", "Layout0"), "4");
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(Config(("Device " + std::to_string(n)).c_str(), "Live view"), std::to_string((n - 1) << 8))
            << "device " << n;

    if (tarvo::testsupport::TermExitReportAsked()) {
        // The anchor: the same Client idle, with no camera to play.
        playNothing();
        PeerProcess& idle = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
        ASSERT_FALSE(Window("Tarvo_Pro").empty()) << idle.Output();
        tarvo::testsupport::ReportTermExit("client", end.took, idle.Terminate().took);
    }
}

TEST_F(ClientLiveViewTest, SixteenCamerasInLayoutSixteenComeBackAfterARestart)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    StartCameras(setup, 16);
    MakeHome(setup);
    for (int run = 0; run < 2; ++run) {
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
        ASSERT_TRUE(client.Started());
        const std::string frame = Window("Tarvo_Pro");
        ASSERT_FALSE(frame.empty()) << client.Output();
        for (int i = 0; i < 16; ++i)
            EXPECT_TRUE(WaitFor([&] { return Moving(i, 16); }, kPeerWaitMs)) << "player " << i;
        Shot("sixteen-" + std::to_string(run + 1));
        ASSERT_EQ(CloseConfirmed(client, frame), 0) << client.Output();
        EXPECT_EQ(Config("DISPLAY", "Layout0"), "16");
        for (int n = 1; n <= 16; ++n)
            EXPECT_EQ(Config(("Device " + std::to_string(n)).c_str(), "Live view"), std::to_string((n - 1) << 8))
                << "device " << n;
    }
}

// The snapshot button of the only player's bar: its left end in the pane
// area's bottom left corner.
constexpr int kSnapshotButtonX = 261 + 1 + 40 + 7, kSnapshotButtonY = 112 + 710 - 13;

TEST_F(ClientLiveViewTest, APlayersSnapshotGoesToTheSnapshotFolderTheLocalSettingsShow)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    StartCameras(setup, 1);
    MakeHome(setup);
    // The home's snapshot folder of today, as the record drives are mapped.
    ::setenv("TARVO_HOME", Home().c_str(), 1);
    const std::filesystem::path snapshots = tarvo::paths::RecordDriveRoot('C') / "Snapshot";
    ::unsetenv("TARVO_HOME");
    const std::filesystem::path today = snapshots / QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(0, 1); }, kPeerWaitMs)) << client.Output();

    const auto pictures = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(today, ec))
            if (entry.path().extension() == ".jpg") found.push_back(entry.path());
        return found;
    };
    Xdotool({"mousemove", "--sync", std::to_string(kSnapshotButtonX), std::to_string(kSnapshotButtonY), "click", "1"});
    ASSERT_TRUE(WaitFor([&] { return pictures().size() == 1; }, kPeerWaitMs)) << today;
    const std::filesystem::path picture = pictures().front();
    EXPECT_EQ(picture.filename().string().rfind("Camera 1_", 0), 0u) << picture;
    EXPECT_EQ(RunProgram({"djpeg", "-outfile", "/dev/null", picture.string()}), 0) << picture;
    for (const auto& entry : std::filesystem::directory_iterator(Home().parent_path()))
        EXPECT_EQ(entry.path().filename().string().find('\\'), std::string::npos) << entry.path();

    // Local settings (Alt+C, L), the recording page: its snapshot folder
    // reads the folder the picture went to.
    ASSERT_TRUE(OpenFromMenu(frame, "alt+c", "l", "系统配置")) << client.Output();
    const std::string settings = Window("系统配置");
    Xdotool({"mousemove", "--sync", "--window", settings, "270", "18", "click", "1"});
    Xdotool({"mousemove", "--sync", "--window", settings, "300", "327", "click", "1"});
    Xdotool({"key", "ctrl+a", "ctrl+c"});
    EXPECT_TRUE(WaitFor([&] { return tarvo::testsupport::ClipboardText(5000) == snapshots.string(); }, kPeerWaitMs))
        << tarvo::testsupport::ClipboardText(5000);
    Shot("snapshot-folder");
    Xdotool({"mousemove", "--sync", "--window", settings, "480", "402", "click", "1"});  // Cancel
    EXPECT_TRUE(Gone("系统配置"));
    EXPECT_EQ(CloseConfirmed(client, frame), 0) << client.Output();
}

TEST_F(ClientLiveViewTest, ACameraAddedThroughDeviceConfigurationShowsAndPlays)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    const int port = StartCamera(0);
    ASSERT_GT(port, 0);
    // The desktop's browser: a script that notes the address it is given.
    const fs::path browser = Home().parent_path() / "browser.sh", opened = Home().parent_path() / "opened.txt";
    {
        std::ofstream script(browser);
        script << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    }
    fs::permissions(browser, fs::perms::owner_all);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "BROWSER=" + browser.string()});
    ASSERT_TRUE(client.Started());
    const std::string frame = Window("Tarvo_Pro");
    ASSERT_FALSE(frame.empty()) << client.Output();

    // Ctrl+D opens the configuration pane (pressed again while the frame
    // is still starting up); its Add button the add dialog.
    WaitFor([&] {
        tarvo::testsupport::ActivateWindow(frame);
        Xdotool({"key", "--clearmodifiers", "ctrl+d"});
        return WaitFor([&] { return WindowCount("设备配置") == 1; }, 3000);
    },
            kPeerWaitMs);
    const std::string pane = Window("设备配置");
    ASSERT_FALSE(pane.empty()) << client.Output();
    Xdotool({"mousemove", "--window", pane, "40", "15", "click", "1"});
    const std::string add = Window("添加设备");
    ASSERT_FALSE(add.empty()) << client.Output();
    // The camera's address as a domain text, its port; name, user and the
    // default password as prefilled.
    Xdotool({"mousemove", "--window", add, "24", "152", "click", "1"});
    Xdotool({"mousemove", "--window", add, "240", "152", "click", "1"});
    Xdotool({"type", "--delay", "20", "127.0.0.1"});
    Xdotool({"mousemove", "--window", add, "170", "248", "click", "1"});
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "20", std::to_string(port)});
    // Its web server answers on a port of its own, beside the RTSP port.
    Xdotool({"mousemove", "--window", add, "325", "248", "click", "1"});
    Xdotool({"key", "ctrl+a"});
    Xdotool({"type", "--delay", "20", "8081"});
    Shot("add-device");
    Xdotool({"key", "Return"});
    ASSERT_TRUE(WaitFor([&] { return WindowCount("添加设备") == 0; }, kPeerWaitMs));
    Shot("device-configuration");
    Xdotool({"key", "Escape"});
    ASSERT_TRUE(WaitFor([&] { return WindowCount("设备配置") == 0; }, kPeerWaitMs));

    // The main device tree shows it; a double click plays it.
    ASSERT_TRUE(WaitFor([&] { const QImage s = Screen();
                              return !s.isNull() && s.pixel(kFirstCameraX, kFirstCameraY) != s.pixel(5, 5); },
                        kPeerWaitMs));
    Xdotool({"mousemove", "--sync", std::to_string(kFirstCameraX), std::to_string(kFirstCameraY), "click", "--repeat",
             "2", "1"});
    EXPECT_TRUE(WaitFor([&] { return Moving(0, 9); }, kPeerWaitMs)) << client.Output();
    Shot("added-playing");
    // The remote configuration tab, then a click on the camera: its web
    // page opens at its web port.
    Xdotool({"mousemove", "--sync", std::to_string(kRemoteConfigTabX), std::to_string(kRemoteConfigTabY), "click",
             "1"});
    Xdotool({"mousemove", "--sync", std::to_string(kFirstCameraX), std::to_string(kFirstCameraY), "click", "1"});
    std::string pages;
    EXPECT_TRUE(WaitFor([&] {
        std::ifstream in(opened);
        pages.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return !pages.empty();
    },
                        kPeerWaitMs))
        << client.Output();
    EXPECT_EQ(pages, "http://127.0.0.1:8081\n");
    EXPECT_EQ(CloseConfirmed(client, frame), 0) << client.Output();

    // The default password went to the device row only: not to the
    // settings nor to a log.
    for (const auto& entry : fs::recursive_directory_iterator(Home())) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".ini" && ext != ".log" && ext != ".txt")) continue;
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("tvkor"), std::string::npos) << entry.path();
    }
}

class GuiStall : public ClientLiveViewTest {};

// The camera is known by its host name, and the name server stops
// answering before the operator double-clicks it in the device tree: the
// name is looked up on a worker, the frame answers all along while the
// name server is silent for 20 s, and the video comes once it answers.
TEST_F(GuiStall, ClientShowsACameraWhoseNameDoesNotResolveYet)
{
    using namespace tarvo::testsupport;
    ClientHomeSetup setup;
    setup.autoLogin = true;
    StartCameras(setup, 1);
    setup.cameras[0].host = "localhost";
    MakeHome(setup);
    const fs::path gate = Home().parent_path() / "silent-name-server";
    const fs::path held = gate.string() + ".held";
    PeerProcess& client = StartClient(
        WithSilentSystem(gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "TARVO_SILENT_HOST=localhost"}));
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    ASSERT_TRUE(WaitFor([&] { const QImage s = Screen();
                              return !s.isNull() && s.pixel(kFirstCameraX, kFirstCameraY) != s.pixel(5, 5); },
                        kPeerWaitMs));
    const GuiStallFigures idle = MeasureIdleGui(frame);

    std::ofstream(gate).close();
    GuiStallProbe probe(frame);
    Xdotool({"mousemove", "--sync", std::to_string(kFirstCameraX), std::to_string(kFirstCameraY), "click", "--repeat",
             "2", "1"});
    ASSERT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << LogText();
    const auto silent = std::chrono::steady_clock::now();
    Shot("silent-name");
    // A frame that waits on the lookup leaves every ping of the silence
    // unanswered; one whose every core is busy has held an answering frame
    // for up to 4 s.
    constexpr int kStallBoundMs = 10000;
    WaitFor([&] { return probe.LongestMs() > kStallBoundMs; }, 20000);
    const GuiStallFigures busy = probe.Stop();
    std::printf("silent for %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - silent).count());

    fs::remove(gate);  // the name server answers
    EXPECT_TRUE(WaitFor([&] { return Moving(0, 9); }, kPeerWaitMs)) << client.Output();
    Shot("named-playing");
    ReportGuiStall("client-live-host-lookup", idle, busy);
    EXPECT_LT(busy.longestMs, kStallBoundMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

// The camera known by its host name plays on its sub stream (nine players),
// and the name server stops answering before the operator starts recording
// from the player's menu: the record stream's connection must look the
// name up, which runs on a worker; the frame answers all along while the
// name server is silent for 20 s, and the recording starts once it
// answers.
TEST_F(GuiStall, ClientStartsRecordingACameraWhoseNameDoesNotResolveYet)
{
    using namespace tarvo::testsupport;
    ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    setup.layout = 9;
    StartCameras(setup, 1);
    setup.cameras[0].host = "localhost";
    MakeHome(setup);
    const fs::path gate = Home().parent_path() / "silent-name-server";
    const fs::path held = gate.string() + ".held";
    PeerProcess& client = StartClient(
        WithSilentSystem(gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "TARVO_SILENT_HOST=localhost"}));
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(0, 9); }, kPeerWaitMs)) << client.Output();
    const QPoint player = PlayerRect(0, 9).center();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    std::ofstream(gate).close();
    GuiStallProbe probe(frame);
    const std::vector<std::uint32_t> known = ProgramWindows(".*", client.Pid());
    Xdotool({"mousemove", "--sync", std::to_string(player.x()), std::to_string(player.y()), "click", "3"});
    ASSERT_TRUE(WaitFor([&] { return NewProgramWindow(client.Pid(), known) != 0; }, kPeerWaitMs));
    Xdotool({"key", "r"});  // the menu's access key of "start recording"
    ASSERT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << LogText();
    Shot("silent-name-record");
    // As above: a frame that waits on the lookup leaves every ping of the
    // silence unanswered.
    constexpr int kStallBoundMs = 10000;
    WaitFor([&] { return probe.LongestMs() > kStallBoundMs; }, 20000);
    const GuiStallFigures busy = probe.Stop();

    fs::remove(gate);  // the name server answers
    EXPECT_TRUE(WaitFor([&] { return LogText().find("StartRecord device:") != std::string::npos; }, kPeerWaitMs))
        << LogText();
    Shot("named-recording");
    ReportGuiStall("client-live-record-host-lookup", idle, busy);
    EXPECT_LT(busy.longestMs, kStallBoundMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

// The camera plays, and its web port (the RTSP port less 2000) accepts and
// never answers: the operator switches its alarm output on and then off
// from the player's menu. Each exchange runs on the camera's command lane
// and ends with its receive time-out; the frame answers all along, and
// says afterwards that each switch failed.
TEST_F(GuiStall, ClientSwitchesTheAlarmOutputOfASilentCamera)
{
    using namespace tarvo::testsupport;
    // A silent web port W whose W + 2000 is free for the camera.
    std::vector<std::unique_ptr<PeerProcess>> silentPorts;
    int port = 0;
    for (int attempt = 0; attempt < 10 && port == 0; ++attempt) {
        silentPorts.push_back(std::make_unique<PeerProcess>(
            std::vector<std::string>{DEVSIM_EXE, "--silent", "-1", "--camera", "0"}));
        ASSERT_TRUE(silentPorts.back()->WaitForLine("ready")) << silentPorts.back()->Output();
        const std::string out = silentPorts.back()->Output();
        const int web = std::stoi(out.substr(out.find(':', out.find("camera 127.0.0.1:")) + 1));
        if (web + 2000 < 65536) port = StartCamera(web + 2000);
    }
    ASSERT_GT(port, 0);
    ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    ClientHomeCamera camera;
    camera.host = "127.0.0.1";
    camera.rtspPort = port;
    camera.httpPort = port - 2000;
    setup.cameras.push_back(camera);
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(0, 1); }, kPeerWaitMs)) << client.Output();
    const QPoint player = PlayerRect(0, 1).center();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    GuiStallProbe probe(frame);
    // The menu's access keys: K switches the output on, G off.
    for (const char* key : {"k", "g"}) {
        SCOPED_TRACE(key);
        const std::vector<std::uint32_t> known = ProgramWindows(".*", client.Pid());
        Xdotool({"mousemove", "--sync", std::to_string(player.x()), std::to_string(player.y()), "click", "3"});
        std::uint32_t menu = 0;
        ASSERT_TRUE(WaitFor([&] { return (menu = NewProgramWindow(client.Pid(), known)) != 0; }, kPeerWaitMs));
        Xdotool({"key", key});
        ASSERT_TRUE(WaitFor([&] { return WindowGone(std::to_string(menu)); }, kPeerWaitMs));
        std::uint32_t box = 0;
        ASSERT_TRUE(WaitFor([&] { return (box = NewProgramWindow(client.Pid(), known)) != 0; }, kPeerWaitMs))
            << client.Output();
        Shot(std::string("alarm-output-failed-") + key);
        EXPECT_TRUE(AnswerMessageBox(box));
        EXPECT_TRUE(WaitFor([&] { return WindowGone(std::to_string(box)); }, kPeerWaitMs));
    }
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-live-alarm-output", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

}  // namespace
