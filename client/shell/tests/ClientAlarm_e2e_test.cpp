// The real tarvo-client's alarm intake on an X server managed by openbox:
// a devsim camera in the live layout has a linkage that stores the alarm,
// beeps and pops its video up; devsim raises an alarm input on the
// camera's event channel (SIGUSR1), and a pop-up player titled with the
// camera's name opens and shows moving pictures while [ALARM] gets the
// row; four cameras alarmed at once open four pop-ups side by side on the
// screen. GuiStall: the camera is known by a host name that the name server
// does not answer for, while the Client runs and while it ends. Screen
// shots in
// <build>/artifacts/client-alarm-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "db/tests/SqlcipherCli.h"
#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

constexpr uint32_t kStoreSoundPopup = 0x2 | 0x4 | 0x10;

class ClientAlarmTest : public ClientProcessTest {
protected:
    static void SetUpTestSuite() { MakeCameraStream(); }
    static void TearDownTestSuite() { RemoveCameraStream(); }
    void TearDown() override
    {
        m_camera.reset();
        ClientProcessTest::TearDown();
    }

    // One devsim camera on a free port; its port, 0 when it failed.
    int StartCamera()
    {
        m_camera = std::make_unique<PeerProcess>(std::vector<std::string>{DEVSIM_EXE, "--camera", "0"});
        if (!m_camera->Started() || !m_camera->WaitForLine("ready")) return 0;
        const std::string out = m_camera->Output();
        const auto at = out.find("camera 127.0.0.1:");
        return at == std::string::npos ? 0 : std::stoi(out.substr(out.find(':', at) + 1));
    }
    // A home whose one camera "Gate", a devsim camera known as `host`, pops
    // up with sound on an alarm, with the live layout open at the start.
    void MakeGateHome(const std::string& host)
    {
        tarvo::testsupport::ClientHomeSetup setup;
        setup.autoLogin = true;
        setup.liveLayout = true;
        const int port = StartCamera();
        ASSERT_GT(port, 0);
        tarvo::testsupport::ClientHomeCamera camera;
        camera.name = "Gate";
        camera.host = host;
        camera.rtspPort = camera.httpPort = port;
        camera.linkage = kStoreSoundPopup;
        setup.cameras.push_back(camera);
        MakeHome(setup);
    }
    // Raises an alarm input on the camera's open event channels; the number
    // of channels it reached.
    int RaiseAlarm()
    {
        const int before = Count(m_camera->Output(), "alarm ");
        ::kill(m_camera->Pid(), SIGUSR1);
        if (!WaitFor([&] { return Count(m_camera->Output(), "alarm ") > before; }, kPeerWaitMs)) return 0;
        const std::string out = m_camera->Output();
        return std::stoi(out.substr(out.rfind("alarm ") + 6));
    }

    // The window's client area on the screen.
    QRect Geometry(const std::string& window)
    {
        const std::vector<std::string> lines = XdotoolLines({"getwindowgeometry", "--shell", window});
        auto value = [&](const std::string& key) {
            for (const std::string& line : lines)
                if (line.rfind(key + "=", 0) == 0) return std::stoi(line.substr(key.size() + 1));
            return -1;
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }
    // The window with its window manager's frame (_NET_FRAME_EXTENTS:
    // left, right, top, bottom) on the screen.
    QRect Framed(const std::string& window)
    {
        const QRect client = Geometry(window);
        const std::string extents = XpropText(window, "_NET_FRAME_EXTENTS");
        int left = 0, right = 0, top = 0, bottom = 0;
        const auto at = extents.find(" = ");
        if (at != std::string::npos)
            std::sscanf(extents.c_str() + at + 3, "%d, %d, %d, %d", &left, &right, &top, &bottom);
        return client.adjusted(-left, -top, right, bottom);
    }
    // The pop-up window shows moving pictures.
    bool Moving(const std::string& popup)
    {
        const QRect area = Geometry(popup);
        bool moving = false;
        WaitFor([&] {
            const QImage a = Screen();
            if (a.isNull()) return false;
            WaitFor([&] {
                const QImage b = Screen();
                return moving = !b.isNull() && Changed(a, b, area) > 20;
            },
                    3000);
            return moving;
        },
                kPeerWaitMs);
        return moving;
    }
    // Pixels of the rectangle (inside the screen) that differ.
    static int Changed(const QImage& a, const QImage& b, const QRect& r)
    {
        int n = 0;
        const QRect inside = r.intersected(a.rect()).adjusted(8, 8, -8, -8);
        for (int y = inside.top(); y <= inside.bottom(); y += 2)
            for (int x = inside.left(); x <= inside.right(); x += 2) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    }
    std::string AlarmRows()
    {
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        const auto r = tarvo::db::testing::RunSqlcipher(tarvo::store::DatabasePath(tarvo::store::StoreDb::Alarm),
                                                        tarvo::store::GetStoreSettings().password,
                                                        "SELECT [TYPE], [DEVICE], [USER] FROM [ALARM];");
        return r.status == 0 ? r.output : "(sqlcipher " + std::to_string(r.status) + ") " + r.output;
    }

    std::unique_ptr<PeerProcess> m_camera;

    std::string SystemRows()
    {
        const auto r = tarvo::db::testing::RunSqlcipher(
            tarvo::store::DatabasePath(tarvo::store::StoreDb::System), tarvo::store::GetStoreSettings().password,
            "SELECT [ID], [TriggerID_md], [TriggerID_input] FROM [Device]; SELECT [ID], [TriggerProc] FROM [Trigger];");
        return r.output;
    }

private:
};

TEST_F(ClientAlarmTest, AnAlarmPopsUpTheCameraAndStoresItsRow)
{
    ASSERT_NO_FATAL_FAILURE(MakeGateHome("127.0.0.1"));
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "SDL_AUDIODRIVER=dummy"});
    ASSERT_TRUE(client.Started());
    ASSERT_FALSE(Window("Tarvo_Pro").empty()) << client.Output();

    // The live layout opens the camera, and with it its event channel; the
    // first alarm that reaches it stores its row. A read that meets the
    // Client's write (database busy) is read again.
    std::string rows;
    ASSERT_TRUE(WaitFor([&] {
        if (RaiseAlarm() == 0) return false;
        return WaitFor([&] {
            rows = AlarmRows();
            return !rows.empty() && !rows.starts_with("(sqlcipher");
        },
                       3000);
    },
                        kPeerWaitMs))
        << rows << m_camera->Output() << LogText() << SystemRows();
    EXPECT_EQ(rows.substr(0, 16), "1|Gate|operator\n");
    const std::string popup = Window("Gate");
    ASSERT_FALSE(popup.empty()) << LogText();
    ASSERT_GT(Geometry(popup).width(), 16);
    const bool moving = Moving(popup);
    SaveScreenShot("client-alarm-popup");
    EXPECT_TRUE(moving) << "the pop-up shows no moving picture";

    client.Stop();
}

