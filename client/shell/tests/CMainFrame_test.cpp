// The main frame offscreen on a real installation: the order of its
// creation, the pages [LAYOUT] hides, top-most by right, the minimum size,
// the centre view's tabs, the view toggles and closing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/dialogs/CDevConfigPane.h"
#include "client/liveview/CPTZBar.h"
#include "client/liveview/CVideoPane.h"
#include "client/shell/CCheckUpdateDlg.h"
#include "client/shell/CMainFrame.h"
#include "client/shell/CSearchLoginDlg.h"
#include "client/shell/FrameAlarms.h"
#include "client/shell/FrameLiveView.h"
#include "client/shell/tests/FrameTestHome.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/OperatorRights.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "scoutlib/IDeviceSeach.h"
#include "sharedwindows/DeviceMenu.h"
#include "sharedwindows/ReplayStarter.h"
#include "toolkit/Skin.h"
#include "ui/FileDialogs.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MenuTexts.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/PumpUntil.h"

namespace client::testing {
namespace {

// Opens a real main frame offscreen and drives it with window messages, then checks its windows,
// config.ini, the LOG table and the app object that records refusals, logins and lock ticks.
// Rights and settings are put in place before Open where the frame has to start with them. Manual
// timers replace waiting, while deferred layouts and worker results need the event loop pumped.
// Language, skin, screens and file dialog hooks are shared by the process, so a test that changes
// them puts them back.
class MainFrameTest : public FrameTestHome {
protected:
    // Creates the frame as the application does and lays it out.
    std::unique_ptr<CMainFrame> Open(CMainFrame::Options options = {})
    {
        // The test's clock replaces whatever clock the caller's options carry, so a test passes
        // only what it needs besides.
        options.clock = &clock;
        auto frame = std::make_unique<CMainFrame>(app, std::move(options));
        EXPECT_TRUE(frame->Create(QStringLiteral("Tarvo_Pro")));
        frame->showWindow(ui::SW_SHOW);
        // The saved layout is applied once the windows exist and are shown, and the stored play
        // mode starts after it. The closing Layout call lets the result settle before a test looks
        // at it.
        frame->RestoreLayout();
        frame->StartPlayMode();
        Layout(*frame);
        return frame;
    }
    // A layout is carried out later, by the event loop. The call pumps until none is pending and
    // then handles the events the layout left behind; checks made earlier could see the old
    // positions.
    static void Layout(CMainFrame& frame)
    {
        frame.recalcLayout();
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
        QCoreApplication::processEvents();
    }
    // Writes one [LAYOUT] key of config.ini, and a null value removes the key. Call it before
    // Open, because an open frame does not take the change up from here.
    static void Layout(const char* key, const char* value)
    {
        ASSERT_TRUE(WritePrivateProfileString("LAYOUT", key, value, tarvo::paths::DataDir() / "config.ini"));
    }
    static std::vector<QString> TabCaptions(CMainFrame& frame)
    {
        std::vector<QString> out;
        const CGuiTabWnd& tabs = frame.m_pView->TabWnd();
        for (int i = 0; i < tabs.GetTabCount(); ++i) out.push_back(tabs.GetTab(i)->caption);
        return out;
    }

