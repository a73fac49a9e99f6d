// The real tarvo-client's groups and electronic maps on an X server managed
// by openbox, with three devsim cameras: the operator adds a map from a
// JPEG through the map tree's menu and the open dialog, unlocks it, drags a
// camera from the device tree onto it and another onto a group of the
// group tree; after a restart both are still there, and the map goes full
// screen from its menu and back to its tab by Esc. GuiStall: the map shown
// at start has its picture on a drive that does not answer. Screen shots
// in <build>/artifacts/client-maps-*.png.

#include "client/shell/tests/ClientProcess.h"
#include "client/shell/tests/DesktopTools.h"

#include <QImage>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "store/AccessDb.h"
#include "store/ClientDatabases.h"
#include "store/StoreSettings.h"

#include "profile/Profile.h"
#include "support/GuiStall.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "support/XWindows.h"

namespace {

using namespace client::testing;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

// Places on the maximised frame of the 1280 x 1024 screen of xvfb-openbox.
constexpr int kCameraX = 89, kFirstCameraY = 503, kSecondCameraY = 521;                                // the device tree
constexpr int kMapTabX = 470, kMapTabY = 98;                                                           // the centre view's "电子地图"
constexpr int kGroupTabX = 68, kGroupTabY = 442;                                                       // the upper bar's group tree
constexpr int kGroupFolderX = 52, kGroupExpandX = 12, kGroupRootX = 44, kGroupRootY = 120, kRow = 18;  // its pane and first group
constexpr int kDeviceTreeTabX = 37, kMapTreeTabX = 115, kMapTreeTabY = 807;                            // the lower bar's tabs
constexpr int kMapTreeFreeX = 120, kMapTreeFreeY = 700;                                                // empty space in it
constexpr int kMapDropX = 700, kMapDropY = 400;
constexpr int kPlanX = 600, kPlanY = 300;            // the plan, clear of the placed icon
constexpr int kFullScreenX = 20, kFullScreenY = 20;  // the plan's corner when it covers the screen
constexpr uint32_t kMapId = 0x40000001;

class ClientMapsTest : public ClientProcessTest {
protected:
    // A plan picture outside the home.
    fs::path PlanPicture()
    {
        const fs::path path = Home().parent_path() / "plan.jpg";
        if (!fs::exists(path)) {
            QImage plan(800, 600, QImage::Format_RGB32);
            plan.fill(qRgb(0x30, 0x80, 0x40));
            EXPECT_TRUE(plan.save(QString::fromStdString(path.string()), "JPG"));
        }
        return path;
    }
    bool Green(int x, int y)
    {
        const QImage image = Screen();
        return !image.isNull() && qGreen(image.pixel(x, y)) > qRed(image.pixel(x, y)) + 40;
    }
    // The rows of a query on the home's system database, "|" between
    // columns; with `change`, the statement's outcome ("done" or "failed").
    std::string Sql(const std::string& sql, bool change = false)
    {
        const tarvo::store::StoreSettings before = tarvo::store::GetStoreSettings();
        tarvo::store::StoreSettings settings;
        settings.homeDir = Home().string();
        tarvo::store::SetStoreSettings(settings);
        std::string out;
        if (!tarvo::store::OpenClientDatabases().Opened()) {
            out = "cannot open";
        } else if (change) {
            out = tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), sql, {}) ? "done" : "failed";
        } else {
            tarvo::store::Recordset rs;
            if (!tarvo::store::OpenRecordset(tarvo::store::SystemDatabase(), rs, sql)) out = "failed";
            for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
                for (const std::string& name : rs.FieldNames())
                    out += (name == rs.FieldNames().front() ? "" : "|") + rs.GetField(name).ToText();
                out += "\n";
            }
        }
        tarvo::store::CloseDatabases();
        tarvo::store::SetStoreSettings(before);
        return out;
    }
    // The ID of the home's camera n (rows in insertion order).
    uint32_t CameraId(int n)
    {
        if (m_cameraIds.empty()) {
            std::istringstream rows(Sql("SELECT ID FROM Device WHERE Type = 3 ORDER BY ID"));
            for (std::string line; std::getline(rows, line);) m_cameraIds.push_back(std::stoul(line));
        }
        return n < static_cast<int>(m_cameraIds.size()) ? m_cameraIds[n] : 0;
    }
    // Something other than the background is drawn at (x, y) of the screen.
    bool Drawn(int x, int y)
    {
        const QImage image = Screen();
        return !image.isNull() && image.pixel(x, y) != qRgb(255, 255, 255) && image.pixel(x, y) != image.pixel(5, 5);
    }
    void Click(int x, int y)
    {
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
    }
    // A drag with the left button in small steps, as a hand does.
    void Drag(int x0, int y0, int x1, int y1)
    {
        Xdotool({"mousemove", "--sync", std::to_string(x0), std::to_string(y0), "mousedown", "1"});
        constexpr int kSteps = 12;
        for (int i = 1; i <= kSteps; ++i)
            Xdotool({"mousemove", "--sync", std::to_string(x0 + (x1 - x0) * i / kSteps),
                     std::to_string(y0 + (y1 - y0) * i / kSteps), "sleep", "0.05"});
        Xdotool({"mouseup", "1"});
    }
    // Opens the context menu at (x, y) and picks an entry by keys once the
    // menu is on the screen: keys sent before it opens go to the frame, and
    // the menu, opened late, then waits for a press that closes it.
    void MenuPick(const PeerProcess& client, int x, int y, const std::vector<std::string>& keys)
    {
        const auto windows = [&] {
            return tarvo::testsupport::SearchWindows({"--onlyvisible", "--pid", std::to_string(client.Pid())}).size();
        };
        const size_t before = windows();
        Xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "3"});
        ASSERT_TRUE(WaitFor([&] { return windows() > before; }, kPeerWaitMs)) << "no menu at " << x << "," << y;
        std::vector<std::string> args{"key", "--delay", "200"};
        args.insert(args.end(), keys.begin(), keys.end());
        Xdotool(args);
    }
    // A camera icon (blue on the green plan) within the icon's size of the
    // point where it was dropped.
    bool IconNear(int x, int y)
    {
        const QImage image = Screen();
        for (int dy = 0; dy < 32 && !image.isNull(); dy += 2)
            for (int dx = 0; dx < 32; dx += 2)
                if (qBlue(image.pixel(x + dx, y + dy)) > qGreen(image.pixel(x + dx, y + dy)) + 40)
                    return true;
        return false;
    }
    void Shot(const std::string& name) { SaveScreenShot("client-maps-" + name); }

    std::vector<uint32_t> m_cameraIds;
};

