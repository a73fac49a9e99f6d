/*
 * Turns the Qt events of a widget into WM_ messages for the window behind handle_, and lets the
 * answers decide what Qt does next. event() is the way in and hands mouse, key, paint and window
 * state events to their own methods. Every change of place or size runs through syncGeometry(),
 * which works out the client area, lays out the control and scroll bars, stores the result in
 * WindowRegistry and then reports what differs from the last report. Handlers may destroy the
 * window while a message is being sent, so code that goes on afterwards keeps the handle in a
 * local and asks ui::isWindow() first. The xcb parts keep the X server's view of owner and mapping
 * in step with Qt's.
 */
#include "ui/src/WindowHost.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTimerEvent>
#include <QPainter>
#include <QPlatformSurfaceEvent>
#include <QScrollBar>
#include <QWindow>
#include <QWindowStateChangeEvent>
#include <QWheelEvent>
#include <QtGui/qguiapplication_platform.h>
#include <utility>
#include <xcb/xcb.h>

#include "ui/Codes.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowClass.h"
#include "ui/WindowRegistry.h"
#include "ui/Wnd.h"
#include "ui/src/CursorTarget.h"
#include "ui/src/KeyMap.h"

namespace ui {
namespace {

// The X connection; none on other platforms.
xcb_connection_t* xcbConnection()
{
    // nativeInterface() gives null when Qt runs on another platform plugin, so callers test the
    // result and then skip their X11 work.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// FocusOut leaves the loser's handle here and the next FocusIn takes it for WM_SETFOCUS. It is
// emptied when taken, so a later focus gain with no loss before it reports None instead of a stale
// window.
WindowHandle g_lastFocusLost = WindowHandle::None;  // GUI thread only
// Distance between the client and the non-client mouse messages. mouse() subtracts it, which
// relies on both groups having the same order: the message at WM_MOUSEMOVE + 1 becomes the one at
// WM_NCMOUSEMOVE + 1.
constexpr MsgId kNcOffset = WM_MOUSEMOVE - WM_NCMOUSEMOVE;

}  // namespace

// parentHost_ stays null for a top-level window and for a parent that is no WindowHost. The
// QWidget base is complete by then, so isWindow() already answers for the given flags.
WindowHost::WindowHost(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), parentHost_(isWindow() ? nullptr : dynamic_cast<WindowHost*>(parent))
{
    // Qt then does not clear the widget before a paint event; the background is left to
    // WM_ERASEBKGND in paint().
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Keeps Qt from moving the focus by click or Tab on its own.
    setFocusPolicy(Qt::NoFocus);
    // Without tracking Qt reports moves only while a button is held, and hit tests, cursor changes
    // and hover would miss the rest.
    setMouseTracking(true);
}

WindowHost::~WindowHost()
{
    // Qt deletes this widget while the window lives (its Qt parent went):
    // run the window's destruction without deleting widgets again.
    if (handle_ != WindowHandle::None) Wnd::destroyTree(handle_);
}

// Replaces the earlier request instead of adding to it, and a repeated hover request starts the
// waiting time afresh. TME_LEAVE needs no timer: event() looks at the flag when the pointer
// leaves.
void WindowHost::setTrackFlags(unsigned flags, unsigned hoverTime_ms)
{
    trackFlags_ = flags;
    hoverTime_ms_ = hoverTime_ms;
    if (flags & TME_HOVER) hoverTimer_.start(static_cast<int>(hoverTime_ms_), this);
    else hoverTimer_.stop();
}

// Hover is told once for each request: the timer is stopped, and the position sent is the last
// client position that mouse() stored.
void WindowHost::timerEvent(QTimerEvent* e)
{
    if (e->timerId() != hoverTimer_.timerId()) {
        QWidget::timerEvent(e);
        return;
    }
    hoverTimer_.stop();
    if (handle_ == WindowHandle::None || !(trackFlags_ & TME_HOVER)) return;
    // Cleared before the send, so that a handler asking for hover again does not have its new
    // request wiped out.
    trackFlags_ &= ~TME_HOVER;
    send(handle_, WM_MOUSEHOVER, mouseKeys(QApplication::mouseButtons(), QApplication::keyboardModifiers()),
         makeLParam(lastMouse_.x(), lastMouse_.y()));
}

// True while this host or any host below it is inside event(), that is, while one of their member
// functions is still on the stack and will touch its object again.
bool WindowHost::busy() const
{
    if (depth_ > 0) return true;
    // By dynamic_cast: without Q_OBJECT, findChildren<WindowHost*> would match every widget.
    for (const QWidget* child : findChildren<QWidget*>()) {
        const auto* host = dynamic_cast<const WindowHost*>(child);
        if (host && host->depth_ > 0) return true;
    }
    return false;
}

// Makes the control fill the client area and receive the focus given to this host. Null only
// removes the link; the former control is neither hidden nor deleted here. Later changes of the
// client area reach the control through syncGeometry().
void WindowHost::setControl(QWidget* control)
{
    control_ = control;
    setFocusProxy(control);
    if (control) control->setGeometry(client_.left, client_.top, client_.width(), client_.height());
}

// Creates the bar on first use as a Qt child of this host, which therefore owns it. The argument
// is an index into bars_, so it must be SB_HORZ or SB_VERT and not SB_BOTH.
QScrollBar* WindowHost::scrollBar(int bar)
{
    ScrollBarState& st = bars_[bar];
    if (st.widget) return st.widget;
    st.widget = new QScrollBar(bar == SB_VERT ? Qt::Vertical : Qt::Horizontal, this);
    st.widget->setFocusPolicy(Qt::NoFocus);
    // The bar itself is the connection's context object, so the connection ends with the bar.
    QObject::connect(st.widget, &QAbstractSlider::actionTriggered, st.widget, [this, bar](int action) { scrollAction(bar, action); });
    QObject::connect(st.widget, &QAbstractSlider::sliderReleased, st.widget, [this, bar] {
        ScrollBarState& s = bars_[bar];
        // Kept in a local because the answer to SB_THUMBPOSITION may destroy the window; the two
        // later steps are then left out.
        const WindowHandle h = handle_;
        sendScroll(bar, SB_THUMBPOSITION, s.info.trackPos);
        if (ui::isWindow(h)) sendScroll(bar, SB_ENDSCROLL, 0);
        // The thumb shows the position the program set, as it does after any drag.
        if (ui::isWindow(h)) s.widget->setSliderPosition(s.info.pos);
    });
    st.widget->installEventFilter(this);
    return st.widget;
}

// Watches two kinds of object: the native window, for the X11 owner and mapping repairs, and the
// scroll bars, for the end of a mouse scroll. It consumes nothing itself.
bool WindowHost::eventFilter(QObject* obj, QEvent* e)
{
    if (obj == windowHandle()) {
        // A new native surface carries no owner yet. The flag only notes this; the naming waits
        // until the window is exposed.
        if (e->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType() == QPlatformSurfaceEvent::SurfaceCreated)
            ownerNamePending_ = true;
        // The flag is taken last in the condition, so an Expose event of a window that is not
        // exposed leaves it set for the next one. Both directions are named: a renewed window has
        // lost its own owner entry, and the windows it owns still point at its former id.
        if (e->type() == QEvent::Expose && windowHandle()->isExposed() && std::exchange(ownerNamePending_, false)) {
            nameOwnerOfThisWindow();
            nameOwnerOfOwnedWindows();
        }
        // An Expose event without exposure is how the unmap shows itself here. Qt already counts
        // the window as shown and not minimised, so the map request goes to the X server directly,
        // and the flush sends it without waiting for other traffic.
        if (e->type() == QEvent::Expose && !windowHandle()->isExposed() && std::exchange(remapWhenUnmapped_, false) &&
            isVisible() && !isMinimized()) {
            if (xcb_connection_t* c = xcbConnection()) {
                xcb_map_window(c, static_cast<xcb_window_t>(windowHandle()->winId()));
                xcb_flush(c);
            }
        }
        return false;
    }
    // A press on an arrow or the page area ends with SB_ENDSCROLL on release;
    // a dragged thumb ends through sliderReleased.
    for (int bar : {SB_HORZ, SB_VERT}) {
        ScrollBarState& st = bars_[bar];
        if (obj != st.widget) continue;
        // The filter sees the press before the bar does, so the mark is cleared first and then set
        // by scrollAction() for each step. However often a held arrow repeats, the release sends a
        // single SB_ENDSCROLL.
        if (e->type() == QEvent::MouseButtonPress) st.scrolledByMouse = false;
        if (e->type() == QEvent::MouseButtonRelease && st.scrolledByMouse && !st.widget->isSliderDown()) {
            st.scrolledByMouse = false;
            sendScroll(bar, SB_ENDSCROLL, 0);
        }
    }
    return QWidget::eventFilter(obj, e);
}

// Only the thumb codes carry a position; the other callers pass 0.
void WindowHost::sendScroll(int bar, int code, int pos)
{
    if (handle_ == WindowHandle::None) return;
    send(handle_, bar == SB_VERT ? WM_VSCROLL : WM_HSCROLL, makeWParam(code, pos), 0);
}

// Qt emits actionTriggered after proposing a new slider position but before adopting it as the
// value, so setting the position back here cancels the step. With pos 10, a click on the down
// arrow proposes 11, the bar returns to 10, and SB_LINEDOWN is sent; the bar moves when the
// program calls setScrollInfo() with 11.
void WindowHost::scrollAction(int bar, int action)
{
    ScrollBarState& st = bars_[bar];
    int code = -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: code = SB_LINEDOWN; break;
    case QAbstractSlider::SliderSingleStepSub: code = SB_LINEUP; break;
    case QAbstractSlider::SliderPageStepAdd: code = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: code = SB_PAGEUP; break;
    case QAbstractSlider::SliderToMinimum: code = SB_TOP; break;
    case QAbstractSlider::SliderToMaximum: code = SB_BOTTOM; break;
    case QAbstractSlider::SliderMove:
        // During a drag only trackPos follows the thumb. info.pos keeps the program's value until
        // the program changes it.
        st.info.trackPos = st.widget->sliderPosition();
        sendScroll(bar, SB_THUMBTRACK, st.info.trackPos);
        return;
    default:
        return;
    }
    // The program moves the position in answer, as it sees fit.
    st.widget->setSliderPosition(st.info.pos);
    // Set before the send, as the handler may change or destroy the window.
    st.scrolledByMouse = true;
    sendScroll(bar, code, 0);
}

// Brings the bars in line with the style bits in WindowRegistry. They lie outside the client area,
// the vertical one from client_.right and the horizontal one from client_.bottom, so client_ must
// be up to date and already leave room for them. Without a handle no style bit counts and existing
// bars are hidden.
void WindowHost::placeScrollBars()
{
    const std::uint32_t style = handle_ == WindowHandle::None ? 0 : WindowRegistry::instance().style(handle_);
    for (int bar : {SB_HORZ, SB_VERT}) {
        const bool shown = style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL);
        if (!shown) {
            if (bars_[bar].widget) bars_[bar].widget->hide();
            continue;
        }
        QScrollBar* w = scrollBar(bar);
        if (bar == SB_VERT) w->setGeometry(client_.right, client_.top, kScrollBarSize, client_.height());
        else w->setGeometry(client_.left, client_.bottom, client_.width(), kScrollBarSize);
        w->show();
        w->raise();
    }
}

