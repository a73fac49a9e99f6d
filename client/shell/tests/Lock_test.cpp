// The lock dialog and the screen lock's timer (offscreen, with the window
// layer's manual timers): the lock cannot be closed, shrinks after five idle
// seconds, opens only for the logged-in operator's password, and the timer
// locks at the tick that reaches the lock time.

#include <QLineEdit>
#include <QWidget>

#include "client/shell/CVQ_OstrelApp.h"
#include "client/shell/ClientTexts.h"
#include "client/shell/tests/ClientAppHome.h"
#include "sharedwindows/CLockDlg.h"
#include "sharedwindows/ScreenLock.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/Wnd.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageBoxScript.h"

namespace {

using namespace client::testing;
using ui::testing::DialogScript;
using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::MessageBoxScript;

// An application with its databases open and a visible frame as the owner of the lock. No login is
// run: the logged-in name is set directly, and the lock dialogs below are given the same name.
class LockTest : public ClientAppHome {
protected:
    void SetUp() override
    {
        ClientAppHome::SetUp();
        MakeHome();
        OpenDatabases();
        m_app = std::make_unique<CVQ_OstrelApp>();
        m_app->m_strUserName = "operator";
        ASSERT_TRUE(m_frame.create("TestFrame", "frame", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, {100, 50, 1100, 750},
                                   ui::WindowHandle::None));
    }
    void TearDown() override
    {
        m_frame.destroyWindow();
        m_app.reset();
        ClientAppHome::TearDown();
    }