TEST_F(ClientMapsTest, ACameraDraggedOntoAGroupAndAMapStaysThereAfterARestart)
{
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    StartCameras(setup);
    MakeHome(setup);
    PlanPicture();

    for (int run = 0; run < 2; ++run) {
        PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
        ASSERT_TRUE(client.Started());
        const std::string frame = Window("Tarvo_Pro");
        ASSERT_FALSE(frame.empty()) << client.Output();
        tarvo::testsupport::ActivateWindow(frame);
        // The frame laid out: the device tree shows its cameras.
        ASSERT_TRUE(WaitFor([&] { return Drawn(kCameraX, kFirstCameraY); }, kPeerWaitMs));
        if (run == 0) {
            // A map from a JPEG through the map tree's menu and the open dialog.
            Click(kMapTreeTabX, kMapTreeTabY);
            MenuPick(client, kMapTreeFreeX, kMapTreeFreeY, {"Down", "Return"});
            const std::string chooser = Window("打开");  // Qt's title, in Chinese
            ASSERT_FALSE(chooser.empty()) << client.Output();
            Shot("choosing");
            ASSERT_TRUE(tarvo::testsupport::TypeIntoChooser(chooser, PlanPicture().string(), kPeerWaitMs));
            Xdotool({"key", "Return"});
            // The window manager gives the frame its focus back while the dialog is still
            // closing; a click before the dialog's own window is gone can be lost.
            ASSERT_TRUE(WaitFor([&] { return tarvo::testsupport::WindowGone(chooser); }, kPeerWaitMs));
            ASSERT_TRUE(WaitFor([&] { return Xdotool({"getactivewindow"}) == frame; }, kPeerWaitMs));
            Click(kDeviceTreeTabX, kMapTreeTabY);
            ASSERT_TRUE(WaitFor([&] { return Drawn(kCameraX, kFirstCameraY); }, kPeerWaitMs));
            Click(kMapTabX, kMapTabY);
            ASSERT_TRUE(WaitFor([&] { return Green(kMapDropX, kMapDropY); }, kPeerWaitMs)) << client.Output();
        } else {
            Click(kMapTabX, kMapTabY);
            ASSERT_TRUE(WaitFor([&] { return Green(kPlanX, kPlanY); }, kPeerWaitMs)) << client.Output();
            // Full screen from the map's menu; Esc gives the map back to its tab.
            MenuPick(client, kPlanX, kPlanY, {"Down", "Down", "Return"});
            EXPECT_TRUE(WaitFor([&] { return Green(kFullScreenX, kFullScreenY); }, kPeerWaitMs));
            Shot("fullscreen");
            const std::string popOut = Window("电子地图");
            ASSERT_FALSE(popOut.empty());
            tarvo::testsupport::ActivateWindow(popOut);
            Xdotool({"key", "Escape"});
            EXPECT_TRUE(WaitFor([&] { return WindowCount("电子地图") == 0 && Green(kPlanX, kPlanY); }, kPeerWaitMs));
            EXPECT_FALSE(Green(kFullScreenX, kFullScreenY));
            tarvo::testsupport::ActivateWindow(frame);
        }
        if (run == 0) {
            // Unlock the map from its menu, then drop camera 1 on it.
            MenuPick(client, kMapDropX, kMapDropY, {"Down", "Return"});
            Drag(kCameraX, kFirstCameraY, kMapDropX, kMapDropY);
            EXPECT_TRUE(WaitFor([&] { return IconNear(kMapDropX, kMapDropY); }, kPeerWaitMs)) << "no icon placed";
            // Camera 2 into the first group of the first pane.
            Click(kGroupTabX, kGroupTabY);
            Click(kGroupExpandX, kGroupRootY);
            Drag(kCameraX, kSecondCameraY, kGroupRootX + 30, kGroupRootY + kRow);
        } else {
            Click(kGroupTabX, kGroupTabY);
            Click(kGroupExpandX, kGroupRootY);
        }
        // The pane's groups are listed: the first group's folder is drawn.
        EXPECT_TRUE(WaitFor([&] { return Drawn(kGroupFolderX, kGroupRootY + kRow); }, kPeerWaitMs));
        Shot(run == 0 ? "placed" : "restarted");
        ASSERT_EQ(CloseConfirmed(client, frame), 0) << client.Output();
        EXPECT_EQ(Sql("SELECT LinkObjID, ParentMapID FROM EMapElementInfo"),
                  std::to_string(CameraId(0)) + "|" + std::to_string(kMapId) + "\n")
            << "run " << run;
        EXPECT_EQ(Sql("SELECT ID FROM Device WHERE ParentGroupID <> 0"), std::to_string(CameraId(1)) + "\n")
            << "run " << run;
    }
}