    ui::testing::ManualTimerService timers;
};

TEST_F(MainFrameTest, CreationBuildsWindowsThenLoadsThenStartsTimersAndWorkers)
{
    std::vector<std::string> steps;
    bool publishedBeforeWorkers = false;
    CMainFrame::Options options;
    // Collects the creation steps by name. At the workers' step it also reads the global window
    // handle itself, since the order of names alone would not show that the handle was set.
    options.trace = [&](const char* step) {
        steps.push_back(step);
        if (steps.back() == "alarm and recycling workers") publishedBeforeWorkers = g_hMainWnd != ui::WindowHandle::None;
    };
    auto frame = Open(options);
    EXPECT_EQ(steps, (std::vector<std::string>{"frame", "panes", "top-most and icon", "menu bar", "tool bar",
                                               "pane windows", "page bars", "installation", "device tree and list", "window published",
                                               "alarm and recycling workers", "timers", "device workers",
                                               "placed"}));
    EXPECT_TRUE(publishedBeforeWorkers);
    EXPECT_EQ(g_pMainFrame, frame.get());
    EXPECT_EQ(g_hMainWnd, frame->handle());
    // The control IDs the child windows must carry. Bars, trees, lists and views are checked alike
    // through their common window base.
    const std::pair<const ui::Wnd*, int> windows[] = {
        {&frame->m_wndDeviceTree, 20002}, {&frame->m_wndGroupTree, 20003}, {&frame->m_wndMapTree, 20004}, {&frame->m_wndAlarmList, 20005}, {&frame->m_wndLogList, 20006}, {&frame->m_wndDeviceView, 20007}, {&frame->m_wndMapView, 20001}, {frame->m_pView, 0xE900}, {&frame->m_wndReBar, 0xE804}, {&frame->m_wndToolBar, 0xE800}};
    for (const auto& [window, id] : windows) {
        EXPECT_TRUE(ui::isWindow(window->handle())) << id;
        EXPECT_EQ(window->getDlgCtrlId(), id);
    }
    for (unsigned id : {50000u, 50001u, 50002u}) EXPECT_NE(frame->getControlBar(id), nullptr) << id;
    // The five periodic timers run from creation on; the lock timer is separate and depends on a
    // lock time.
    for (std::uintptr_t id : {5001u, 5002u, 5003u, 5004u, 5005u})
        EXPECT_TRUE(timers.isRunning(frame->handle(), id)) << id;
    EXPECT_FALSE(timers.isRunning(frame->handle(), CMainFrame::kTimerLock));  // LockTime 0
    EXPECT_TRUE(frame->WorkersRunning());

    // The menu never offers the recorder configuration nor the SD-card download.
    ui::Menu* menu = frame->m_wndMenuBar.GetMenu();
    EXPECT_EQ(menu->findItem(client::kCmdRecorderSetup, ui::MF_BYCOMMAND), nullptr);
    EXPECT_EQ(menu->findItem(client::kCmdCardDownload, ui::MF_BYCOMMAND), nullptr);
    EXPECT_NE(menu->findItem(32823, ui::MF_BYCOMMAND), nullptr);
    // The settings commands are offered; a view toggle shows its page's
    // state.
    ui::Menu* config = menu->getSubMenu(2);
    ui::Menu* view = menu->getSubMenu(1);
    // The frame sets grey and check marks when a popup is about to open, so this message must come
    // before the states are read. The second parameter is the popup's position in the menu bar, 2
    // and 1.
    frame->sendMessage(ui::WM_INITMENUPOPUP, static_cast<ui::WParam>(config->handle()), 2);
    frame->sendMessage(ui::WM_INITMENUPOPUP, static_cast<ui::WParam>(view->handle()), 1);
    for (unsigned command : {32789u, 32792u, 32794u})
        EXPECT_FALSE(config->getMenuState(command, ui::MF_BYCOMMAND) & ui::MF_GRAYED) << command;
    EXPECT_FALSE(config->getMenuState(32823, ui::MF_BYCOMMAND) & ui::MF_GRAYED);
    EXPECT_FALSE(view->getMenuState(client::kCmdDeviceTree, ui::MF_BYCOMMAND) & ui::MF_GRAYED);
    EXPECT_TRUE(view->getMenuState(client::kCmdDeviceTree, ui::MF_BYCOMMAND) & ui::MF_CHECKED);

    // With a single pane its tab carries the plain caption without a number, and it comes first
    // and active.
    EXPECT_EQ(TabCaptions(*frame), (std::vector<QString>{QStringLiteral("视频监控"), QStringLiteral("设备状态"),
                                                         QStringLiteral("电子地图"), QStringLiteral("远程配置")}));
    EXPECT_EQ(frame->m_pView->TabWnd().GetActiveIndex(), 0);
    EXPECT_EQ(frame->m_wndExplorer.getParent(), frame->m_pView->TabWnd().handle());

    // A picture of the frame for the build's artefacts.
    std::filesystem::create_directories(TARVO_ARTIFACT_DIR);
    frame->widget()->grab().save(QStringLiteral(TARVO_ARTIFACT_DIR "/client_frame_offscreen.png"));

    ui::MinMaxInfo info{};
    // The structure starts zeroed, so the 960 by 600 read afterwards was filled in by the frame's
    // handler.
    frame->sendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LParam>(&info));
    EXPECT_EQ(info.minTrackSize.x, 960);
    EXPECT_EQ(info.minTrackSize.y, 600);
}

TEST_F(MainFrameTest, LayoutSectionHidesAPageOnlyForAValueReadingZero)
{
    // The value is read as a number, so "abc" counts as 0 and hides the page, while "7" shows it.
    // An empty value and a missing key both leave it shown.
    struct Case {
        const char* value;  // null: no key
        bool shown;
    } cases[] = {{"0", false}, {"1", true}, {"", true}, {"abc", false}, {nullptr, true}, {"7", true}};
    for (const Case& c : cases) {
        // Closing writes the layout back to this file, so each round sets or removes the key anew
        // and does not inherit what the round before left there.
        Layout("device tree", c.value);
        auto frame = Open();
        EXPECT_EQ(frame->BarHasPage(frame->m_wndDockBars[1], &frame->m_wndDeviceTree), c.shown)
            << (c.value ? c.value : "(missing)");
        // The map tree shares the bar with the device tree; it and the tool bar must stay whatever
        // happens to the one page.
        EXPECT_TRUE(frame->BarHasPage(frame->m_wndDockBars[1], &frame->m_wndMapTree));
        EXPECT_TRUE(frame->m_wndToolBar.isWindowVisible());
        frame->PrepareExit();
    }
}

// Closing during a group patrol pauses it before the panes and their
// timers go.
TEST_F(MainFrameTest, ClosingPausesARunningPatrol)
{
    auto frame = Open();
    frame->SwitchPlayMode(client::kPlayPatrolPane);
    // Without this check the test would also pass for a patrol that had never started.
    ASSERT_FALSE(frame->LiveView()->PanePatrolPaused());
    frame->PrepareExit();
    frame->destroyWindow();
    // The live view is still reachable here, because destroying the window does not destroy the
    // frame object that holds it.
    EXPECT_TRUE(frame->LiveView()->PanePatrolPaused());
}

TEST_F(MainFrameTest, ToolBarZeroHidesTheToolBarAndClosingWritesTheLayoutBack)
{
    Layout("tool bar", "0");
    Layout("alarm list", "0");
    auto frame = Open();
    EXPECT_FALSE(frame->m_wndToolBar.isWindowVisible());
    EXPECT_FALSE(frame->BarHasPage(frame->m_wndDockBars[2], &frame->m_wndAlarmList));
    frame->PrepareExit();
    const auto ini = tarvo::paths::DataDir() / "config.ini";
    // The default "?" tells a key that was not written from one written as 0 or 1. The last two
    // keys were never set by the test, so their 1 comes from the closing.
    EXPECT_EQ(GetPrivateProfileString("LAYOUT", "tool bar", "?", ini), "0");
    EXPECT_EQ(GetPrivateProfileString("LAYOUT", "alarm list", "?", ini), "0");
    EXPECT_EQ(GetPrivateProfileString("LAYOUT", "device tree", "?", ini), "1");
    EXPECT_EQ(GetPrivateProfileString("LAYOUT", "ptz bar", "?", ini), "1");
}

TEST_F(MainFrameTest, ViewToggleHidesAndShowsItsPage)
{
    auto frame = Open();
    CDockPageBar& bar = frame->m_wndDockBars[1];
    // Makes sure the tree is visible first, so the first toggle hides it and the second brings it
    // back.
    frame->m_wndDeviceTree.showWindow(ui::SW_SHOW);
    frame->sendMessage(ui::WM_COMMAND, client::kCmdDeviceTree, 0);
    EXPECT_FALSE(frame->BarHasPage(bar, &frame->m_wndDeviceTree));
    frame->sendMessage(ui::WM_COMMAND, client::kCmdDeviceTree, 0);
    EXPECT_TRUE(frame->BarHasPage(bar, &frame->m_wndDeviceTree));
    frame->PrepareExit();
}

TEST_F(MainFrameTest, FrameIsTopMostForAUserWithoutTheWindowRight)
{
    // One pass has every right, the other lacks only the window right. The right is set before
    // Open, so the frame's state comes from its creation.
    for (unsigned rights : {0xFFFFFFFFu, ~devicemodel::kRightMinMax}) {
        app.rights = rights;
        auto frame = Open();
        EXPECT_EQ(frame->isTopMost(), (rights & devicemodel::kRightMinMax) == 0) << std::hex << rights;
        frame->PrepareExit();
    }
}

TEST_F(MainFrameTest, LockTimerTicksEveryFourSecondsWhileALockTimeIsSet)
{
    auto frame = Open();
    // A lock time other than 0 starts the timer. Two advances of 4000 ms give two ticks, each
    // handing over the current lock time: {5, 5}.
    frame->SetLockTime(5);
    timers.advance(4000);
    timers.advance(4000);
    EXPECT_EQ(app.lockTicks, (std::vector<int>{5, 5}));
    frame->SetLockTime(0);
    timers.advance(4000);
    // With the lock time back at 0 the timer has stopped, and the count stays at 2 after another
    // period.
    EXPECT_EQ(app.lockTicks.size(), 2u);
    frame->PrepareExit();
}

TEST_F(MainFrameTest, ClosingNeedsTheExitRightAndTheConfirmation)
{
    struct Case {
        unsigned rights;
        bool byLogin;
        bool passwordRight;
        int answer;  // of the question, when asked
        bool closes;
    } cases[] = {
        {~devicemodel::kRightExit, false, false, ui::IDOK, false},
        {0xFFFFFFFF, true, false, 0, false},
        {0xFFFFFFFF, false, false, ui::IDCANCEL, false},
        {0xFFFFFFFF, true, true, 0, true},
        {0xFFFFFFFF, false, false, ui::IDOK, true},
    };
    for (const Case& c : cases) {
        // A new double clears the counters, so the refusals and logins checked below belong to
        // this round alone.
        app = FrameAppDouble{};
        app.rights = c.rights;
        app.confirmByLogin = c.byLogin;
        app.passwordRight = c.passwordRight;
        tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), "DELETE FROM [LOG]");
        auto frame = Open();
        // Kept beforehand, because after a successful close the handle is needed to ask whether
        // the window still exists.
        const ui::WindowHandle h = frame->handle();
        {
            ui::testing::MessageBoxScript boxes;
            // The question is expected only where the exit right is there and no login takes its
            // place. A missing right is refused before anything is asked.
            if ((c.rights & devicemodel::kRightExit) && !c.byLogin)
                boxes.expect(QStringLiteral("确定退出系统吗"), c.answer);
            frame->sendMessage(ui::WM_CLOSE, 0, 0);
        }
        EXPECT_EQ(ui::isWindow(h), !c.closes);
        EXPECT_EQ(frame->WorkersRunning(), !c.closes);
        // A failed login is not counted as a refusal; only the missing exit right is.
        EXPECT_EQ(app.refusals, (c.rights & devicemodel::kRightExit) ? 0 : 1);
        EXPECT_EQ(app.logins, c.byLogin ? 1 : 0);
        // A close leaves exactly one row naming the user, the operation and the detail. An attempt
        // that did not close leaves the table empty, so creating the frame adds no row either.
        if (c.closes)
            EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT [USER], [OPERATE], [DETAIL] FROM [LOG];"),
                      "operator|退出|operator 退出\n");
        else
            EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT COUNT(*) FROM [LOG];"), "0\n");
        // Runs in the closed cases too, where the workers have already stopped, so PrepareExit has
        // to bear being called after a close.
        frame->PrepareExit();
    }
}

