/*
 * Implements the shared behaviour of bars that sit along a frame's edges or in a dock bar:
 * creation, sizing, border painting and the start of docking drags. Messages enter through
 * windowProc, where WM_SIZEPARENT lets a bar cut its strip from the rectangle its parent is
 * sharing out. The style bits and margins feed one inset calculation, used both to measure the bar
 * and to carve out its client area, so the two agree. Showing and hiding can be deferred: the
 * request waits until the next real layout pass applies it.
 */
#include "ui/ControlBar.h"

#include <algorithm>

#include "ui/Dc.h"
#include "ui/DockBar.h"
#include "ui/DockContext.h"
#include "ui/FrameWnd.h"
#include "ui/WindowClass.h"

namespace ui {
namespace {

// Stands for "as long as possible"; onSizeParent clamps it to the room left.
constexpr int kStretched = 32767;

void registerBarClass()
{
    // The static initialiser runs once, however many bars are created. CS_DBLCLKS is needed for
    // WM_LBUTTONDBLCLK to arrive, which windowProc turns into a docking toggle.
    static const bool registered =
        WindowClass::registerClass(WindowClass{ControlBar::kClassName, CS_DBLCLKS, Qt::ArrowCursor, sysColor(COLOR_BTNFACE)});
    (void)registered;
}

int borderLine(std::uint32_t barStyle) { return (barStyle & CBRS_BORDER_3D) ? 2 : 1; }

}  // namespace

ControlBar::ControlBar() = default;

ControlBar::~ControlBar()
{
    // While this is still a ControlBar: WM_DESTROY takes it out of its dock bar and frame.
    destroyWindow();
}

bool ControlBar::createBar(WindowHandle parent, std::uint32_t style, unsigned id, const QString& text,
                           const QString& className)
{
    // Only the default class is registered here; a caller passing another class name must have
    // registered it already.
    if (className == QLatin1String(kClassName)) registerBarClass();
    // Must precede create(), which sends messages such as WM_NCCALCSIZE that read barStyle_. The
    // CBRS bits live only there and are masked out of the window style.
    setBarStyle(style);
    return create(className, text, style & ~CBRS_ALL, Rect{}, parent, static_cast<int>(id));
}

void ControlBar::enableDocking(std::uint32_t dockStyle)
{
    dockStyle_ = dockStyle;
    if (!dockContext_) dockContext_ = createDockContext();
    // Remembers the current parent, so getOwner() still returns it after docking moves the bar to
    // another parent.
    if (owner_ == WindowHandle::None) owner_ = getParent();
}

std::unique_ptr<DockContext> ControlBar::createDockContext() { return std::make_unique<DockContext>(*this); }

Size ControlBar::calcFixedLayout(bool stretch, bool horz)
{
    Rect inside;
    calcInsideRect(inside, horz);
    // Insetting an empty rectangle leaves negative extents, and negating them gives the room the
    // edges take. With etched top and bottom lines and no margins, top is 2 and bottom -2, so the
    // height is -4 and cy becomes 4.
    Size size{-inside.width(), -inside.height()};  // the borders
    if (stretch) (horz ? size.cx : size.cy) = kStretched;
    return size;
}

Size ControlBar::calcDynamicLayout(int, unsigned mode)
{
    return calcFixedLayout((mode & LM_STRETCH) != 0, (mode & LM_HORZ) != 0);
}

void ControlBar::onUpdateCmdUI(FrameWnd*, bool) {}

// -1 means no tool at the point, so by default a press anywhere on the bar may start a drag.
int ControlBar::toolHitTest(Point) const { return -1; }

bool ControlBar::isFloating() const { return dockBar_ != nullptr && dockBar_->isFloatingDockBar(); }

FrameWnd* ControlBar::getDockingFrame() const
{
    // While floating, the dock bar's parent is the frame around it; if that is no FrameWnd, the
    // home frame is the answer.
    if (isFloating())
        if (auto* frame = dynamic_cast<FrameWnd*>(Wnd::fromHandle(dockBar_->getParent()))) return frame;
    return dockSite_;
}

WindowHandle ControlBar::getOwner() const
{
    // The remembered owner may have been destroyed since, so its handle is checked before use.
    if (owner_ != WindowHandle::None && ui::isWindow(owner_)) return owner_;
    return dockSite_ ? dockSite_->handle() : getParent();
}

void ControlBar::setBorders(int left, int top, int right, int bottom) { borders_ = Rect{left, top, right, bottom}; }

void ControlBar::calcInsideRect(Rect& r, bool horz) const
{
    const int line = borderLine(barStyle_);
    if (barStyle_ & CBRS_BORDER_LEFT) r.left += line;
    if (barStyle_ & CBRS_BORDER_TOP) r.top += line;
    if (barStyle_ & CBRS_BORDER_RIGHT) r.right -= line;
    if (barStyle_ & CBRS_BORDER_BOTTOM) r.bottom -= line;
    r.left += borders_.left;
    r.top += borders_.top;
    r.right -= borders_.right;
    r.bottom -= borders_.bottom;
    // The gripper takes room at the leading end, left when horizontal and top when vertical. A
    // floating bar has none, and drawGripper tests the same conditions.
    if ((barStyle_ & CBRS_GRIPPER) && !isFloating()) (horz ? r.left : r.top) += kGripperSize;
}

// Shrinks r past each line drawn, so later sides do not paint over earlier ones and the caller
// gets the area inside. An etched right edge with r.right at 100 fills column 98 with shadow and
// 99 with highlight, leaving r.right at 98.
void ControlBar::drawBorders(Dc& dc, Rect& r) const
{
    // A single line is the shadow; a 3-D border is etched: shadow outside
    // on the top and left, inside on the bottom and right, with the
    // highlight beside it.
    const ColorRef shadow = sysColor(COLOR_BTNSHADOW);
    const ColorRef light = sysColor(COLOR_BTNHIGHLIGHT);
    const bool etched = (barStyle_ & CBRS_BORDER_3D) != 0;
    if (barStyle_ & CBRS_BORDER_LEFT) {
        dc.fillSolidRect(Rect{r.left, r.top, r.left + 1, r.bottom}, shadow);
        if (etched) dc.fillSolidRect(Rect{r.left + 1, r.top, r.left + 2, r.bottom}, light);
        r.left += borderLine(barStyle_);
    }
    if (barStyle_ & CBRS_BORDER_TOP) {
        dc.fillSolidRect(Rect{r.left, r.top, r.right, r.top + 1}, shadow);
        if (etched) dc.fillSolidRect(Rect{r.left, r.top + 1, r.right, r.top + 2}, light);
        r.top += borderLine(barStyle_);
    }
    if (barStyle_ & CBRS_BORDER_RIGHT) {
        if (etched) {
            dc.fillSolidRect(Rect{r.right - 2, r.top, r.right - 1, r.bottom}, shadow);
            dc.fillSolidRect(Rect{r.right - 1, r.top, r.right, r.bottom}, light);
        } else {
            dc.fillSolidRect(Rect{r.right - 1, r.top, r.right, r.bottom}, shadow);
        }
        r.right -= borderLine(barStyle_);
    }
    if (barStyle_ & CBRS_BORDER_BOTTOM) {
        if (etched) {
            dc.fillSolidRect(Rect{r.left, r.bottom - 2, r.right, r.bottom - 1}, shadow);
            dc.fillSolidRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, light);
        } else {
            dc.fillSolidRect(Rect{r.left, r.bottom - 1, r.right, r.bottom}, shadow);
        }
        r.bottom -= borderLine(barStyle_);
    }
}

