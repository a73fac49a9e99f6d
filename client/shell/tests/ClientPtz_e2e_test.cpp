// The real tarvo-client steering a simulated camera of this test process
// from its PTZ bar on an X server managed by openbox: the operator holds the
// bar's up button with the mouse and lets it go; the camera gets "up" at
// the press and "stop" at the release, at the speed the bar's speed box
// shows, also after another speed is picked by its text. GuiStall: the preset tour's OK
// while the auto-poll thread waits on the silent camera; selecting the
// player (which shows the camera's zoom) and steering while the camera
// does not answer; deleting the cameras in the device configuration while
// the auto-poll thread waits on the silent camera; opening the relay server
// set-up while the device state thread waits on a silent recorder. Screen
// shots in <build>/artifacts/client-ptz-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <QImage>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "devicemodel/DeviceRecord.h"
#include "profile/Profile.h"
#include "rtspserver/H264TestFile.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"
#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// The fill of a player without a picture (0xF0DDDD as a COLORREF).
constexpr QRgb kEmptyColour = qRgb(0xDD, 0xDD, 0xF0);
// Inside the one player of the centre view of the maximised frame on the
// 1280 x 1024 screen of xvfb-openbox.
constexpr QRect kPlayerArea(400, 250, 600, 400);
// The PTZ bar's up button in its page at the top of the left docking bar,
// and its round tour button once the bar is scrolled down by twelve wheel
// steps of 10 pixels.
constexpr QPoint kUpButton(99, 137);
// The bar's speed box.
constexpr QPoint kSpeedBox(130, 382);
constexpr QPoint kRoundTourButton(99, 483 - 120);
// Rows of the bar's buttons and labels (clear of its scroll bar, the zoom
// slider's figure and the round tour button), unscrolled and once
// scrolled by those twelve steps.
constexpr QRect kUnscrolledBarArea(5, 250, 210, 150);
constexpr QRect kScrolledBarArea = kUnscrolledBarArea.translated(0, -120);
// In the round tour dialog: the preset number, Add and OK.
constexpr QPoint kTourNumber(62, 56), kTourAdd(142, 56), kTourOk(88, 269);

class ClientPtzTest : public ClientProcessTest {
protected:
    void SetUp() override
    {
        ClientProcessTest::SetUp();
        m_file = fs::temp_directory_path() / ("client_ptz_" + std::to_string(getpid()) + ".h264");
        rtspserver::H264TestFile file;
        file.width = 352;
        file.height = 288;
        file.seconds = 4;
        ASSERT_TRUE(file.Write(m_file));
        auto stream = devsim::SimRtspStream::Load(m_file.string(), {});
        ASSERT_TRUE(stream);
        m_camera.SetRtspStream(stream);
        ASSERT_TRUE(m_server.Start());
    }
    void TearDown() override
    {
        ClientProcessTest::TearDown();
        m_server.Stop();
        fs::remove(m_file);
    }

    void Shot(const std::string& name) { SaveScreenShot("client-ptz-" + name); }
    // The player shows moving pictures: it is not empty, and two screens
    // apart differ there.
    bool Moving()
    {
        const QImage a = Screen();
        if (a.isNull()) return false;
        return WaitFor([&] {
            const QImage b = Screen();
            if (b.isNull()) return false;
            int changed = 0, empty = 0, total = 0;
            for (int y = kPlayerArea.top(); y <= kPlayerArea.bottom(); y += 4)
                for (int x = kPlayerArea.left(); x <= kPlayerArea.right(); x += 4, ++total) {
                    changed += a.pixel(x, y) != b.pixel(x, y);
                    empty += b.pixel(x, y) == kEmptyColour;
                }
            return changed > 20 && empty < total / 2;
        },
                       3000);
    }
    // The camera's PTZ commands other than the zoom queries its stream
    // source sends by itself.
    std::vector<std::array<int, 3>> Commands() const
    {
        std::vector<std::array<int, 3>> out;
        for (const auto& c : m_camera.State().ptzCommands)
            if (c[1] != 22) out.push_back(c);
        return out;
    }