TEST_F(MainFrameTest, LiveViewOpensDevicesInTheFreePlayersOfTheActivePane)
{
    auto frame = Open();
    // Ten IP cameras; without the device library started their live view
    // fails, which the player shows with the camera in it.
    std::vector<devicemodel::CIDevice*> cameras;
    for (int i = 0; i < 10; ++i) {
        auto* camera = new devicemodel::CIPCamera();
        const std::u16string name = u"cam" + QString::number(i).toStdU16String();
        camera->SetName(name.c_str());
        camera->SetHost(u"127.0.0.1");
        camera->SetRtspPort(1);
        // The ID is asked for right before the insert, so that it takes the cameras already in the
        // map into account.
        camera->SetID(frame->m_devices.NextDeviceId());
        ASSERT_EQ(frame->m_devices.InsertDevice(camera), 1);
        cameras.push_back(camera);
    }
    ASSERT_NE(frame->LiveView(), nullptr);
    CVideoPane& pane = *frame->LiveView()->Panes().Pane(0);
    // Four players for ten cameras, so that the pane can be filled and still leave cameras over.
    pane.SetPaneLayout(4, false);
    // Lists the device of each player in order; a free player gives null.
    const auto shown = [&] {
        std::vector<devicemodel::CIDevice*> out;
        for (int k = 0; k < pane.WindowCount(); ++k) out.push_back(pane.PlayerAt(k)->Device());
        return out;
    };

    // The map tab opens nothing; the pane's tab the first four in tree order.
    frame->m_pView->TabWnd().SetActiveTabIndex(2);
    frame->OpenAllVideo();
    EXPECT_EQ(shown(), std::vector<devicemodel::CIDevice*>(4, nullptr));
    frame->m_pView->TabWnd().SetActiveTabIndex(0);
    frame->OpenAllVideo();
    EXPECT_EQ(shown(), (std::vector<devicemodel::CIDevice*>{cameras[0], cameras[1], cameras[2], cameras[3]}));
    // The fifth camera finds all four players busy, and the result 0 says that none was opened.
    EXPECT_EQ(frame->OpenInFreePlayer(cameras[4]), 0);

    // The tree's request with every player busy replaces the selected one.
    pane.SelectPlayer(pane.PlayerAt(2));
    frame->sendMessage(sharedwindows::kMsgStartLiveView, reinterpret_cast<ui::WParam>(cameras[7]), 0);
    EXPECT_EQ(shown(), (std::vector<devicemodel::CIDevice*>{cameras[0], cameras[1], cameras[7], cameras[3]}));

    frame->PrepareExit();
}

