/*
 * Hosts one page of the frame in a top-level window and can show it full screen. AttachWindow
 * takes a page in, FitHosted keeps it at the size of the client area, and kMsgGiveBack returns it
 * to the frame on replacement, on closing or when full screen ends. Create must come first, as it
 * stores the frame that receives those messages.
 */
#include "client/shell/CPopWndPane.h"

#include <QWidget>

#include "sharedwindows/SoftIcon.h"
#include "ui/Codes.h"
#include "ui/MessageStructs.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Screens.h"

CPopWndPane::~CPopWndPane()
{
    if (ui::isWindow(handle())) destroyWindow();
}

bool CPopWndPane::Create(ui::WindowHandle frame)
{
    m_frame = frame;
    return createHidden(frame, ui::WS_POPUP | ui::WS_CAPTION | ui::WS_SYSMENU | ui::WS_THICKFRAME |
                                   ui::WS_MINIMIZEBOX | ui::WS_MAXIMIZEBOX);
}

bool CPopWndPane::onInitDialog()
{
    setIcon(LoadSoftIcon(), true);
    return ui::Dialog::onInitDialog();
}

void CPopWndPane::FitHosted()
{
    // WM_SIZE also arrives while no page is hosted.
    if (!ui::isWindow(m_hosted)) return;
    const ui::Rect client = getClientRect();
    ui::setWindowPos(m_hosted, ui::WindowHandle::None, 0, 0, client.width(), client.height(),
                     ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
}

void CPopWndPane::AttachWindow(ui::WindowHandle window)
{
    // Attaching the page already hosted must not give it back. The message is posted, so the frame
    // handles it after the new page is in place.
    if (m_hosted != ui::WindowHandle::None && m_hosted != window)
        ui::post(m_frame, kMsgGiveBack, static_cast<ui::WParam>(ui::toU32(m_hosted)), 0);
    m_hosted = window;
    ui::setParent(window, handle());
    FitHosted();
    ui::showWindow(window, ui::SW_SHOW);
}

void CPopWndPane::EnterFullScreen()
{
    if (m_fullScreen) return;
    // The window's normal geometry (a maximised window comes back in its
    // normal size), then the primary screen without caption and border.
    QWidget* window = widget();
    const QRect normal = window->isMaximized() ? window->normalGeometry() : window->geometry();
    // The right and bottom edges are computed from the size because QRect::right() is one less
    // than left + width: left 100 and width 800 give 900 here, not 899.
    m_normalGeometry = ui::Rect{normal.left(), normal.top(), normal.left() + normal.width(),
                                normal.top() + normal.height()};
    modifyStyle(kFrameStyles, 0);
    m_fullScreen = 1;
    const ui::Rect screen = ui::primaryScreen().geometry;
    window->showNormal();
    window->setGeometry(screen.left, screen.top, screen.width(), screen.height());
    window->showFullScreen();
    FitHosted();
}

void CPopWndPane::LeaveFullScreen()
{
    if (!m_fullScreen) return;
    modifyStyle(0, kFrameStyles);
    QWidget* window = widget();
    window->showNormal();
    showWindow(ui::SW_HIDE);
    window->setGeometry(m_normalGeometry.left, m_normalGeometry.top, m_normalGeometry.width(),
                        m_normalGeometry.height());
    const ui::WindowHandle hosted = m_hosted;
    // Cleared before the message goes out, so the frame finds this window empty and out of full
    // screen while it handles the message. Sent rather than posted: the page is handed over before
    // this method returns.
    m_hosted = ui::WindowHandle::None;
    m_fullScreen = 0;
    if (hosted != ui::WindowHandle::None)
        ui::sendMessage(m_frame, kMsgGiveBack, static_cast<ui::WParam>(ui::toU32(hosted)), 0);
}

void CPopWndPane::OnClose()
{
    // Full screen ends through LeaveFullScreen only, which also restores styles and geometry; a
    // close request meanwhile is ignored.
    if (m_fullScreen) return;
    const ui::WindowHandle hosted = m_hosted;
    m_hosted = ui::WindowHandle::None;
    if (hosted != ui::WindowHandle::None)
        ui::post(m_frame, kMsgGiveBack, static_cast<ui::WParam>(ui::toU32(hosted)), 0);
    showWindow(ui::SW_HIDE);
}

void CPopWndPane::onCancel() { OnClose(); }

ui::LResult CPopWndPane::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE:
        FitHosted();
        break;
    case ui::WM_GETMINMAXINFO:
        // The system passes the structure's address in l; filling it in stops the user from sizing
        // the window below 800 x 600.
        reinterpret_cast<ui::MinMaxInfo*>(l)->minTrackSize = ui::Point{kMinWidth, kMinHeight};
        return 0;
    case ui::WM_CLOSE:
        OnClose();
        return 0;
    default:
        break;
    }
    return ui::Dialog::windowProc(message, w, l);
}