    // The camera's goto-preset commands (the auto-poll thread's).
    size_t PresetCalls() const
    {
        size_t n = 0;
        for (const auto& c : m_camera.State().ptzCommands) n += c[1] == 15;
        return n;
    }
    // A statement on the home's system database; with `rows`, the query's
    // first column, one line a row.
    std::string Sql(const std::string& sql, const tarvo::store::DbParams& values = {},
                    bool rows = false)
    {
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        std::string out = "cannot open";
        if (tarvo::store::OpenClientDatabases().Opened()) {
            if (!rows) {
                out = tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), sql, values) ? "done" : "failed";
            } else {
                out.clear();
                tarvo::store::Recordset rs;
                if (tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, sql))
                    for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
                        out += rs.GetField(rs.FieldNames().front()).ToText() + "\n";
            }
        }
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
        return out;
    }
    static std::string Presets(const std::vector<uint32_t>& presets)
    {
        return QString::fromStdU16String(devicemodel::EncodePTZPresetText(presets)).toStdString();
    }
    void Home1Camera()
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        setup.liveLayout = true;
        setup.layout = 1;
        tarvo::testsupport::ClientHomeCamera camera;
        camera.host = "127.0.0.1";
        camera.rtspPort = camera.httpPort = m_server.Port();
        setup.cameras.push_back(camera);
        MakeHome(setup);
    }

    // Starts a Client of the one camera, which walks a tour of presets 1
    // and 2 (the auto-poll thread), and waits until its stream plays and
    // the tour has begun. Sets m_client and m_frame.
    void StartTouringClient()
    {
        Home1Camera();
        ASSERT_EQ(Sql("UPDATE [Device] SET [PTZEnableAutoPoll] = 1, [PTZPollInterval] = 5, [PTZPreset] = ? "
                      "WHERE [Type] = 3",
                      {Presets({1, 2})}),
                  "done");
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
        ASSERT_TRUE(client.Started());
        m_client = &client;
        m_frame = tarvo::testsupport::FindProgramWindow("^Tarvo_Pro$", client.Pid());
        ASSERT_NE(m_frame, 0u) << client.Output();
        ASSERT_TRUE(WaitFor([&] { return Moving(); }, kPeerWaitMs)) << client.Output();
        ASSERT_TRUE(WaitFor([&] { return PresetCalls() > 0; }, kPeerWaitMs)) << "the tour does not run";
    }

    PeerProcess* m_client = nullptr;
    std::uint32_t m_frame = 0;
    fs::path m_file;
    devsim::SimCamera m_camera;
    devsim::SimServer m_server{m_camera};
};

TEST_F(ClientPtzTest, HoldingTheUpButtonMovesTheCameraUpUntilItIsLetGo)
{
    Home1Camera();
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    ASSERT_FALSE(Window("Tarvo_Pro").empty()) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(); }, kPeerWaitMs)) << client.Output();
    // The player is selected by a click; the PTZ page shows at the top
    // left.
    Xdotool({"mousemove", "--sync", std::to_string(kPlayerArea.center().x()), std::to_string(kPlayerArea.center().y()),
             "click", "1"});
    const size_t before = Commands().size();
    Xdotool({"mousemove", "--sync", std::to_string(kUpButton.x()), std::to_string(kUpButton.y()), "mousedown", "1"});
    using Command = std::array<int, 3>;
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > before; }, kPeerWaitMs)) << client.Output();
    Shot("up-held");
    Xdotool({"mouseup", "1"});
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > before + 1; }, kPeerWaitMs)) << client.Output();
    const auto commands = Commands();
    // Up at speed 31 (the entry shown at start), then stop: channel code 0
    // is the main stream's.
    EXPECT_EQ(std::vector<Command>(commands.begin() + std::ptrdiff_t(before), commands.end()),
              (std::vector<Command>{{0, 1, 31}, {0, 0, 31}}));

    // The speed the operator picks by its text is the one the camera gets:
    // the list opened, "63" typed, Return.
    Xdotool({"mousemove", "--sync", std::to_string(kSpeedBox.x()), std::to_string(kSpeedBox.y()), "click", "1"});
    Xdotool({"type", "--delay", "20", "63"});
    Xdotool({"key", "Return"});
    Shot("speed-63");
    const size_t picked = Commands().size();
    Xdotool({"mousemove", "--sync", std::to_string(kUpButton.x()), std::to_string(kUpButton.y()), "mousedown", "1"});
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > picked; }, kPeerWaitMs)) << client.Output();
    Xdotool({"mouseup", "1"});
    EXPECT_TRUE(WaitFor([&] { return Commands().size() > picked + 1; }, kPeerWaitMs)) << client.Output();
    const auto again = Commands();
    EXPECT_EQ(std::vector<Command>(again.begin() + std::ptrdiff_t(picked), again.end()),
              (std::vector<Command>{{0, 1, 63}, {0, 0, 63}}));
}