// A camera that reports a live session (the mode switches ask first).
class ViewingCamera : public devicemodel::CIPCamera {
public:
    // Reports a session without any stream, which is enough to make the mode switch ask.
    int32_t IsViewing() const override { return 1; }
};

TEST_F(MainFrameTest, PlayModesAskWhileDevicesAreViewingAndAreStored)
{
    const std::filesystem::path ini = tarvo::paths::DataDir() / "config.ini";
    auto frame = Open();
    EXPECT_EQ(frame->m_nPlayMode, 1);
    // No device viewing: nothing asked; the mode is stored.
    frame->sendMessage(ui::WM_COMMAND, 33047, 0);
    EXPECT_EQ(frame->m_nPlayMode, 2);
    EXPECT_EQ(GetPrivateProfileString("PLAY", "patrol", "", ini), "2");
    frame->sendMessage(ui::WM_COMMAND, 33047, 0);  // the same mode: nothing
    EXPECT_EQ(frame->m_nPlayMode, 2);

    auto* camera = new ViewingCamera();
    camera->SetName(u"cam");
    camera->SetID(frame->m_devices.NextDeviceId());
    ASSERT_EQ(frame->m_devices.InsertDevice(camera), 1);
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("切换模式将会停掉所有设备"), ui::IDCANCEL);
        frame->sendMessage(ui::WM_COMMAND, 33046, 0);
    }
    // Cancelling the question leaves the mode as it was.
    EXPECT_EQ(frame->m_nPlayMode, 2);
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("切换模式将会停掉所有设备"), ui::IDOK);
        frame->sendMessage(ui::WM_COMMAND, 33046, 0);
    }
    EXPECT_EQ(frame->m_nPlayMode, 3);
    EXPECT_EQ(GetPrivateProfileString("PLAY", "patrol", "", ini), "1");
    frame->PrepareExit();

    // At start the stored patrol runs.
    for (const auto& [stored, mode] : {std::pair{"0", 1}, {"1", 3}, {"2", 2}}) {
        ASSERT_TRUE(WritePrivateProfileString("PLAY", "patrol", stored, ini));
        auto again = Open();
        EXPECT_EQ(again->m_nPlayMode, mode) << stored;
        again->PrepareExit();
    }
}

