/*
 * Hosts one other bar as the single band of a rebar and lays out and paints the room around it.
 * addBar() takes the child over and measures it, and setBandInfo() changes the stored band; both
 * end in placeChild(), which moves the child and asks the frame for a new layout.
 * calcFixedLayout() reports the room the band needs, and WM_SIZE fits the child to the new width.
 * The child is kept as a handle and looked up on each use, so a destroyed child counts as no band.
 */
#include "ui/ReBar.h"

#include <QPainter>

#include "ui/Dc.h"
#include "ui/DockBar.h"
#include "ui/FrameWnd.h"

namespace ui {

ReBar::ReBar() = default;

ReBar::~ReBar() { destroyWindow(); }

bool ReBar::create(WindowHandle parent, std::uint32_t ctrlStyle, std::uint32_t style, unsigned id)
{
    if (!createBar(parent, style, id)) return false;
    modifyStyle(0, ctrlStyle);
    return true;
}

ControlBar* ReBar::child() const { return dynamic_cast<ControlBar*>(Wnd::fromHandle(child_)); }

bool ReBar::addBar(ControlBar* bar, const QString& text, const QImage& background, unsigned style)
{
    if (!bar || child() || handle() == WindowHandle::None) return false;
    // The bar leaves its dock bar before its parent changes, so that two hosts never place the
    // same bar.
    if (DockBar* dockBar = bar->dockBar()) dockBar->removeControlBar(bar);
    bar->setBarStyle(bar->getBarStyle() & ~(CBRS_BORDER_ANY | CBRS_GRIPPER));
    bar->setParent(handle());
    child_ = bar->handle();
    band_ = BandInfo{};
    band_.style = style;
    band_.text = text;
    band_.background = background;
    // Measured after the style change, so the minimum is that of the bar without borders and
    // gripper.
    band_.minChild = bar->calcFixedLayout(false, true);
    band_.cx = band_.cxIdeal = band_.minChild.cx + kGripper;
    placeChild();
    return true;
}

bool ReBar::setBandInfo(int band, const BandInfo& info)
{
    if (band != 0 || !child()) return false;
    if (info.mask & RBBIM_STYLE) band_.style = info.style;
    if (info.mask & RBBIM_TEXT) band_.text = info.text;
    if (info.mask & RBBIM_BACKGROUND) band_.background = info.background;
    if (info.mask & RBBIM_CHILDSIZE) band_.minChild = info.minChild;
    if (info.mask & RBBIM_SIZE) band_.cx = info.cx;
    if (info.mask & RBBIM_IDEALSIZE) band_.cxIdeal = info.cxIdeal;
    placeChild();
    invalidate();
    return true;
}

bool ReBar::getBandInfo(int band, BandInfo& info) const
{
    if (band != 0 || !child()) return false;
    info = band_;
    info.mask = RBBIM_STYLE | RBBIM_TEXT | RBBIM_BACKGROUND | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_IDEALSIZE;
    return true;
}

bool ReBar::bandShown() const
{
    const ControlBar* bar = child();
    return bar && bar->isVisible();
}

Rect ReBar::childRect() const
{
    const int left = (band_.style & RBBS_GRIPPERALWAYS) ? kGripper : kPad;
    // With the gripper and a client width of 500 the child gets 490; with a client width of 200
    // and a minimum of 300 it keeps 300 and runs past the right edge.
    const int width = std::max(band_.minChild.cx, getClientRect().width() - left);
    return Rect{left, kPad, left + width, kPad + band_.minChild.cy};
}

void ReBar::placeChild()
{
    if (ControlBar* bar = child()) bar->moveWindow(childRect());
    if (FrameWnd* frame = getDockingFrame()) frame->delayRecalcLayout();
}

Size ReBar::calcFixedLayout(bool stretch, bool horz)
{
    // Without a visible child the thickness is 0, but a stretched rebar still reports the full
    // length, 32767 by 0 when horizontal.
    if (!bandShown()) return Size{stretch && horz ? 32767 : 0, stretch && !horz ? 32767 : 0};
    Size size = ControlBar::calcFixedLayout(stretch, horz);
    if (!stretch) size.cx += band_.cx;
    // A child 22 high adds 26: its own height and 2 of padding on either side.
    size.cy += band_.minChild.cy + 2 * kPad;
    return size;
}

void ReBar::paint(Dc& dc)
{
    const Rect client = getClientRect();
    if (!band_.background.isNull()) {
        // Tiled from the rebar's corner, so it does not move with the band.
        dc.painter()->drawTiledPixmap(QRect(0, 0, client.width(), client.height()), QPixmap::fromImage(band_.background));
    } else {
        dc.fillSolidRect(client, sysColor(COLOR_BTNFACE));
    }
    if (band_.style & RBBS_GRIPPERALWAYS)
        dc.draw3dRect(Rect{3, kPad + 1, 6, client.height() - kPad - 1}, sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
}

LResult ReBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_PAINT:
        if (Dc* dc = beginPaint()) paint(*dc);
        return 0;
    case WM_ERASEBKGND:
        return 1;  // painted whole in WM_PAINT
    case WM_SIZE:
        // Moves the child directly, because placeChild() would also ask the frame for another
        // layout on every size change.
        if (ControlBar* bar = child()) bar->moveWindow(childRect());
        invalidate();
        break;
    default:
        break;
    }
    return ControlBar::windowProc(message, w, l);
}

}  // namespace ui