// Four cameras of one devsim, each popping up on an alarm: one signal
// raises an alarm on all four, and their four pop-ups open where none
// covers another (their window manager's frames counted), on the screen.
TEST_F(ClientAlarmTest, FourAlarmsAtOnceOpenFourPopupsThatCoverNoOther)
{
    m_camera = std::make_unique<PeerProcess>(
        std::vector<std::string>{DEVSIM_EXE, "--camera", "0", "--camera", "0", "--camera", "0", "--camera", "0"});
    ASSERT_TRUE(m_camera->WaitForLine("ready")) << m_camera->Output();
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    setup.liveLayout = true;
    std::istringstream lines(m_camera->Output());
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("camera 127.0.0.1:", 0) != 0) continue;
        tarvo::testsupport::ClientHomeCamera camera;
        camera.name = "Gate " + std::to_string(setup.cameras.size() + 1);
        camera.host = "127.0.0.1";
        camera.rtspPort = camera.httpPort = std::stoi(line.substr(line.rfind(':') + 1));
        camera.linkage = kStoreSoundPopup;
        setup.cameras.push_back(camera);
    }
    ASSERT_EQ(setup.cameras.size(), 4u);
    MakeHome(setup);
    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "SDL_AUDIODRIVER=dummy"});
    ASSERT_FALSE(Window("Tarvo_Pro").empty()) << client.Output();

    // Once the four event channels are open, one signal alarms all four.
    ASSERT_TRUE(WaitFor([&] { return RaiseAlarm() == 4; }, kPeerWaitMs)) << m_camera->Output();
    std::vector<QRect> framed;
    for (int n = 1; n <= 4; ++n) {
        const std::string popup = Window("Gate " + std::to_string(n));
        ASSERT_FALSE(popup.empty()) << "no pop-up of Gate " << n << LogText();
        framed.push_back(Framed(popup));
    }
    SaveScreenShot("client-alarm-four-popups");
    const QRect screen = Screen().rect();
    for (size_t i = 0; i < framed.size(); ++i) {
        EXPECT_TRUE(screen.contains(framed[i])) << i;
        for (size_t j = i + 1; j < framed.size(); ++j)
            EXPECT_FALSE(framed[i].intersects(framed[j])) << "Gate " << i + 1 << " and Gate " << j + 1 << " overlap";
    }
    client.Stop();
}

class GuiStall : public ClientAlarmTest {};