TEST_F(MainFrameTest, SplitScreenAndPlayerBarsActOnTheActivePaneOrPaneZero)
{
    auto frame = Open();
    // The device tree's and list's playback goes to the frame's starter.
    EXPECT_EQ(sharedwindows::GetReplayStarter(), frame->Starter());
    ASSERT_NE(frame->LiveView(), nullptr);
    CVideoPane& pane = *frame->LiveView()->Panes().Pane(0);
    // Starting on a tab that is not a video pane shows the fallback: the split command switches to
    // pane zero's tab and gives that pane 16 players.
    frame->m_pView->TabWnd().SetActiveTabIndex(2);  // the e-map
    frame->sendMessage(ui::WM_COMMAND, 32835, 0);
    EXPECT_EQ(frame->m_pView->TabWnd().GetActiveIndex(), 0);
    EXPECT_EQ(pane.WindowCount(), 16);
    // Read first, so the check holds whether the bars start shown or hidden.
    const bool bars = pane.ShowPlayBar();
    frame->sendMessage(ui::WM_COMMAND, 32853, 0);
    EXPECT_EQ(pane.ShowPlayBar(), !bars);

    // Every right but 0x2000. The split is refused, the pane keeps its 16 players and one refusal
    // is counted.
    app.rights = ~0x2000u;
    frame->sendMessage(ui::WM_COMMAND, 32829, 0);
    EXPECT_EQ(pane.WindowCount(), 16);
    EXPECT_EQ(app.refusals, 1);
    // The search adds devices: right 0x8.
    app.rights = ~0x8u;
    frame->sendMessage(ui::WM_COMMAND, client::kCmdSearchDevices, 0);
    EXPECT_EQ(app.refusals, 2);
    frame->PrepareExit();
    // Destroyed by hand so that the next line can see the global starter withdrawn together with
    // the frame that owned it.
    frame.reset();
    EXPECT_EQ(sharedwindows::GetReplayStarter(), nullptr);
}

TEST_F(MainFrameTest, LoggingInAgainRecordsTheLoginOrClosesForTheExitRight)
{
    struct Case {
        const char* user;  // empty: cancelled
        unsigned rights;   // before; after a login the new user's
        bool topMost;
        bool closes;
    } cases[] = {
        {"guard", ~devicemodel::kRightMinMax, true, false},
        {"chief", 0xFFFFFFFF, false, false},
        {"", 0xFFFFFFFF, false, true},
        {"", ~devicemodel::kRightExit, false, false},
    };
    for (const Case& c : cases) {
        app = FrameAppDouble{};
        app.reloginUser = QString::fromLatin1(c.user).toStdU16String();
        app.reloginRights = c.rights;
        // With a login the old user holds every right, so a top-most frame afterwards must follow
        // from the new user's rights. When the login is cancelled, the current rights decide
        // whether the frame closes.
        app.rights = *c.user ? 0xFFFFFFFF : c.rights;
        tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(), "DELETE FROM [LOG]");
        auto frame = Open();
        const ui::WindowHandle h = frame->handle();
        frame->sendMessage(ui::WM_COMMAND, 32857, 0);
        EXPECT_EQ(app.relogins, 1);
        // Cancelling closes the frame of a user who has the exit right; without that right the
        // frame stays open.
        EXPECT_EQ(ui::isWindow(h), !c.closes) << c.user;
        if (*c.user) {
            EXPECT_EQ(Cli(tarvo::store::StoreDb::System, "SELECT [USER], [OPERATE], [DETAIL] FROM [LOG];"),
                      std::string(c.user) + "|登录|" + c.user + " 登录\n");
            // The frame began as not top-most in both login cases. For "guard", who lacks the
            // window right, it has to change during the login.
            EXPECT_EQ(frame->isTopMost(), c.topMost) << c.user;
        }
        frame->PrepareExit();
    }
}

TEST_F(MainFrameTest, LanguageSwitchRetranslatesTheFrame)
{
    auto frame = Open();
    // The four tab captions take indexes 0 to 3, then come the menu entry at 4, the two list
    // columns at 5 and 6 and the dock bar at 7.
    const auto texts = [&] {
        std::vector<QString> out = TabCaptions(*frame);
        out.push_back(frame->m_wndMenuBar.GetMenu()->getMenuString(32857, ui::MF_BYCOMMAND));
        out.push_back(frame->m_wndLogList.getColumnText(3));
        out.push_back(frame->m_wndAlarmList.getColumnText(4));
        out.push_back(frame->m_wndDockBars[1].getWindowText());
        return out;
    };
    const std::vector<QString> chinese = texts();
    frame->sendMessage(ui::WM_COMMAND, 32949, 0);  // already Chinese: nothing
    EXPECT_EQ(texts(), chinese);
    frame->sendMessage(ui::WM_COMMAND, 32948, 0);
    EXPECT_EQ(CLanguage2::instance()->GetLangID(), 1033u);
    const std::vector<QString> english = texts();
    ASSERT_EQ(english.size(), chinese.size());
    // Every text is compared on its own, so one that was not translated is reported with its
    // index.
    for (std::size_t i = 0; i < english.size(); ++i) EXPECT_NE(english[i], chinese[i]) << i;
    EXPECT_EQ(english[0], QStringLiteral("Live view"));
    EXPECT_EQ(english[4], QStringLiteral("&Log in again"));
    // Korean keeps the English skin.
    frame->sendMessage(ui::WM_COMMAND, 33055, 0);
    EXPECT_EQ(GetSkinNumber(), 1033);
    frame->PrepareExit();
    // The language and the skin belong to the process, not to the frame, so both go back to
    // Chinese for the tests that follow.
    CLanguage2::instance()->SetLang(2052);
    SetSkin(2052);
}

// Chinese, the templates' language, lists few menu entries: back in it the
// menu bar and every menu show their template texts again.
TEST_F(MainFrameTest, SwitchingBackToChineseRestoresEveryMenuText)
{
    auto frame = Open();
    const auto texts = [&] { return ui::testing::menuTexts(*frame->m_wndMenuBar.GetMenu()); };
    const std::vector<std::string> chinese = texts();
    frame->sendMessage(ui::WM_COMMAND, 32948, 0);
    const std::vector<std::string> english = texts();
    ASSERT_EQ(english.size(), chinese.size());
    // Here the lists are compared as a whole, so an entry that reads the same in both languages
    // does no harm.
    EXPECT_NE(english, chinese);
    frame->sendMessage(ui::WM_COMMAND, 32949, 0);
    EXPECT_EQ(texts(), chinese);
    frame->PrepareExit();
    // The menu command above already set the language back; the skin is set here explicitly for
    // the tests that follow.
    SetSkin(2052);
}

