/*
 * Exercises the desktop side of the UI layer: monitor lookup, opening URLs, file dialogs and the
 * tray icon. Substitutes stand in for the desktop's own answers: an injected monitor list,
 * recorder hooks and a probe for the tray host. These outlive the call that sets them, and several
 * lambdas capture test locals by reference, so they have to be put back before the next test. The
 * tray tests go further: Qt's signal or a manual timer tick drives the icon, the event loop
 * delivers what it posted, and the owner window's log is then compared.
 */
#include <gtest/gtest.h>

#include <QSystemTrayIcon>

#include "ui/Dialog.h"
#include "ui/FileDialogs.h"
#include "ui/Screens.h"
#include "ui/ShellOpen.h"
#include "ui/TrayIcon.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

void registerUiTestDialogs();

using namespace ui;

namespace {

// Screens are answered as positions in the injected list, so the order of the entries matters to
// the expected values. Each Rect is left, top, right, bottom.
TEST(Screens, InjectedMonitorsAnswerPointAndRectangleQueries)
{
    // Three monitors: a primary in the middle, one left of it and one below-right.
    const std::vector<ScreenInfo> three = {
        {Rect{-1280, 0, 0, 1024}, Rect{-1280, 0, 0, 984}, false},
        {Rect{0, 0, 1920, 1080}, Rect{0, 0, 1920, 1040}, true},
        {Rect{1920, 200, 3200, 1224}, Rect{1920, 200, 3200, 1224}, false},
    };
    setScreensForTesting(three);
    EXPECT_EQ(screens(), three);
    EXPECT_EQ(primaryScreen().geometry, three[1].geometry);
    EXPECT_EQ(primaryScreen().workArea.bottom, 1040);

    // A point on no monitor goes to the nearest one. (2500, 100) is 100 pixels above the right
    // monitor, which starts at y 200, but about 580 beyond the primary's right edge, so the answer
    // is 2.
    const struct {
        Point p;
        int screen;
    } points[] = {
        {{-1, 10}, 0},      // last column of the left monitor
        {{0, 10}, 1},       // first column of the primary
        {{1919, 1079}, 1},  // its last pixel (right and bottom are exclusive)
        {{1920, 1079}, 2},
        {{2500, 100}, 2},   // above the right monitor: nearest is the right one
        {{-5000, -50}, 0},  // far off to the left
        {{500, 5000}, 1},   // far below the primary
    };
    for (const auto& c : points) {
        SCOPED_TRACE(::testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(screenFromPoint(c.p), c.screen);
    }
    // The larger share decides, not the corner: columns -100 to 0 give the left monitor 100,
    // columns 0 to 300 give the primary 300.
    EXPECT_EQ(screenFromRect(Rect{-100, 10, 300, 200}), 1);  // more of it on the primary
    // Here the primary holds 120 columns (1800 to 1920) and the right monitor 480.
    EXPECT_EQ(screenFromRect(Rect{1800, 300, 2400, 400}), 2);
    // Touches no monitor, so the nearest answers, as for points.
    EXPECT_EQ(screenFromRect(Rect{9000, 9000, 9100, 9100}), 2);

    // A primary not marked: the first one serves.
    setScreensForTesting({{Rect{0, 0, 640, 480}, Rect{0, 0, 640, 450}, false}});
    EXPECT_EQ(primaryScreen().workArea.bottom, 450);
    // An empty list ends the injection; it does not mean a desktop without monitors.
    setScreensForTesting({});
    ASSERT_FALSE(screens().empty());  // Qt's own again
    EXPECT_TRUE(primaryScreen().primary);
}

TEST(Screens, AnOwnerlessDialogCentresOnThePrimaryWorkArea)
{
    registerUiTestDialogs();
    // The panel makes the work area differ from the full monitor: its vertical centre is (40 +
    // 1080) / 2 = 560, where the whole screen would give 540. The horizontal centre is 960 either
    // way, so the vertical check is the telling one.
    setScreensForTesting({{Rect{-1280, 0, 0, 1024}, Rect{-1280, 0, 0, 1024}, false},
                          {Rect{0, 0, 1920, 1080}, Rect{0, 40, 1920, 1080}, true},  // panel at the top
                          {Rect{1920, 0, 3200, 1024}, Rect{1920, 0, 3200, 1024}, false}});
    Dialog dlg(900);
    ASSERT_TRUE(dlg.createModeless());
    const Rect r = dlg.getWindowRect();
    setScreensForTesting({});
    // The tolerance of 1 absorbs the integer halving of an odd width or height.
    EXPECT_NEAR(r.left + r.width() / 2, 960, 1);
    EXPECT_NEAR(r.top + r.height() / 2, 560, 1);
    dlg.destroyWindow();
}

TEST(ShellOpen, HandsTheRecorderAUrlAndRefusesOtherSchemes)
{
    std::vector<QUrl> seen;
    // Setting a hook returns the previous one, which is kept so that the end of the test can
    // reinstate it.
    const ShellOpenHook before = setShellOpenHook([&](const QUrl& u) {
        seen.push_back(u);
        return true;
    });
    const struct {
        const char* target;
        const char* url;  // empty: refused, the recorder sees nothing
    } cases[] = {
        {"http://192.168.1.20:80", "http://192.168.1.20:80"},
        {"https://cam.example:8443", "https://cam.example:8443"},
        {"/home/op/Record/Normal", "file:///home/op/Record/Normal"},
        {"/tmp/a b#1", "file:///tmp/a%20b%231"},  // a path stays a path
        {"  http://10.0.0.5:8080  ", "http://10.0.0.5:8080"},
        {"javascript:alert(1)", ""},
        {"ftp://10.0.0.5", ""},
        {"http://", ""},
        {"Record/Normal", ""},  // relative: no base to resolve it on
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Emptied for each target, so a refused one cannot pass or fail on the URL of the case
        // before.
        seen.clear();
        const bool ok = shellOpen(QString::fromUtf8(c.target));
        if (*c.url == 0) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(seen.empty());
        } else {
            EXPECT_TRUE(ok);
            ASSERT_EQ(seen.size(), 1u);
            // Compared in encoded form to show where the '#' went: as %23 it belongs to the file
            // name, while a bare '#' would start a fragment and cut the path short.
            EXPECT_EQ(seen[0].toEncoded(), QByteArray(c.url));
        }
    }
    // The URL itself is acceptable, so a false result can come only from the hook.
    setShellOpenHook([](const QUrl&) { return false; });
    EXPECT_FALSE(shellOpen("http://10.0.0.1"));  // the handler's refusal is the result
    setShellOpenHook(before);
}

TEST(FileDialogs, TheHookAnswersEveryKindAndSeesTheRequest)
{
    std::vector<FileDialogRequest> asked;
    FileDialogAnswer next;
    // The hook reads next at the time of each call, so assigning next before a call sets that
    // call's answer.
    FileDialogs::setHook([&](const FileDialogRequest& r) {
        asked.push_back(r);
        return next;
    });
    const QString filter = "(*.cfg)|*.cfg|All Files (*.*)|*.*||";

    next = {true, {"/tmp/out/VMS Config"}, 0, 0};
    // The answer has no extension, so the default "cfg" is appended; the name proposed to the user
    // travels in the request's path.
    EXPECT_EQ(FileDialogs::saveFile(WindowHandle::None, filter, "VMS Config.cfg", "cfg"), "/tmp/out/VMS Config.cfg");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileDialogRequest::Kind::SaveFile);
    EXPECT_EQ(asked[0].path, "VMS Config.cfg");
    EXPECT_TRUE(asked[0].overwritePrompt);
    next = {true, {"/tmp/out/a.txt"}, 1, 0};
    EXPECT_EQ(FileDialogs::saveFile(WindowHandle::None, filter, "", "cfg"), "/tmp/out/a.txt");  // has one already

