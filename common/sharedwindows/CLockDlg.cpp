/*
 * Holds the operator at a modal dialog until name and password pass, and turns it into a small
 * strip when nobody types or moves the mouse. Input seen in preTranslateMessage sets m_idleTicks
 * back to zero, the timer handled in windowProc raises it, and Shrink and Restore switch between
 * the two sizes through m_savedRect and m_shrunk. The idle timer runs only while the dialog has
 * its full size. onOK is the one place that ends the dialog.
 */
#include "sharedwindows/CLockDlg.h"

#include <QLineEdit>
#include <QWidget>

#include "lang/CLanguage2.h"
#include "sharedwindows/LoginTexts.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/MessageBox.h"
#include "ui/Messages.h"

CLockDlg::CLockDlg(ui::WindowHandle frame, QString user, tarvo::store::LoginCheck& logins, int templateId)
    : Dialog(templateId, frame), m_frame(frame), m_expectedUser(std::move(user)), m_logins(logins),
      m_templateId(templateId)
{
}

bool CLockDlg::onInitDialog()
{
    Dialog::onInitDialog();
    CLanguage2::instance()->TranslateDialog(handle(), m_templateId);
    // The dialog draws its own caption, without a close box: the window
    // manager neither closes it nor takes the caption's double-click.
    const ui::Rect client = getClientRect();
    // The client size is measured before the styles change and again after. The window then grows
    // by the difference, so the controls keep their room: a client width of 300 that drops to 296
    // makes the window 4 wider. Centring has to wait for the final size.
    modifyStyle(ui::WS_SYSMENU | ui::WS_MINIMIZEBOX | ui::WS_MAXIMIZEBOX, 0);
    modifyStyleEx(0, ui::WS_EX_DRAWNFRAME, ui::SWP_FRAMECHANGED);
    const ui::Rect outer = getWindowRect();
    const ui::Rect inner = getClientRect();
    moveWindow(outer.left, outer.top, outer.width() + client.width() - inner.width(),
               outer.height() + client.height() - inner.height());
    centerWindow();
    for (int id : {kUserEdit, kPasswordEdit})
        if (auto* edit = control<QLineEdit>(id))
            edit->setMaxLength(31);
    setTimer(kIdleTimer, kIdlePeriodMs);
    if (QWidget* edit = control(kUserEdit))
        edit->setFocus();
    return false;  // the focus is set
}

bool CLockDlg::preTranslateMessage(ui::Msg& msg)
{
    switch (msg.message) {
    case ui::WM_KEYDOWN:
    case ui::WM_SYSKEYDOWN:
        // Escape counts as activity too: the ticks are reset before the key is swallowed.
        m_idleTicks = 0;
        if (msg.wParam == static_cast<ui::WParam>(ui::VK_ESCAPE))
            return true;  // Escape never ends the lock
        break;
    case ui::WM_MOUSEMOVE:
    case ui::WM_NCMOUSEMOVE:
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
    case ui::WM_NCLBUTTONDOWN:
    case ui::WM_NCRBUTTONDOWN:
        m_idleTicks = 0;
        break;
    default:
        break;
    }
    return Dialog::preTranslateMessage(msg);
}

void CLockDlg::onOK()
{
    const QString user = getDlgItemText(kUserEdit);
    const QString password = getDlgItemText(kPasswordEdit);
    const std::u16string place = tr(kStrUnlock).toStdU16String();
    bool waiting = false;
    bool unlocked = false;
    // The name must match exactly, letter case included. Another name goes to Refuse instead of
    // Check, so that it too passes through LoginCheck; false from Refuse means that logins are
    // waiting.
    if (user != m_expectedUser) {
        waiting = !m_logins.Refuse(user.toStdU16String(), place);
    } else {
        const auto result = m_logins.Check(user.toStdU16String(), password.toStdU16String(), place);
        waiting = result.status == tarvo::store::LoginCheck::Status::Waiting;
        unlocked = result.status == tarvo::store::LoginCheck::Status::Accepted;
    }
    if (unlocked) {
        killTimer(kIdleTimer);
        endDialog(0);
        return;
    }
    setDlgItemText(kPasswordEdit, QString());
    // The wait is rounded up to whole seconds: 1500 gives 2499 / 1000 = 2, and 1 still gives 1.
    // Any status but Waiting and Accepted shows the wrong-login text and keeps the lock.
    const QString text = waiting ? tr(kStrLoginWait).arg((m_logins.WaitLeft().count() + 999) / 1000) : tr(kStrWrongLogin);
    ui::messageBox(handle(), text, ui::MB_OK | ui::MB_ICONWARNING);
    if (QWidget* edit = control(kPasswordEdit))
        edit->setFocus();
}

// Must not run while the strip is showing, or m_savedRect would take the strip's rectangle and
// Restore would lose the full size; both callers test m_shrunk first. With a frame whose right
// edge is at 1920, offset 150 puts the strip at 1770 to 1920, and offset 200 leaves a gap of 50.
// If the frame's window is gone, the dialog's own rectangle serves.
void CLockDlg::Shrink(int offsetFromRight)
{
    m_savedRect = getWindowRect();
    const ui::Rect frame = ui::Wnd::fromHandle(m_frame) ? ui::Wnd::fromHandle(m_frame)->getWindowRect() : m_savedRect;
    moveWindow(frame.right - offsetFromRight, frame.top, kStripWidth, kStripHeight);
    m_shrunk = true;
    killTimer(kIdleTimer);
}

// The count starts again from zero, so the restored dialog gets the full idle time before it
// shrinks.
void CLockDlg::Restore()
{
    moveWindow(m_savedRect);
    m_shrunk = false;
    m_idleTicks = 0;
    setTimer(kIdleTimer, kIdlePeriodMs);
}

ui::LResult CLockDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CLOSE:
        return 0;  // the lock cannot be closed
    case ui::WM_SYSCOMMAND:
        // The low four bits of a system command are used by the system, so they are masked off
        // before the comparison.
        if ((w & 0xFFF0) == ui::SC_CLOSE)
            return 0;
        break;
    case ui::WM_TIMER:
        if (w == kIdleTimer) {
            if (++m_idleTicks >= kIdleTicks && !m_shrunk)
                Shrink(150);
            return 0;
        }
        break;
    case ui::WM_GETMINMAXINFO: {
        // The strip is smaller than a captioned window may usually be.
        const ui::LResult result = Dialog::windowProc(message, w, l);
        // The base class goes first, so that its minimum size cannot overwrite the strip's.
        auto* info = reinterpret_cast<ui::MinMaxInfo*>(l);
        info->minTrackSize = ui::Point{kStripWidth, kStripHeight};
        return result;
    }
    case ui::WM_NCLBUTTONDBLCLK:
        if (m_shrunk)
            Restore();
        else
            Shrink(200);
        return 0;
    default:
        break;
    }
    return Dialog::windowProc(message, w, l);
}
