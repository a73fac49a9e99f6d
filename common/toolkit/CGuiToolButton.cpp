/*
 * Tracks whether the mouse is over a button and repaints it when that changes. A move inside sets
 * m_bHot and starts a timer, whose ticks compare the pointer with the client area and end the
 * state through leaveHot. Painting is left to derived classes, which read the flag, the caption
 * and its stored extent.
 */
#include "toolkit/CGuiToolButton.h"

#include "toolkit/TopParent.h"
#include "ui/Dispatcher.h"
#include "ui/SystemMetrics.h"
#include "ui/ToolTipCtrl.h"

CGuiToolButton::CGuiToolButton() : m_crFace(GuiDrawLayer::GetFaceLight()), m_font(ui::menuFont()) {}

CGuiToolButton::~CGuiToolButton() = default;

void CGuiToolButton::SetStyle(int style, bool transparent)
{
    m_nStyle = style;
    m_bTransparent = transparent;
    invalidate();
    updateWindow();
}

void CGuiToolButton::SetCaption(const QString& text)
{
    m_strCaption = text;
    ui::ClientDc dc;
    dc.selectFont(m_font);
    ui::Rect r;
    dc.drawText(text, r, ui::DT_SINGLELINE | ui::DT_CALCRECT);
    // A text 40 wide is stored as 33. The extent is not renewed by WM_SETFONT, so the font has to
    // be set before the caption.
    m_sizeText = ui::Size{r.width() - 7, r.height()};
}

void CGuiToolButton::SetToolTip(const QString& text)
{
    // The tip control is made on first use and needs the button's window to exist by then.
    if (!m_toolTip) {
        m_toolTip = std::make_unique<ui::ToolTipCtrl>();
        m_toolTip->create(handle());
    }
    if (m_toolTip->getToolInfo(handle())) m_toolTip->updateTipText(text, handle());
    else m_toolTip->addTool(handle(), text);
    m_toolTip->activate(!text.isEmpty());
}

bool CGuiToolButton::preTranslateMessage(ui::Msg& msg)
{
    if (m_toolTip && msg.message == ui::WM_MOUSEMOVE && msg.hwnd == handle()) m_toolTip->relayEvent(msg);
    return OwnerDrawButton::preTranslateMessage(msg);
}

void CGuiToolButton::repaintWithParent()
{
    const ui::WindowHandle parent = getParent();
    if (ui::Wnd* p = ui::Wnd::fromHandle(parent)) {
        // The parent repaints first and at once, then the button on top; this button erases no
        // background of its own.
        p->invalidateRect(p->screenToClient(getWindowRect()));
        p->updateWindow();
    }
    invalidate();
    updateWindow();
}

void CGuiToolButton::leaveHot()
{
    // Must come before the repaint, which draws immediately.
    m_bHot = false;
    killTimer(kHoverTimer);
    repaintWithParent();
}

ui::LResult CGuiToolButton::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SETFONT:
        if (w) m_font = *reinterpret_cast<const ui::LogFont*>(w);
        return 0;
    case ui::WM_MOUSEMOVE: {
        if (m_bHot) break;
        if (IsTopParentActiveAndEnabled(handle()) && getClientRect().contains(ui::pointFromLParam(l))) {
            m_bHot = true;
            // No capture is taken, so no move reports the pointer leaving; the timer has to find
            // out.
            setTimer(kHoverTimer, kHoverCheck_ms);
            invalidate();
            updateWindow();
        }
        break;
    }
    case ui::WM_TIMER:
        if (w != kHoverTimer) break;
        if (!m_bHot) {
            killTimer(kHoverTimer);
        } else if (!getClientRect().contains(screenToClient(ui::messagePos()))) {
            leaveHot();
        }
        return 0;
    case ui::WM_LBUTTONUP:
        repaintWithParent();
        break;
    case ui::WM_ERASEBKGND:
        return 1;
    default:
        break;
    }
    return OwnerDrawButton::windowProc(message, w, l);
}