// Merges the fields named in the mask, forces them into a consistent state, then shows or hides
// the bar and updates its widget. For range 0 to 99 and page 10 the span is 100 and the last
// position 90, so a request for 95 stores and returns 90. A page of 100 covers the whole range,
// and the bar is no longer needed.
int WindowHost::setScrollInfo(int bar, const ScrollInfo& si, bool redraw)
{
    ScrollBarState& st = bars_[bar];
    ScrollInfo& info = st.info;
    if (si.mask & SIF_RANGE) {
        info.min = si.min;
        info.max = si.max;
    }
    if (si.mask & SIF_PAGE) info.page = si.page;
    if (si.mask & SIF_POS) info.pos = si.pos;
    st.set = true;
    // The page must fit the range; the position runs up to max - (page - 1).
    const long long span = static_cast<long long>(info.max) - info.min + 1;
    // The span is counted in long long because a full int range has more values than an int can
    // hold. With max below min the page becomes 0 and top below becomes min, which also keeps the
    // bounds given to std::clamp in order.
    if (static_cast<long long>(info.page) > span) info.page = static_cast<unsigned>(std::max(0LL, span));
    const int top = std::max(info.min, info.max - std::max(0, static_cast<int>(info.page) - 1));
    info.pos = std::clamp(info.pos, info.min, top);

    const bool needed = info.max > info.min && static_cast<long long>(info.page) < span;
    const std::uint32_t flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    const std::uint32_t style = WindowRegistry::instance().style(handle_);
    // With SIF_DISABLENOSCROLL a bar already shown stays although nothing can be scrolled;
    // setEnabled(needed) then greys it out.
    const bool keep = (si.mask & SIF_DISABLENOSCROLL) && (style & flag);
    // This changes the style and sends messages whose handlers may change it again, so the next
    // line reads the style afresh instead of using the local copy.
    if (needed != ((style & flag) != 0) && !keep) showScrollBar(bar, needed);
    if (QScrollBar* w = (WindowRegistry::instance().style(handle_) & flag) ? scrollBar(bar) : nullptr) {
        // Moving the slider from code would emit actionTriggered as well, and the program would
        // get a SB_THUMBTRACK in answer to its own call.
        const QSignalBlocker quiet(w);
        // Qt's maximum is the highest position the slider can take, not the end of the content,
        // hence top and not info.max.
        w->setRange(info.min, top);
        w->setPageStep(std::max(1, static_cast<int>(info.page)));
        w->setSingleStep(1);
        // A thumb the user holds is left under the pointer; the sliderReleased handler sets it to
        // info.pos afterwards.
        if (!w->isSliderDown()) w->setSliderPosition(info.pos);
        w->setEnabled(needed);
        if (redraw) w->update();
    }
    return info.pos;
}

