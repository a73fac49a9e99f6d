/*
 * Shapes a button by its normal picture and keeps its hover and press state in step with the mouse
 * capture. SetImages computes the region that hit testing, the window mask and drawing share.
 * Mouse moves go through hoverTest, which takes the capture inside the shape and gives it up
 * outside. Presses and releases run the base handler in between, so the capture flag is read back
 * from the window system afterwards. When the capture is gone but the hover remains,
 * followHoverWithoutCapture decides how the hover ends.
 */
#include "toolkit/CUniButton.h"

#include <QPainter>
#include <QWidget>

#include "ui/Dc.h"
#include "ui/Dispatcher.h"

namespace {

bool isWhite(const QImage& img, int x, int y) { return (img.pixel(x, y) & 0xFFFFFF) == 0xFFFFFF; }

}  // namespace

// Starts from the full rectangle and cuts out single pixels. In modes 1 and 2 each run stops at
// the first pixel that is not white, so white enclosed by the drawing stays part of the button.
// The runs also stop short of the middle: with h = 10 the upper one covers rows 0 to 4 and the
// lower one rows 9 to 6, so row 5 stays even when white.
QRegion CUniButton::regionFor(const QImage& normal, int mode)
{
    const int w = normal.width();
    const int h = normal.height();
    QRegion region(0, 0, w, h);
    auto removePixel = [&](int x, int y) { region -= QRegion(x, y, 1, 1); };
    switch (mode) {
    case 1:
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h / 2 && isWhite(normal, x, y); ++y) removePixel(x, y);
            for (int y = h - 1; y > h / 2 && isWhite(normal, x, y); --y) removePixel(x, y);
        }
        break;
    case 2:
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w / 2 && isWhite(normal, x, y); ++x) removePixel(x, y);
            for (int x = w - 1; x > w / 2 && isWhite(normal, x, y); --x) removePixel(x, y);
        }
        break;
    case 3:
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (isWhite(normal, x, y)) removePixel(x, y);
        break;
    default:
        break;
    }
    return region;
}

void CUniButton::SetImages(const QImage& normal, const QImage& pressedImg, const QImage& hover, const QImage& disabled,
                           int /*unused*/, int regionMode)
{
    normalImage = normal;
    pressedImage = pressedImg;
    hoverImage = hover;
    disabledImage = disabled;
    imageWidth = normal.width();
    imageHeight = normal.height();
    m_region = regionFor(normal, regionMode);
    if (QWidget* w = widget()) w->setMask(m_region);  // the window owns the region from now on
    invalidate();
}

bool CUniButton::insideRegion(ui::Point p) const
{
    const ui::Rect client = getClientRect();
    if (!client.contains(p)) return false;
    return m_region.isEmpty() || m_region.contains(QPoint(p.x, p.y));
}

void CUniButton::hoverTest(ui::Point p, bool takeCapture)
{
    if (insideRegion(p)) {
        // The flag keeps repeated moves inside the shape from taking the capture again.
        if (!captured && takeCapture) {
            setCapture();
            captured = 1;
        }
        if (!hovered) {
            hovered = 1;
            // Repaints at once and only on the change to hovered, not on each move.
            invalidate();
            updateWindow();
        }
        return;
    }
    if (captured) {
        // Cleared before the release, so that a capture message arriving during the call already
        // finds the flag down.
        captured = 0;
        releaseCapture();
    }
    endHover();
}

void CUniButton::endHover()
{
    hovered = 0;
    invalidate();
    updateWindow();
}

void CUniButton::followHoverWithoutCapture()
{
    if (!hovered || captured) return;
    if (const QWidget* w = widget(); w && w->underMouse()) {
        // Asks for one WM_MOUSELEAVE, which ends the hover there because the capture is not held.
        trackMouseEvent(ui::TME_LEAVE);
        return;
    }
    endHover();
}

bool CUniButton::drawItem(ui::DrawItemInfo& dis)
{
    const QImage* image = &normalImage;
    // Disabled wins over pressed, and pressed over hover, so a hovered button shows its pressed
    // picture while held down.
    if (dis.itemState & ui::ODS_DISABLED) image = &disabledImage;
    else if (dis.itemState & ui::ODS_SELECTED) image = &pressedImage;
    else if (hovered) image = &hoverImage;
    if (image->isNull()) return true;
    QPainter* p = dis.dc->painter();
    p->save();
    // Intersecting keeps whatever clip the painter already has; save and restore undo it for later
    // drawing.
    if (!m_region.isEmpty()) p->setClipRegion(m_region, Qt::IntersectClip);
    p->drawImage(QPoint(0, 0), *image);
    p->restore();
    return true;
}

ui::LResult CUniButton::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_ERASEBKGND:
        return 1;
    case ui::WM_LBUTTONDBLCLK:
        // The second press of a quick pair arrives as a double click; handling it as a press gives
        // it the same capture, flag and parent message.
        return windowProc(ui::WM_LBUTTONDOWN, w, l);
    case ui::WM_LBUTTONDOWN: {
        pressed = 1;
        if (!captured) {
            setCapture();
            captured = 1;
        }
        if (sendPressRelease) ui::send(getParent(), kPressMessage, static_cast<ui::WParam>(getDlgCtrlId()), 0);
        const ui::LResult r = OwnerDrawButton::windowProc(message, w, l);
        // The parent's handler or the base may have moved the capture, so the flag is taken from
        // the real owner.
        captured = ui::Wnd::getCapture() == handle() ? 1 : 0;
        return r;
    }
    case ui::WM_LBUTTONUP: {
        const ui::LResult r = OwnerDrawButton::windowProc(message, w, l);  // BN_CLICKED over the button
        // The click handler may have destroyed this window; nothing more is sent or drawn then.
        // The same check follows the release message, whose receiver may do so too.
        if (handle() == ui::WindowHandle::None) return r;
        pressed = 0;
        captured = ui::Wnd::getCapture() == handle() ? 1 : 0;
        if (captured) {
            captured = 0;
            releaseCapture();
        }
        if (sendPressRelease) ui::send(getParent(), kReleaseMessage, static_cast<ui::WParam>(getDlgCtrlId()), 0);
        // The capture stays given up whatever the pointer does: a modal
        // window the press opens, or one that opens before the pointer
        // moves again, gets the mouse. The next move tracks the hover.
        if (handle() != ui::WindowHandle::None) {
            hoverTest(ui::pointFromLParam(l), false);
            followHoverWithoutCapture();
        }
        return r;
    }
    case ui::WM_MOUSELEAVE:
        if (!captured && hovered) endHover();
        return OwnerDrawButton::windowProc(message, w, l);
    case ui::WM_MOUSEMOVE:
        // While pressed, a move outside the shape must not release the capture, or the button
        // could miss the release of the mouse button.
        if (!pressed) hoverTest(ui::pointFromLParam(l));
        return OwnerDrawButton::windowProc(message, w, l);
    case ui::WM_CAPTURECHANGED:
        // The message carries the window that gains the capture; if that is this button, its flag
        // must stay set.
        if (ui::handleFromU32(static_cast<std::uint32_t>(l)) != handle()) {
            captured = 0;
            followHoverWithoutCapture();  // a modal window took the mouse, say
        }
        return OwnerDrawButton::windowProc(message, w, l);
    default:
        return OwnerDrawButton::windowProc(message, w, l);
    }
}