// The camera is known by its host name, and the name server stops
// answering: an alarm's pop-up player looks the name up on its worker. The
// operator closes the pop-up while the lookup waits, and a second alarm
// starts the same player again. The frame answers all along while the name
// server is silent for 30 s, and the video comes once it answers.
TEST_F(GuiStall, ClientPopsUpACameraWhoseNameDoesNotResolve)
{
    using namespace tarvo::testsupport;
    ASSERT_NO_FATAL_FAILURE(MakeGateHome("localhost"));
    const fs::path gate = Home().parent_path() / "silent-name-server";
    const fs::path held = gate.string() + ".held";
    PeerProcess& client = StartClient(WithSilentSystem(
        gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "SDL_AUDIODRIVER=dummy", "TARVO_SILENT_HOST=localhost"}));
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    const GuiStallFigures idle = MeasureIdleGui(frame);

    // The live layout has opened the camera and its event channel: an alarm
    // reaches the Client and pops the player up, which waits for the name.
    std::ofstream(gate).close();
    ASSERT_TRUE(WaitFor([&] { return RaiseAlarm() > 0 && WaitFor([] { return WindowCount("Gate") > 0; }, 3000); },
                        kPeerWaitMs))
        << LogText();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << LogText();
    const auto silent = std::chrono::steady_clock::now();
    GuiStallProbe probe(frame);
    std::string popup = Window("Gate");
    tarvo::testsupport::ActivateWindow(popup);
    Xdotool({"key", "alt+F4"});
    ASSERT_TRUE(WaitFor([] { return WindowCount("Gate") == 0; }, kPeerWaitMs));
    ASSERT_TRUE(WaitFor([&] { return RaiseAlarm() > 0 && WaitFor([] { return WindowCount("Gate") > 0; }, 3000); },
                        kPeerWaitMs))
        << LogText();
    popup = Window("Gate");
    SaveScreenShot("client-alarm-silent-name");
    // The name server stays silent until the probe has stopped, so a frame
    // that waits on the lookup leaves every ping from then on unanswered.
    // The probe runs for the 30 s and at least 15 s after the second
    // pop-up, which such a frame misses by far; a machine whose every core
    // is busy has held an answering frame for up to 4 s.
    constexpr int kStallBoundMs = 10000;
    const auto reopened = std::chrono::steady_clock::now();
    const auto probeEnd = std::max(silent + std::chrono::seconds(30), reopened + std::chrono::seconds(15));
    WaitFor([&] { return probe.LongestMs() > kStallBoundMs; },
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(probeEnd - reopened).count()));
    const GuiStallFigures busy = probe.Stop();

    fs::remove(gate);  // the name server answers
    EXPECT_TRUE(Moving(popup)) << "the pop-up shows no moving picture";
    ReportGuiStall("client-popup-host-lookup", idle, busy);
    EXPECT_LT(busy.longestMs, kStallBoundMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

// The operator closes the pop-up while its lookup waits on the silent name
// server and then ends the Client: the Client ends with its exit steps as
// fast as when the name had come, leaving the lookup behind, and a new
// start shows its window. Reported for the benchmark: the time from the
// end's request to the end, busy beside the same steps with the name
// server answering.
TEST_F(GuiStall, ClientEndsWhileAClosedPopUpWaitsForItsName)
{
    using namespace tarvo::testsupport;
    ASSERT_NO_FATAL_FAILURE(MakeGateHome("localhost"));
    const fs::path gate = Home().parent_path() / "silent-name-server";
    const fs::path held = gate.string() + ".held";
    const std::vector<std::string> env = WithSilentSystem(
        gate, {"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052", "SDL_AUDIODRIVER=dummy", "TARVO_SILENT_HOST=localhost"});
    // An alarm pops the player up, the operator closes it and the Client is
    // ended; how long the end took.
    const auto popUpCloseAndEnd = [&](bool silent) {
        PeerProcess& client = StartClient(env);
        EXPECT_TRUE(client.Started());
        EXPECT_NE(FindProgramWindow("^Tarvo_Pro$", client.Pid()), 0u) << client.Output();
        if (silent) std::ofstream(gate).close();
        EXPECT_TRUE(WaitFor(
            [&] { return RaiseAlarm() > 0 && WaitFor([] { return WindowCount("Gate") > 0; }, 3000); }, kPeerWaitMs))
            << LogText();
        if (silent) EXPECT_TRUE(WaitFor([&] { return fs::exists(held); }, kPeerWaitMs)) << LogText();
        else EXPECT_TRUE(Moving(Window("Gate")));
        tarvo::testsupport::ActivateWindow(Window("Gate"));
        Xdotool({"key", "alt+F4"});
        EXPECT_TRUE(WaitFor([] { return WindowCount("Gate") == 0; }, kPeerWaitMs));
        // A Client that waits for the lookup is still there at the bound.
        constexpr int kStallBoundMs = 10000;
        const PeerProcess::Ending ending = client.Terminate(kStallBoundMs);
        EXPECT_EQ(ending.status, 0) << client.Output();
        EXPECT_LT(ending.took.count(), kStallBoundMs);
        return ending.took;
    };
    const std::chrono::milliseconds idle = popUpCloseAndEnd(false);
    const std::chrono::milliseconds busy = popUpCloseAndEnd(true);
    fs::remove(gate);

    PeerProcess& again = StartClient(env);
    ASSERT_TRUE(again.Started());
    EXPECT_NE(FindProgramWindow("^Tarvo_Pro$", again.Pid()), 0u) << again.Output();
    again.Stop();
    const auto figures = [](std::chrono::milliseconds took) {
        GuiStallFigures f;
        f.pings = f.answered = 1;
        f.longestMs = f.p99Ms = f.medianMs = static_cast<double>(took.count());
        return f;
    };
    ReportGuiStall("client-popup-host-lookup-exit", figures(idle), figures(busy));
}

}  // namespace