// Fails only when the bar was never given values and the style does not have it either. Fields not
// named in the mask are left untouched.
bool WindowHost::getScrollInfo(int bar, ScrollInfo& si) const
{
    const ScrollBarState& st = bars_[bar];
    const std::uint32_t flag = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
    if (!st.set && !(WindowRegistry::instance().style(handle_) & flag)) return false;
    const unsigned mask = si.mask;
    if (mask & SIF_RANGE) {
        si.min = st.info.min;
        si.max = st.info.max;
    }
    if (mask & SIF_PAGE) si.page = st.info.page;
    if (mask & SIF_POS) si.pos = st.info.pos;
    // Away from a drag the stored trackPos is left over from the last one, so the normal position
    // is given instead.
    if (mask & SIF_TRACKPOS) si.trackPos = st.widget && st.widget->isSliderDown() ? st.info.trackPos : st.info.pos;
    return true;
}

// Only changes style bits; the bar widgets follow in placeScrollBars(), reached through
// syncGeometry(). SB_BOTH changes both bits before a single new layout.
void WindowHost::showScrollBar(int bar, bool show)
{
    const std::uint32_t flags = bar == SB_BOTH ? (WS_VSCROLL | WS_HSCROLL) : bar == SB_VERT ? WS_VSCROLL
                                                                                            : WS_HSCROLL;
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t old = reg.style(handle_);
    const std::uint32_t now = show ? (old | flags) : (old & ~flags);
    // Besides saving work, this ends the recursion when a program sets the same bars again while
    // answering the WM_SIZE sent below.
    if (now == old) return;
    reg.setStyle(handle_, now);
    syncGeometry(true, true);  // the client area grows or shrinks: WM_NCCALCSIZE and WM_SIZE
    update();
}

namespace {

// Where a widget's top-left corner is on the screen. A hidden top-level
// window's native window keeps the place it had when last shown (or made),
// so its own geometry is the truth there.
QPoint screenOrigin(const QWidget* w)
{
    return w->isWindow() && !w->isVisible() ? w->geometry().topLeft() : w->mapToGlobal(QPoint(0, 0));
}

}  // namespace

QPoint WindowHost::snapshotOrigin() const
{
    // A child sits at its place in its parent, whose snapshot holds where
    // that is on the screen (asking Qt means walking up every parent).
    return parentHost_ && parentHost_->snapshotStored_ ? parentHost_->snapshotRect_.topLeft() + pos() : screenOrigin(this);
}

void WindowHost::refreshSnapshot() { refreshSnapshot(snapshotOrigin()); }

// Stores this window's own place and only marks the children as stale. Growing from 300 to 400
// pixels leaves the mark alone, while a move from (100, 50) to (110, 50) sets it. The caller makes
// sure that handle_ is set.
void WindowHost::storeSnapshot(QPoint global)
{
    const QRect now(global, size());
    const bool visible = isVisible();
    if (snapshotStored_ && now == snapshotRect_ && visible == snapshotVisible_ && client_ == snapshotClient_) return;
    // Children sit where they sat relative to this window: only a move or
    // a change of visibility changes their snapshots.
    if (!snapshotStored_ || global != snapshotRect_.topLeft() || visible != snapshotVisible_) childrenStale_ = true;
    snapshotRect_ = now;
    snapshotStored_ = true;
    snapshotVisible_ = visible;
    snapshotClient_ = client_;
    WindowSnapshot s;
    s.windowRect = Rect{global.x(), global.y(), global.x() + width(), global.y() + height()};
    s.clientRect = Rect{0, 0, client_.width(), client_.height()};
    s.visible = visible;
    WindowRegistry::instance().setSnapshot(handle_, s);
}

// Hands each child host its screen position as this one's plus the child's pos(), so a whole tree
// is refreshed without walking up the parents for every host.
void WindowHost::refreshSnapshot(QPoint global)
{
    if (handle_ == WindowHandle::None) return;
    storeSnapshot(global);
    if (!childrenStale_) return;
    // The mark may come from an earlier storeSnapshot(), as in syncGeometry(), so it alone decides
    // whether the children are visited. It is cleared only here.
    childrenStale_ = false;
    for (QObject* child : children()) {
        if (auto* host = dynamic_cast<WindowHost*>(child)) {
            // A top-level child has its own place on the screen and does not move with this
            // window.
            if (!host->isWindow()) host->refreshSnapshot(global + host->pos());
        } else if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow()) {
            // An adopted control reports its own place; it moved with this window.
            const WindowHandle h = WindowRegistry::instance().fromWidget(w);
            if (h != WindowHandle::None) refreshWidgetSnapshot(h, w);
        }
    }
}