void ControlBar::drawGripper(Dc& dc, const Rect& r) const
{
    if (!(barStyle_ & CBRS_GRIPPER) || isFloating()) return;
    // One raised bar, 3 pixels wide, in the middle of the gripper's room.
    if (isHorz()) {
        // r already excludes the border lines, so only the margin is added: with r.left 0 and a
        // left margin of 6, the grip covers columns 8 to 10.
        const int x = r.left + borders_.left + 2;
        dc.draw3dRect(Rect{x, r.top + 2, x + 3, r.bottom - 2}, sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
    } else {
        const int y = r.top + borders_.top + 2;
        dc.draw3dRect(Rect{r.left + 2, y, r.right - 2, y + 3}, sysColor(COLOR_BTNHIGHLIGHT), sysColor(COLOR_BTNSHADOW));
    }
}

void ControlBar::delayShow(bool show)
{
    const bool visible = (getStyle() & WS_VISIBLE) != 0;
    // Asking for the state the window already has cancels an earlier request: on a hidden bar,
    // show followed by hide leaves nothing pending.
    pending_ = show == visible ? Pending::None : show ? Pending::Show
                                                      : Pending::Hide;
}

bool ControlBar::isVisible() const
{
    // A pending request counts as done, so a measuring pass already reserves or releases the bar's
    // room.
    if (pending_ != Pending::None) return pending_ == Pending::Show;
    return (getStyle() & WS_VISIBLE) != 0;
}

void ControlBar::applyDelayedShow()
{
    // Cleared before showWindow, so messages sent during that call see the window's real state.
    const Pending pending = std::exchange(pending_, Pending::None);
    if (pending != Pending::None) showWindow(pending == Pending::Show ? SW_SHOWNA : SW_HIDE);
}

// Takes the bar's strip off p.rect and adds its size to p.total. A query does the same sums but
// neither shows, hides nor moves the window. For a stretched top bar 30 high in a 400 by 300
// rectangle, 32767 is clamped to 400, the bar gets 400 by 30, and p.rect.top moves down by 30.
LResult ControlBar::onSizeParent(SizeParentParams& p)
{
    if (!p.query) applyDelayedShow();
    if (!isVisible()) return 0;
    const std::uint32_t align = barStyle_ & CBRS_ALIGN_ANY;
    // A bar aligned to no edge takes no room.
    if (align == 0) return 0;
    const bool horz = (align & CBRS_ORIENT_HORZ) != 0;
    Size size;
    if (barStyle_ & CBRS_SIZE_DYNAMIC)
        size = calcDynamicLayout(-1, (p.stretch ? LM_STRETCH : 0) | (horz ? LM_HORZ | LM_HORZDOCK : LM_VERTDOCK));
    else
        size = calcFixedLayout(p.stretch, horz);
    // The inner max keeps the upper bound from going below 0 when earlier bars used up the
    // rectangle; std::clamp requires ordered bounds.
    size.cx = std::clamp(size.cx, 0, std::max(0, p.rect.width()));
    size.cy = std::clamp(size.cy, 0, std::max(0, p.rect.height()));

    Rect r = p.rect;
    if (align & CBRS_ALIGN_TOP) {
        r.bottom = r.top + size.cy;
        p.rect.top += size.cy;
    } else if (align & CBRS_ALIGN_BOTTOM) {
        r.top = r.bottom - size.cy;
        p.rect.bottom -= size.cy;
    } else if (align & CBRS_ALIGN_LEFT) {
        r.right = r.left + size.cx;
        p.rect.left += size.cx;
    } else {
        r.left = r.right - size.cx;
        p.rect.right -= size.cx;
    }
    // The strip spans the whole edge so far; an unstretched bar is cut to its own length.
    // Thickness adds up across bars, while length keeps the largest.
    if (horz) {
        r.right = r.left + size.cx;
        p.total.cy += size.cy;
        p.total.cx = std::max(p.total.cx, size.cx);
    } else {
        r.bottom = r.top + size.cy;
        p.total.cx += size.cx;
        p.total.cy = std::max(p.total.cy, size.cy);
    }
    if (!p.query) setWindowPos(WindowHandle::None, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
    return 0;
}

LResult ControlBar::windowProc(MsgId message, WParam w, LParam l)
{
    switch (message) {
    case WM_CREATE:
        // Only a FrameWnd parent becomes the dock site; under any other parent dockSite_ stays as
        // it was.
        if (auto* frame = dynamic_cast<FrameWnd*>(Wnd::fromHandle(getParent()))) {
            dockSite_ = frame;
            frame->addControlBar(this);
        }
        break;
    case WM_DESTROY:
        // Both hold a pointer to this bar and must drop it before the object goes away.
        if (dockBar_) dockBar_->removeControlBar(this);
        if (dockSite_) dockSite_->removeControlBar(this);
        dockSite_ = nullptr;
        break;
    case WM_SIZEPARENT:
        return onSizeParent(*reinterpret_cast<SizeParentParams*>(l));
    case WM_IDLEUPDATECMDUI: {
        auto* target = dynamic_cast<FrameWnd*>(Wnd::fromHandle(getOwner()));
        if (!target) target = dockSite_;
        // Tests the real window style, not isVisible(), so a bar waiting to be shown is not
        // updated yet.
        if (target && (getStyle() & WS_VISIBLE)) onUpdateCmdUI(target, w != 0);
        return 0;
    }
    case WM_NCCALCSIZE:
        // rgrc[0] arrives as the window rectangle and leaves as the client rectangle.
        calcInsideRect(reinterpret_cast<NcCalcSizeParams*>(l)->rgrc[0], isHorz());
        return 0;
    case WM_NCHITTEST:
        // Borders and gripper belong to the bar: a press there drags it.
        return getWindowRect().contains(pointFromLParam(l)) ? HTCLIENT : HTNOWHERE;
    case WM_NCPAINT: {
        Dc* dc = getWindowDc();
        if (!dc) return 0;
        const Rect window = getWindowRect();
        // The window DC has its origin at the window's corner, hence the rectangle from 0,0.
        // Borders come before the gripper, which relies on r being shrunk.
        Rect r{0, 0, window.width(), window.height()};
        dc->fillSolidRect(r, sysColor(COLOR_BTNFACE));
        drawBorders(*dc, r);
        drawGripper(*dc, r);
        return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // Can be negative, since WM_NCHITTEST reports borders and gripper as client area too.
        const Point pt = pointFromLParam(l);
        // Presses on a tool, or on a bar without docking, go to the base class.
        if (!dockContext_ || !dockBar_ || toolHitTest(pt) >= 0) break;
        if (message == WM_LBUTTONDOWN) dockContext_->startDrag(clientToScreen(pt));
        else dockContext_->toggleDocking();
        return 0;
    }
    default:
        break;
    }
    return Wnd::windowProc(message, w, l);
}

}  // namespace ui