    std::unique_ptr<CVQ_OstrelApp> m_app;
    ui::Wnd m_frame;
};

TEST_F(LockTest, OnlyTheLoggedInOperatorsPasswordOpensTheLock)
{
    ManualTimerService timers;
    DialogScript script;
    bool stillOpen = false;
    // The callback runs while doModal is blocking, so its findings leave through captured
    // variables and are checked after the dialog has ended.
    script.onOpen(CLockDlg::kTemplateId, [&](ui::Dialog& d) {
        // Escape, Alt+F4 and the close command leave it open.
        Input::key(d.getDlgItem(CLockDlg::kUserEdit), Qt::Key_Escape);
        Input::key(d.getDlgItem(CLockDlg::kUserEdit), Qt::Key_F4, Qt::AltModifier);
        d.sendMessage(ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
        d.sendMessage(ui::WM_CLOSE);
        if (QWidget* w = d.widget()) w->close();
        // Noted before any password is tried, because the right one ends the dialog.
        stillOpen = !d.hasEnded() && d.isWindowVisible();

        struct Try {
            const char* user;
            const char* password;
        };
        MessageBoxScript boxes;
        // The first try has the wrong case in the password and the last in the name. The one
        // between is a valid login of another user, which must not open the lock either. Each
        // expects its own message box.
        for (const Try& t : {Try{"operator", "Operator"}, Try{"admin", "admin"}, Try{"Operator", "operator"}}) {
            boxes.expect(Text(kStrWrongLogin));
            d.setDlgItemText(CLockDlg::kUserEdit, t.user);
            d.setDlgItemText(CLockDlg::kPasswordEdit, t.password);
            d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
            EXPECT_FALSE(d.hasEnded()) << t.user;
        }
        d.setDlgItemText(CLockDlg::kUserEdit, "operator");
        d.setDlgItemText(CLockDlg::kPasswordEdit, "operator");
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    CLockDlg lock(m_frame.handle(), "operator", m_app->Logins());
    EXPECT_EQ(lock.doModal(), 0);
    EXPECT_TRUE(stillOpen);
    // OK is sent four times, but only three rows end in the unlock text.
    EXPECT_EQ(Column("SELECT count(*) FROM [LOG] WHERE [DETAIL] LIKE '%" + Text(kStrUnlock).toStdString() + "'"),
              "3\n");
}

TEST_F(LockTest, FiveIdleSecondsShrinkTheLockToAStripAtTheTopRight)
{
    ManualTimerService timers;
    DialogScript script;
    ui::Rect strip, restored, before;
    bool shrunkEarly = true, mouseExpanded = true;
    script.onOpen(CLockDlg::kTemplateId, [&](ui::Dialog& d) {
        auto& lock = static_cast<CLockDlg&>(d);
        before = d.getWindowRect();
        // Four seconds, a mouse move and four more seconds make eight in all but only four since
        // the last input, so the lock is still full size. One more second reaches five and shrinks
        // it.
        timers.advance(4000);
        Input::move(d.getDlgItem(CLockDlg::kUserEdit), {5, 5});  // input starts the count again
        timers.advance(4000);
        shrunkEarly = lock.Shrunk();
        timers.advance(1000);
        strip = d.getWindowRect();
        Input::move(d.handle(), {5, 5});  // moving over the strip does not expand it
        mouseExpanded = !lock.Shrunk();
        // A double click on the caption is what brings the old rectangle back, after a mere mouse
        // move has left the strip as it was.
        d.sendMessage(ui::WM_NCLBUTTONDBLCLK, ui::HTCAPTION, 0);
        restored = d.getWindowRect();
        d.endDialog(0);
    });
    CLockDlg lock(m_frame.handle(), "operator", m_app->Logins());
    lock.doModal();
    const ui::Rect frame = m_frame.getWindowRect();
    EXPECT_FALSE(shrunkEarly);
    EXPECT_FALSE(mouseExpanded);
    EXPECT_EQ(strip.width(), CLockDlg::kStripWidth);
    EXPECT_EQ(strip.height(), CLockDlg::kStripHeight);
    EXPECT_EQ(strip.left, frame.right - 150);
    EXPECT_EQ(strip.top, frame.top);
    EXPECT_EQ(restored, before);
}

TEST_F(LockTest, TheTimerLocksAtTheTickThatReachesTheLockTime)
{
    ManualTimerService timers;
    const ui::WindowHandle frame = m_frame.handle();
    int locks = 0;
    int result = 0;
    // Takes the place of the modal dialog: it counts the locks and returns the result that
    // ScreenLock acts on, where 0 means unlocked.
    const auto dialog = [&](ui::WindowHandle) {
        ++locks;
        return result;
    };
    // With LockTime 5, seven ticks make 28,000 ms and stay below the limit. The eighth makes
    // 32,000, locks and sets the count back to 0, so sixteen ticks lock twice. With LockTime 1 the
    // second tick locks and a third leaves 4,000. LockTime 0 neither locks nor counts.
    struct Case {
        int lockTime;
        int ticks;
        int locks;
        int elapsed;
    };
    // LockTime 5: 30,000 ms; the 8th tick of 4,000 ms reaches it.
    for (const Case& c : {Case{5, 7, 0, 28000}, Case{5, 8, 1, 0}, Case{5, 16, 2, 0}, Case{1, 2, 1, 0},
                          Case{1, 3, 1, 4000}, Case{0, 50, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.lockTime) + " " + std::to_string(c.ticks));
        // A new object for each case, so that the count starts from 0.
        sharedwindows::ScreenLock screenLock(dialog);
        locks = 0;
        timers.set(frame, sharedwindows::ScreenLock::kTimerId, sharedwindows::ScreenLock::kTimerPeriodMs);
        // The ticks are direct calls and the manual clock stands still. The timer is set
        // beforehand only so that its state can be checked afterwards.
        for (int i = 0; i < c.ticks; ++i) screenLock.OnTimer(frame, c.lockTime);
        EXPECT_EQ(locks, c.locks);
        EXPECT_EQ(screenLock.Elapsed(), c.elapsed);
        EXPECT_TRUE(timers.isRunning(frame, sharedwindows::ScreenLock::kTimerId)) << "armed again after an unlock";
    }
    // A lock that did not end with 0 leaves the timer off.
    sharedwindows::ScreenLock screenLock(dialog);
    result = 1;
    for (int i = 0; i < 8; ++i) screenLock.OnTimer(frame, 5);
    EXPECT_FALSE(timers.isRunning(frame, sharedwindows::ScreenLock::kTimerId));
    // The command locks at once and clears the count.
    result = 0;
    // One tick gives exactly 4,000, so the count was cleared by the lock before, even though that
    // one did not end with 0.
    screenLock.OnTimer(frame, 5);
    EXPECT_EQ(screenLock.Elapsed(), 4000);
    locks = 0;
    screenLock.OnLockSystem(frame);
    EXPECT_EQ(locks, 1);
    EXPECT_EQ(screenLock.Elapsed(), 0);
}

}  // namespace