namespace {

// A widget's rectangle in the client coordinates of its parent's host (none
// for a top-level window, whose rectangle is on the screen).
Rect rectIn(const QWidget* w, const WindowHost* parentHost)
{
    // With a parent client origin of (4, 24), a child at pos (30, 40) gets left 26 and top 16.
    QPoint origin = w->isWindow() ? screenOrigin(w) : w->pos();
    if (parentHost) origin -= parentHost->clientOrigin();
    return Rect{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
}

}  // namespace

// If the parent widget is not a WindowHost, the position stays relative to that widget's own
// corner.
Rect rectInParent(const QWidget* w)
{
    return rectIn(w, w->isWindow() ? nullptr : dynamic_cast<const WindowHost*>(w->parentWidget()));
}

// For controls that are no WindowHost: they have no frame of their own here, so the client area is
// the whole widget.
void refreshWidgetSnapshot(WindowHandle h, const QWidget* w)
{
    const QPoint g = w->mapToGlobal(QPoint(0, 0));
    WindowSnapshot s;
    s.windowRect = Rect{g.x(), g.y(), g.x() + w->width(), g.y() + w->height()};
    s.clientRect = Rect{0, 0, w->width(), w->height()};
    s.visible = w->isVisible();
    WindowRegistry::instance().setSnapshot(h, s);
}

// The parent's host is known: no type test.
Rect WindowHost::rectInParent() const { return rectIn(this, parentHost_); }

// From here on paint() shows this picture and sends no paint messages. A null image stays null
// after the conversion, which returns a window without a translucent background to normal
// painting. The clamp keeps the opacity in paint() between 0 and 1.
void WindowHost::setLayered(const QImage& image, int constantAlpha)
{
    layered_ = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    layeredAlpha_ = std::clamp(constantAlpha, 0, 255);
    update();
}

// Compares the widget with the values last sent and returns true when size or position differed
// and was reported. Without notify the client area and snapshot are updated but the sent values
// stay as they are, so the next call with notify still reports the difference. WM_NCCALCSIZE goes
// out in both cases when the size is new or forceNcCalc is set.
bool WindowHost::syncGeometry(bool notify, bool forceNcCalc)
{
    if (handle_ == WindowHandle::None) return false;
    const WindowHandle h = handle_;
    const Rect inParent = rectInParent();
    const QPoint origin(inParent.left, inParent.top);
    bool sizeChanged = size() != sentSize_;
    if (size() != ncSize_ || forceNcCalc) {
        // Recorded before the send, so a nested call from the handler with the same size does not
        // ask again.
        ncSize_ = size();
        NcCalcSizeParams p;
        p.rgrc[0] = Rect{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
        p.rgrc[1] = p.rgrc[0];
        p.rgrc[2] = p.rgrc[0];
        // The handler shrinks rgrc[0] in place, in the parent's coordinates. A window at (100, 50)
        // of 300 by 200 passes (100, 50, 400, 250); if it comes back as (104, 74, 396, 246),
        // client_ becomes (4, 24, 296, 196), which is 292 by 172.
        send(h, WM_NCCALCSIZE, 1, reinterpret_cast<LParam>(&p));
        Rect c = p.rgrc[0];
        c.offset(-origin.x(), -origin.y());
        // A frame larger than the window would give a negative size; the client area becomes empty
        // instead.
        if (c.right < c.left) c.right = c.left;
        if (c.bottom < c.top) c.bottom = c.top;
        client_ = c;
        if (control_) control_->setGeometry(c.left, c.top, c.width(), c.height());
        placeScrollBars();
    }
    // The client area can change while the window keeps its size, for instance when a scroll bar
    // appears, and this must lead to WM_SIZE too.
    sizeChanged = sizeChanged || QSize(client_.width(), client_.height()) != sentClient_;
    if (!notify || !ui::isWindow(h)) {
        refreshSnapshot();
        return false;
    }
    // The registry has the new place before the window hears of it, so
    // that the children it lays out find their places on the screen; they
    // are visited afterwards only when they did not move themselves.
    storeSnapshot(snapshotOrigin());
    if (sizeChanged) {
        // The sent values are updated before the message, so a handler that resizes its own window
        // is compared with what it is just being told.
        sentSize_ = size();
        sentClient_ = QSize(client_.width(), client_.height());
        sentKind_ = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED
                                                                   : SIZE_RESTORED;
        send(h, WM_SIZE, sentKind_, makeLParam(client_.width(), client_.height()));
        if (isWindow() && ui::isWindow(h)) applySizeLimits();
    }
    // WM_MOVE speaks of the client area's corner, so a changed frame can cause it even when the
    // window stays where it is.
    const QPoint clientPos = origin + clientOrigin();
    const bool moved = clientPos != sentPos_;
    if (ui::isWindow(h) && moved) {
        sentPos_ = clientPos;
        send(h, WM_MOVE, 0, makeLParam(clientPos.x(), clientPos.y()));
    }
    refreshSnapshot();
    return sizeChanged || moved;
}

// Tells of a change already made, after syncGeometry() has sent WM_SIZE or WM_MOVE. The structure
// lives on the stack for the length of the send, and changes a handler makes to it are not read
// back.
void WindowHost::reportWindowManagerMove()
{
    const Rect r = rectInParent();
    WindowPos wp{handle_, WindowHandle::None, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE};
    send(handle_, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&wp));
}

// Fills in defaults and lets the window overwrite them in place through WM_GETMINMAXINFO. A window
// without a caption may shrink to its frame: 300 pixels wide with a client width of 292, it may go
// down to 8.
MinMaxInfo WindowHost::minMaxInfo()
{
    MinMaxInfo m;
    const Rect work = workArea();
    m.maxSize = Point{work.width(), work.height()};
    m.maxPosition = Point{work.left, work.top};
    if ((WindowRegistry::instance().style(handle_) & WS_CAPTION) == WS_CAPTION)
        m.minTrackSize = Point{getSystemMetrics(SM_CXMINTRACK), getSystemMetrics(SM_CYMINTRACK)};
    else
        m.minTrackSize = Point{width() - client_.width(), height() - client_.height()};  // the frame alone
    m.maxTrackSize = Point{getSystemMetrics(SM_CXMAXTRACK), getSystemMetrics(SM_CYMAXTRACK)};
    if (handle_ != WindowHandle::None) send(handle_, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&m));
    return m;
}