class GuiStall : public ClientPtzTest {};

// The camera walks a preset tour and stops answering: the auto-poll thread
// waits in its requests. The tour dialog's OK waits for that thread to
// stand still without holding up the frame, which answers all along while
// the camera is silent for 30 s, and the tour is stored once the thread
// stands still.
TEST_F(GuiStall, ClientAppliesARoundTourWhileTheCameraIsSilent)
{
    using namespace tarvo::testsupport;
    ASSERT_NO_FATAL_FAILURE(StartTouringClient());
    PeerProcess& client = *m_client;
    const std::uint32_t frame = m_frame;
    // The player selected: the PTZ bar has the camera.
    Xdotool({"mousemove", "--sync", std::to_string(kPlayerArea.center().x()), std::to_string(kPlayerArea.center().y()),
             "click", "1"});
    const GuiStallFigures idle = MeasureIdleGui(frame);
    // Wheel steps at the bar's left edge, clear of the zoom slider and the
    // speed box, which would take them. The click waits until the bar
    // shows its content 120 pixels up: a click before would land on
    // another button. The screen is read before the stall is measured.
    const QImage unscrolled = Screen();
    ASSERT_FALSE(unscrolled.isNull());
    Xdotool({"mousemove", "--sync", "20", std::to_string(kUpButton.y() + 100), "click", "--repeat", "12", "5"});
    Xdotool({"mousemove", "--sync", std::to_string(kRoundTourButton.x()), std::to_string(kRoundTourButton.y())});
    ASSERT_TRUE(WaitFor([&] { return Screen().copy(kScrolledBarArea) == unscrolled.copy(kUnscrolledBarArea); },
                        kPeerWaitMs))
        << "the PTZ bar did not scroll by 120 pixels; " << SaveScreenShot("client-ptz-unscrolled");

    m_server.SetSilence(devsim::SimServer::kSilentForever);
    const auto silent = std::chrono::steady_clock::now();
    GuiStallProbe probe(frame);
    const std::vector<std::uint32_t> known = ProgramWindows(".*", client.Pid());
    Xdotool({"click", "1"});
    std::uint32_t dialog = 0;
    ASSERT_TRUE(WaitFor([&] { return (dialog = NewProgramWindow(client.Pid(), known)) != 0; }, kPeerWaitMs));
    const std::string window = std::to_string(dialog);
    const auto click = [&](QPoint at) {
        Xdotool({"mousemove", "--sync", "--window", window, std::to_string(at.x()), std::to_string(at.y()), "click",
                 "1"});
    };
    click(kTourNumber);
    Xdotool({"key", "ctrl+a", "type", "3"});
    click(kTourAdd);
    click(kTourOk);
    Shot("tour-applying");
    // The camera stays silent for 30 s; the tour is stored meanwhile, once
    // the thread's request has timed out.
    const std::string stored = Presets({1, 2, 3}) + "\n";
    EXPECT_TRUE(WaitFor([&] { return Sql("SELECT [PTZPreset] FROM [Device] WHERE [Type] = 3", {}, true) == stored; },
                        kPeerWaitMs));
    WaitFor([&] { return probe.LongestMs() > kGuiAnswerMs; },
            static_cast<int>(30000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - silent)
                                         .count()));
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-round-tour", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    m_server.SetSilence(0);
    client.Stop();
}

