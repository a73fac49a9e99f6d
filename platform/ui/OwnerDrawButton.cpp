/*
 * Turns mouse messages into a pressed state and a click, and each paint into a request to draw.
 * down_ and inside_ together make the pressed look: dragging off the button raises it, dragging
 * back sinks it again, and each change repaints. paint() offers the request to the button itself,
 * where windowProc() passes it to drawItem().
 */
#include "ui/OwnerDrawButton.h"

#include <QWidget>

#include "ui/Dispatcher.h"
#include "ui/src/ControlAdapter.h"

namespace ui {

bool OwnerDrawButton::create(const QString& text, std::uint32_t style, const Rect& rect, WindowHandle parent, int id)
{
    return Wnd::create(QString::fromLatin1(kClassName), text, style | WS_CHILD, rect, parent, id);
}

void OwnerDrawButton::paint()
{
    Dc* dc = beginPaint();
    if (!dc) return;
    unsigned state = 0;
    if (isPressed()) state |= ODS_SELECTED;
    if (!isWindowEnabled()) state |= ODS_DISABLED;
    if (Wnd::getFocus() == handle()) state |= ODS_FOCUS;
    const auto id = static_cast<unsigned>(getDlgCtrlId());
    DrawItemInfo dis{ODT_BUTTON, id, 0, ODA_DRAWENTIRE, state, handle(), dc, getClientRect(), 0};
    // A result of 0 means drawItem() declined, and only then is the parent asked.
    if (send(handle(), WM_REFLECT_BASE + WM_DRAWITEM, id, reinterpret_cast<LParam>(&dis)) == 0)
        send(getParent(), WM_DRAWITEM, id, reinterpret_cast<LParam>(&dis));
    endPaint();
}

LResult OwnerDrawButton::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        down_ = true;
        inside_ = true;
        if (getFocus() != handle()) setFocus();  // a pressed button has the focus, as on the desktop
        if (getCapture() != handle()) setCapture();
        invalidate();
        return 0;
    case WM_MOUSEMOVE:
        if (down_) {
            const bool inside = getClientRect().contains(pointFromLParam(l));
            if (inside != inside_) {
                inside_ = inside;
                invalidate();
            }
        }
        break;
    case WM_LBUTTONUP: {
        if (!down_) break;
        const bool clicked = getClientRect().contains(pointFromLParam(l));
        down_ = false;
        inside_ = false;
        // down_ is already false here, so a WM_CAPTURECHANGED caused by this release finds no
        // press to cancel.
        if (getCapture() == handle()) releaseCapture();
        invalidate();
        if (clicked) notifyParent(handle(), BN_CLICKED);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing the capture to another window cancels the press without a click; a change that
        // names this button leaves it alone.
        if (down_ && handleFromU32(static_cast<std::uint32_t>(l)) != handle()) {
            down_ = false;
            inside_ = false;
            invalidate();
        }
        break;
    // Claims the background as erased, so whoever draws the face must cover the whole client area.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT:
        paint();
        return 0;
    case WM_REFLECT_BASE + WM_DRAWITEM:
        return drawItem(*reinterpret_cast<DrawItemInfo*>(l)) ? 1 : 0;
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace ui
