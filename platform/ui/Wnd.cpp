#include "ui/Wnd.h"

#include <QApplication>
#include <QCursor>
#include <QScreen>
#include <QWidget>

#include "src/PreTranslateFilter.h"
#include "src/WindowHost.h"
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
        Qt::WindowFlags flags = Qt::Window;
        if ((style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
        host = new WindowHost(parentWidget, flags);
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
        const WindowClass wc = WindowClass::find(reg.className(h));
        auto* dc = reinterpret_cast<Dc*>(w);
        if (!wc.background || !dc || !host) return 0;
        const Rect& c = host->clientArea();
        dc->fillSolidRect(Rect{0, 0, c.width(), c.height()}, *wc.background);
        return 1;
    }
    case WM_SETCURSOR: {
        const WindowHandle parent = reg.parent(h);
        if (parent != WindowHandle::None && (reg.style(h) & WS_CHILD) && send(parent, WM_SETCURSOR, w, l) != 0)
            return 1;
        if (!host) return 0;
        const auto hit = static_cast<LResult>(static_cast<std::int16_t>(loWord(static_cast<WParam>(l))));
        if (hit == HTCLIENT)
            host->setCursor(WindowClass::find(reg.className(h)).cursor);
        else
            host->setCursor(sizingCursor(hit));
        return 0;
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

bool Wnd::setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags) {
    Dispatcher::requireGuiThread("setWindowPos");
    auto* host = hostOf(handle_);
    if (!host) return false;
    const WindowHandle h = handle_;
    QPoint origin = host->pos();
    auto* parentHost = host->isWindow() ? nullptr : dynamic_cast<WindowHost*>(host->parentWidget());
    if (parentHost) origin -= parentHost->clientOrigin();
    WindowPos wp{h, insertAfter, x, y, cx, cy, flags};
    if (flags & SWP_NOMOVE) { wp.x = origin.x(); wp.y = origin.y(); }
    if (flags & SWP_NOSIZE) { wp.cx = host->width(); wp.cy = host->height(); }
    send(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LParam>(&wp));
    if (!isWindow(h)) return false;
    QPoint target(wp.x, wp.y);
    if (parentHost) target += parentHost->clientOrigin();
    if (!(wp.flags & SWP_NOMOVE) || !(wp.flags & SWP_NOSIZE))
        host->setGeometry(target.x(), target.y(), std::max(0, wp.cx), std::max(0, wp.cy));
    if (!(wp.flags & SWP_NOZORDER)) {
        if (insertAfter == WindowHandle::None) host->raise();
    }
    host->syncGeometry(true, (wp.flags & SWP_FRAMECHANGED) != 0);
    if (!isWindow(h)) return false;
    if (wp.flags & SWP_FRAMECHANGED) host->update();
    if (wp.flags & SWP_SHOWWINDOW) showWindow(SW_SHOWNA);
    if (wp.flags & SWP_HIDEWINDOW) showWindow(SW_HIDE);
    if (!isWindow(h)) return false;
    send(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LParam>(&wp));
    return true;
}

bool Wnd::moveWindow(int x, int y, int cx, int cy, bool repaint) {
    return setWindowPos(WindowHandle::None, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool Wnd::showWindow(int cmd) {
    Dispatcher::requireGuiThread("showWindow");
    auto* host = hostOf(handle_);
    if (!host) return false;
    const WindowHandle h = handle_;
    WindowRegistry& reg = WindowRegistry::instance();
    const std::uint32_t style = reg.style(h);
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool show = cmd != SW_HIDE;
    if (show != wasVisible) {
        send(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
        if (!isWindow(h)) return wasVisible;
        reg.setStyle(h, show ? (style | WS_VISIBLE) : (style & ~WS_VISIBLE));
    }
    switch (cmd) {
    case SW_HIDE: host->hide(); break;
    case SW_SHOWMAXIMIZED: host->showMaximized(); break;
    case SW_SHOWMINIMIZED: case SW_MINIMIZE: host->showMinimized(); break;
    case SW_RESTORE: case SW_SHOWNORMAL: host->showNormal(); break;
    default: host->show(); break;
    }
    if (!isWindow(h)) return wasVisible;
    if (show && (cmd == SW_SHOWNORMAL || cmd == SW_SHOW || cmd == SW_RESTORE) && host->isWindow()) host->activateWindow();
    host->syncGeometry(true);
    return wasVisible;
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

WindowHandle Wnd::setCapture() const {
    const WindowHandle old = g_captor;
    if (QWidget* w = widget()) w->grabMouse();
    g_captor = handle_;
    if (old != WindowHandle::None && old != handle_) {
        send(old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(handle_)));
        offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, static_cast<LParam>(toU32(handle_)), 0, {}});
    }
    return old;
}

bool Wnd::releaseCapture() {
    const WindowHandle old = std::exchange(g_captor, WindowHandle::None);
    if (old == WindowHandle::None) return true;
    if (QWidget* w = WindowRegistry::instance().widget(old)) w->releaseMouse();
    send(old, WM_CAPTURECHANGED, 0, 0);
    offerToModalLoop(Msg{old, WM_CAPTURECHANGED, 0, 0, 0, {}});
    return true;
}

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

WindowHandle Wnd::setParent(WindowHandle parent) {
    WindowRegistry& reg = WindowRegistry::instance();
    auto* host = hostOf(handle_);
    auto* parentHost = hostOf(parent);
    const WindowHandle old = reg.parent(handle_);
    if (!host || !parentHost || host->isWindow()) return old;
    QPoint pos = host->pos();
    if (auto* oldHost = dynamic_cast<WindowHost*>(host->parentWidget())) pos -= oldHost->clientOrigin();
    host->setParent(parentHost);  // hides it
    host->move(pos + parentHost->clientOrigin());
    reg.setParent(handle_, parent);
    if (reg.style(handle_) & WS_VISIBLE) host->show();
    host->syncGeometry(true);
    return old;
}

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

}  // namespace ui
