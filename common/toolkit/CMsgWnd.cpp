/*
 * Keeps one pop-up window that is created hidden and reused: Show places it and starts a timer,
 * painting draws the current text, and the timer hides it again. Create has to come before Show.
 */
#include "toolkit/CMsgWnd.h"

#include "ui/Dc.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowClass.h"

bool CMsgWnd::Create()
{
    ui::WindowClass::registerClass(ui::WindowClass{QString::fromLatin1(kClassName), 0, Qt::ArrowCursor, 0});
    return create(QString::fromLatin1(kClassName), QString(), ui::WS_POPUP, ui::Rect{},
                  ui::WindowHandle::None);
}

void CMsgWnd::Show()
{
    // Restarts the countdown: shown again after 3 seconds, the window hides 8 seconds after the
    // first call.
    killTimer(kHideTimer);
    const ui::Rect work = ui::workArea();
    moveWindow(work.right - kWidth, work.bottom - kHeight, kWidth, kHeight);
    // Position and size are ignored here; only the stacking order changes.
    setWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
    // SetText does not repaint, so a new text appears through this.
    invalidate();
    showWindow(ui::SW_SHOW);
    setTimer(kHideTimer, kHideAfter_ms);
}

ui::LResult CMsgWnd::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint()) {
            ui::Rect r = getClientRect();
            dc->fillSolidRect(r, ui::rgb(0, 0, 0));
            ui::LogFont font;
            font.face = QStringLiteral("MS Shell Dlg");
            font.height = 12;  // 9 points
            dc->selectFont(font);
            dc->setTextColor(ui::rgb(255, 255, 255));
            dc->setBkMode(ui::TRANSPARENT);
            r.deflate(6, 6);
            dc->drawText(m_text, r, ui::DT_LEFT | ui::DT_WORDBREAK);
        }
        return 0;
    case ui::WM_TIMER:
        if (w == kHideTimer) {
            // Window timers repeat until killed.
            killTimer(kHideTimer);
            showWindow(ui::SW_HIDE);
            return 0;
        }
        break;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}
