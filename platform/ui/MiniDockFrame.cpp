/*
 * Runs a floating frame through its window messages and keeps its outer size tied to its dock
 * bar's. create() makes the window, then the dock bar inside it; recalcLayout() measures the
 * docked bars, sizes, titles, shows or hides the window, and starts its end once no bar is left.
 * hitTest() turns a point into a hit code, and windowProc() answers presses by those codes with a
 * drag, a resize, a redock or a close. The geometry and painting methods share the border and
 * caption constants and must agree.
 */
#include "ui/MiniDockFrame.h"

#include <QWidget>

#include "ui/Dc.h"
#include "ui/DockBar.h"
#include "ui/DockContext.h"
#include "ui/SizingEdges.h"
#include "ui/WindowClass.h"

namespace ui {
namespace {

// Posted to itself when its dock bar has lost its last bar; destroying the
// frame waits until the handler that took the bar away has returned.
MsgId destroyIfEmptyMessage()
{
    static const MsgId id = registerWindowMessage("TarvoMiniDockFrame.destroyIfEmpty");
    return id;
}

// How far along an edge from a corner a press sizes from that corner.
constexpr int kCorner = MiniDockFrame::kCaption;

}  // namespace

MiniDockFrame::MiniDockFrame() : dockBar_(std::make_unique<DockBar>(true)) {}

MiniDockFrame::~MiniDockFrame()
{
    // While the dock bar still exists: its bars leave it as the windows go.
    deleting_ = true;
    destroyWindow();
}

bool MiniDockFrame::create(FrameWnd& dockSite, std::uint32_t mfsStyle)
{
    static const bool registered =
        WindowClass::registerClass(WindowClass{kClassName, CS_DBLCLKS, Qt::ArrowCursor, sysColor(COLOR_BTNFACE)});
    (void)registered;
    dockSite_ = &dockSite;
    // MFS_MOVEFRAME leaves WS_THICKFRAME out, and hitTest() reads that bit later: without it a
    // press on the border moves the frame instead of sizing it.
    const std::uint32_t style = WS_POPUP | WS_CLIPCHILDREN | (mfsStyle & MFS_MOVEFRAME ? 0 : WS_THICKFRAME) | mfsStyle;
    if (!Wnd::create(kClassName, QString(), style, Rect{}, dockSite.handle())) return false;  // deleted itself
    widget()->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    if (dockBar_->create(*this, AFX_IDW_DOCKBAR_FLOAT)) return true;
    destroyWindow();  // deletes this
    return false;
}

// Adds 4 on each side and 16 more on top: a client of 0,0,200,30 gives -4,-20,204,34, which is 208
// by 54.
Rect MiniDockFrame::frameRectFor(const Rect& client)
{
    return Rect{client.left - kBorder, client.top - kBorder - kCaption, client.right + kBorder, client.bottom + kBorder};
}

ControlBar* MiniDockFrame::firstBar() const
{
    for (ControlBar* bar : dockBar_->bars)
        if (bar) return bar;
    return nullptr;
}

void MiniDockFrame::recalcLayout()
{
    // The flag drops a call that arrives from within the layout work below, such as from a resize.
    if (inRecalcLayout_ || handle() == WindowHandle::None) return;
    inRecalcLayout_ = true;
    layoutPending_ = false;
    // An empty frame is hidden at once but destroyed only when the posted message comes round,
    // since the caller may still be using it.
    if (dockBar_->getDockedCount() == 0) {
        showWindow(SW_HIDE);
        postMessage(destroyIfEmptyMessage());
    } else if (dockBar_->getDockedVisibleCount() == 0) {
        dockBar_->calcFixedLayout(false, true);  // carries out delayed hides
        showWindow(SW_HIDE);
    } else {
        const Size size = dockBar_->calcFixedLayout(false, true);
        dockBar_->moveWindow(0, 0, size.cx, size.cy);
        const Rect frame = frameRectFor(Rect{0, 0, size.cx, size.cy});
        // Only the width and height count here: SWP_NOMOVE keeps the frame where it stands, so the
        // negative left and top from frameRectFor() do not matter.
        setWindowPos(WindowHandle::None, 0, 0, frame.width(), frame.height(), SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // The first visible bar gives the title; a hidden bar ahead of it is passed over.
        for (ControlBar* bar : dockBar_->bars) {
            if (!bar || !bar->isVisible()) continue;
            if (const QString title = bar->getWindowText(); title != getWindowText()) setWindowText(title);
            break;
        }
        if (!isWindowVisible()) showWindow(SW_SHOWNA);
        if (QWidget* w = widget()) w->update();  // the caption shows the title
    }
    inRecalcLayout_ = false;
}

Rect MiniDockFrame::closeButtonRect() const
{
    // In a window 100 wide, right is 94 and top is 5, which gives 81,5,94,18.
    const Rect window = getWindowRect();
    const int right = window.width() - kBorder - 2;
    const int top = kBorder + (kCaption - kCloseButton) / 2;
    return Rect{right - kCloseButton, top, right, top + kCloseButton};
}

LResult MiniDockFrame::hitTest(Point screen) const
{
    const Rect window = getWindowRect();
    if (!window.contains(screen)) return HTNOWHERE;
    const int x = screen.x - window.left, y = screen.y - window.top;
    const int w = window.width(), h = window.height();
    const bool left = x < kBorder, right = x >= w - kBorder, top = y < kBorder, bottom = y >= h - kBorder;
    if (left || right || top || bottom) {
        if (!(getStyle() & WS_THICKFRAME)) return HTCAPTION;  // the frame moves it
        // A four-way frame has no corners: it sizes one way at a time.
        const int corner = (getStyle() & MFS_4THICKFRAME) ? 0 : kCorner;
        return sizingEdgeHit(Point{x, y}, w, h, kBorder, corner);
    }
    // Rows 4 to 19 are the caption; the border test above has already taken rows 0 to 3.
    if (y < kBorder + kCaption) return closeButtonRect().contains(Point{x, y}) ? HTCLOSE : HTCAPTION;
    return HTCLIENT;
}

void MiniDockFrame::paintFrame(Dc& dc)
{
    const Rect window = getWindowRect();
    const Rect all{0, 0, window.width(), window.height()};
    dc.fillSolidRect(all, sysColor(COLOR_BTNFACE));
    dc.drawEdge(all, EDGE_RAISED, BF_RECT);
    const Rect caption{kBorder, kBorder, all.right - kBorder, kBorder + kCaption};
    dc.fillSolidRect(caption, sysColor(COLOR_HIGHLIGHT));
    const Rect close = closeButtonRect();
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(sysColor(COLOR_HIGHLIGHTTEXT));
    dc.drawText(getWindowText(), Rect{caption.left + 3, caption.top, close.left - 2, caption.bottom},
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    dc.fillSolidRect(close, sysColor(COLOR_BTNFACE));
    dc.drawEdge(close, closePressed_ ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    const PenDesc old = dc.selectPen(PenDesc{sysColor(COLOR_BTNTEXT), 1, false});
    dc.moveTo(close.left + 3, close.top + 3);
    dc.lineTo(close.right - 3, close.bottom - 3);
    // Both strokes span left + 3 to left + 9 on the 13-pixel button when lineTo leaves out its end
    // pixel, as GDI does.
    dc.moveTo(close.right - 4, close.top + 3);
    dc.lineTo(close.left + 2, close.bottom - 3);
    dc.selectPen(old);
}

LResult MiniDockFrame::windowProc(MsgId message, WParam w, LParam l)
{
    if (message == destroyIfEmptyMessage()) {
        // A bar may have been docked here since the message was posted, so the count is checked
        // again.
        if (dockBar_->getDockedCount() == 0) destroyWindow();  // deletes this
        return 0;
    }
    switch (message) {
    case WM_NCCALCSIZE: {
        // Takes off what frameRectFor() adds, so the client area comes out as large as the dock
        // bar; change both together.
        Rect& r = reinterpret_cast<NcCalcSizeParams*>(l)->rgrc[0];
        r.deflate(kBorder, kBorder);
        r.top += kCaption;
        return 0;
    }
    case WM_NCHITTEST:
        return hitTest(pointFromLParam(l));
    case WM_NCPAINT:
        if (Dc* dc = getWindowDc()) paintFrame(*dc);
        return 0;
    case WM_NCLBUTTONDOWN: {
        // A press on the button only marks it; the close waits for a release that is over the
        // button too.
        if (static_cast<LResult>(w) == HTCLOSE) {
            closePressed_ = true;
            invalidate();
            return 0;
        }
        ControlBar* bar = firstBar();
        DockContext* context = bar ? bar->dockContext() : nullptr;
        if (!context) return 0;
        // Nothing of this frame is touched after the loops: a bar docked
        // from it leaves it empty, and it may be gone when they return.
        if (static_cast<LResult>(w) == HTCAPTION) context->startDrag(pointFromLParam(l));
        else if (static_cast<LResult>(w) >= HTLEFT && static_cast<LResult>(w) <= HTBOTTOMRIGHT &&
                 (bar->getBarStyle() & CBRS_SIZE_DYNAMIC))
            context->startResize(static_cast<int>(w), pointFromLParam(l));
        return 0;
    }
    case WM_NCLBUTTONUP:
        // The mark is cleared before WM_CLOSE is sent, so one press closes at most once.
        if (std::exchange(closePressed_, false)) {
            invalidate();
            if (static_cast<LResult>(w) == HTCLOSE) sendMessage(WM_CLOSE);
        }
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (static_cast<LResult>(w) == HTCAPTION)
            if (ControlBar* bar = firstBar(); bar && bar->dockContext()) bar->dockContext()->toggleDocking();
        return 0;
    case WM_CLOSE:
        // Closing hides the bars; the frame goes with the last of them.
        for (ControlBar* bar : std::vector<ControlBar*>(dockBar_->bars))
            if (bar && dockSite_) dockSite_->showControlBar(bar, false, false);
        return 0;
    default:
        break;
    }
    return FrameWnd::windowProc(message, w, l);
}

void MiniDockFrame::postNcDestroy()
{
    // When the window goes first, this frees the object; when the destructor destroys the window,
    // deleting_ is set and a delete here would be a second one.
    if (!deleting_) delete this;
}

}  // namespace ui