    next = {true, {"/rec/1.h264"}, 0, 0};
    EXPECT_EQ(FileDialogs::openFile(WindowHandle::None, "(*.H264)|*H264|ALL(*.*)|*.*||"), "/rec/1.h264");
    EXPECT_EQ(asked.back().kind, FileDialogRequest::Kind::OpenFile);
    EXPECT_FALSE(asked.back().multiSelect);
    next = {true, {"/a.bmp", "/b.jpg"}, 0, 0};
    EXPECT_EQ(FileDialogs::openFiles(WindowHandle::None, "(*.bmp;*.jpg)|*.bmp;*.jpg||")->size(), 2);
    EXPECT_TRUE(asked.back().multiSelect);

    next = {true, {"/home/op/Download"}, 0, 0};
    EXPECT_EQ(FileDialogs::chooseFolder(WindowHandle::None, "/home/op"), "/home/op/Download");
    EXPECT_EQ(asked.back().kind, FileDialogRequest::Kind::Folder);

    next = {true, {}, 0, rgb(1, 2, 3)};
    // The colour goes both ways: the request carries the initial one (9, 9, 9), the answer the
    // chosen one (1, 2, 3).
    EXPECT_EQ(FileDialogs::chooseColor(WindowHandle::None, rgb(9, 9, 9)), rgb(1, 2, 3));
    EXPECT_EQ(asked.back().color, rgb(9, 9, 9));

