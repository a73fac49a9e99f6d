#include "ui/Wnd.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <QWindow>

#include "src/ControlAdapter.h"
#include "src/PreTranslateFilter.h"
#include "src/WindowHost.h"
#include "src/WindowPosition.h"
#include "ui/Cursor.h"
#include "ui/Dc.h"
#include "ui/Dispatcher.h"
#include "ui/Menu.h"
#include "ui/ModalLoop.h"
#include "ui/TimerService.h"
#include "ui/WindowClass.h"

namespace ui {
namespace {

WindowHandle g_captor = WindowHandle::None;  // GUI thread only

WindowHost* hostOf(WindowHandle h) { return dynamic_cast<WindowHost*>(WindowRegistry::instance().widget(h)); }

Qt::CursorShape sizingCursor(LResult hit) {
    switch (hit) {
    case HTLEFT: case HTRIGHT: return Qt::SizeHorCursor;
    case HTTOP: case HTBOTTOM: return Qt::SizeVerCursor;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return Qt::SizeFDiagCursor;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
    }
}

// Top-level windows get the window manager's frame, unless a popup (or a
// child on the desktop) has no caption.
Qt::WindowFlags topLevelFlags(std::uint32_t style) {
    Qt::WindowFlags flags = Qt::Window;
    if ((style & (WS_POPUP | WS_CHILD)) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
    return flags;
}

bool isStatic(const QString& className) { return className.compare(QLatin1String("Static"), Qt::CaseInsensitive) == 0; }

void setTopMost(WindowHost* host, bool on) {
    if (!host->isWindow()) return;
    Qt::WindowFlags flags = host->windowFlags();
    if (flags.testFlag(Qt::WindowStaysOnTopHint) == on) return;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    // Changing the widget's flags would recreate (and hide) the native
    // window; the window system is told through the native window instead.
    host->overrideWindowFlags(flags);
    if (QWindow* native = host->windowHandle()) native->setFlags(flags);
}

void placeInZOrder(WindowHost* host, WindowHandle insertAfter) {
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

int frameWidth(std::uint32_t style, bool topLevel) {
    if (topLevel) return 0;  // the window manager draws top-level frames
    if (style & WS_THICKFRAME) return 4;
    if (style & WS_BORDER) return 1;
    return 0;
}

}  // namespace

Wnd::Wnd() : baseProc_(std::make_shared<const WndProc>([this](WindowHandle, MsgId m, WParam w, LParam l) {
                 return windowProc(m, w, l);
             })) {}

Wnd::~Wnd() {
    if (handle_ != WindowHandle::None) destroyWindow();
}

QWidget* Wnd::widget() const { return WindowRegistry::instance().widget(handle_); }

Wnd* Wnd::fromHandle(WindowHandle h) { return WindowRegistry::instance().wnd(h); }

bool Wnd::create(const QString& className, const QString& text, std::uint32_t style, const Rect& rect,
                 WindowHandle parent, int id, void* createParams) {
    Dispatcher::requireGuiThread("create");
    if (handle_ != WindowHandle::None) return false;
    Dispatcher::instance();
    PreTranslateFilter::install();
    WindowRegistry& reg = WindowRegistry::instance();
    QWidget* parentWidget = reg.widget(parent);
    const bool child = (style & WS_CHILD) && parentWidget != nullptr;
    WindowHost* host = nullptr;
    if (child) {
        host = new WindowHost(parentWidget);
    } else {
        // Owned top-levels are Qt children of their owner and die with it.
        host = new WindowHost(parentWidget, topLevelFlags(style));
        host->setWindowTitle(text);
    }
    WindowRegistry::Entry e;
    e.widget = host;
    e.wnd = this;
    e.parent = parent;
    e.ctrlId = id;
    e.className = className;
    e.text = text;
    e.style = style & ~WS_VISIBLE;
    e.proc = baseProc_;
    e.baseProc = baseProc_;
    handle_ = reg.add(std::move(e));
    host->bind(handle_);
    const WindowHandle h = handle_;

    QPoint pos(rect.left, rect.top);
    if (child) {
        if (auto* parentHost = dynamic_cast<WindowHost*>(parentWidget)) pos += parentHost->clientOrigin();
    }
    host->setGeometry(pos.x(), pos.y(), std::max(0, rect.width()), std::max(0, rect.height()));
    if (style & WS_DISABLED) host->setEnabled(false);
    // Standard controls may answer their WM_CTLCOLOR* with the hollow brush:
    // what lies behind them is painted first.
    if (const MsgId ctl = ctlColorMessage(className); ctl != 0 && ctl != WM_CTLCOLORDLG)
        host->setAttribute(Qt::WA_OpaquePaintEvent, false);

    const QByteArray classUtf8 = className.toUtf8();
    const QByteArray textUtf8 = text.toUtf8();
    CreateInfo ci{createParams, parent, id, rect, style,
                  std::string_view(classUtf8.constData(), static_cast<std::size_t>(classUtf8.size())),
                  std::string_view(textUtf8.constData(), static_cast<std::size_t>(textUtf8.size()))};
    bool ok = send(h, WM_NCCREATE, 0, reinterpret_cast<LParam>(&ci)) != 0;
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

bool Wnd::createMessageOnly(const QString& className) {
    Dispatcher::requireGuiThread("createMessageOnly");
    if (handle_ != WindowHandle::None) return false;
    Dispatcher::instance();
    WindowRegistry::Entry e;
    e.wnd = this;
    e.className = className;
    e.proc = baseProc_;
    e.baseProc = baseProc_;
    handle_ = WindowRegistry::instance().add(std::move(e));
    CreateInfo ci;
    send(handle_, WM_CREATE, 0, reinterpret_cast<LParam>(&ci));
    return true;
}

bool Wnd::destroyWindow() { return ui::destroyWindow(handle_); }

// Runs the destruction messages of h and its children and forgets the
// handles; deletes no widget.
void Wnd::destroyTree(WindowHandle h) {
    WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return;
    if (g_captor == h) releaseCapture();
    send(h, WM_DESTROY, 0, 0);
    for (WindowHandle child : reg.children(h)) destroyTree(child);
    if (!reg.isWindow(h)) return;  // a handler destroyed it meanwhile
    send(h, WM_NCDESTROY, 0, 0);
    TimerService::current().killAll(h);
    Wnd* wnd = reg.wnd(h);
    if (WindowHost* host = hostOf(h)) host->unbind();
    reg.remove(h);
    if (wnd) {
        wnd->handle_ = WindowHandle::None;
        wnd->postNcDestroy();  // may delete wnd
    }
}

bool destroyWindow(WindowHandle h) {
    Dispatcher::requireGuiThread("destroyWindow");
    WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return false;
    QPointer<QWidget> widget = reg.widget(h);
    Wnd::destroyTree(h);
    auto* host = dynamic_cast<WindowHost*>(widget.data());
    if (host && host->busy()) {
        // Still inside one of its own event handlers: the handle is dead
        // already, the widget goes when the handler has returned.
        host->hide();
        host->deleteLater();
    } else if (host) {
        delete host;
    }
    return true;
}

LResult Wnd::windowProc(MsgId message, WParam w, LParam l) { return defWindowProc(message, w, l); }

bool Wnd::preTranslateMessage(Msg&) { return false; }

LResult Wnd::defWindowProc(MsgId message, WParam w, LParam l) { return ui::defWindowProc(handle_, message, w, l); }

namespace {

// The default processing of WM_SYSCOMMAND. A minimise, maximise or restore
// that the window manager has made already is accepted here; one the
// program asks for is carried out.
LResult sysCommand(WindowHandle h, WindowHost* host, WParam w, LParam l) {
    const WParam command = w & 0xFFF0;
    switch (command) {
    case SC_CLOSE:
        send(h, WM_CLOSE, 0, 0);
        return 0;
    case SC_SIZE:
        if (host && !host->isWindow()) host->beginSizing(w & 0x000F, pointFromLParam(l));
        return 0;
    case SC_MINIMIZE:
    case SC_MAXIMIZE:
    case SC_RESTORE:
        if (!host) return 0;
        if (host->inWindowManagerChange()) {
            const bool opening = command == SC_RESTORE && (host->stateBeforeWindowManager() & Qt::WindowMinimized);
            if (opening && send(h, WM_QUERYOPEN, 0, 0) == 0) return 0;
            host->acceptStateChange();
            return 0;
        }
        showWindow(h, command == SC_MINIMIZE ? SW_MINIMIZE : command == SC_MAXIMIZE ? SW_MAXIMIZE : SW_RESTORE);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

LResult defWindowProc(WindowHandle h, MsgId message, WParam w, LParam l) {
    WindowRegistry& reg = WindowRegistry::instance();
    auto* host = hostOf(h);
    switch (message) {
    case WM_NCCREATE:
        return 1;
    case WM_CLOSE:
        destroyWindow(h);
        return 0;
    case WM_NCCALCSIZE: {
        if (!host) return 0;
        auto* p = reinterpret_cast<NcCalcSizeParams*>(l);
        const std::uint32_t style = reg.style(h);
        const int fw = frameWidth(style, host->isWindow());
        Rect& c = p->rgrc[0];
        c.deflate(fw, fw);
        if (style & WS_VSCROLL) c.right = std::max(c.left, c.right - kScrollBarSize);
        if (style & WS_HSCROLL) c.bottom = std::max(c.top, c.bottom - kScrollBarSize);
        return 0;
    }
    case WM_NCHITTEST: {
        // A static control lets the mouse through unless it notifies.
        if (isStatic(reg.className(h)) && !(reg.style(h) & SS_NOTIFY)) return HTTRANSPARENT;
        if (!host) return HTNOWHERE;
        const Point pt = pointFromLParam(l);
        const QPoint local = host->mapFromGlobal(QPoint(pt.x, pt.y));
        const Rect& c = host->clientArea();
        if (c.contains(Point{local.x(), local.y()})) return HTCLIENT;
        const std::uint32_t style = reg.style(h);
        const bool besideRows = local.y() >= c.top && local.y() < c.bottom;
        const bool besideColumns = local.x() >= c.left && local.x() < c.right;
        if ((style & WS_VSCROLL) && besideRows && local.x() >= c.right && local.x() < c.right + kScrollBarSize) return HTVSCROLL;
        if ((style & WS_HSCROLL) && besideColumns && local.y() >= c.bottom && local.y() < c.bottom + kScrollBarSize) return HTHSCROLL;
        if (!(style & WS_THICKFRAME)) return HTBORDER;
        const bool left = local.x() < c.left, right = local.x() >= c.right;
        const bool top = local.y() < c.top, bottom = local.y() >= c.bottom;
        if (top) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
        if (bottom) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
        return left ? HTLEFT : HTRIGHT;
    }
    case WM_NCPAINT: {
        if (!host || !host->windowDc()) return 0;
        Dc* dc = host->windowDc();
        const std::uint32_t style = reg.style(h);
        if ((style & WS_VSCROLL) && (style & WS_HSCROLL)) {
            const Rect& c = host->clientArea();  // the corner between the two bars
            dc->fillSolidRect(Rect{c.right, c.bottom, c.right + kScrollBarSize, c.bottom + kScrollBarSize}, sysColor(COLOR_BTNFACE));
        }
        const int fw = frameWidth(style, host->isWindow());
        if (fw == 0) return 0;
        const Rect r{0, 0, host->width(), host->height()};
        if (fw == 1) {
            dc->draw3dRect(r, rgb(100, 100, 100), rgb(100, 100, 100));
        } else {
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
        if (!dc || !host) return 0;
        const Rect& c = host->clientArea();
        const Rect client{0, 0, c.width(), c.height()};
        if (const MsgId ctl = ctlColorMessage(className); ctl != 0) {
            // Standard controls and dialogs ask for their brush and colours;
            // the hollow brush lets what lies behind show through.
            const BrushDesc brush = sendCtlColor(h, ctl, *dc);
            if (isWindow(h)) dc->fillRect(client, brush);
            return 1;
        }
        if (!wc.background) return 0;
        dc->fillSolidRect(client, *wc.background);
        return 1;
    }
    case WM_PAINT: {
        // A static control shows its text in the colours its WM_CTLCOLORSTATIC set.
        Dc* dc = host ? host->paintDc() : nullptr;
        if (!dc || ctlColorMessage(reg.className(h)) != WM_CTLCOLORSTATIC) return 0;
        const std::uint32_t style = reg.style(h);
        const unsigned align = (style & 0x3) == SS_CENTER ? DT_CENTER : (style & 0x3) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        const Rect& c = host->clientArea();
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
        return control != h && isWindow(control) ? send(control, WM_REFLECT_BASE + message, w, l) : 0;
    }
    case WM_SETCURSOR: {
        // Over a child the parent decides first, except on a sizing edge;
        // the window under the pointer then shows its own cursor.
        const auto hit = static_cast<LResult>(static_cast<std::int16_t>(loWord(static_cast<WParam>(l))));
        const bool sizingEdge = hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
        const WindowHandle parent = reg.parent(h);
        if (!sizingEdge && parent != WindowHandle::None && (reg.style(h) & WS_CHILD) &&
            send(parent, WM_SETCURSOR, w, l) != 0)
            return 1;
        if (handleFromU32(static_cast<std::uint32_t>(w)) != h) return 0;
        setCursor(hit == HTCLIENT ? WindowClass::find(reg.className(h)).cursor : Cursor(sizingCursor(hit)));
        return 1;
    }
    case WM_SETTEXT: {
        const auto* s = reinterpret_cast<const QString*>(l);
        const QString text = s ? *s : QString();
        reg.setText(h, text);
        if (host && host->isWindow()) host->setWindowTitle(text);
        return 1;
    }
    case WM_GETTEXTLENGTH:
        return reg.text(h).size();
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (isStatic(reg.className(h)) && (reg.style(h) & SS_NOTIFY))
            notifyParent(h, message == WM_LBUTTONDOWN ? STN_CLICKED : STN_DBLCLK);
        return 0;
    case WM_NCLBUTTONDOWN:
        // A child window with a thick frame is sized by its edges.
        if (host && !host->isWindow() && (reg.style(h) & WS_THICKFRAME) && static_cast<LResult>(w) >= HTLEFT &&
            static_cast<LResult>(w) <= HTBOTTOMRIGHT)
            send(h, WM_SYSCOMMAND, SC_SIZE + (w - static_cast<WParam>(HTLEFT) + WMSZ_LEFT), l);
        return 0;
    case WM_SYSCOMMAND:
        return sysCommand(h, host, w, l);
    case WM_QUERYOPEN:
        return 1;
    case WM_CANCELMODE:
        cancelPopupMenus();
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

Rect Wnd::getWindowRect() const { return WindowRegistry::instance().snapshot(handle_).windowRect; }

Rect Wnd::getClientRect() const {
    auto* host = hostOf(handle_);
    if (!host) return WindowRegistry::instance().snapshot(handle_).clientRect;
    const Rect& c = host->clientArea();
    return Rect{0, 0, c.width(), c.height()};
}

Point Wnd::clientToScreen(Point p) const {
    auto* host = hostOf(handle_);
    if (!host) return p;
    const QPoint g = host->mapToGlobal(QPoint(p.x, p.y) + host->clientOrigin());
    return Point{g.x(), g.y()};
}

Point Wnd::screenToClient(Point p) const {
    auto* host = hostOf(handle_);
    if (!host) return p;
    const QPoint l = host->mapFromGlobal(QPoint(p.x, p.y)) - host->clientOrigin();
    return Point{l.x(), l.y()};
}

Rect Wnd::clientToScreen(const Rect& r) const {
    const Point tl = clientToScreen(Point{r.left, r.top});
    return Rect{tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
}

Rect Wnd::screenToClient(const Rect& r) const {
    const Point tl = screenToClient(Point{r.left, r.top});
    return Rect{tl.x, tl.y, tl.x + r.width(), tl.y + r.height()};
}

namespace detail {

bool prepareWindowPos(WindowPos& wp) {
    auto* host = hostOf(wp.hwnd);
    if (!host) return false;
    const Rect now = host->rectInParent();
    if (wp.flags & SWP_NOMOVE) {
        wp.x = now.left;
        wp.y = now.top;
    }
    if (wp.flags & SWP_NOSIZE) {
        wp.cx = now.width();
        wp.cy = now.height();
    }
    send(wp.hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&wp));
    return isWindow(wp.hwnd);
}

void applyWindowPos(const WindowPos& wp) {
    auto* host = hostOf(wp.hwnd);
    if (!host) return;
    if (!(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE)) {
        QPoint target(wp.x, wp.y);
        if (auto* parentHost = host->isWindow() ? nullptr : dynamic_cast<WindowHost*>(host->parentWidget()))
            target += parentHost->clientOrigin();
        host->setGeometry(target.x(), target.y(), std::max(0, wp.cx), std::max(0, wp.cy));
    }
    if (!(wp.flags & SWP_NOZORDER) && hostOf(wp.hwnd)) placeInZOrder(host, wp.insertAfter);
}

bool finishWindowPos(WindowPos& wp) {
    const WindowHandle h = wp.hwnd;
    auto* host = hostOf(h);
    if (!host) return false;
    host->syncGeometry(true, (wp.flags & SWP_FRAMECHANGED) != 0);
    if (!isWindow(h)) return false;
    if (wp.flags & SWP_FRAMECHANGED) host->update();
    if (wp.flags & SWP_SHOWWINDOW) showWindow(h, SW_SHOWNA);
    if (wp.flags & SWP_HIDEWINDOW) showWindow(h, SW_HIDE);
    if (!isWindow(h)) return false;
    send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&wp));
    return true;
}

}  // namespace detail

bool setWindowPos(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags) {
    Dispatcher::requireGuiThread("setWindowPos");
    WindowPos wp{h, insertAfter, x, y, cx, cy, flags};
    if (!detail::prepareWindowPos(wp)) return false;
    detail::applyWindowPos(wp);
    return detail::finishWindowPos(wp);
}

bool Wnd::setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags) {
    return ui::setWindowPos(handle_, insertAfter, x, y, cx, cy, flags);
}

bool Wnd::moveWindow(int x, int y, int cx, int cy, bool repaint) {
    return setWindowPos(WindowHandle::None, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool showWindow(WindowHandle h, int cmd) {
    Dispatcher::requireGuiThread("showWindow");
    auto* host = hostOf(h);
    if (!host) return false;
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t style = reg.style(h);
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool show = cmd != SW_HIDE;
    // A minimised window asks before it opens.
    const bool opening = host->isWindow() && host->isMinimized() &&
                         (cmd == SW_RESTORE || cmd == SW_SHOWNORMAL || cmd == SW_SHOWMAXIMIZED);
    if (opening && (send(h, WM_QUERYOPEN, 0, 0) == 0 || !isWindow(h))) return wasVisible;
    if (show != wasVisible) {
        send(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
        if (!isWindow(h)) return wasVisible;
        reg.setStyle(h, show ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE));
    }
    {
        const WindowHost::ProgramStateChange own(*host);
        switch (cmd) {
        case SW_HIDE: host->hide(); break;
        case SW_SHOWMAXIMIZED: host->showMaximized(); break;
        case SW_SHOWMINIMIZED: case SW_MINIMIZE: case SW_SHOWMINNOACTIVE: host->showMinimized(); break;
        case SW_RESTORE: case SW_SHOWNORMAL: host->showNormal(); break;
        default: host->show(); break;
        }
    }
    if (!isWindow(h)) return wasVisible;
    if (show && (cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_RESTORE) && host->isWindow()) host->activateWindow();
    host->syncGeometry(true);
    return wasVisible;
}

bool Wnd::showWindow(int cmd) { return ui::showWindow(handle_, cmd); }

bool Wnd::isIconic() const {
    auto* host = hostOf(handle_);
    return host && host->isWindow() && host->isMinimized();
}

bool Wnd::isZoomed() const {
    auto* host = hostOf(handle_);
    return host && host->isWindow() && host->isMaximized();
}

bool Wnd::isTopMost() const {
    auto* host = hostOf(handle_);
    return host && host->isWindow() && host->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

WindowHandle setParent(WindowHandle h, WindowHandle parent) {
    Dispatcher::requireGuiThread("setParent");
    WindowRegistry& reg = WindowRegistry::instance();
    auto* host = hostOf(h);
    QWidget* parentWidget = reg.widget(parent);
    if (!host || (parent != WindowHandle::None && !parentWidget)) return WindowHandle::None;
    for (WindowHandle p = parent; p != WindowHandle::None; p = reg.parent(p))
        if (p == h) return WindowHandle::None;  // under itself
    const WindowHandle old = reg.parent(h);
    const std::uint32_t style = reg.style(h);
    const Rect r = host->rectInParent();  // the same numbers in the new parent
    const bool child = (style & WS_CHILD) && parentWidget;
    if (child) host->setParent(parentWidget);
    else host->setParent(parentWidget, topLevelFlags(style));
    reg.setParent(h, parent);
    QPoint pos(r.left, r.top);
    if (auto* parentHost = child ? dynamic_cast<WindowHost*>(parentWidget) : nullptr) pos += parentHost->clientOrigin();
    host->setGeometry(QRect(pos, host->size()));  // a top-level's frame stays outside
    if (style & WS_VISIBLE) host->show();  // Qt hides a widget it moves to another parent
    host->syncGeometry(true);
    return old;
}

WindowHandle Wnd::setParent(WindowHandle parent) { return ui::setParent(handle_, parent); }

QIcon Wnd::setIcon(const QIcon& icon, bool big) {
    auto* host = hostOf(handle_);
    return host ? host->setIcon(icon, big) : QIcon();
}

QIcon Wnd::getIcon(bool big) const {
    auto* host = hostOf(handle_);
    return host ? host->icon(big) : QIcon();
}

bool Wnd::isWindowVisible() const {
    auto* host = hostOf(handle_);
    return host && host->isVisible();
}

bool Wnd::enableWindow(bool enable) {
    auto* host = hostOf(handle_);
    if (!host) return false;
    const bool wasDisabled = !host->isEnabled();
    host->setEnabled(enable);
    const std::uint32_t style = WindowRegistry::instance().style(handle_);
    WindowRegistry::instance().setStyle(handle_, enable ? (style & ~WS_DISABLED) : (style | WS_DISABLED));
    return wasDisabled;
}

void Wnd::setOpaquePaint(bool opaque) const {
    if (auto* host = hostOf(handle_)) host->setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

bool Wnd::isWindowEnabled() const {
    auto* host = hostOf(handle_);
    return host && host->isEnabled();
}

Dc* Wnd::beginPaint() const {
    auto* host = hostOf(handle_);
    return host ? host->paintDc() : nullptr;
}

Dc* Wnd::getWindowDc() const {
    auto* host = hostOf(handle_);
    return host ? host->windowDc() : nullptr;
}

void Wnd::invalidate(bool) const {
    if (QWidget* w = widget()) w->update();
}

void Wnd::invalidateRect(const Rect& r, bool) const {
    auto* host = hostOf(handle_);
    if (!host) return;
    host->update(QRect(r.left, r.top, r.width(), r.height()).translated(host->clientOrigin()));
}

void Wnd::updateWindow() const {
    if (QWidget* w = widget(); w && w->isVisible()) w->repaint();
}

WindowHandle setCapture(WindowHandle h) {
    const WindowHandle old = g_captor;
    if (QWidget* w = WindowRegistry::instance().widget(h)) w->grabMouse();
    g_captor = h;
    if (old != WindowHandle::None && old != h) {
        send(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(h)));
        offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(h)), 0, {}});
    }
    return old;
}

bool releaseCapture() {
    const WindowHandle old = std::exchange(g_captor, WindowHandle::None);
    if (old == WindowHandle::None) return true;
    if (QWidget* w = WindowRegistry::instance().widget(old)) w->releaseMouse();
    send(old, WM_CAPTURECHANGED, 0, 0);
    offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, 0, 0, {}});
    return true;
}

WindowHandle getCapture() { return g_captor; }

WindowHandle Wnd::setCapture() const { return ui::setCapture(handle_); }

bool Wnd::releaseCapture() { return ui::releaseCapture(); }

WindowHandle Wnd::getCapture() { return g_captor; }

WindowHandle Wnd::setFocus() const {
    const WindowHandle old = getFocus();
    if (QWidget* w = widget()) w->setFocus(Qt::OtherFocusReason);
    return old;
}

WindowHandle Wnd::getFocus() {
    // The window of the focused widget, or of the nearest widget above it
    // that is one (a control window's inner control).
    for (const QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (const WindowHandle h = WindowRegistry::instance().fromWidget(w); h != WindowHandle::None) return h;
    return WindowHandle::None;
}

bool Wnd::trackMouseEvent(unsigned flags, unsigned hoverTime_ms) const {
    auto* host = hostOf(handle_);
    if (!host) return false;
    const unsigned now = (flags & TME_CANCEL) ? (host->trackFlags() & ~flags) : (host->trackFlags() | flags);
    host->setTrackFlags(now & (TME_HOVER | TME_LEAVE), hoverTime_ms);
    return true;
}

std::uintptr_t Wnd::setTimer(std::uintptr_t id, unsigned interval_ms) const {
    Dispatcher::requireGuiThread("setTimer");
    if (!isWindow(handle_)) return 0;
    TimerService::current().set(handle_, id, interval_ms);
    return id;
}

bool Wnd::killTimer(std::uintptr_t id) const { return TimerService::current().kill(handle_, id); }

void Wnd::setWindowText(const QString& text) const { send(handle_, WM_SETTEXT, 0, reinterpret_cast<LParam>(&text)); }

QString Wnd::getWindowText() const { return WindowRegistry::instance().text(handle_); }

std::uint32_t Wnd::getStyle() const { return WindowRegistry::instance().style(handle_); }

bool Wnd::modifyStyle(std::uint32_t remove, std::uint32_t add, unsigned swpFlags) const {
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t old = reg.style(handle_);
    const std::uint32_t now = (old & ~remove) | add;
    if (now == old) return false;
    reg.setStyle(handle_, now);
    if (swpFlags != 0) {
        if (auto* host = hostOf(handle_)) host->syncGeometry(true, (swpFlags & SWP_FRAMECHANGED) != 0);
    }
    return true;
}

int Wnd::getDlgCtrlId() const { return WindowRegistry::instance().ctrlId(handle_); }

WindowHandle Wnd::getParent() const { return WindowRegistry::instance().parent(handle_); }

WindowHandle Wnd::getDlgItem(int id) const { return WindowRegistry::instance().findChild(handle_, id); }

QString Wnd::className() const { return WindowRegistry::instance().className(handle_); }

int Wnd::setScrollInfo(int bar, const ScrollInfo& si, bool redraw) {
    auto* host = hostOf(handle_);
    return host && (bar == SB_HORZ || bar == SB_VERT) ? host->setScrollInfo(bar, si, redraw) : 0;
}

bool Wnd::getScrollInfo(int bar, ScrollInfo& si) const {
    auto* host = hostOf(handle_);
    return host && (bar == SB_HORZ || bar == SB_VERT) && host->getScrollInfo(bar, si);
}

int Wnd::setScrollPos(int bar, int pos, bool redraw) {
    ScrollInfo si;
    si.mask = SIF_POS;
    const int before = getScrollPos(bar);
    si.pos = pos;
    setScrollInfo(bar, si, redraw);
    return before;
}

int Wnd::getScrollPos(int bar) const {
    ScrollInfo si;
    si.mask = SIF_POS;
    return getScrollInfo(bar, si) ? si.pos : 0;
}

bool Wnd::setScrollRange(int bar, int min, int max, bool redraw) {
    ScrollInfo si;
    si.mask = SIF_RANGE;
    si.min = min;
    si.max = max;
    setScrollInfo(bar, si, redraw);
    return hostOf(handle_) != nullptr;
}

bool Wnd::showScrollBar(int bar, bool show) {
    auto* host = hostOf(handle_);
    if (!host) return false;
    host->showScrollBar(bar, show);
    return true;
}

LResult sendMessage(WindowHandle h, MsgId message, WParam w, LParam l) { return send(h, message, w, l); }

bool isWindow(WindowHandle h) { return WindowRegistry::instance().isWindow(h); }

WindowSnapshot windowSnapshot(WindowHandle h) { return WindowRegistry::instance().snapshot(h); }

WndProcPtr subclassWindow(WindowHandle h, WndProcPtr proc) { return WindowRegistry::instance().setProc(h, std::move(proc)); }

LResult callWindowProc(const WndProcPtr& proc, WindowHandle h, MsgId message, WParam w, LParam l) {
    return proc ? (*proc)(h, message, w, l) : defWindowProc(h, message, w, l);
}

WindowHandle findWindow(const QString& className, const QString& text) {
    const auto found = WindowRegistry::instance().find(className, text);
    return found.empty() ? WindowHandle::None : found.front();
}

namespace {
WindowHandle g_mainWnd = WindowHandle::None;  // GUI thread only
}  // namespace

void setMainWnd(WindowHandle h) { g_mainWnd = h; }

WindowHandle getMainWnd() { return isWindow(g_mainWnd) ? g_mainWnd : WindowHandle::None; }

WindowHandle getTopLevelParent(WindowHandle h) {
    const WindowRegistry& reg = WindowRegistry::instance();
    if (!reg.isWindow(h)) return WindowHandle::None;
    // Child windows lead to their parents; a popup's parent is its owner.
    while ((reg.style(h) & WS_CHILD) && reg.parent(h) != WindowHandle::None) h = reg.parent(h);
    return h;
}

WindowHandle getActiveWindow() {
    QWidget* active = QApplication::activeWindow();
    return active ? WindowRegistry::instance().fromWidget(active) : WindowHandle::None;
}

}  // namespace ui