// Equal rectangles mean that no decoration is known, for example before the first show. A
// captioned window then gets an estimate from the system metrics and any other window gets none.
QMargins WindowHost::frameMargins() const
{
    const QRect frame = frameGeometry();
    const QRect inner = geometry();
    if (frame != inner)
        return QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                        frame.bottom() - inner.bottom());
    if ((WindowRegistry::instance().style(handle_) & WS_CAPTION) != WS_CAPTION) return {};
    const int border = getSystemMetrics(SM_CXFRAME);
    return QMargins(border, getSystemMetrics(SM_CYCAPTION) + border, border, border);
}

// Passes the window's own limits on to Qt, for top-level windows only. It sends WM_GETMINMAXINFO
// each time, so it runs again after every reported size change.
void WindowHost::applySizeLimits()
{
    if (!isWindow() || handle_ == WindowHandle::None) return;
    const MinMaxInfo m = minMaxInfo();
    QSize least(std::max(0, m.minTrackSize.x), std::max(0, m.minTrackSize.y));
    // A captioned window fits the work area with its frame, whatever least
    // size it asks for (keepInWorkArea).
    if ((WindowRegistry::instance().style(handle_) & WS_CAPTION) == WS_CAPTION) {
        const QRect g = geometry();
        const Rect work = screens()[static_cast<std::size_t>(
                                        screenFromRect(Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}))]
                              .workArea;
        const QMargins f = frameMargins();
        // In a work area of 1000 by 700 with margins of 4 left, right and below and 28 above, the
        // bound is 992 by 668. A requested minimum of 1200 by 600 thus becomes 992 by 600.
        least = least.boundedTo(QSize(work.width() - f.left() - f.right(), work.height() - f.top() - f.bottom()));
    }
    // Qt enlarges a window that is smaller than its new minimum, which can come back as a Resize
    // event.
    setMinimumSize(least);
    // The default maximum is the desktop: left to the window manager.
    const bool ownMax = m.maxTrackSize.x != getSystemMetrics(SM_CXMAXTRACK) ||
                        m.maxTrackSize.y != getSystemMetrics(SM_CYMAXTRACK);
    // A maximum below the minimum is raised to it. Without an own maximum Qt's limit is lifted,
    // which also undoes one set by an earlier call.
    if (ownMax)
        setMaximumSize(std::max(minimumWidth(), m.maxTrackSize.x), std::max(minimumHeight(), m.maxTrackSize.y));
    else
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// Sends WM_SIZE for a state change that syncGeometry() has not reported already: that method
// records the kind as well, so a maximise that came with a resize is not told twice. A minimised
// window is told size 0.
void WindowHost::reportSizeKind()
{
    if (handle_ == WindowHandle::None) return;
    const WParam kind = isMinimized() ? SIZE_MINIMIZED : isMaximized() ? SIZE_MAXIMIZED
                                                                       : SIZE_RESTORED;
    if (kind == sentKind_) return;
    sentKind_ = kind;
    sentSize_ = size();
    send(handle_, WM_SIZE, kind, kind == SIZE_MINIMIZED ? 0 : makeLParam(client_.width(), client_.height()));
}

void WindowHost::windowStateChanged(Qt::WindowStates old)
{
    constexpr Qt::WindowStates kShape = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;
    // Other state bits, such as the active one, also cause this event and are no change of shape.
    if ((old & kShape) == (windowState() & kShape)) return;
    // A change made under programStates_ is the program's own decision, so it is reported without
    // asking the window.
    if (programStates_ > 0 || !isWindow()) {
        reportSizeKind();
        return;
    }
    // The window manager changed the state; the window may refuse.
    const WindowHandle h = handle_;
    const Qt::WindowStates now = windowState();
    // Minimised is tested first because a maximised window that is minimised has both bits set.
    const WParam command = (now & Qt::WindowMinimized)   ? SC_MINIMIZE
                           : (now & Qt::WindowMaximized) ? SC_MAXIMIZE
                                                         : SC_RESTORE;
    // These fields describe the pending change while the command is handled. If wmAccepted_ is
    // still false when the send returns, the change counts as refused, so a window that ignores
    // the command refuses it too.
    wmChange_ = true;
    wmAccepted_ = false;
    wmOldState_ = old;
    send(h, WM_SYSCOMMAND, command, 0);
    wmChange_ = false;
    if (!ui::isWindow(h)) return;
    if (!wmAccepted_) {
        // X11 has no veto: the old state is put back.
        const ProgramStateChange own(*this);
        setWindowState(old);
        // Qt brings a minimised window back by mapping it, which the window
        // manager takes as a request to restore it. It announces a minimise
        // before it unmaps the window, though, and a map that reaches the X
        // server before that unmap does nothing: the window stays down. It
        // is mapped again when the unmap arrives.
        remapWhenUnmapped_ = (now & Qt::WindowMinimized) && windowHandle() && windowHandle()->isExposed();
        return;
    }
    reportSizeKind();
}

// Starts the layer's own sizing or moving; edge 0 means a move. The start rectangle and the limits
// are taken once and hold for the whole drag. The capture is needed because mouse() ends the
// sizing as soon as another window has it.
void WindowHost::beginSizing(WParam edge, Point screen)
{
    if (handle_ == WindowHandle::None || edge > WMSZ_BOTTOMRIGHT) return;
    const WindowHandle h = handle_;
    sizing_ = Sizing{edge, screen, rectInParent(), minMaxInfo()};
    send(h, WM_ENTERSIZEMOVE, 0, 0);
    if (ui::isWindow(h)) ui::setCapture(h);
}