    next = {false, {}, 0, 0};  // cancelled
    EXPECT_FALSE(FileDialogs::openFile(WindowHandle::None, filter).has_value());
    EXPECT_FALSE(FileDialogs::chooseColor(WindowHandle::None, 0).has_value());
    next = {true, {}, 0, 0};  // accepted without a file counts as cancelled
    EXPECT_FALSE(FileDialogs::chooseFolder(WindowHandle::None).has_value());
    FileDialogs::setHook(nullptr);
}

// The filter is a run of label and pattern pairs split by '|'. Each pair becomes "label
// (patterns)" with semicolons turned into spaces. The label is kept as written even if it already
// shows the patterns, so "(*.cfg)|*.cfg||" gives "(*.cfg) (*.cfg)".
TEST(FileDialogs, FiltersBecomeQtNameFilters)
{
    const struct {
        const char* filter;
        QStringList expected;
    } cases[] = {
        {"(*.cfg)|*.cfg|All Files (*.*)|*.*||", {"(*.cfg) (*.cfg)", "All Files (*.*) (*.*)"}},
        {"(*.bmp;*.jpg;*.gif)|*.bmp;*.jpg;*.gif||", {"(*.bmp;*.jpg;*.gif) (*.bmp *.jpg *.gif)"}},
        {"(*.H264)|*H264|ALL(*.*)|*.*||", {"(*.H264) (*H264)", "ALL(*.*) (*.*)"}},
        {"Pictures|*.png", {"Pictures (*.png)"}},  // without the closing bars
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(FileDialogs::nameFilters(c.filter), c.expected);
    }
}

// Gives each tray test a logging owner window, created without WS_VISIBLE, and a clock that moves
// by advance().
class TrayIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.create("TrayOwner", "Vaulthost", WS_POPUP, Rect{0, 0, 100, 100}, WindowHandle::None));
    }
    // A null probe brings back the platform's own answer and drops a lambda that may refer to
    // locals of the finished test.
    void TearDown() override { TrayIcon::setHostProbe(nullptr); }
    // Pairs of icon ID (wParam) and mouse code (lParam), in order of arrival.
    std::vector<std::pair<WParam, LParam>> trayMessages() const
    {
        std::vector<std::pair<WParam, LParam>> out;
        for (const auto& e : owner.only(kTrayMessage)) out.emplace_back(e.w, e.l);
        return out;
    }
    static constexpr MsgId kTrayMessage = WM_USER + 200;
    ui::testing::ManualTimerService timers;
    ui::testing::MessageLog owner;
};