class GuiStall : public ClientMapsTest {};

// The map shown at start has its picture on a drive that does not answer
// (a pipe that nobody writes into yet): the frame answers all along while
// the picture stays away for 30 s, and the plan shows once it comes.
TEST_F(GuiStall, ClientLoadsAMapWhosePictureDoesNotCome)
{
    using namespace tarvo::testsupport;
    tarvo::testsupport::ClientHomeSetup setup;
    setup.autoLogin = true;
    MakeHome(setup);
    ASSERT_EQ(Sql("INSERT INTO [EMapInfo] ([ID], [ParentID], [OrgName], [GiveName]) VALUES (" +
                      std::to_string(kMapId) + ", 0, 'plan.jpg', 'plan')",
                  true),
              "done");
    WritePrivateProfileString("EMAP", "show map id", std::to_string(kMapId).c_str(), Home() / "Data" / "config.ini");
    fs::create_directories(Home() / "Map");
    const fs::path picture = Home() / "Map" / "plan.jpg";
    ASSERT_EQ(::mkfifo(picture.c_str(), 0600), 0);

    PeerProcess& client = StartClient({"QT_QPA_PLATFORM=xcb", "TARVO_LANG=2052"});
    ASSERT_TRUE(client.Started());
    const std::uint32_t frame = FindProgramWindow("^Tarvo_Pro$", client.Pid());
    ASSERT_NE(frame, 0u) << client.Output();
    const GuiStallFigures busy = MeasureGuiStall(frame, 30000);

    // The picture comes: the reader waits at the pipe.
    int pipe = -1;
    ASSERT_TRUE(WaitFor([&] { return (pipe = ::open(picture.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }, kPeerWaitMs));
    const std::vector<uint8_t> bytes = ReadFile(PlanPicture());
    ::fcntl(pipe, F_SETFL, 0);
    EXPECT_EQ(::write(pipe, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe);
    Click(kMapTabX, kMapTabY);
    EXPECT_TRUE(WaitFor([&] { return Green(kPlanX, kPlanY); }, kPeerWaitMs)) << client.Output();
    Shot("late-picture");
    const GuiStallFigures idle = MeasureIdleGui(frame);
    ReportGuiStall("client-map-picture", idle, busy);
    EXPECT_LT(busy.longestMs, kGuiAnswerMs);
    EXPECT_EQ(busy.answered, busy.pings);
    client.Stop();
}

}  // namespace