// The camera stops answering while its stream plays on: the operator
// selects the player again and again for 30 s (each selection shows the
// camera's zoom on the bar) and holds the up button; the frame answers all
// along. Once the camera answers again, the up button steers it.
TEST_F(GuiStall, ClientSelectsAndSteersASilentCamera)
{
    using namespace tarvo::testsupport;
    Home1Camera();
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    ASSERT_TRUE(WaitFor([&] { return Moving(); }, kPeerWaitMs)) << client.Output();
    const std::string player[] = {std::to_string(kPlayerArea.center().x()), std::to_string(kPlayerArea.center().y())};
    Xdotool({"mousemove", "--sync", player[0], player[1], "click", "1"});
    const GuiStallFigures idle = MeasureIdleGui(frame);

    m_server.SetSilence(devsim::SimServer::kSilentForever);
    const auto silent = std::chrono::steady_clock::now();
    GuiStallProbe probe(frame);
    const std::string up[] = {std::to_string(kUpButton.x()), std::to_string(kUpButton.y())};
    Xdotool({"mousemove", "--sync", up[0], up[1], "mousedown", "1"});
    Xdotool({"mouseup", "1"});
    while (std::chrono::steady_clock::now() - silent < std::chrono::seconds(30) && probe.LongestMs() < kGuiAnswerMs)
        Xdotool({"mousemove", "--sync", player[0], player[1], "click", "1"});
    Shot("silent-camera");
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-ptz-select-silent-camera", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);

    // The requests of the silence time out and are done with; a new press
    // reaches the camera.
    m_server.SetSilence(0);
    Xdotool({"mousemove", "--sync", player[0], player[1], "click", "1"});
    ASSERT_TRUE(WaitFor([&] {
        const size_t before = Commands().size();
        Xdotool({"mousemove", "--sync", up[0], up[1], "mousedown", "1"});
        Xdotool({"mouseup", "1"});
        return WaitFor([&] { return Commands().size() > before; }, 5000);
    },
                        2 * kPeerWaitMs))
        << client.Output();
    client.Stop();
}