TEST_F(TrayIconTest, ClicksArriveAsTheCallbackMessageWithMouseCodes)
{
    TrayIcon::setHostProbe([] { return true; });
    TrayIcon tray;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(tray.add(owner.handle(), 2000, kTrayMessage, QIcon(QPixmap::fromImage(picture)), "Vaulthost"));
    EXPECT_EQ(tray.qtIcon()->toolTip(), "Vaulthost");

    // One Qt activation stands for a whole click, so it is expanded into a press and a release
    // code; a double click starts with the double-click code instead. An unknown reason posts
    // nothing.
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        std::vector<LParam> codes;
    } cases[] = {
        {QSystemTrayIcon::Trigger, {WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {QSystemTrayIcon::DoubleClick, {WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {QSystemTrayIcon::Context, {WM_RBUTTONDOWN, WM_RBUTTONUP}},
        {QSystemTrayIcon::MiddleClick, {WM_MBUTTONDOWN, WM_MBUTTONUP}},
        {QSystemTrayIcon::Unknown, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.reason));
        owner.entries.clear();
        // Emitting Qt's signal by hand plays the part of the desktop reporting a click.
        emit tray.qtIcon()->activated(c.reason);
        EXPECT_TRUE(owner.only(kTrayMessage).empty());  // posted, not sent
        QCoreApplication::processEvents();
        std::vector<std::pair<WParam, LParam>> expected;
        for (LParam code : c.codes) expected.emplace_back(2000, code);
        EXPECT_EQ(trayMessages(), expected);
    }
    EXPECT_TRUE(tray.modify(QIcon(QPixmap::fromImage(picture)), "Vaulthost 2"));
    EXPECT_EQ(tray.qtIcon()->toolTip(), "Vaulthost 2");
    EXPECT_TRUE(tray.remove());
    // Once removed, the icon refuses a second removal and changes alike.
    EXPECT_FALSE(tray.remove());
    EXPECT_FALSE(tray.modify(QIcon(), "x"));
}

TEST_F(TrayIconTest, AnIconAddedWithoutHostAppearsWithTheHostAndWindowsHearTaskbarCreated)
{
    EXPECT_EQ(TrayIcon::available(), QSystemTrayIcon::isSystemTrayAvailable());  // the platform's answer
    bool hostUp = false;
    TrayIcon::setHostProbe([&] { return hostUp; });
    TrayIcon tray;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    // False says that the icon is not showing yet, not that it was dropped: it stays added and
    // waits for a host.
    EXPECT_FALSE(tray.add(owner.handle(), 2000, kTrayMessage, QIcon(QPixmap::fromImage(picture)), "Relayhub"));
    EXPECT_TRUE(tray.isAdded());
    EXPECT_FALSE(tray.qtIcon()->isVisible());

    // Registering the same name yields the same number, which lets the log be searched for the
    // broadcast.
    const MsgId created = registerWindowMessage("TaskbarCreated");
    timers.advance(TrayIcon::kHostCheck_ms);
    QCoreApplication::processEvents();
    EXPECT_TRUE(owner.only(created).empty());  // still no host

    hostUp = true;
    timers.advance(TrayIcon::kHostCheck_ms);
    EXPECT_TRUE(tray.qtIcon()->isVisible());
    // The icon shows within the timer tick, but the message reaches the owner through the event
    // loop, so it has to be pumped for.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !owner.only(created).empty(); }));
    timers.advance(TrayIcon::kHostCheck_ms * 3);  // the same host: announced once
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.only(created).size(), 1u);

    // The host goes and comes back (the panel restarts): announced again.
    hostUp = false;
    // A check has to run while the host is down. Were hostUp set back to true before a tick, no
    // change would be noticed and nothing announced.
    timers.advance(TrayIcon::kHostCheck_ms);
    hostUp = true;
    timers.advance(TrayIcon::kHostCheck_ms);
    // The log was not cleared, so the count of 2 includes the first announcement.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return owner.only(created).size() == 2; }));
}

// Closing a window that lives on in the tray: hidden while a tray host
// shows the way back, else the exit command of its tray menu runs.
TEST_F(TrayIconTest, CloseHidesWithATrayHostAndRunsTheExitCommandWithout)
{
    constexpr unsigned kExit = 32772;
    // With a host the window hides and no command runs; without one it stays visible and gets one
    // WM_COMMAND with the exit ID in the low word and 0 in the high word.
    const struct {
        bool host;
        bool hidden;
        std::vector<WParam> commands;
    } cases[] = {
        {true, true, {}},
        {false, false, {makeWParam(kExit, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        TrayIcon::setHostProbe([&] { return c.host; });
        // Shown anew for each case, because the owner starts hidden and the first case hides it
        // again.
        owner.showWindow(SW_SHOW);
        owner.entries.clear();
        EXPECT_EQ(closeToTray(owner, kExit), c.hidden);
        EXPECT_EQ(owner.isWindowVisible(), !c.hidden);
        std::vector<WParam> commands;
        // Read without pumping events, so the command must have reached the window by the time
        // closeToTray returns.
        for (const auto& e : owner.only(WM_COMMAND)) commands.push_back(e.w);
        EXPECT_EQ(commands, c.commands);
    }
}

}  // namespace