// With the button held the move is only noted, and mouse() starts it once the pointer has gone the
// drag distance. A plain click thus moves nothing.
void WindowHost::beginMove(Point screen)
{
    if (QGuiApplication::mouseButtons() & Qt::LeftButton) {
        movePress_ = QPoint(screen.x, screen.y);
        return;
    }
    moveNow(screen);
}

// The window manager does the move where the platform supports it. Child windows, and platforms
// that decline, fall back to the layer's own tracking.
void WindowHost::moveNow(Point screen)
{
    if (isWindow() && windowHandle() && windowHandle()->startSystemMove()) return;
    beginSizing(0, screen);
}

void WindowHost::trackSizing(QEvent* e)
{
    auto* me = static_cast<QMouseEvent*>(e);
    if (e->type() == QEvent::MouseButtonRelease && me->button() == Qt::LeftButton) {
        endSizing();
        return;
    }
    if (e->type() != QEvent::MouseMove) return;
    // Each step starts from the rectangle at the beginning of the drag, not from the previous
    // step. When the pointer overshoots a limit and comes back, the edge meets it again at the
    // right place.
    const Sizing& s = *sizing_;
    const QPoint g = me->globalPosition().toPoint();
    const bool left = s.edge == WMSZ_LEFT || s.edge == WMSZ_TOPLEFT || s.edge == WMSZ_BOTTOMLEFT;
    const bool right = s.edge == WMSZ_RIGHT || s.edge == WMSZ_TOPRIGHT || s.edge == WMSZ_BOTTOMRIGHT;
    const bool top = s.edge == WMSZ_TOP || s.edge == WMSZ_TOPLEFT || s.edge == WMSZ_TOPRIGHT;
    // Relies on the bottom edge and its two corners having the highest codes; beginSizing() lets
    // nothing above WMSZ_BOTTOMRIGHT through.
    const bool bottom = s.edge >= WMSZ_BOTTOM;
    Rect r = s.startRect;
    if (s.edge == 0) {                                   // a move
        r.offset(g.x() - s.start.x, g.y() - s.start.y);  // the parent's coordinates move with the screen's
        ui::setWindowPos(handle_, WindowHandle::None, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    if (left) r.left += g.x() - s.start.x;
    if (right) r.right += g.x() - s.start.x;
    if (top) r.top += g.y() - s.start.y;
    if (bottom) r.bottom += g.y() - s.start.y;
    // Within the limits, keeping the edge that does not move.
    const auto limit = [](int& lo, int& hi, bool loMoves, int min, int max) {
        // With the left edge dragged to 350, the right one at 400 and a minimum of 120, the span
        // of 50 becomes 120 and the left edge goes back to 280 while the right one stays. If the
        // maximum is below the minimum, the minimum wins.
        const int span = std::clamp(hi - lo, min, std::max(min, max));
        if (loMoves) lo = hi - span;
        else hi = lo + span;
    };
    limit(r.left, r.right, left, s.limits.minTrackSize.x, s.limits.maxTrackSize.x);
    limit(r.top, r.bottom, top, s.limits.minTrackSize.y, s.limits.maxTrackSize.y);
    // WM_SIZING works in screen coordinates.
    QPoint toScreen;
    if (!isWindow()) {
        // A child's rectangle is in its parent's client coordinates, so the screen position of
        // that client corner is added for the message and taken off again afterwards. For a
        // top-level window the offset is zero.
        toScreen = parentWidget()->mapToGlobal(parentHost_ ? parentHost_->clientOrigin() : QPoint());
    }
    r.offset(toScreen.x(), toScreen.y());
    const WindowHandle h = handle_;
    // The handler may adjust the rectangle in place, and the result is used without applying the
    // limits again. Nothing may read s after this call, since it refers into sizing_, which is
    // emptied when the sizing ends.
    send(h, WM_SIZING, s.edge, reinterpret_cast<LParam>(&r));
    if (!ui::isWindow(h)) return;
    r.offset(-toScreen.x(), -toScreen.y());
    ui::setWindowPos(h, WindowHandle::None, r.left, r.top, r.width(), r.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

void WindowHost::endSizing()
{
    if (!sizing_) return;
    // Emptied first, so that a call that comes back here while the capture is released or the
    // message handled finds nothing left to do.
    sizing_.reset();
    const WindowHandle h = handle_;
    // The capture may have gone to another window already, and that one keeps it.
    if (ui::getCapture() == h) ui::releaseCapture();
    if (ui::isWindow(h)) send(h, WM_EXITSIZEMOVE, 0, 0);
}

// Replaces one of the two icons and returns the one it held. The combined icon is a copy, so
// adding the small pixmaps does not alter bigIcon_.
QIcon WindowHost::setIcon(const QIcon& icon, bool big)
{
    QIcon previous = std::exchange(big ? bigIcon_ : smallIcon_, icon);
    // The window manager picks the size it shows from one icon of both.
    QIcon both = bigIcon_;
    for (const QSize& size : smallIcon_.availableSizes()) both.addPixmap(smallIcon_.pixmap(size));
    // The combination is still null when there is no big icon and the small one lists no sizes;
    // the small icon is then used as it is.
    setWindowIcon(both.isNull() ? smallIcon_ : both);
    return previous;
}

// Acts at most once for each hide by the program: the mark is taken before the other tests, so it
// is gone even when one of them ends the call.
void WindowHost::renewWithdrawnNativeWindow()
{
    if (!std::exchange(withdrawn_, false) || !isWindow() || isVisible()) return;
    QWindow* native = windowHandle();
    if (!native || !native->handle() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    const Qt::WindowType type = windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || windowFlags().testFlag(Qt::BypassWindowManagerHint))
        return;         // outside the window manager's care
    // This drops the platform's window but keeps the QWindow object and the event filter installed
    // on it, so eventFilter() sees the new surface being created.
    native->destroy();  // the next show makes a new one
}

namespace {

// Writes the native window of `owned`'s owner into its WM_TRANSIENT_FOR;
// false when either has no native window (yet).
bool nameOwner(xcb_connection_t* c, const QWidget& owned)
{
    // The Qt parent may be a child widget, while the X property needs a top-level window, hence
    // window().
    const QWidget* owner = owned.isWindow() && owned.parentWidget() ? owned.parentWidget()->window() : nullptr;
    const QWindow* native = owned.windowHandle();
    const QWindow* ownerNative = owner ? owner->windowHandle() : nullptr;
    // handle() is tested first because asking a QWindow for its winId() would create a native
    // window that does not exist yet.
    if (!native || !native->handle() || !ownerNative || !ownerNative->handle()) return false;
    // The native windows' own ids: QWidget::winId() keeps the old one after
    // renewWithdrawnNativeWindow.
    const auto id = static_cast<xcb_window_t>(ownerNative->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(native->winId()),
                        XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &id);
    return true;
}

}  // namespace

// Needed after this window got a new native id, since the windows it owns still name the former
// one. Only direct Qt children are looked at, and one flush covers all of them.
void WindowHost::nameOwnerOfOwnedWindows()
{
    xcb_connection_t* c = xcbConnection();
    if (!c || !isWindow()) return;
    bool named = false;
    for (QObject* child : children()) {
        const auto* w = qobject_cast<QWidget*>(child);
        if (w && w->isWindow() && w->isVisible()) named |= nameOwner(c, *w);
    }
    if (named) xcb_flush(c);
}

void WindowHost::nameOwnerOfThisWindow()
{
    xcb_connection_t* c = xcbConnection();
    if (c && nameOwner(c, *this)) xcb_flush(c);
}

// Before a handle is set the widget behaves as a plain QWidget. Afterwards the cases that send a
// message mostly replace Qt's default handling, and the others call QWidget::event() themselves.
bool WindowHost::event(QEvent* e)
{
    if (handle_ == WindowHandle::None) return QWidget::event(e);
    const WindowHandle h = handle_;
    // A count and not a flag, because a handler can cause further events for the same widget. Each
    // case must leave by break: a return would skip the decrement at the end and leave busy() true
    // for good.
    ++depth_;
    bool handled = true;
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        handled = mouse(e);
        if (!handled) e->ignore();  // on to the window beneath
        break;
    case QEvent::Wheel: {
        auto* we = static_cast<QWheelEvent*>(e);
        const QPoint g = we->globalPosition().toPoint();
        // The delta passes through 16 bits so that its sign does not spill over: -120 becomes
        // 65416 in the upper word. The position sent with it is on the screen, not in the client
        // area.
        const WParam w = mouseKeys(we->buttons(), we->modifiers()) |
                         (static_cast<WParam>(static_cast<std::uint16_t>(we->angleDelta().y())) << 16);
        send(h, WM_MOUSEWHEEL, w, makeLParam(g.x(), g.y()));
        break;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        key(e);
        break;
    case QEvent::Paint:
        paint(e);
        break;
    case QEvent::Resize:
    case QEvent::Move:
        // The layer's own moves report once they are done. A top-level
        // window the window manager moved, sized or maximised hears of it
        // as from the system's move loop, WM_WINDOWPOSCHANGED included.
        if (!placing_ && syncGeometry(true) && isWindow() && ui::isWindow(h)) reportWindowManagerMove();
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // A spontaneous Hide comes from the window system, as with a minimise, and does not count
        // as withdrawn. A hide by the program also cancels a map still waiting for its unmap.
        if (e->type() == QEvent::Hide && isWindow() && !e->spontaneous()) {
            withdrawn_ = true;
            remapWhenUnmapped_ = false;
        }
        if (e->type() == QEvent::Show && isWindow()) ownerNamePending_ = true;
        refreshSnapshot();
        break;
    case QEvent::ParentChange:
        // Setting a parent can turn a child into a top-level window or the reverse, so the stored
        // host is worked out again.
        parentHost_ = isWindow() ? nullptr : dynamic_cast<WindowHost*>(parentWidget());
        handled = QWidget::event(e);
        break;
    case QEvent::WinIdChange:
        // A top-level window's QWindow, new with each QWidget::create, and
        // its native window, made now and on each renewal.
        if (isWindow() && windowHandle()) {
            // Installing the same filter again is harmless: Qt moves it to the front instead of
            // calling it twice.
            windowHandle()->installEventFilter(this);
            ownerNamePending_ = true;
        }
        handled = QWidget::event(e);
        break;
    case QEvent::Leave:
        hoverTimer_.stop();
        // The request is used up before the send, so leaving is told once and a handler can ask
        // for it anew.
        if (trackFlags_ & TME_LEAVE) {
            trackFlags_ = 0;
            send(h, WM_MOUSELEAVE, 0, 0);
        }
        trackFlags_ &= ~TME_HOVER;
        break;
    case QEvent::FocusIn: {
        const WindowHandle lost = std::exchange(g_lastFocusLost, WindowHandle::None);
        send(h, WM_SETFOCUS, toU32(lost), 0);
        break;
    }
    case QEvent::FocusOut: {
        g_lastFocusLost = h;
        const WindowHandle gained = WindowRegistry::instance().fromWidget(QApplication::focusWidget());
        send(h, WM_KILLFOCUS, toU32(gained), 0);
        break;
    }
    case QEvent::EnabledChange:
        send(h, WM_ENABLE, isEnabled() ? 1 : 0, 0);
        handled = QWidget::event(e);
        break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate: {
        const bool active = e->type() == QEvent::WindowActivate;
        if (isWindow()) {
            send(h, WM_NCACTIVATE, active ? 1 : 0, 0);
            if (ui::isWindow(h)) send(h, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
        }
        break;
    }
    case QEvent::Close:
        e->ignore();  // the window procedure decides; the default closes and destroys the window
        send(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case QEvent::WindowStateChange:
        handled = QWidget::event(e);
        windowStateChanged(static_cast<QWindowStateChangeEvent*>(e)->oldState());
        break;
    default:
        handled = QWidget::event(e);
        break;
    }
    --depth_;
    return handled;
}

// Returns false only for HTTRANSPARENT, which lets the event go on to the parent widget; true
// means it is dealt with. A noted move comes first, then a running sizing, and only then the hit
// test and the window's own messages.
bool WindowHost::mouse(QEvent* e)
{
    auto* me = static_cast<QMouseEvent*>(e);
    const WindowHandle h = handle_;
    if (movePress_) {
        const QPoint from = *movePress_;
        if (e->type() != QEvent::MouseMove || !(me->buttons() & Qt::LeftButton)) {
            movePress_.reset();  // released (or another press) before moving: no move
        } else {
            if ((me->globalPosition().toPoint() - from).manhattanLength() < QApplication::startDragDistance()) return true;
            movePress_.reset();
            // The move starts from the point of the press, not from the present one, so the
            // distance already travelled is not lost.
            moveNow(Point{from.x(), from.y()});
            if (sizing_) trackSizing(e);  // the layer's own move follows the pointer from here on
            return true;
        }
    }
    if (sizing_) {
        if (ui::getCapture() == h) {
            trackSizing(e);
            return true;
        }
        endSizing();  // the capture went elsewhere
        if (!ui::isWindow(h)) return true;
    }
    const QPoint global = me->globalPosition().toPoint();
    const LParam screenL = makeLParam(global.x(), global.y());
    const WindowClass wc = WindowClass::find(WindowRegistry::instance().className(h));
    const MsgId clientMsg = clientMouseMessage(e->type(), me->button(), (wc.style & CS_DBLCLKS) != 0);
    // Zero means that no window message belongs to this event.
    if (clientMsg == 0) return true;
    // With the capture there is no hit test: everything goes out as client messages, also from
    // outside the client area, where coordinates can be negative.
    const bool captured = Wnd::getCapture() == h;
    if (!captured) {
        const LResult hit = send(h, WM_NCHITTEST, 0, screenL);
        if (!ui::isWindow(h)) return true;
        if (hit == HTTRANSPARENT) return false;
        if (e->type() == QEvent::MouseMove) {
            const detail::CursorTarget target(h);
            send(h, WM_SETCURSOR, toU32(h), makeLParam(static_cast<int>(hit), WM_MOUSEMOVE));
        } else if (e->type() == QEvent::MouseButtonPress) {
            QWidget* top = window();
            QWidget* focus = QApplication::focusWidget();
            // WM_MOUSEACTIVATE is sent only when the keyboard focus is outside this top-level
            // window.
            if (focus == nullptr || focus->window() != top) {
                const WindowHandle topH = WindowRegistry::instance().fromWidget(top);
                send(h, WM_MOUSEACTIVATE, toU32(topH), makeLParam(static_cast<int>(hit), static_cast<int>(clientMsg)));
            }
        }
        if (!ui::isWindow(h)) return true;
        if (hit != HTCLIENT) {
            // Non-client double clicks come whatever the class style.
            const MsgId ncMsg = clientMouseMessage(e->type(), me->button(), true) - kNcOffset;
            // Non-client messages carry the hit code and the screen position, whereas the client
            // message below carries the keys and the client position.
            send(h, ncMsg, static_cast<WParam>(hit), screenL);
            return true;
        }
    }
    // With a client origin of (4, 24), an event at (50, 60) in the widget becomes (46, 36).
    // timerEvent() uses the stored point for WM_MOUSEHOVER.
    const QPoint local = me->position().toPoint() - clientOrigin();
    lastMouse_ = local;
    if (e->type() == QEvent::MouseMove && (trackFlags_ & TME_HOVER))
        hoverTimer_.start(static_cast<int>(hoverTime_ms_), this);  // the pointer moved: rest starts again
    send(h, clientMsg, mouseKeys(me->buttons(), me->modifiers()), makeLParam(local.x(), local.y()));
    return true;
}

// Sends the key message first and then, for a press, one character message for each UTF-16 unit of
// the text; a character beyond 16 bits therefore arrives as two. A key without a virtual code
// still delivers its text.
void WindowHost::key(QEvent* e)
{
    auto* ke = static_cast<QKeyEvent*>(e);
    const WindowHandle h = handle_;
    const VirtualKey vk = virtualKeyFor(*ke);
    const bool down = e->type() == QEvent::KeyPress;
    const bool alt = ke->modifiers().testFlag(Qt::AltModifier) || vk.vk == VK_MENU;
    const bool sys = isSystemKey(*ke, vk);
    const LParam l = keyLParam(*ke, vk);
    if (vk.vk != 0) {
        const MsgId m = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
        send(h, m, static_cast<WParam>(vk.vk), l);
    }
    if (!down || !ui::isWindow(h)) return;
    const QString text = ke->text();
    for (const QChar c : text) {
        if (!ui::isWindow(h)) return;
        send(h, alt ? WM_SYSCHAR : WM_CHAR, c.unicode(), l);
    }
}

// Paints the frame first if needed, then background and content. The two Dc objects exist only
// while their messages are sent and are built on the local painter, so each is reset before the
// painter goes.
void WindowHost::paint(QEvent* e)
{
    auto* pe = static_cast<QPaintEvent*>(e);
    const WindowHandle h = handle_;
    QPainter painter(this);
    if (!layered_.isNull() || testAttribute(Qt::WA_TranslucentBackground)) {
        // A layered window shows its picture alone; until it has one, nothing.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        // Source mode overwrites the pixels; blending something transparent over them would leave
        // the former picture standing.
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        // An alpha of 255 gives full opacity, 128 about half.
        painter.setOpacity(layeredAlpha_ / 255.0);
        painter.drawImage(QPoint(0, 0), layered_);
        return;
    }
    const QRect client(client_.left, client_.top, client_.width(), client_.height());
    // The frame is painted only when the area to be updated reaches beyond the client area.
    if (!client.contains(pe->region().boundingRect())) {
        windowDc_ = std::make_unique<Dc>(&painter);
        send(h, WM_NCPAINT, 1, 0);
        windowDc_.reset();
        if (!ui::isWindow(h)) return;
    }
    painter.save();
    // The clip is in widget coordinates and so must be set before the origin moves to the client
    // corner. It keeps the program's drawing off the frame.
    painter.setClipRect(client.intersected(pe->rect()));
    painter.translate(client.topLeft());
    paintDc_ = std::make_unique<Dc>(&painter);
    send(h, WM_ERASEBKGND, reinterpret_cast<WParam>(paintDc_.get()), 0);
    // The background handler may already have destroyed the window. The reset and restore below
    // run all the same, because the painter is still open.
    if (ui::isWindow(h)) send(h, WM_PAINT, 0, 0);
    paintDc_.reset();
    painter.restore();
}

}  // namespace ui