TEST_F(MainFrameTest, LanguageSwitchRetranslatesThePtzBarGroupTreeAndPopOutCaption)
{
    auto frame = Open();
    ASSERT_NE(frame->PtzBar(), nullptr);
    CGroupTree& groups = frame->m_wndGroupTree;
    // The root's text is read later, so a tree without a root has to end the test here.
    ASSERT_NE(groups.getRootItem(), 0u);
    const ui::WindowHandle map = frame->m_wndMapView.handle();
    frame->m_pView->TabWnd().DeleteTab(map);  // the e-map moves into the pop-out window
    CPopWndPane& popOut = frame->AlarmWindows()->PopOut();
    // The language switch can reach the pop-out's caption only while it hosts a window, so the
    // move is confirmed first.
    ASSERT_EQ(popOut.Hosted(), map);
    constexpr int kPtzSpeedCaption = 1212;
    const auto texts = [&] {
        return std::vector<QString>{frame->PtzBar()->getDlgItemText(kPtzSpeedCaption),
                                    groups.getItemText(groups.getRootItem()), popOut.getWindowText()};
    };
    const std::vector<QString> chinese = texts();

    frame->sendMessage(ui::WM_COMMAND, 32948, 0);
    const std::vector<QString> english = texts();
    for (std::size_t i = 0; i < english.size(); ++i) EXPECT_NE(english[i], chinese[i]) << i;
    EXPECT_EQ(english[0], QStringLiteral("PTZ speed"));
    // Only the beginning is compared, so whatever follows the word in the root's text does not
    // matter.
    EXPECT_TRUE(english[1].startsWith(QStringLiteral("Live view"))) << english[1].toStdString();
    EXPECT_EQ(english[2], CLanguage2::instance()->TranslateString(130));  // the hosted e-map's caption

    // Back in Chinese all follow, the bar's texts too, which live in its
    // template only.
    frame->sendMessage(ui::WM_COMMAND, 32949, 0);
    EXPECT_EQ(texts(), chinese);
    frame->PrepareExit();
    SetSkin(2052);
}

TEST_F(MainFrameTest, TheUpdateLauncherClosesTheFrameUnasked)
{
    auto frame = Open();
    const ui::WindowHandle h = frame->handle();
    // The test calls no PrepareExit, so the stopped workers checked below show that the message
    // does the whole shutdown.
    frame->sendMessage(CMainFrame::kMsgCloseForUpdate, 0, 0);  // no question
    EXPECT_FALSE(ui::isWindow(h));
    EXPECT_FALSE(frame->WorkersRunning());
}

// "Check for updates" while the update dialog is open opens no second one.
TEST_F(MainFrameTest, OneUpdateDialogAtATime)
{
    constexpr ui::WParam kCmdCheckUpdate = 33031;
    auto frame = Open();
    int opened = 0;
    ui::testing::DialogScript script;
    // On the first opening the command is sent again from inside the open dialog. Had that opened
    // a second dialog, the count would be 2 when the outer command returns. Each opening then
    // cancels itself.
    const auto openAndCancel = [&](ui::Dialog& d) {
        if (++opened == 1) frame->sendMessage(ui::WM_COMMAND, kCmdCheckUpdate, 0);
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    };
    // Registered twice, once for each of the two openings the test expects.
    script.onOpen(client::CCheckUpdateDlg::kTemplateId, openAndCancel);
    script.onOpen(client::CCheckUpdateDlg::kTemplateId, openAndCancel);
    frame->sendMessage(ui::WM_COMMAND, kCmdCheckUpdate, 0);
    EXPECT_EQ(opened, 1);
    // Once it has closed, the command opens it again.
    frame->sendMessage(ui::WM_COMMAND, kCmdCheckUpdate, 0);
    EXPECT_EQ(opened, 2);
}

