/*
 * Implements windows in the Win32 manner on top of Qt widgets: a handle leads through the registry
 * to a WindowHost, or to an adopted Qt control without a host, and many operations branch on which
 * of the two they find. Creation registers the entry before it sends messages; destruction sends
 * its messages, drops the entry and deletes the widget last. A window's procedure chain starts out
 * as its object's windowProc(), and what is left unhandled ends in defWindowProc(). Handlers may
 * destroy the window they run for, so many steps ask isWindow() again after a send. The mouse
 * captor and the main window are process-wide state kept here.
 */
#include "ui/Wnd.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>

#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/Menu.h"
#include "ui/ModalLoop.h"
#include "ui/Screens.h"
#include "ui/SizingEdges.h"
#include "ui/SystemMetrics.h"
#include "ui/TimerService.h"
#include "ui/WindowClass.h"
#include "ui/controls/ControlRef.h"
#include "ui/src/ControlAdapter.h"
#include "ui/src/ModalWaits.h"
#include "ui/src/PreTranslateFilter.h"
#include "ui/src/WindowHost.h"
#include "ui/src/WindowPosition.h"

namespace ui {
namespace {

// The window holding the mouse capture, or None. setCapture() and releaseCapture() change it;
// destroyTree() gives the capture up before WM_DESTROY is sent.
WindowHandle g_captor = WindowHandle::None;  // GUI thread only

// Null for adopted controls and message-only windows; callers take that as the sign to fall back
// on widgetOf() or to give up.
WindowHost* hostOf(WindowHandle h) { return WindowRegistry::instance().host(h); }

// The widget of a window: its host, or an adopted control.
QWidget* widgetOf(WindowHandle h) { return WindowRegistry::instance().widget(h); }

// Where a window's client area starts inside its widget (an adopted
// control has no frame).
QPoint clientOriginOf(const QWidget* w)
{
    // The cast yields null for an adopted control and for a null widget alike, and both then get
    // the origin (0, 0).
    const auto* host = dynamic_cast<const WindowHost*>(w);
    return host ? host->clientOrigin() : QPoint();
}

// Codes that are neither an edge nor a corner, such as the caption or a plain border, get the
// arrow.
Qt::CursorShape sizingCursor(LResult hit)
{
    switch (hit) {
    case HTLEFT:
    case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

// Top-level windows get the window manager's frame, unless a popup (or a
// child on the desktop) has no caption, the window draws its own frame or
// is layered.
Qt::WindowFlags topLevelFlags(std::uint32_t style, std::uint32_t exStyle)
{
    Qt::WindowFlags flags = (exStyle & WS_EX_TOOLWINDOW) ? Qt::Tool : Qt::Window;
    // In Win32, WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared:
    // a popup with just WS_BORDER has no caption and goes frameless.
    if (((style & (WS_POPUP | WS_CHILD)) && (style & WS_CAPTION) != WS_CAPTION) ||
        (exStyle & (WS_EX_DRAWNFRAME | WS_EX_LAYERED)))
        flags |= Qt::FramelessWindowHint;
    // Goes together with WA_ShowWithoutActivating in prepareTopLevel(): a tool window neither
    // takes the focus nor activates when it appears.
    if (exStyle & WS_EX_TOOLWINDOW) flags |= Qt::WindowDoesNotAcceptFocus;
    if (exStyle & WS_EX_TOPMOST) flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// What a top-level window needs of its widget before it is first shown.
void prepareTopLevel(WindowHost* host, std::uint32_t exStyle)
{
    if (exStyle & WS_EX_TOOLWINDOW) host->setAttribute(Qt::WA_ShowWithoutActivating);
    if (exStyle & WS_EX_LAYERED) {
        // What lies behind a translucent window shows through, so Qt must not be told that
        // painting fills all of its pixels; hence the opaque attribute is switched off as well.
        host->setAttribute(Qt::WA_TranslucentBackground);
        host->setAttribute(Qt::WA_OpaquePaintEvent, false);
    }
}

bool isStatic(const QString& className) { return className.compare(QLatin1String("Static"), Qt::CaseInsensitive) == 0; }

void setTopMost(WindowHost* host, bool on)
{
    // Stay-on-top is a matter between top-level windows; a child is left alone.
    if (!host->isWindow()) return;
    Qt::WindowFlags flags = host->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == on) return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the widget's flags would recreate (and hide) the native
    // window; the window system is told through the native window instead.
    host->overrideWindowFlags(flags);
    // Null while the widget has no native window yet; the flags overridden above are then used
    // when it is created.
    if (QWindow* native = host->windowHandle()) native->setFlags(flags);
}

// HWND_NOTOPMOST clears the stay-on-top flag and still raises the window. A handle that is none of
// the special values names the window to go beneath, and is ignored unless it is another widget
// with the same parent, because QWidget::stackUnder() orders siblings.
void placeInZOrder(WindowHost* host, WindowHandle insertAfter)
{
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
        setTopMost(host, insertAfter == HWND_TOPMOST);
        host->raise();
    } else if (insertAfter == HWND_TOP) {
        host->raise();
    } else if (insertAfter == HWND_BOTTOM) {
        host->lower();
    } else if (QWidget* after = WindowRegistry::instance().widget(insertAfter);
               after && after != host && after->parentWidget() == host->parentWidget()) {
        host->stackUnder(after);
    }
}

// The non-client area of a window by its style: the frame on each side and
// the caption band below the top frame.
struct NonClient {
    // Pixels on each of the four sides. The width also picks the look when painting: 1 is a flat
    // line, more is a raised edge.
    int frame = 0;
    // Height in pixels; 0 unless a top-level window draws its own frame and has the full
    // WS_CAPTION style.
    int caption = 0;
};

// WM_NCCALCSIZE, WM_NCPAINT and the hit test of a drawn frame take their measures from here, so
// the space reserved, painted and hit stays the same. A change to one of those measures belongs
// here and not in a single message.
NonClient nonClient(std::uint32_t style, std::uint32_t exStyle, bool topLevel)
{
    if (topLevel && !(exStyle & WS_EX_DRAWNFRAME)) return {};  // the window manager's frame lies outside
    NonClient nc;
    // The first match wins and widths do not add up: a window with both WS_THICKFRAME and
    // WS_BORDER gets SM_CXFRAME. A captioned top-level window without a thick frame lands in the
    // second case, as WS_CAPTION includes WS_DLGFRAME.
    if (style & WS_THICKFRAME) nc.frame = getSystemMetrics(SM_CXFRAME);
    else if (topLevel && (style & WS_DLGFRAME)) nc.frame = getSystemMetrics(SM_CXDLGFRAME);
    else if (style & WS_BORDER) nc.frame = 1;
    if (topLevel && (style & WS_CAPTION) == WS_CAPTION) nc.caption = getSystemMetrics(SM_CYCAPTION);
    return nc;
}

bool drawsFrame(WindowHandle h, const WindowHost* host)
{
    // A child with WS_EX_DRAWNFRAME does not count; its border is painted by the last part of
    // WM_NCPAINT.
    return host && host->isWindow() && (WindowRegistry::instance().exStyle(h) & WS_EX_DRAWNFRAME);
}

// The frame Windows draws for a top-level window that draws its own: a
// raised edge, the caption band in the highlight colour and the title.
void paintDrawnFrame(Dc& dc, const Rect& window, const Rect& client, const NonClient& nc, const QString& title)
{
    // Four strips surround the client area, the upper and lower ones over the full width. A window
    // of 200 by 100 with the client area {4, 24, 196, 96} gets {0, 0, 200, 24}, {0, 96, 200, 100},
    // {0, 24, 4, 96} and {196, 24, 200, 96}. The client's own pixels are not touched.
    dc.fillSolidRect(Rect{0, 0, window.width(), client.top}, sysColor(COLOR_BTNFACE));
    dc.fillSolidRect(Rect{0, client.bottom, window.width(), window.height()}, sysColor(COLOR_BTNFACE));
    dc.fillSolidRect(Rect{0, client.top, client.left, client.bottom}, sysColor(COLOR_BTNFACE));
    dc.fillSolidRect(Rect{client.right, client.top, window.width(), client.bottom}, sysColor(COLOR_BTNFACE));
    // Drawn after the strips, which would otherwise cover it.
    if (nc.frame > 1) dc.drawEdge(Rect{0, 0, window.width(), window.height()}, EDGE_RAISED, BF_RECT);
    else if (nc.frame == 1) dc.draw3dRect(Rect{0, 0, window.width(), window.height()}, rgb(100, 100, 100), rgb(100, 100, 100));
    if (nc.caption == 0) return;
    // With a frame of 4 and a caption of 20, a window 200 wide has the band {4, 4, 196, 24}: it
    // ends at the row where WM_NCCALCSIZE lets the client area begin.
    const Rect band{nc.frame, nc.frame, window.width() - nc.frame, nc.frame + nc.caption};
    dc.fillSolidRect(band, sysColor(COLOR_HIGHLIGHT));
    dc.setBkMode(TRANSPARENT);
    dc.setTextColor(sysColor(COLOR_HIGHLIGHTTEXT));
    dc.selectFont(menuFont());
    // DT_NOPREFIX shows an ampersand in the title as it is instead of underlining the next letter.
    dc.drawText(title, Rect{band.left + 4, band.top, band.right - 4, band.bottom},
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
}

// The hit code of a point of a drawn frame (window coordinates, outside
// the client area and its scroll bars): the caption moves the window, the
// frame sizes it (a corner within a caption's height of it), or is border.
LResult drawnFrameHitTest(Point p, QSize size, const NonClient& nc, std::uint32_t style)
{
    if (p.x < 0 || p.y < 0 || p.x >= size.width() || p.y >= size.height()) return HTNOWHERE;
    const bool left = p.x < nc.frame, right = p.x >= size.width() - nc.frame;
    const bool top = p.y < nc.frame, bottom = p.y >= size.height() - nc.frame;
    // A point inside the frame can be nothing but the caption band here, since the caller has
    // ruled out the client area and its scroll bars before.
    if (!left && !right && !top && !bottom) return nc.caption > 0 ? HTCAPTION : HTNOWHERE;
    if (!(style & WS_THICKFRAME)) return HTBORDER;
    // The last argument is how far a corner reaches along the sides. With a frame of 4 and a
    // caption of 20 that is 24 pixels; without a caption the 16 steps in and it is 20, so that
    // corners stay easy to grab.
    return sizingEdgeHit(p, size.width(), size.height(), nc.frame, nc.frame + std::max(nc.caption, 16));
}

// Where the window manager moves or sizes a window from: an edge code
// (HTLEFT..HTBOTTOMRIGHT) as Qt's edges.
Qt::Edges qtEdges(WParam wmsz)
{
    // The default takes WMSZ_BOTTOMRIGHT and also a command without an edge: SC_SIZE with its low
    // bits 0 asks for sizing from the bottom right corner.
    switch (wmsz) {
    case WMSZ_LEFT: return Qt::LeftEdge;
    case WMSZ_RIGHT: return Qt::RightEdge;
    case WMSZ_TOP: return Qt::TopEdge;
    case WMSZ_TOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case WMSZ_TOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case WMSZ_BOTTOM: return Qt::BottomEdge;
    case WMSZ_BOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    default: return Qt::BottomEdge | Qt::RightEdge;
    }
}

}  // namespace

// The procedure captures this, so it must not run once the object is gone; the destructor destroys
// a window that may still use it. It is a shared object because procedures are compared by
// identity. The handle passed in is ignored: windowProc() works on handle_.
Wnd::Wnd() : baseProc_(std::make_shared<const WndProc>([this](WindowHandle, MsgId m, WParam w, LParam l) {
                 return windowProc(m, w, l);
             })) {}

Wnd::~Wnd()
{
    // Holds for a handle taken with attach() too: call detach() first if that window is to outlive
    // the object.
    if (handle_ != WindowHandle::None) destroyWindow();
}

QWidget* Wnd::widget() const { return WindowRegistry::instance().widget(handle_); }

Wnd* Wnd::fromHandle(WindowHandle h)
{
    WindowRegistry& reg = WindowRegistry::instance();
    // An object bound by attach() goes before the creator. An adopted control that nobody attached
    // to has neither, and the result is null.
    if (Wnd* bound = reg.object(h)) return bound;
    return reg.wnd(h);
}

bool Wnd::create(const QString& className, const QString& text, std::uint32_t style, const Rect& rect,
                 WindowHandle parent, int id, void* createParams)
{
    return createEx(0, className, text, style, rect, parent, id, createParams);
}

bool Wnd::createEx(std::uint32_t exStyle, const QString& className, const QString& text, std::uint32_t style,
                   const Rect& rect, WindowHandle parent, int id, void* createParams)
{
    Dispatcher::requireGuiThread("create");
    // An object stands for one window at a time. If it has one already, created or attached, that
    // window stays as it is.
    if (handle_ != WindowHandle::None) return false;
    Dispatcher::instance();
    PreTranslateFilter::install();
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* parentWidget = reg.widget(parent);
    // WS_CHILD without a parent widget still makes a top-level window; topLevelFlags() then leaves
    // out the frame if there is no caption.
    const bool child = (style & WS_CHILD) && parentWidget != nullptr;
    WindowHost* host = nullptr;
    if (child) {
        host = new WindowHost(parentWidget);
    } else {
        // Owned top-levels are Qt children of their owner and die with it.
        host = new WindowHost(parentWidget, topLevelFlags(style, exStyle));
        host->setWindowTitle(text);
        prepareTopLevel(host, exStyle);
    }
    WindowRegistry::Entry e;
    e.widget = host;
    e.host = host;
    e.wnd = this;
    e.parent = parent;
    e.ctrlId = id;
    e.className = className;
    e.text = text;
    // The visible bit is held back because showWindow() compares it with the request: were it set
    // already, the first show would send no WM_SHOWWINDOW.
    e.style = style & ~WS_VISIBLE;
    e.exStyle = exStyle;
    e.proc = baseProc_;
    e.baseProc = baseProc_;
    // The entry has to exist before the first send, which finds the procedure through it; handlers
    // of WM_NCCREATE can use handle_ already.
    handle_ = reg.add(std::move(e));
    host->bind(handle_);
    // A copy, because destroyTree() resets handle_ when a handler destroys the window, and the
    // checks below must ask about the handle that was created.
    const WindowHandle h = handle_;

    QPoint pos(rect.left, rect.top);
    if (child) {
        // rect is relative to the parent's client area, whereas Qt places a child from the corner
        // of the parent widget. With a client origin of (4, 24), a child at (10, 10) goes to (14,
        // 34).
        if (auto* parentHost = dynamic_cast<WindowHost*>(parentWidget)) pos += parentHost->clientOrigin();
    }
    // A rectangle whose right or bottom edge comes before its left or top gives a size of 0
    // instead of a negative one.
    host->setGeometry(pos.x(), pos.y(), std::max(0, rect.width()), std::max(0, rect.height()));
    if (style & WS_DISABLED) host->setEnabled(false);
    // Standard controls may answer their WM_CTLCOLOR* with the hollow brush:
    // what lies behind them is painted first.
    if (const MsgId ctl = ctlColorMessage(className); ctl != 0 && ctl != WM_CTLCOLORDLG)
        host->setAttribute(Qt::WA_OpaquePaintEvent, false);

    const QByteArray classUtf8 = className.toUtf8();
    const QByteArray textUtf8 = text.toUtf8();
    // The name and text in ci are views into the two byte arrays above, valid until this function
    // returns. A handler that wants them later must copy them.
    CreateInfo ci{createParams, parent, id, rect, style,
                  std::string_view(classUtf8.constData(), static_cast<std::size_t>(classUtf8.size())),
                  std::string_view(textUtf8.constData(), static_cast<std::size_t>(textUtf8.size()))};
    // A 0 from WM_NCCREATE or a -1 from WM_CREATE cancels the creation. The second message is not
    // sent when the first was refused or its handler destroyed the window.
    bool ok = send(h, WM_NCCREATE, 0, reinterpret_cast<LParam>(&ci)) != 0;
    // Comes between the two messages so that a WM_CREATE handler, which often lays out children,
    // starts from geometry that has been synced.
    if (ok && isWindow(h)) host->syncGeometry(false);
    ok = ok && isWindow(h) && send(h, WM_CREATE, 0, reinterpret_cast<LParam>(&ci)) != -1;
    if (!ok || !isWindow(h)) {
        destroyWindow();
        return false;
    }
    host->syncGeometry(true);
    if ((style & WS_VISIBLE) && isWindow(h)) showWindow(SW_SHOW);
    return isWindow(h);
}

bool Wnd::createMessageOnly(const QString& className)
{
    Dispatcher::requireGuiThread("createMessageOnly");
    if (handle_ != WindowHandle::None) return false;
    Dispatcher::instance();
    WindowRegistry::Entry e;
    e.wnd = this;
    e.className = className;
    e.proc = baseProc_;
    e.baseProc = baseProc_;
    handle_ = WindowRegistry::instance().add(std::move(e));
    // There is no geometry and no parameter to report, so the handler gets a CreateInfo with its
    // default values, and WM_NCCREATE is not sent.
    CreateInfo ci;
    send(handle_, WM_CREATE, 0, reinterpret_cast<LParam>(&ci));
    return true;
}

bool Wnd::destroyWindow() { return ui::destroyWindow(handle_); }

// Runs the destruction messages of h and its children and forgets the
// handles; deletes no widget.
void Wnd::destroyTree(WindowHandle h)
{
    // A parent gets WM_DESTROY before its children and WM_NCDESTROY after them: in the first it
    // can still reach its controls, in the second they are gone.
    WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return;
    // Done while the window is still whole, as it gets WM_CAPTURECHANGED from this.
    if (g_captor == h) releaseCapture();
    send(h, WM_DESTROY, 0, 0);
    // children() returns a vector of its own, so the recursion may take entries out of the
    // registry during the loop. A child that a handler has destroyed before its turn is caught by
    // the isWindow() test at the top.
    for (WindowHandle child : reg.children(h)) destroyTree(child);
    if (!reg.isWindow(h)) return;  // a handler destroyed it meanwhile
    send(h, WM_NCDESTROY, 0, 0);
    // Comes after the last message, so that timers started by a destruction handler are removed as
    // well.
    TimerService::current().killAll(h);
    Wnd* wnd = reg.wnd(h);
    // An attached object merely loses its handle here; postNcDestroy() is for the creator.
    if (Wnd* bound = reg.object(h); bound && bound != wnd) bound->handle_ = WindowHandle::None;
    // The widget lives on for a while after its entry, so it has to let go of the handle first.
    if (WindowHost* host = hostOf(h)) host->unbind();
    reg.remove(h);
    if (wnd) {
        // Cleared before postNcDestroy(): if the object deletes itself there, its destructor finds
        // None and does not start the destruction again. Nothing may touch wnd after that call.
        wnd->handle_ = WindowHandle::None;
        wnd->postNcDestroy();  // may delete wnd
    }
}

bool destroyWindow(WindowHandle h)
{
    Dispatcher::requireGuiThread("destroyWindow");
    WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return false;
    // Fetched now because destroyTree() removes the entry. The QPointer turns null if a handler
    // deletes the widget meanwhile, and then there is nothing left to delete below.
    QPointer<QWidget> widget = reg.widget(h);
    Wnd::destroyTree(h);
    if (widget) detail::releaseRunningDialogs(*widget);
    auto* host = dynamic_cast<WindowHost*>(widget.data());
    if (host && host->busy()) {
        // Still inside one of its own event handlers: the handle is dead
        // already, the widget goes when the handler has returned.
        host->hide();
        host->deleteLater();
    } else if (host) {
        // Takes along the widgets of the child windows, which are its Qt children; destroyTree()
        // has retired their handles before.
        delete host;
    } else if (widget) {
        // An adopted control may be inside its own handler: it goes later.
        widget->hide();
        widget->deleteLater();
    }
    return true;
}

// Reached from baseProc_, at the end of the chain when the window has been subclassed.
LResult Wnd::windowProc(MsgId message, WParam w, LParam l) { return defWindowProc(message, w, l); }

bool Wnd::preTranslateMessage(Msg&) { return false; }

LResult Wnd::defWindowProc(MsgId message, WParam w, LParam l) { return ui::defWindowProc(handle_, message, w, l); }

namespace {

// The default processing of WM_SYSCOMMAND. A minimise, maximise or restore
// that the window manager has made already is accepted here; one the
// program asks for is carried out.
LResult sysCommand(WindowHandle h, WindowHost* host, WParam w, LParam l)
{
    // The low four bits carry a detail: SC_SIZE + WMSZ_RIGHT splits into the command SC_SIZE and
    // the edge 2.
    const WParam command = w & 0xFFF0;
    switch (command) {
    case SC_CLOSE:
        send(h, WM_CLOSE, 0, 0);
        return 0;
    case SC_SIZE:
    case SC_MOVE: {
        // A top-level window is moved or sized by the window manager; the
        // layer does it where none can (a child, the offscreen platform).
        if (!host) return 0;
        if (command == SC_MOVE) {
            host->beginMove(pointFromLParam(l));
            return 0;
        }
        const WParam edge = w & 0x000F;
        // startSystemResize() returns false where the platform cannot do it; the host then sizes
        // the window itself, starting from the pointer position in l.
        if (host->isWindow() && host->windowHandle() && host->windowHandle()->startSystemResize(qtEdges(edge)))
            return 0;
        host->beginSizing(edge, pointFromLParam(l));
        return 0;
    }
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_RESTORE:
        if (!host) return 0;
        if (host->inWindowManagerChange()) {
            // A restore can also lead from maximised back to normal, which is no opening:
            // WM_QUERYOPEN is asked just when the window was minimised before.
            const bool opening = command == SC_RESTORE && (host->stateBeforeWindowManager() & Qt::WindowMinimized);
            if (opening && send(h, WM_QUERYOPEN, 0, 0) == 0) return 0;
            host->acceptStateChange();
            return 0;
        }
        // WM_QUERYOPEN is not sent here, since showWindow() asks it itself for a minimised window.
        showWindow(h, command == SC_MINIMIZE ? SW_MINIMIZE : command == SC_MAXIMIZE ? SW_MAXIMIZE
                                                                                    : SW_RESTORE);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

LResult defWindowProc(WindowHandle h, MsgId message, WParam w, LParam l)
{
    WindowRegistry& reg = WindowRegistry::instance();
    // The widget, looked up only for the messages that need it: most pass
    // here without.
    WindowHost* hostFound = nullptr;
    // A flag of its own, because null is a proper answer and must not cause another lookup.
    bool looked = false;
    const auto host = [&] {
        if (!looked) hostFound = hostOf(h);
        looked = true;
        return hostFound;
    };
    switch (message) {
    // Anything but 0 lets createEx() go on.
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroyWindow(h);
        return 0;
    case WM_NCCALCSIZE: {
        if (!host()) return 0;
        auto* p = reinterpret_cast<NcCalcSizeParams*>(l);
        const std::uint32_t style = reg.style(h);
        const NonClient nc = nonClient(style, reg.exStyle(h), host()->isWindow());
        // Comes in as the window's rectangle and leaves as the client area. With a frame of 4 and
        // a caption of 20, {0, 0, 200, 100} becomes {4, 24, 196, 96}, and a vertical scroll bar
        // takes its width off the right. The min and max keep a tiny window from turning inside
        // out: its client area shrinks to nothing instead.
        Rect& c = p->rgrc[0];
        c.deflate(nc.frame, nc.frame);
        c.top = std::min(c.bottom, c.top + nc.caption);
        if (style & WS_VSCROLL) c.right = std::max(c.left, c.right - kScrollBarSize);
        if (style & WS_HSCROLL) c.bottom = std::max(c.top, c.bottom - kScrollBarSize);
        return 0;
    }
    case WM_NCHITTEST: {
        // A static control lets the mouse through unless it notifies.
        if (isStatic(reg.className(h)) && !(reg.style(h) & SS_NOTIFY)) return HTTRANSPARENT;
        if (!host()) return HTNOWHERE;
        const Point pt = pointFromLParam(l);
        // From here on all is in widget coordinates, the same that clientArea() uses.
        const QPoint local = host()->mapFromGlobal(QPoint(pt.x, pt.y));
        const Rect& c = host()->clientArea();
        if (c.contains(Point{local.x(), local.y()})) return HTCLIENT;
        const std::uint32_t style = reg.style(h);
        const bool besideRows = local.y() >= c.top && local.y() < c.bottom;
        const bool besideColumns = local.x() >= c.left && local.x() < c.right;
        // WM_NCCALCSIZE took the bars off the client area, so each is a strip of kScrollBarSize
        // right beside it. The square where two bars meet lies in neither strip and falls through
        // to the frame tests.
        if ((style & WS_VSCROLL) && besideRows && local.x() >= c.right && local.x() < c.right + kScrollBarSize) return HTVSCROLL;
        if ((style & WS_HSCROLL) && besideColumns && local.y() >= c.bottom && local.y() < c.bottom + kScrollBarSize) return HTHSCROLL;
        // drawsFrame() is true for top-level windows alone, hence the fixed true for nonClient().
        if (drawsFrame(h, host())) return drawnFrameHitTest(Point{local.x(), local.y()}, host()->size(), nonClient(style, reg.exStyle(h), true), style);
        if (!(style & WS_THICKFRAME)) return HTBORDER;
        // For a sizable window without a drawn frame, whatever lies outside the client area is
        // frame, and a corner is where two sides meet: a point left of c.left and above c.top is
        // HTTOPLEFT. The square between two scroll bars thus counts as the bottom right corner.
        const bool left = local.x() < c.left, right = local.x() >= c.right;
        const bool top = local.y() < c.top, bottom = local.y() >= c.bottom;
        if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT
                                                 : HTTOP;
        if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT
                                                       : HTBOTTOM;
        // Neither above nor below and not in the client area, so a point that is not on the left
        // must be on the right.
        return left ? HTLEFT : HTRIGHT;
    }
    case WM_NCPAINT: {
        if (!host() || !host()->windowDc()) return 0;
        Dc* dc = host()->windowDc();
        const std::uint32_t style = reg.style(h);
        if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
            const Rect& c = host()->clientArea();  // the corner between the two bars
            dc->fillSolidRect(Rect{c.right, c.bottom, c.right + kScrollBarSize, c.bottom + kScrollBarSize}, sysColor(COLOR_BTNFACE));
        }
        const NonClient nc = nonClient(style, reg.exStyle(h), host()->isWindow());
        if (drawsFrame(h, host())) {
            paintDrawnFrame(*dc, Rect{0, 0, host()->width(), host()->height()}, host()->clientArea(), nc, reg.text(h));
            return 0;
        }
        const int fw = nc.frame;
        if (fw == 0) return 0;
        const Rect r{0, 0, host()->width(), host()->height()};
        if (fw == 1) {
            dc->draw3dRect(r, rgb(100, 100, 100), rgb(100, 100, 100));
        } else {
            // The raised edge takes the outer two pixels, and two rings of one pixel in the face
            // colour follow inside it: 2 + 1 + 1 = 4 pixels painted on each side.
            dc->drawEdge(r, EDGE_RAISED, BF_RECT);
            Rect inner = r;
            inner.deflate(2, 2);
            dc->draw3dRect(inner, sysColor(COLOR_BTNFACE), sysColor(COLOR_BTNFACE));
            inner.deflate(1, 1);
            dc->draw3dRect(inner, sysColor(COLOR_BTNFACE), sysColor(COLOR_BTNFACE));
        }
        return 0;
    }
    case WM_ERASEBKGND: {
        const QString className = reg.className(h);
        const WindowClass wc = WindowClass::find(className);
        auto* dc = reinterpret_cast<Dc*>(w);
        // 0 says that the background was not erased, 1 that it was.
        if (!dc || !host()) return 0;
        const Rect& c = host()->clientArea();
        const Rect client{0, 0, c.width(), c.height()};
        if (const MsgId ctl = ctlColorMessage(className); ctl != 0) {
            // Standard controls and dialogs ask for their brush and colours;
            // the hollow brush lets what lies behind show through.
            const BrushDesc brush = sendCtlColor(h, ctl, *dc);
            // Asking for the brush runs program code that may have destroyed the window; nothing
            // is filled then, but the message still counts as handled.
            if (isWindow(h)) dc->fillRect(client, brush);
            return 1;
        }
        if (!wc.background) return 0;
        dc->fillSolidRect(client, *wc.background);
        return 1;
    }
    case WM_PAINT: {
        // A static control shows its text in the colours its WM_CTLCOLORSTATIC set.
        Dc* dc = host() ? host()->paintDc() : nullptr;
        if (!dc || ctlColorMessage(reg.className(h)) != WM_CTLCOLORSTATIC) return 0;
        const std::uint32_t style = reg.style(h);
        // The low two bits are compared as one number, not as separate flags; a value that is
        // neither centre nor right is drawn from the left.
        const unsigned align = (style & 0x3) == SS_CENTER ? DT_CENTER : (style & 0x3) == SS_RIGHT ? DT_RIGHT
                                                                                                  : DT_LEFT;
        const Rect& c = host()->clientArea();
        dc->drawText(reg.text(h), Rect{0, 0, c.width(), c.height()},
                     align | DT_WORDBREAK | DT_EXPANDTABS | ((style & SS_NOPREFIX) ? DT_NOPREFIX : 0));
        return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC: {
        // Offered to the control itself; 0 leaves the default look.
        const WindowHandle control = handleFromU32(static_cast<std::uint32_t>(l));
        // Without the first test a control that got its own message would reflect it to itself.
        // The reflected message has a number of its own, so it does not arrive in this case again.
        return control != h && isWindow(control) ? send(control, WM_REFLECT_BASE + message, w, l) : 0;
    }
    case WM_SETCURSOR: {
        // Over a child the parent decides first, except on a sizing edge;
        // the window under the pointer then shows its own cursor.
        const auto hit = static_cast<LResult>(static_cast<std::int16_t>(loWord(static_cast<WParam>(l))));
        // The edge and corner codes follow one another from HTLEFT (10) to HTBOTTOMRIGHT (17). The
        // hit code was read as signed 16 bits, so 0xFFFF is -1 and not a large number.
        const bool sizingEdge = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
        const WindowHandle parent = reg.parent(h);
        // A parent that leaves the message to this default hands it to its own parent in the same
        // way, so the outermost one decides first.
        if (!sizingEdge && parent != WindowHandle::None && (reg.style(h) & WS_CHILD) &&
            send(parent, WM_SETCURSOR, w, l) != 0)
            return 1;
        // w names the window under the pointer. An ancestor asked on its behalf finds another
        // handle there and answers 0, which sends the decision back down to the child.
        if (handleFromU32(static_cast<std::uint32_t>(w)) != h) return 0;
        setCursor(hit == HTCLIENT ? WindowClass::find(reg.className(h)).cursor : Cursor(sizingCursor(hit)));
        return 1;
    }
    case WM_SETTEXT: {
        // l points to a QString, as setWindowText() passes it, and not to characters; null empties
        // the text.
        const auto* s = reinterpret_cast<const QString*>(l);
        const QString text = s ? *s : QString();
        reg.setText(h, text);
        if (host() && host()->isWindow()) host()->setWindowTitle(text);
        return 1;
    }
    case WM_GETTEXTLENGTH:
        // Counts UTF-16 units, so a character outside the basic plane counts as 2.
        return reg.text(h).size();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (isStatic(reg.className(h)) && (reg.style(h) & SS_NOTIFY))
            notifyParent(h, message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
        return 0;
    // Hit codes and WMSZ codes run in the same order, so w - HTLEFT + WMSZ_LEFT is the edge:
    // HTTOPRIGHT gives 14 - 10 + 1 = 5, which is WMSZ_TOPRIGHT. It travels in the low bits of the
    // command, where sysCommand() takes it out again.
    case WM_NCLBUTTONDOWN:
        // A child window with a thick frame, and a top-level window that
        // draws its frame, are sized by their edges; the latter moves by
        // its caption.
        if (host() && (!host()->isWindow() || drawsFrame(h, host())) && (reg.style(h) & WS_THICKFRAME) &&
            static_cast<LResult>(w) >= HTLEFT && static_cast<LResult>(w) <= HTBOTTOMRIGHT)
            send(h, WM_SYSCOMMAND, SC_SIZE + (w - static_cast<WParam>(HTLEFT) + WMSZ_LEFT), l);
        else if (static_cast<LResult>(w) == HTCAPTION && drawsFrame(h, host()))
            send(h, WM_SYSCOMMAND, SC_MOVE + static_cast<WParam>(HTCAPTION), l);
        return 0;
    case WM_NCLBUTTONDBLCLK:
        if (static_cast<LResult>(w) == HTCAPTION && drawsFrame(h, host()) && (reg.style(h) & WS_MAXIMIZEBOX))
            send(h, WM_SYSCOMMAND, host()->isMaximized() ? SC_RESTORE : SC_MAXIMIZE, l);
        return 0;
    case WM_SYSCOMMAND:
        return sysCommand(h, host(), w, l);
    case WM_QUERYOPEN:
        return 1;
    case WM_CANCELMODE:
        cancelPopupMenus();
        // The message may go to a window that is not the captor; the capture of another window
        // stays.
        if (g_captor == h) Wnd::releaseCapture();
        return 0;
    case WM_MOUSEACTIVATE:
        return MA_ACTIVATE;
    case WM_NCACTIVATE:
        return 1;
    default:
        return 0;
    }
}

LResult Wnd::sendMessage(MsgId message, WParam w, LParam l) const { return send(handle_, message, w, l); }

bool Wnd::postMessage(MsgId message, WParam w, LParam l) const { return post(handle_, message, w, l); }

// Comes from the registry's snapshot and not from the widget, so a new position shows here once
// the snapshot has been renewed.
Rect Wnd::getWindowRect() const { return WindowRegistry::instance().snapshot(handle_).windowRect; }

Rect Wnd::getClientRect() const
{
    auto* host = hostOf(handle_);
    if (!host) {
        if (QWidget* w = widgetOf(handle_)) return Rect{0, 0, w->width(), w->height()};
        // Without a widget, as for a message-only window, the snapshot is what remains.
        return WindowRegistry::instance().snapshot(handle_).clientRect;
    }
    const Rect& c = host->clientArea();
    // clientArea() starts at the client origin inside the widget; callers expect client
    // coordinates, which start at 0.
    return Rect{0, 0, c.width(), c.height()};
}

Point Wnd::clientToScreen(Point p) const
{
    QWidget* w = widgetOf(handle_);
    if (!w) return p;
    // mapToGlobal() counts from the widget's corner, which for a host may include a frame, so the
    // client origin is added first. screenToClient() undoes the two steps in reverse order.
    const QPoint g = w->mapToGlobal(QPoint(p.x, p.y) + clientOriginOf(w));
    return Point{g.x(), g.y()};
}

Point Wnd::screenToClient(Point p) const
{
    QWidget* w = widgetOf(handle_);
    if (!w) return p;
    const QPoint l = w->mapFromGlobal(QPoint(p.x, p.y)) - clientOriginOf(w);
    return Point{l.x(), l.y()};
}

Rect Wnd::clientToScreen(const Rect& r) const
{
    const Point tl = clientToScreen(Point{r.left, r.top});
    return Rect{tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
}

Rect Wnd::screenToClient(const Rect& r) const
{
    const Point tl = screenToClient(Point{r.left, r.top});
    return Rect{tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
}

namespace detail {

// The layer's own windows are placed through their host; only an adopted
// control (no host) is looked up by its widget.
bool prepareWindowPos(WindowPos& wp)
{
    // First of three steps that setWindowPos() runs in this order: prepare, apply, finish. Callers
    // must stop when this one returns false, because the handle has no widget or the window died
    // in its handler.
    Rect now;
    if (WindowHost* host = hostOf(wp.hwnd)) now = host->rectInParent();
    else if (QWidget* widget = widgetOf(wp.hwnd)) now = rectInParent(widget);
    else return false;
    // Values that the flags declare unused are replaced by the present ones, so a handler sees
    // real numbers. For a window of 80 by 20, SWP_NOSIZE turns cx and cy into 80 and 20 whatever
    // was passed.
    if (wp.flags & SWP_NOMOVE) {
        wp.x = now.left;
        wp.y = now.top;
    }
    if (wp.flags & SWP_NOSIZE) {
        wp.cx = now.width();
        wp.cy = now.height();
    }
    // The handler gets a pointer to the caller's structure and may change position, size, order or
    // flags; applyWindowPos() goes by what it leaves there.
    send(wp.hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&wp));
    return isWindow(wp.hwnd);
}

void applyWindowPos(const WindowPos& wp)
{
    // One of the two is enough, since the other half was filled in by prepareWindowPos() and sets
    // what is there already.
    const bool moves = !(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE);
    QPoint target(wp.x, wp.y);
    if (WindowHost* host = hostOf(wp.hwnd)) {
        if (moves) {
            if (WindowHost* parentHost = host->parentHost()) target += parentHost->clientOrigin();
            host->place(QRect(target.x(), target.y(), std::max(0, wp.cx), std::max(0, wp.cy)));
        }
        if (!(wp.flags & SWP_NOZORDER)) placeInZOrder(host, wp.insertAfter);
    } else if (QWidget* widget = widgetOf(wp.hwnd); widget && moves) {
        // A top-level control is placed in screen coordinates. For a child, the parent may be a
        // host whose client area starts below its frame; another kind of parent adds nothing.
        if (!widget->isWindow()) target += clientOriginOf(widget->parentWidget());
        widget->setGeometry(target.x(), target.y(), std::max(0, wp.cx), std::max(0, wp.cy));
    }
}

bool finishWindowPos(WindowPos& wp)
{
    const WindowHandle h = wp.hwnd;
    // Holds either kind of widget. The static_cast below rests on the pointer having come from
    // hostOf().
    QWidget* widget = hostOf(h);
    if (widget) {
        static_cast<WindowHost*>(widget)->syncGeometry(true, (wp.flags & SWP_FRAMECHANGED) != 0);
    } else if ((widget = widgetOf(h)) != nullptr) {
        refreshWidgetSnapshot(h, widget);  // an adopted control reports its own size and place
    } else {
        return false;
    }
    // The sync can lead to handlers that destroy the window, and widget must not be used after
    // that.
    if (!isWindow(h)) return false;
    if (wp.flags & SWP_FRAMECHANGED) widget->update();
    // SW_SHOWNA, because SW_SHOW would activate a top-level window, which this flag does not ask
    // for.
    if (wp.flags & SWP_SHOWWINDOW) showWindow(h, SW_SHOWNA);
    if (wp.flags & SWP_HIDEWINDOW) showWindow(h, SW_HIDE);
    // Showing and hiding send WM_SHOWWINDOW, one more chance for the window to go.
    if (!isWindow(h)) return false;
    send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&wp));
    return true;
}

}  // namespace detail

bool setWindowPos(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags)
{
    Dispatcher::requireGuiThread("setWindowPos");
    // One structure for all three steps, so that WM_WINDOWPOSCHANGED reports what the handler of
    // WM_WINDOWPOSCHANGING made of it.
    WindowPos wp{h, insertAfter, x, y, cx, cy, flags};
    if (!detail::prepareWindowPos(wp)) return false;
    detail::applyWindowPos(wp);
    return detail::finishWindowPos(wp);
}

bool Wnd::setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags)
{
    return ui::setWindowPos(handle_, insertAfter, x, y, cx, cy, flags);
}

bool Wnd::moveWindow(int x, int y, int cx, int cy, bool repaint)
{
    return setWindowPos(WindowHandle::None, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool Wnd::scrollWindow(int dx, int dy, const Rect* scroll, const Rect* clip) const
{
    QWidget* w = widgetOf(handle_);
    if (!w) return false;
    const auto qRect = [](const Rect& r) { return QRect(r.left, r.top, r.width(), r.height()); };
    const Rect client = getClientRect();
    // The part common to all three in client coordinates; a rectangle left out stands for the
    // whole client area. In a client area of 200 by 100, scrolling {0, 20, 200, 100} moves the
    // lower 80 rows and leaves a header of 20 in place.
    const QRect area = qRect(client) & qRect(scroll ? *scroll : client) & qRect(clip ? *clip : client);
    // Qt copies what is drawn and repaints only the part the move uncovers.
    if (!area.isEmpty()) w->scroll(dx, dy, area.translated(clientOriginOf(w)));
    // QWidget::scroll() with a rectangle leaves child widgets where they are, so they are moved
    // here along with the contents. When just a part scrolls, the children stay.
    if (!scroll) {
        for (WindowHandle child : WindowRegistry::instance().children(handle_)) {
            // Snapshots hold screen coordinates, whereas setWindowPos() takes a child's place in
            // its parent's client area.
            const Rect r = screenToClient(windowSnapshot(child).windowRect);
            ui::setWindowPos(child, WindowHandle::None, r.left + dx, r.top + dy, 0, 0,
                             SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        }
    }
    return true;
}

bool Wnd::centerWindow()
{
    auto* host = hostOf(handle_);
    if (!host || !host->isWindow() || (getStyle() & WS_CHILD)) return false;
    const Rect work = primaryScreen().workArea;
    QRect area(work.left, work.top, work.width(), work.height());
    // A hidden or minimised owner is no place to centre on; the work area takes over.
    if (QWidget* owner = WindowRegistry::instance().widget(getParent()); owner && owner->isVisible() && !owner->isMinimized())
        area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    const Rect r = getWindowRect();
    // Kept on the work area where it fits, its top left corner first (a
    // captioned window below with its frame, keepInWorkArea).
    const int x = std::max(work.left, std::min(area.x() + (area.width() - r.width()) / 2, work.right - r.width()));
    // The upper limit is applied last so that it wins. For a work area from 0 to 1000 and a window
    // 1200 high, centring gives -100, the lower limit -200, and the max brings it to 0: the top
    // stays in sight.
    const int y = std::max(work.top, std::min(area.y() + (area.height() - r.height()) / 2, work.bottom - r.height()));
    if (!setWindowPos(WindowHandle::None, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE)) return false;
    keepInWorkArea(handle_);
    return true;
}

void keepInWorkArea(WindowHandle h)
{
    auto* host = hostOf(h);
    const std::uint32_t style = WindowRegistry::instance().style(h);
    // Without a caption there is no frame to keep reachable, and the other states have a size and
    // place that must not be overwritten with a normal one.
    if (!host || !host->isWindow() || (style & WS_CAPTION) != WS_CAPTION || host->isMaximized() ||
        host->isFullScreen() || host->isMinimized())
        return;
    const QMargins m = host->frameMargins();
    const QRect g = host->geometry();
    const Rect work = screens()[static_cast<std::size_t>(
                                    screenFromRect(Rect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()}))]
                          .workArea;
    // What is left for the window without its frame. A work area of 1000 by 800 with margins of 5
    // at the sides and the bottom and 30 at the top leaves 990 by 765 from (5, 30), so a window at
    // y 0 moves down to 30.
    const QRect area = QRect(work.left, work.top, work.width(), work.height()).marginsRemoved(m);
    // A window larger than the screen loses what it has beyond it rather
    // than its caption; its least size gives way (applySizeLimits).
    const QSize size = g.size().boundedTo(area.size().expandedTo(QSize(1, 1)));
    // Has to come before the new size, as Qt does not make a widget smaller than its minimum.
    if (size != g.size()) host->setMinimumSize(host->minimumSize().boundedTo(size));
    const int x = std::max(area.left(), std::min(g.left(), area.left() + area.width() - size.width()));
    const int y = std::max(area.top(), std::min(g.top(), area.top() + area.height() - size.height()));
    // A window that fits already is not touched and gets no position messages.
    if (QRect(x, y, size.width(), size.height()) != g)
        setWindowPos(h, WindowHandle::None, x, y, size.width(), size.height(), SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns whether the window was visible before, not whether the call succeeded, as ShowWindow()
// does in Win32; a handle without a widget gives false too.
bool showWindow(WindowHandle h, int cmd)
{
    Dispatcher::requireGuiThread("showWindow");
    auto* host = hostOf(h);
    WindowRegistry& reg = WindowRegistry::instance();
    if (!host) {
        // An adopted control shows or hides; it has no states of its own.
        QWidget* w = widgetOf(h);
        if (!w) return false;
        const std::uint32_t style = reg.style(h);
        const bool show = cmd != SW_HIDE;
        // The style bit is kept in step with the widget because the next call takes its return
        // value from it.
        reg.setStyle(h, show ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE));
        w->setVisible(show);
        refreshWidgetSnapshot(h, w);
        return (style & WS_VISIBLE) != 0;
    }
    const std::uint32_t style = reg.style(h);
    // Taken from the style and not from the widget: a child shown inside a hidden parent has the
    // bit set, although Qt calls it invisible.
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool show = cmd != SW_HIDE;
    // A minimised window asks before it opens.
    const bool opening = host->isWindow() && host->isMinimized() &&
                         (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED);
    // A refusal leaves the window minimised. A handler may also have destroyed it, and then host
    // must not be used.
    if (opening && (send(h, WM_QUERYOPEN, 0, 0) == 0 || !isWindow(h))) return wasVisible;
    if (show != wasVisible) {
        // Sent when the state really changes and before the widget does, so a handler still finds
        // the old state on screen.
        send(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
        if (!isWindow(h)) return wasVisible;
        reg.setStyle(h, show ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE));
    }
    // A window coming up is kept in the work area with its frame. One that
    // comes up maximised is left as it is laid out (its docked bars are
    // placed for that size) and kept there when it is restored.
    const bool restoring = host->isWindow() && host->isMaximized() && (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL);
    if (show && !wasVisible && host->isWindow() && cmd != SW_SHOWMINIMIZED && cmd != SW_MINIMIZE &&
        cmd != SW_SHOWMINNOACTIVE && cmd != SW_SHOWMAXIMIZED)
        keepInWorkArea(h);
    {
        const WindowHost::ProgramStateChange own(*host);
        if (show) host->renewWithdrawnNativeWindow();
        switch (cmd) {
        case SW_HIDE: host->hide(); break;
        case SW_SHOWMAXIMIZED: host->showMaximized(); break;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE: host->showMinimized(); break;
        case SW_RESTORE:
        case SW_SHOWNORMAL: host->showNormal(); break;
        // show() leaves the window state alone, so SW_SHOW brings a maximised window back
        // maximised.
        default: host->show(); break;
        }
    }
    if (!isWindow(h)) return wasVisible;
    if (restoring) keepInWorkArea(h);
    // The remaining commands, SW_SHOWNA among them, do not ask for activation.
    if (show && (cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_RESTORE) && host->isWindow()) host->activateWindow();
    host->syncGeometry(true);
    return wasVisible;
}

bool Wnd::showWindow(int cmd) { return ui::showWindow(handle_, cmd); }

bool setFullScreen(WindowHandle h, bool on)
{
    Dispatcher::requireGuiThread("setFullScreen");
    auto* host = hostOf(h);
    if (!host || !host->isWindow()) return false;
    // Asking for the present state changes nothing. Without this test a second call with true
    // would store the full-screen state as the one to return to.
    if (on != host->isFullScreen()) {
        const WindowHost::ProgramStateChange own(*host);
        if (on) {
            host->setStateBeforeFullScreen(host->windowState());
            // Placed on its screen first, for a platform without a window
            // manager that would.
            const QRect g = host->geometry();
            // QRect::right() and bottom() name the last pixel inside, Rect the first one outside:
            // a window at 0 that is 100 wide has right() 99, hence the + 1.
            const Rect screen =
                screens()[static_cast<std::size_t>(screenFromRect(Rect{g.left(), g.top(), g.right() + 1, g.bottom() + 1}))]
                    .geometry;
            host->setGeometry(screen.left, screen.top, screen.width(), screen.height());
            host->showFullScreen();
        } else if (host->stateBeforeFullScreen() & Qt::WindowMaximized) {
            host->showMaximized();
        } else {
            host->showNormal();
        }
    }
    host->syncGeometry(true);
    return true;
}

bool Wnd::isIconic() const
{
    auto* host = hostOf(handle_);
    return host && host->isWindow() && host->isMinimized();
}

bool Wnd::isZoomed() const
{
    auto* host = hostOf(handle_);
    return host && host->isWindow() && host->isMaximized();
}

bool Wnd::isTopMost() const
{
    auto* host = hostOf(handle_);
    // Asks the widget's flags and not the registered extended style, because placing a window with
    // HWND_TOPMOST changes the flags alone.
    return host && host->isWindow() && host->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

WindowHandle setParent(WindowHandle h, WindowHandle parent)
{
    Dispatcher::requireGuiThread("setParent");
    WindowRegistry& reg = WindowRegistry::instance();
    auto* host = hostOf(h);
    QWidget* parentWidget = reg.widget(parent);
    // None stands for a refusal, but also for the old parent of a window that had none; a caller
    // cannot tell the two apart by the result.
    if (!host || (parent != WindowHandle::None && !parentWidget)) return WindowHandle::None;
    // Walks up from the new parent. Were h found there and moved all the same, the parents would
    // form a ring, and loops that climb them, like this one or getTopLevelParent(), might not end.
    for (WindowHandle p = parent; p != WindowHandle::None; p = reg.parent(p))
        if (p == h) return WindowHandle::None;  // under itself
    const WindowHandle old = reg.parent(h);
    const std::uint32_t style = reg.style(h);
    const Rect r = host->rectInParent();  // the same numbers in the new parent
    const bool child = (style & WS_CHILD) && parentWidget;
    // The form without flags makes the widget a plain child; a top-level window needs its window
    // flags given anew with the move.
    if (child) host->setParent(parentWidget);
    else host->setParent(parentWidget, topLevelFlags(style, reg.exStyle(h)));
    // The registry's tree follows the widget tree: messages and searches for children go by the
    // former, painting and clipping by the latter.
    reg.setParent(h, parent);
    QPoint pos(r.left, r.top);
    if (auto* parentHost = child ? dynamic_cast<WindowHost*>(parentWidget) : nullptr) pos += parentHost->clientOrigin();
    host->setGeometry(QRect(pos, host->size()));  // a top-level's frame stays outside
    if (style & WS_VISIBLE) host->show();         // Qt hides a widget it moves to another parent
    host->syncGeometry(true);
    return old;
}

WindowHandle Wnd::setParent(WindowHandle parent) { return ui::setParent(handle_, parent); }

QIcon Wnd::setIcon(const QIcon& icon, bool big)
{
    auto* host = hostOf(handle_);
    return host ? host->setIcon(icon, big) : QIcon();
}

QIcon Wnd::getIcon(bool big) const
{
    auto* host = hostOf(handle_);
    return host ? host->icon(big) : QIcon();
}

bool Wnd::isWindowVisible() const
{
    QWidget* w = widgetOf(handle_);
    // Qt also takes the ancestors into account, so this can be false while WS_VISIBLE is set.
    return w && w->isVisible();
}

bool Wnd::enableWindow(bool enable)
{
    QWidget* host = widgetOf(handle_);
    if (!host) return false;
    // Returned as the result: true means that the window was disabled before, as EnableWindow()
    // reports it in Win32.
    const bool wasDisabled = !host->isEnabled();
    host->setEnabled(enable);
    const std::uint32_t style = WindowRegistry::instance().style(handle_);
    WindowRegistry::instance().setStyle(handle_, enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED));
    return wasDisabled;
}

void Wnd::setOpaquePaint(bool opaque) const
{
    if (auto* host = hostOf(handle_)) host->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

bool Wnd::isWindowEnabled() const
{
    QWidget* w = widgetOf(handle_);
    return w && w->isEnabled();
}

Dc* Wnd::beginPaint() const
{
    auto* host = hostOf(handle_);
    return host ? host->paintDc() : adoptedPaintDc(handle_);
}

Dc* Wnd::getWindowDc() const
{
    auto* host = hostOf(handle_);
    return host ? host->windowDc() : nullptr;
}

// Asks for a later repaint of the whole widget, its frame included; Qt merges several requests
// into one. The argument has no effect.
void Wnd::invalidate(bool) const
{
    if (QWidget* w = widget()) w->update();
}

void Wnd::invalidateRect(const Rect& r, bool) const
{
    QWidget* w = widgetOf(handle_);
    if (!w) return;
    // The rectangle is in client coordinates, and update() wants those of the widget.
    w->update(QRect(r.left, r.top, r.width(), r.height()).translated(clientOriginOf(w)));
}

void Wnd::updateWindow() const
{
    // repaint() paints before it returns, whereas update() waits for the event loop.
    if (QWidget* w = widget(); w && w->isVisible()) w->repaint();
}

WindowHandle setCapture(WindowHandle h)
{
    const WindowHandle old = g_captor;
    if (QWidget* w = WindowRegistry::instance().widget(h)) w->grabMouse();
    // Set before the old captor hears of it, so that its handler already finds the new one with
    // getCapture(). Capturing again with the same window sends no message.
    g_captor = h;
    if (old != WindowHandle::None && old != h) {
        send(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(h)));
        offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(h)), 0, {}});
    }
    return old;
}

bool releaseCapture()
{
    // Cleared before the message goes out: a WM_CAPTURECHANGED handler that releases the capture
    // itself then finds None and returns, instead of starting another round.
    const WindowHandle old = std::exchange(g_captor, WindowHandle::None);
    if (old == WindowHandle::None) return true;
    if (QWidget* w = WindowRegistry::instance().widget(old)) w->releaseMouse();
    send(old, WM_CAPTURECHANGED, 0, 0);
    offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, 0, 0, {}});
    return true;
}

WindowHandle getCapture() { return g_captor; }

void cancelCaptureForModal()
{
    if (g_captor == WindowHandle::None) return;
    // Lets the captor break off what it was dragging. The default processing releases the capture
    // there and then, in which case the call below finds none and does nothing; it matters when a
    // handler keeps the message to itself.
    send(g_captor, WM_CANCELMODE, 0, 0);
    releaseCapture();
}

WindowHandle Wnd::setCapture() const { return ui::setCapture(handle_); }

bool Wnd::releaseCapture() { return ui::releaseCapture(); }

WindowHandle Wnd::getCapture() { return g_captor; }

WindowHandle Wnd::setFocus() const
{
    // Read before the change, since the caller is given the window that had the focus until now.
    const WindowHandle old = getFocus();
    if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
    return old;
}

WindowHandle Wnd::getFocus()
{
    // The window of the focused widget, or of the nearest widget above it
    // that is one (a control window's inner control).
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const WindowHandle h = WindowRegistry::instance().fromWidget(w); h != WindowHandle::None) return h;
    return WindowHandle::None;
}

bool Wnd::trackMouseEvent(unsigned flags, unsigned hoverTime_ms) const
{
    auto* host = hostOf(handle_);
    if (!host) return trackAdoptedMouse(handle_, flags);
    // TME_CANCEL takes the named flags away, otherwise they are added. If hover and leave are both
    // tracked, TME_CANCEL | TME_HOVER leaves TME_LEAVE.
    const unsigned now = (flags & TME_CANCEL) ? (host->trackFlags() & ~flags) : (host->trackFlags() | flags);
    host->setTrackFlags(now & (TME_HOVER | TME_LEAVE), hoverTime_ms);
    return true;
}

std::uintptr_t Wnd::setTimer(std::uintptr_t id, unsigned interval_ms) const
{
    Dispatcher::requireGuiThread("setTimer");
    // 0 reports that there is no window; otherwise the caller gets back the ID it passed.
    if (!isWindow(handle_)) return 0;
    TimerService::current().set(handle_, id, interval_ms);
    return id;
}

bool Wnd::killTimer(std::uintptr_t id) const { return TimerService::current().kill(handle_, id); }

// The message carries the address of the caller's string, which is why it is sent and not posted:
// a queued message could arrive after the string is gone.
void Wnd::setWindowText(const QString& text) const { send(handle_, WM_SETTEXT, 0, reinterpret_cast<LParam>(&text)); }

QString Wnd::getWindowText() const { return WindowRegistry::instance().text(handle_); }

std::uint32_t Wnd::getStyle() const { return WindowRegistry::instance().style(handle_); }

bool Wnd::modifyStyle(std::uint32_t remove, std::uint32_t add, unsigned swpFlags) const
{
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t old = reg.style(handle_);
    // Removal goes first, so a bit named in both masks ends up set.
    const std::uint32_t now = (old & ~remove) | add;
    // False means that nothing changed, not that something failed.
    if (now == old) return false;
    reg.setStyle(handle_, now);
    // A framed control (a list box) that loses its border draws its own.
    if ((old ^ now) & WS_BORDER) {
        auto* area = qobject_cast<QAbstractScrollArea*>(controlWidget(handle_));
        if (area) area->setFrameShape((now & WS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    }
    if (swpFlags != 0) {
        // Without flags the new style is just stored, and the geometry is not synced here.
        if (auto* host = hostOf(handle_)) host->syncGeometry(true, (swpFlags & SWP_FRAMECHANGED) != 0);
    }
    return true;
}

int Wnd::getDlgCtrlId() const { return WindowRegistry::instance().ctrlId(handle_); }

WindowHandle Wnd::getParent() const { return WindowRegistry::instance().parent(handle_); }

WindowHandle Wnd::getDlgItem(int id) const { return WindowRegistry::instance().findChild(handle_, id); }

QString Wnd::className() const { return WindowRegistry::instance().className(handle_); }

int Wnd::setScrollInfo(int bar, const ScrollInfo& si, bool redraw)
{
    auto* host = hostOf(handle_);
    // Hosts have a horizontal and a vertical bar; another code, like an adopted control, gives 0.
    return host && (bar == SB_HORZ || bar == SB_VERT) ? host->setScrollInfo(bar, si, redraw) : 0;
}

bool Wnd::getScrollInfo(int bar, ScrollInfo& si) const
{
    auto* host = hostOf(handle_);
    return host && (bar == SB_HORZ || bar == SB_VERT) && host->getScrollInfo(bar, si);
}

int Wnd::setScrollPos(int bar, int pos, bool redraw)
{
    ScrollInfo si;
    si.mask = SIF_POS;
    // Has to be read before setScrollInfo(), as the old position is the result. The mask limits
    // the change to the position, so range and page stay.
    const int before = getScrollPos(bar);
    si.pos = pos;
    setScrollInfo(bar, si, redraw);
    return before;
}

int Wnd::getScrollPos(int bar) const
{
    ScrollInfo si;
    si.mask = SIF_POS;
    // 0 also stands for a failure: no host, or a code that is neither of the two bars.
    return getScrollInfo(bar, si) ? si.pos : 0;
}

bool Wnd::setScrollRange(int bar, int min, int max, bool redraw)
{
    ScrollInfo si;
    si.mask = SIF_RANGE;
    si.min = min;
    si.max = max;
    setScrollInfo(bar, si, redraw);
    // Tells whether there is a host, whatever code was given for the bar.
    return hostOf(handle_) != nullptr;
}

bool Wnd::showScrollBar(int bar, bool show)
{
    auto* host = hostOf(handle_);
    if (!host) return false;
    host->showScrollBar(bar, show);
    return true;
}

LResult sendMessage(WindowHandle h, MsgId message, WParam w, LParam l) { return send(h, message, w, l); }

bool isWindow(WindowHandle h) { return WindowRegistry::instance().isWindow(h); }

WindowSnapshot windowSnapshot(WindowHandle h) { return WindowRegistry::instance().snapshot(h); }

// The caller has to keep the returned procedure and pass on to it what it does not handle. Null
// tells of a dead handle.
WndProcPtr subclassWindow(WindowHandle h, WndProcPtr proc) { return WindowRegistry::instance().setProc(h, std::move(proc)); }

LResult callWindowProc(const WndProcPtr& proc, WindowHandle h, MsgId message, WParam w, LParam l)
{
    // An empty pointer means the default processing; WindowSubclass::callPrevious() relies on this
    // after remove() has emptied its previous procedure.
    return proc ? (*proc)(h, message, w, l) : defWindowProc(h, message, w, l);
}

bool Wnd::attach(WindowHandle h)
{
    WindowRegistry& reg = WindowRegistry::instance();
    if (handle_ != WindowHandle::None || !reg.isWindow(h)) return false;
    // A window has one bound object at a time. The earlier one loses its handle, so its destructor
    // will not destroy a window that now belongs to another.
    if (Wnd* previous = reg.object(h); previous && previous != this) previous->handle_ = WindowHandle::None;
    // Binding changes what fromHandle() finds, not the procedure chain: messages do not reach this
    // object's windowProc() through it.
    reg.setObject(h, this);
    handle_ = h;
    return true;
}

void Wnd::detach()
{
    WindowRegistry& reg = WindowRegistry::instance();
    // If another object has been bound since, its binding stays. The window itself lives on in
    // either case.
    if (handle_ != WindowHandle::None && reg.object(handle_) == this) reg.setObject(handle_, nullptr);
    handle_ = WindowHandle::None;
}

std::uint32_t Wnd::getExStyle() const { return WindowRegistry::instance().exStyle(handle_); }

bool Wnd::modifyStyleEx(std::uint32_t remove, std::uint32_t add, unsigned swpFlags) const
{
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t old = reg.exStyle(handle_);
    const std::uint32_t now = (old & ~remove) | add;
    if (now == old) return false;
    reg.setExStyle(handle_, now);
    auto* host = hostOf(handle_);
    // For a child or an adopted control the stored style is all there is to change; the rest
    // concerns the window manager.
    if (!host || !host->isWindow()) return true;
    // Handled apart from the flags below because setTopMost() manages without a new native window.
    if ((old ^ now) & WS_EX_TOPMOST) setTopMost(host, (now & WS_EX_TOPMOST) != 0);
    if ((old ^ now) & (WS_EX_DRAWNFRAME | WS_EX_TOOLWINDOW)) {
        // New window-manager flags recreate the native window, hidden.
        const bool visible = host->isVisible();
        // Computed afresh from both styles, so a stay-on-top flag set just before is contained in
        // them and survives.
        host->setWindowFlags(topLevelFlags(reg.style(handle_), now));
        prepareTopLevel(host, now);
        if (visible) host->show();
    }
    if (swpFlags & SWP_FRAMECHANGED) {
        host->syncGeometry(true, true);
        host->update();
    }
    return true;
}

bool Wnd::setWindowRgn(const QRegion& region, bool redraw) const
{
    QWidget* w = widgetOf(handle_);
    if (!w) return false;
    // An empty region takes the shape away and shows the full rectangle again; it does not make
    // the window vanish.
    if (region.isEmpty()) w->clearMask();
    else w->setMask(region);
    if (redraw) w->update();
    return true;
}

QRegion Wnd::getWindowRgn() const
{
    QWidget* w = widgetOf(handle_);
    return w ? w->mask() : QRegion();
}

bool Wnd::updateLayeredWindow(Point screenPos, const QImage& image, int constantAlpha) const
{
    auto* host = hostOf(handle_);
    if (!host || !(getExStyle() & WS_EX_LAYERED)) return false;
    // Set before the window takes on the size of the image, so that a paint caused by the resizing
    // finds the new picture.
    host->setLayered(image, constantAlpha);
    ui::setWindowPos(handle_, WindowHandle::None, screenPos.x, screenPos.y, image.width(), image.height(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

QImage Wnd::layeredImage() const
{
    auto* host = hostOf(handle_);
    return host ? host->layeredImage() : QImage();
}

WindowHandle findWindow(const QString& className, const QString& text)
{
    const auto found = WindowRegistry::instance().find(className, text);
    // Where several windows match, the first one found is taken.
    return found.empty() ? WindowHandle::None : found.front();
}

namespace {
std::atomic<WindowHandle> g_mainWnd{WindowHandle::None};  // set on the GUI thread, read on any
}  // namespace

void setMainWnd(WindowHandle h) { g_mainWnd = h; }

WindowHandle getMainWnd()
{
    const WindowHandle h = g_mainWnd;
    // The stored handle is not cleared when the main window dies, so it is tested at each call. It
    // is read once, so that the handle tested is the one returned.
    return isWindow(h) ? h : WindowHandle::None;
}

WindowHandle getTopLevelParent(WindowHandle h)
{
    const WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return WindowHandle::None;
    // Child windows lead to their parents; a popup's parent is its owner.
    while ((reg.style(h) & WS_CHILD) && reg.parent(h) != WindowHandle::None) h = reg.parent(h);
    return h;
}

WindowHandle getActiveWindow()
{
    // Null while no window of this application is active, for instance when another program has
    // the focus.
    QWidget* active = QApplication::activeWindow();
    return active ? WindowRegistry::instance().fromWidget(active) : WindowHandle::None;
}

}  // namespace ui