// The camera walks a preset tour and stops answering: the operator deletes
// all cameras in the device configuration (Ctrl+D). The pane waits on a
// worker for the auto-poll thread to stand still, which may be in a request
// to the silent camera, up to its limit (else a box says the thread is
// busy, and the operator tries again); the frame answers all along while
// the camera is silent for 30 s. The camera goes, at the latest once it
// answers again.
TEST_F(GuiStall, ClientDeletesTheCamerasWhileTheCameraIsSilent)
{
    using namespace tarvo::testsupport;
    ASSERT_NO_FATAL_FAILURE(StartTouringClient());
    PeerProcess& client = *m_client;
    const std::uint32_t frame = m_frame;
    const GuiStallFigures idle = MeasureIdleGui(frame);

    m_server.SetSilence(devsim::SimServer::kSilentForever);
    const auto silent = std::chrono::steady_clock::now();
    GuiStallProbe probe(frame);
    ASSERT_TRUE(WaitFor([&] {
        tarvo::testsupport::ActivateWindow(std::to_string(frame));
        Xdotool({"key", "--clearmodifiers", "ctrl+d"});
        return WaitFor([&] { return WindowCount("设备配置") == 1; }, 3000);
    },
                        kPeerWaitMs))
        << client.Output();
    const std::string pane = Window("设备配置");
    const std::vector<std::uint32_t> known = ProgramWindows(".*", client.Pid());
    const auto cameras = [&] { return Sql("SELECT count(*) FROM [Device] WHERE [Type] = 3", {}, true); };
    const auto gone = [](std::uint32_t box) { return WindowGone(std::to_string(box)); };
    // "Delete all" and OK in its question; then either the camera goes or
    // a box says the auto-poll thread is busy (answered). False when no
    // question came.
    const auto deleteAll = [&] {
        Xdotool({"mousemove", "--sync", "--window", pane, "210", "15", "click", "1"});
        std::uint32_t box = 0;
        if (!WaitFor([&] { return (box = NewProgramWindow(client.Pid(), known)) != 0; }, kPeerWaitMs))
            return false;
        EXPECT_TRUE(AnswerMessageBox(box));
        EXPECT_TRUE(WaitFor([&] { return gone(box); }, kPeerWaitMs));
        box = 0;
        EXPECT_TRUE(WaitFor([&] { return (box = NewProgramWindow(client.Pid(), known)) != 0 || cameras() == "0\n"; },
                            kPeerWaitMs));
        if (box != 0) {
            Shot("delete-poll-busy");
            EXPECT_TRUE(AnswerMessageBox(box));
            EXPECT_TRUE(WaitFor([&] { return gone(box); }, kPeerWaitMs));
        }
        return true;
    };
    while (std::chrono::steady_clock::now() - silent < std::chrono::seconds(30) && probe.LongestMs() < kGuiAnswerMs &&
           cameras() != "0\n")
        ASSERT_TRUE(deleteAll()) << client.Output();
    WaitFor([&] { return probe.LongestMs() > kGuiAnswerMs; },
            static_cast<int>(30000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - silent)
                                         .count()));
    const GuiStallFigures busy = probe.Stop();
    ReportGuiStall("client-delete-paused-poll", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);

    // The camera answers again: the thread pauses and the camera goes.
    m_server.SetSilence(0);
    EXPECT_TRUE(WaitFor([&] { return cameras() == "0\n" || (deleteAll() && cameras() == "0\n"); }, 2 * kPeerWaitMs))
        << client.Output();
    client.Stop();
}

// A recorder accepts and never answers. The device state thread walks the
// recorders and relay servers at its start and again whenever it goes on
// after a pause (and every 6 s, [UpdateChannel] "SleepTime" 10), and waits
// in each request to the recorder for its receive time-out. The operator
// opens the relay server set-up (Alt+C, S) and closes it, again and again
// for 20 s: each opening waits on a worker for the thread to stand still,
// and the pane comes then; the frame answers all along.
TEST_F(GuiStall, ClientOpensTheServerSetUpWhileARecorderIsSilent)
{
    using namespace tarvo::testsupport;
    PeerProcess recorderSim(std::vector<std::string>{DEVSIM_EXE, "--silent", "-1", "--recorder", "0"});
    ASSERT_TRUE(recorderSim.WaitForLine("ready")) << recorderSim.Output();
    const std::string out = recorderSim.Output();
    ClientHomeSetup setup;
    setup.autoLogin = true;
    ClientHomeRecorder recorder;
    recorder.name = "Hall";
    recorder.httpPort = std::stoi(out.substr(out.find(':', out.find("recorder 127.0.0.1:")) + 1));
    setup.recorders.push_back(recorder);
    MakeHome(setup);
    ASSERT_TRUE(WritePrivateProfileString("UpdateChannel", "SleepTime", "10", Home() / "Data" / "config.ini"));
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    GuiStallProbe probe(frame);
    const auto start = std::chrono::steady_clock::now();
    int openings = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(20) && probe.LongestMs() < kGuiAnswerMs) {
        ASSERT_TRUE(OpenFromMenu(std::to_string(frame), "alt+c", "s", "服务器配置")) << client.Output();
        if (openings++ == 0) Shot("server-set-up");
        ActivateWindow(Window("服务器配置"));
        Xdotool({"key", "Escape"});
        ASSERT_TRUE(Gone("服务器配置")) << client.Output();
    }
    const GuiStallFigures busy = probe.Stop();
    std::printf("%d openings\n", openings);
    ReportGuiStall("client-server-set-up", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

}  // namespace