TEST_F(MainFrameTest, MonitorSettingsRebuildThePanesAndTheirTabs)
{
    // Two screens of 1280 by 800 side by side, the second starting at x = 1280 where the first
    // ends. The stored monitor count of 2 fits them.
    ui::setScreensForTesting({{{0, 0, 1280, 800}, {0, 0, 1280, 800}, true}, {{1280, 0, 2560, 800}, {1280, 0, 2560, 800}, false}});
    ASSERT_TRUE(WritePrivateProfileString("MONITOR", "ShowMonitors", "2", tarvo::paths::DataDir() / "config.ini"));
    auto frame = Open();  // the stored choice fits: nothing asked
    ASSERT_EQ(frame->LiveView()->Panes().PaneCount(), 2);
    EXPECT_EQ(TabCaptions(*frame), (std::vector<QString>{QStringLiteral("视频监控-1"), QStringLiteral("2"),
                                                         QStringLiteral("设备状态"), QStringLiteral("电子地图"),
                                                         QStringLiteral("远程配置")}));
    // Builds a dialog step that clicks the given button and confirms. The button is captured by
    // value because the step runs after choose has returned.
    const auto choose = [](int button) {
        return [button](ui::Dialog& d) {
            d.sendMessage(ui::WM_COMMAND, ui::makeWParam(button, ui::BN_CLICKED), 1);
            d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
        };
    };
    {
        // The count in use changes nothing.
        ui::testing::DialogScript script;
        // 1277 stands for two monitors, the number already in use; 1276 below brings the frame
        // down to one.
        script.onOpen(269, choose(1277));
        frame->sendMessage(ui::WM_COMMAND, 32988, 0);
    }
    EXPECT_EQ(frame->LiveView()->Panes().PaneCount(), 2);
    {
        ui::testing::DialogScript script;
        script.onOpen(269, choose(1276));
        frame->sendMessage(ui::WM_COMMAND, 32988, 0);
    }
    EXPECT_EQ(frame->LiveView()->Panes().PaneCount(), 1);
    // With one pane left the number goes from the caption and the second tab disappears, while the
    // other tabs keep their order.
    EXPECT_EQ(TabCaptions(*frame), (std::vector<QString>{QStringLiteral("视频监控"), QStringLiteral("设备状态"),
                                                         QStringLiteral("电子地图"), QStringLiteral("远程配置")}));

    // In a patrol mode free view comes first; the panes follow even when
    // the operator cancels that switch.
    frame->sendMessage(ui::WM_COMMAND, 33047, 0);
    // A viewing camera makes the switch to free view ask, which gives the operator something to
    // cancel.
    auto* camera = new ViewingCamera();
    camera->SetName(u"cam");
    camera->SetID(frame->m_devices.NextDeviceId());
    ASSERT_EQ(frame->m_devices.InsertDevice(camera), 1);
    {
        ui::testing::DialogScript script;
        ui::testing::MessageBoxScript boxes;
        script.onOpen(269, choose(1277));
        boxes.expect(QStringLiteral("切换模式将会停掉所有设备"), ui::IDCANCEL);
        frame->sendMessage(ui::WM_COMMAND, 32988, 0);
    }
    // The cancelled switch leaves patrol mode 2 in place, yet the pane count has still gone from 1
    // to 2.
    EXPECT_EQ(frame->m_nPlayMode, 2);
    EXPECT_EQ(frame->LiveView()->Panes().PaneCount(), 2);
    EXPECT_EQ(TabCaptions(*frame)[1], QStringLiteral("2"));
    frame->PrepareExit();
    // Takes the test's screens back, since the list outlives this frame.
    ui::setScreensForTesting({});
}

TEST_F(MainFrameTest, ConfigurationImportAndExportAreTheAdministratorsOnly)
{
    auto frame = Open();
    {
        app.administrator = false;
        // Only a message box is expected here; a refused user gets no import and export dialog.
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("没有访问权限"));
        frame->sendMessage(ui::WM_COMMAND, 32943, 0);
    }
    app.administrator = true;
    const std::filesystem::path archive = tarvo::paths::Home() / "backup";
    // Saving is answered with "backup" without an extension, opening with "backup.cfg". The import
    // therefore finds its file only if the export added ".cfg" itself.
    ui::FileDialogs::setHook([&](const ui::FileDialogRequest& request) {
        ui::FileDialogAnswer answer;
        answer.accepted = true;
        answer.paths << QString::fromStdString(archive.string() +
                                               (request.kind == ui::FileDialogRequest::Kind::OpenFile ? ".cfg" : ""));
        return answer;
    });
    ui::testing::DialogScript script;
    ui::testing::MessageBoxScript boxes;
    boxes.expect(QStringLiteral("导出成功"));
    boxes.expect(QStringLiteral("导入成功,重启软件后生效"));
    script.onOpen(237, [](ui::Dialog& d) {
        // Button 1060 exports and 1070 imports. The order matters, because the import reads the
        // file the export has just written, and the two boxes are expected in the same order.
        for (int id : {1060, 1070}) d.sendMessage(ui::WM_COMMAND, ui::makeWParam(id, ui::BN_CLICKED), 1);
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    frame->sendMessage(ui::WM_COMMAND, 32943, 0);
    // The hook refers to the local archive path, so it is removed as soon as the dialogs are done.
    ui::FileDialogs::setHook(nullptr);
    EXPECT_TRUE(std::filesystem::exists(archive.string() + ".cfg"));  // ".cfg" added
    const std::filesystem::path list = tarvo::paths::TempDir() / "import.ini";
    // The list must be marked complete, name at least two files and begin with the alarm database,
    // its path written with a backslash.
    EXPECT_EQ(GetPrivateProfileString("FLAG", "complete", "", list), "1");
    EXPECT_GE(GetPrivateProfileInt("FILECOUNT", "count", 0, list), 2);
    EXPECT_EQ(GetPrivateProfileString("FILELIST", "1", "", list), "data\\alarm.accdb");
    frame->PrepareExit();
}
}  // namespace
// The frame's window hands its private messages to their handling: a found
// device asks once for its login (prefilled), an event of a device the map
// does not hold does nothing, and window commands need right 0x4000.
TEST_F(MainFrameTest, FrameWindowTakesFoundDevicesAndGatesWindowCommands)
{
    auto frame = Open();
    ui::testing::DialogScript script;
    // Scripted for a single opening: the login given for the first device has to serve the second
    // as well.
    script.onOpen(CSearchLoginDlg::kTemplateId, [](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(CSearchLoginDlg::kUserEdit), QStringLiteral("admin"));
        EXPECT_EQ(d.getDlgItemText(CSearchLoginDlg::kPasswordEdit), QStringLiteral("tvkor"));
        d.setDlgItemText(CSearchLoginDlg::kUserEdit, QStringLiteral("viewer"));
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    for (const char* address : {"10.0.0.5", "10.0.0.6"}) {
        DevicePropertyMap found;
        found["address"].kind = DeviceProperty::kText;
        found["address"].text = QString::fromLatin1(address);
        found["name"].kind = DeviceProperty::kText;
        found["name"].text = QStringLiteral("Gate");
        // The map is handed over as a pointer to a local, which works because sendMessage returns
        // only after the frame has dealt with it.
        frame->sendMessage(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&found));
    }
    EXPECT_EQ(script.opened().size(), 1u);
    std::vector<std::u16string> names, users;
    for (const auto& [id, device] : frame->m_devices.Devices()) {
        names.push_back(device->GetName());
        users.push_back(device->GetUser());
    }
    // Both devices were reported as "Gate"; the second gets the suffix "_2" so that the names stay
    // distinct. Both carry the user typed once.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Gate", u"Gate_2"}));
    EXPECT_EQ(users, (std::vector<std::u16string>{u"viewer", u"viewer"}));

    // Device 990 is not in the map. No result is checked: getting past this line and still
    // answering the commands below is the test.
    frame->sendMessage(devicemodel::kMsgDeviceEvent, uintptr_t(0x100) << 16 | 5, devicemodel::DeviceEventParam(990, 1));

    app.rights = ~devicemodel::kRightMinMax;
    app.refusals = 0;
    // The command is swallowed with result 0, the frame does not shrink to an icon, and one
    // refusal is counted.
    EXPECT_EQ(frame->sendMessage(ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, 0), 0);
    EXPECT_FALSE(frame->isIconic());
    EXPECT_EQ(app.refusals, 1);
    frame->PrepareExit();
}

