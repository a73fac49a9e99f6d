/*
 * Runs the pointer loops that drag a bar to a dock bar or a floating position and that resize its
 * floating frame. initDrag or startResize sets up the rectangles, then track feeds messages to
 * move or stretch until endDrag or endResize acts on the last state. Dragging keeps four candidate
 * rectangles in step, and canDock and the modifier keys decide which of them is shown. Both ways
 * of ending go through cancelLoop, which erases the rectangle, frees the capture and stops the
 * loop before any window is changed. toggleDocking works without a loop, from the remembered
 * positions.
 */
#include "ui/DockContext.h"

#include "ui/ControlBar.h"
#include "ui/DockBar.h"
#include "ui/FrameWnd.h"
#include "ui/MiniDockFrame.h"
#include "ui/ModalLoop.h"

namespace ui {
namespace {

Rect sized(Point topLeft, Size size) { return Rect{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy}; }

// Moves the rectangle so that the point lies inside it: where it does not,
// the point comes to the rectangle's middle in that direction.
void keepInside(Rect& r, Point pt)
{
    // With left 100, right 300 and pt.x 350, the shift is 350 - 200 = 150, giving 250 to 450 with
    // the point in the middle. The right and bottom edges count as outside.
    if (pt.x < r.left || pt.x >= r.right) r.offset(pt.x - (r.left + r.width() / 2), 0);
    if (pt.y < r.top || pt.y >= r.bottom) r.offset(0, pt.y - (r.top + r.height() / 2));
}

// Relies on the client-area mouse messages having consecutive IDs between these two.
bool isMouseMessage(MsgId m) { return m >= WM_MOUSEMOVE && m <= WM_MOUSEWHEEL; }

}  // namespace

DockContext::DockContext(ControlBar& b) : bar(b), dockSite(b.dockSite()) {}

DockContext::~DockContext() = default;

void DockContext::startDrag(Point pt)
{
    initDrag(pt);
    track();
}

void DockContext::initDrag(Point pt)
{
    // Read again at each start, because the value taken in the constructor may be out of date by
    // now.
    dockSite = bar.dockSite();
    dragging = true;
    hitTest = HTCAPTION;
    flip = forceFrame = false;
    ptStart = ptLast = pt;
    const Rect now = bar.getWindowRect();
    const Point at{now.left, now.top};
    Size horz, vert, floating;
    if (bar.getBarStyle() & CBRS_SIZE_DYNAMIC) {
        horz = bar.calcDynamicLayout(0, LM_HORZ | LM_HORZDOCK);
        vert = bar.calcDynamicLayout(0, LM_VERTDOCK);
        floating = bar.calcDynamicLayout(0, LM_HORZ | LM_MRUWIDTH);
    } else {
        horz = floating = bar.calcFixedLayout(false, true);
        vert = bar.calcFixedLayout(false, false);
    }
    rectDragHorz = sized(at, horz);
    rectDragVert = sized(at, vert);
    // A floating bar drags its frame's present rectangle in either orientation. For a docked one
    // the frame is computed: a dynamic bar uses its floating size for both orientations, a fixed
    // one its vertical size for the vertical frame.
    if (FrameWnd* frame = bar.getDockingFrame(); bar.isFloating() && frame) {
        rectFrameDragHorz = rectFrameDragVert = frame->getWindowRect();
    } else {
        rectFrameDragHorz = MiniDockFrame::frameRectFor(sized(at, floating));
        rectFrameDragVert = MiniDockFrame::frameRectFor(sized(at, (bar.getBarStyle() & CBRS_SIZE_DYNAMIC) ? floating : vert));
    }
    // The shapes share the bar's top-left corner but differ in size, so the pointer may lie
    // outside some. A bar at x 0 grabbed at x 300 has a vertical shape 30 wide, which moves to 285
    // to 315.
    for (Rect* r : {&rectDragHorz, &rectDragVert, &rectFrameDragHorz, &rectFrameDragVert}) keepInside(*r, pt);
    // Must follow the placing of the rectangles, since canDock tests them where they stand.
    overDockStyle = canDock();
    drawFocusRect();
}

void DockContext::startResize(int hit, Point pt)
{
    dockSite = bar.dockSite();
    FrameWnd* frame = bar.getDockingFrame();
    if (!bar.isFloating() || !frame) return;
    dragging = false;
    hitTest = hit;
    ptStart = ptLast = pt;
    // requested_ gathers the raw pointer movement, while rectFrameDragHorz holds the size the bar
    // agreed to. Kept apart, the bar's rounding never feeds back into the next request.
    requested_ = rectFrameDragHorz = frame->getWindowRect();
    const Rect now = bar.getWindowRect();
    length_ = now.width();
    mode_ = LM_HORZ;
    drawFocusRect();
    track();
}

bool DockContext::track()
{
    const WindowHandle captor = Wnd::getCapture();
    if (captor != WindowHandle::None && captor != bar.handle()) {
        // The rectangle is already drawn at this point, so it has to be erased even though no loop
        // has started. looping_ is still false, so no modal loop is ended.
        cancelLoop();  // someone else holds the pointer
        return false;
    }
    bar.setCapture();
    looping_ = true;
    const int result = runModalLoop([this](const Msg& m) {
        switch (m.message) {
        case WM_MOUSEMOVE:
            if (dragging) move(m.pt);
            else stretch(m.pt);
            return true;
        case WM_LBUTTONUP:
            if (dragging) endDrag();
            else endResize();
            return true;
        case WM_RBUTTONDOWN:
            cancelLoop();
            return true;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (m.wParam == VK_ESCAPE) cancelLoop();
            else if (dragging) onKey(static_cast<int>(m.wParam), m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
            return true;
        case WM_CAPTURECHANGED:
            // Losing the capture in mid-loop cancels. When cancelLoop itself releases it, looping_
            // is already false and this does nothing.
            if (looping_ && m.hwnd == bar.handle()) cancelLoop();
            return false;
        default:
            return isMouseMessage(m.message);  // no other window takes the pointer meanwhile
        }
    });
    return result == 1;
}

std::uint32_t DockContext::canDock()
{
    // Cleared first, so that a forced frame or a bar without a dock site leaves no dock bar from
    // an earlier position behind.
    overDockBar = nullptr;
    if (forceFrame || !dockSite) return 0;
    // A shape with no permitted sides is passed over without asking the frame. A result of 0 lets
    // the other shape have its turn.
    auto tryShape = [this](const Rect& r, std::uint32_t sides) -> std::uint32_t {
        if (!sides) return 0;
        overDockBar = dockSite->canDock(r, sides);
        return overDockBar ? (overDockBar->getBarStyle() & CBRS_ALIGN_ANY) : 0;
    };
    const std::uint32_t horzSides = bar.dockStyle() & CBRS_ORIENT_HORZ;
    const std::uint32_t vertSides = bar.dockStyle() & CBRS_ORIENT_VERT;
    // A horizontal bar without Shift gives true and tries its horizontal shape first; with Shift
    // the two are equal and the vertical one goes first. A vertical bar does the reverse.
    const bool horzFirst = bar.isHorz() != flip;
    if (horzFirst) {
        if (const std::uint32_t side = tryShape(rectDragHorz, horzSides)) return side;
        return tryShape(rectDragVert, vertSides);
    }
    if (const std::uint32_t side = tryShape(rectDragVert, vertSides)) return side;
    return tryShape(rectDragHorz, horzSides);
}

void DockContext::drawFocusRect()
{
    Tracker::Shape next;
    if (!dragging) next = Tracker::Shape{rectFrameDragHorz, MiniDockFrame::kBorder};
    else if (overDockStyle & CBRS_ORIENT_HORZ) next = Tracker::Shape{rectDragHorz, kDragFrame};
    else if (overDockStyle & CBRS_ORIENT_VERT) next = Tracker::Shape{rectDragVert, kDragFrame};
    else next = Tracker::Shape{flip ? rectFrameDragVert : rectFrameDragHorz, MiniDockFrame::kBorder};
    showFocusRect(next);
}

void DockContext::showFocusRect(const Tracker::Shape& next)
{
    // toggle both draws and erases, so shown_ must match exactly what was drawn last. An unchanged
    // shape is left alone.
    if (showing_ && next == shown_) return;
    if (showing_) tracker_.toggle(shown_.rect, shown_.thickness);
    tracker_.toggle(next.rect, next.thickness);
    shown_ = next;
    showing_ = true;
}

void DockContext::move(Point pt)
{
    const int dx = pt.x - ptLast.x, dy = pt.y - ptLast.y;
    // All four move, not just the visible one, so a change of shape in mid-drag appears at the
    // right place under the pointer.
    for (Rect* r : {&rectDragHorz, &rectDragVert, &rectFrameDragHorz, &rectFrameDragVert}) r->offset(dx, dy);
    ptLast = pt;
    overDockStyle = canDock();
    drawFocusRect();
}

void DockContext::stretch(Point pt)
{
    const int dx = pt.x - ptLast.x, dy = pt.y - ptLast.y;
    ptLast = pt;
    const bool left = hitTest == HTLEFT || hitTest == HTTOPLEFT || hitTest == HTBOTTOMLEFT;
    const bool right = hitTest == HTRIGHT || hitTest == HTTOPRIGHT || hitTest == HTBOTTOMRIGHT;
    const bool top = hitTest == HTTOP || hitTest == HTTOPLEFT || hitTest == HTTOPRIGHT;
    const bool bottom = hitTest == HTBOTTOM || hitTest == HTBOTTOMLEFT || hitTest == HTBOTTOMRIGHT;
    if (left) requested_.left += dx;
    if (right) requested_.right += dx;
    if (top) requested_.top += dy;
    if (bottom) requested_.bottom += dy;
    // The bar sees the frame rectangle the pointer asks for (and may
    // narrow it) while it answers the size it takes.
    rectFrameDragHorz = requested_;
    // Only a plain top or bottom edge asks by height; corners and side edges ask by width.
    const bool heightOnly = (top || bottom) && !(left || right);
    mode_ = LM_HORZ | (heightOnly ? LM_LENGTHY : 0);
    // The frame around an empty rectangle gives the room that the borders and caption add. If that
    // is 6 across, a requested width of 206 asks the bar for 200, and an answer of 180 makes the
    // frame 186 wide.
    const Rect around = MiniDockFrame::frameRectFor(Rect{});
    // Dragging an edge past the opposite one makes the difference negative, so it is held at 0.
    length_ = std::max(0, heightOnly ? requested_.height() - around.height() : requested_.width() - around.width());
    const Size size = bar.calcDynamicLayout(length_, mode_);
    const int w = size.cx + around.width(), h = size.cy + around.height();
    // Read back after the call, so that a change the bar made to the rectangle counts.
    Rect f = rectFrameDragHorz;
    // The edge opposite the dragged one stays put: with right at 500 and a width of 186, dragging
    // the left edge gives left 314.
    if (left) f.left = f.right - w;
    else f.right = f.left + w;
    if (top) f.top = f.bottom - h;
    else f.bottom = f.top + h;
    rectFrameDragHorz = f;
    drawFocusRect();
}

void DockContext::endDrag()
{
    const bool wasMoved = moved();
    cancelLoop();
    if (!wasMoved || !dockSite) return;
    // Uses the side and dock bar found by the last move or key, so the bar lands where the
    // rectangle was shown.
    if ((overDockStyle & CBRS_ALIGN_ANY) && overDockBar) {
        const Rect r = (overDockStyle & CBRS_ORIENT_HORZ) ? rectDragHorz : rectDragVert;
        dockSite->dockControlBar(&bar, overDockBar, &r);
        dockSite->recalcLayout();
    } else {
        const Rect f = flip ? rectFrameDragVert : rectFrameDragHorz;
        dockSite->floatControlBar(&bar, Point{f.left, f.top},
                                  (flip ? CBRS_ALIGN_LEFT : CBRS_ALIGN_TOP) | (bar.dockStyle() & CBRS_FLOAT_MULTI));
    }
}

void DockContext::endResize()
{
    const bool wasMoved = moved();
    cancelLoop();
    FrameWnd* frame = bar.getDockingFrame();
    if (!wasMoved || !frame) return;
    // Repeats the last query with LM_COMMIT added. A moved pointer means stretch has run, so
    // length_ and mode_ belong to the rectangle shown last.
    bar.calcDynamicLayout(length_, mode_ | LM_COMMIT);
    // Dragging the left or top edge shifts the frame's corner, so the position is set too.
    // SWP_NOSIZE makes the two zeros ignored.
    frame->setWindowPos(WindowHandle::None, rectFrameDragHorz.left, rectFrameDragHorz.top, 0, 0,
                        SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    frame->recalcLayout();
}

void DockContext::cancelLoop()
{
    // Cleared before the capture is released, so the resulting WM_CAPTURECHANGED cannot cancel
    // again. The flags also make a second call harmless.
    const bool wasLooping = std::exchange(looping_, false);
    if (showing_) tracker_.toggle(shown_.rect, shown_.thickness);
    showing_ = false;
    if (Wnd::getCapture() == bar.handle()) Wnd::releaseCapture();
    if (wasLooping) endModalLoop(0);
}

void DockContext::onKey(int vk, bool down)
{
    if (vk == VK_CONTROL) forceFrame = down;
    else if (vk == VK_SHIFT) flip = down;
    else return;
    // A key can change the target without any pointer movement, so the test and the drawing are
    // repeated here.
    overDockStyle = canDock();
    drawFocusRect();
}

void DockContext::toggleDocking()
{
    dockSite = bar.dockSite();
    if (!dockSite) return;
    if (bar.isFloating()) {
        DockBar* target = mruDockId ? dockSite->getDockBar(mruDockId) : nullptr;
        if (target && !mruDockPos.isEmpty()) {
            // The remembered position is relative to the dock bar, so it still fits after the
            // frame has moved on the screen.
            const Rect r = target->clientToScreen(mruDockPos);
            dockSite->dockControlBar(&bar, target, &r);
        } else if (target) {
            dockSite->dockControlBar(&bar, target);
        } else {
            dockSite->dockControlBar(&bar, 0u);
        }
        dockSite->recalcLayout();
    } else if (bar.dockBar()) {
        Point at = mruFloatPos;
        // A negative coordinate, as in the initial (-1, -1), selects the bar's present corner
        // instead.
        if (at.x < 0 || at.y < 0) {
            const Rect now = bar.getWindowRect();
            at = Point{now.left, now.top};
        }
        // The conditional binds last: a remembered style is used unchanged, and only the fallback
        // combines top alignment with the bar's CBRS_FLOAT_MULTI flag.
        dockSite->floatControlBar(&bar, at, mruFloatStyle ? mruFloatStyle : CBRS_ALIGN_TOP | (bar.dockStyle() & CBRS_FLOAT_MULTI));
    }
}

}  // namespace ui