// The relay server and recorder modes open once a worker has seen the
// device state thread stand still: each request is given once the one
// before has shown its pane.
TEST_F(MainFrameTest, DeviceConfigurationOpensBehindItsRightInEachMode)
{
    auto frame = Open();
    auto* camera = new devicemodel::CIPCamera();
    camera->SetID(10);
    camera->SetName(u"Gate");
    ASSERT_EQ(frame->m_devices.InsertDevice(camera), 1);
    // Sends the three commands and then the three messages that name the camera, and calls shown
    // after each with a running number from 1 to 6.
    const auto openAll = [&](const std::function<void(int)>& shown) {
        int n = 0;
        for (unsigned command : {32823u, 33004u, 33049u}) {
            frame->sendMessage(ui::WM_COMMAND, command, 0);
            shown(++n);
        }
        for (ui::MsgId message : {0x465u, 0x468u, 0x46Au}) {
            frame->sendMessage(message, reinterpret_cast<ui::WParam>(camera), 0);
            shown(++n);
        }
    };
    {
        ui::testing::DialogScript script;
        // Every right but 0x8, so all six requests are refused and no pane opens. There is nothing
        // to wait for, hence the empty callback.
        app.rights = ~0x8u;
        openAll([](int) {});
        EXPECT_TRUE(script.opened().empty());
        EXPECT_EQ(app.refusals, 6);
    }
    app.rights = 0xFFFFFFFF;
    ui::testing::DialogScript script;
    std::vector<QString> captions;
    devicemodel::CIDevice* shown = nullptr;
    // Eight openings in all: six from openAll and two from the dropped-request check at the end.
    for (int i = 0; i < 8; ++i)
        script.onOpen(client::CDevConfigPane::kTemplateId, [&, i](ui::Dialog& d) {
            auto& pane = static_cast<client::CDevConfigPane&>(d);
            captions.push_back(pane.getWindowText());
            // Opening 3, counted from 0, is the first one asked for by a message, 0x465, and so
            // the first that carries a device to show.
            if (i == 3) shown = pane.ShownDevice();
            d.endDialog(ui::IDCANCEL);
        });
    // Waits until the n-th pane has appeared before the next request goes out, because a request
    // sent while another is waiting would be lost.
    openAll([&](int n) { EXPECT_TRUE(ui::testing::pumpUntil([&] { return int(captions.size()) == n; }, 60000)) << n; });
    const QString general = QStringLiteral("设备配置"), servers = QStringLiteral("服务器配置"),
                  recorders = QStringLiteral("NVR配置");
    // The same three modes come round twice, so each message opens the same mode as the command in
    // its position.
    EXPECT_EQ(captions, (std::vector<QString>{general, servers, recorders, general, servers, recorders}));
    EXPECT_EQ(shown, camera);  // 0x465 preselects the camera it names

    // A request given while one waits for the thread is dropped: the next
    // pane is the one asked for after the first has opened.
    frame->sendMessage(ui::WM_COMMAND, 33004u, 0);
    frame->sendMessage(ui::WM_COMMAND, 32823u, 0);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return captions.size() == 7; }, 60000));
    frame->sendMessage(ui::WM_COMMAND, 33049u, 0);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return captions.size() == 8; }, 60000));
    // Entries 6 and 7 are the last two panes. Had the second request been kept, the general
    // caption would stand among them.
    EXPECT_EQ(std::vector<QString>(captions.begin() + 6, captions.end()), (std::vector<QString>{servers, recorders}));
    frame->PrepareExit();
}

}  // namespace client::testing
