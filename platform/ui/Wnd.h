#pragma once
// A window of the suite: a handle from the registry, a widget that hosts it
// and a virtual window procedure. Classes of the suite derive from Wnd and
// override windowProc(), passing what they do not handle to the base.
//
// A Wnd points to its host widget; it is not one. It may be a member of
// another object and outlive its window: handle() is 0 before create() and
// after the window is destroyed. The destructor destroys a live window.
// GUI thread only, except where a member says otherwise.

#include <QImage>
#include <QRegion>
#include <QString>
#include <cstdint>

#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"
#include "ui/WindowRegistry.h"

class QIcon;
class QWidget;

namespace ui {

class Dc;

class Wnd {
public:
    Wnd();
    virtual ~Wnd();
    Wnd(const Wnd&) = delete;
    Wnd& operator=(const Wnd&) = delete;

    WindowHandle handle() const { return handle_; }
    explicit operator bool() const { return handle_ != WindowHandle::None; }
    // The host widget (null for message-only windows and before create()).
    QWidget* widget() const;
    // The window object of a handle: the one bound by attach(), else the
    // one that created the window (null for adopted controls nobody bound,
    // and for dead handles).
    static Wnd* fromHandle(WindowHandle h);

    // Creates the window. rect is in the parent's client coordinates for a
    // child, in screen coordinates otherwise. Sends WM_NCCREATE/WM_CREATE
    // (lParam: CreateInfo*); a WM_CREATE result of -1 destroys the window
    // and create() returns false. Then WM_NCCALCSIZE, WM_SIZE and WM_MOVE,
    // and the window is shown when the style has WS_VISIBLE.
    bool create(const QString& className, const QString& text, std::uint32_t style, const Rect& rect,
                WindowHandle parent, int id = 0, void* createParams = nullptr);
    // The same with extended styles (WS_EX_*): a top-level tool window
    // (WS_EX_TOOLWINDOW) shows without taking the activation; a layered one
    // (WS_EX_LAYERED) has no frame and shows what updateLayeredWindow()
    // gives it; WS_EX_DRAWNFRAME gives a top-level window Windows' frame
    // in place of the window manager's; WS_EX_TOPMOST keeps it above.
    bool createEx(std::uint32_t exStyle, const QString& className, const QString& text, std::uint32_t style,
                  const Rect& rect, WindowHandle parent, int id = 0, void* createParams = nullptr);
    // A window without widget that only receives messages.
    bool createMessageOnly(const QString& className = QString());

    // WM_DESTROY to this window, then its children the same way, then
    // WM_NCDESTROY; the handle dies and postNcDestroy() runs. False when no
    // window exists.
    bool destroyWindow();

    // Handles a message; the base passes it to defWindowProc().
    virtual LResult windowProc(MsgId message, WParam w, LParam l);
    // The default processing of every message.
    LResult defWindowProc(MsgId message, WParam w, LParam l);
    // Sees key and mouse input aimed at this window or its children before
    // they get it (msg.hwnd is the target); true eats the input.
    virtual bool preTranslateMessage(Msg& msg);
    // Runs after the window is gone; an object allocated for its window
    // alone may delete itself here.
    virtual void postNcDestroy() {}

    LResult sendMessage(MsgId message, WParam w = 0, LParam l = 0) const;
    bool postMessage(MsgId message, WParam w = 0, LParam l = 0) const;  // any thread

    // Geometry. Window rectangles are in screen coordinates (any thread,
    // from the registry's snapshot); client rectangles start at 0, 0.
    Rect getWindowRect() const;
    Rect getClientRect() const;
    Point clientToScreen(Point p) const;
    Point screenToClient(Point p) const;
    Rect clientToScreen(const Rect& r) const;
    Rect screenToClient(const Rect& r) const;
    // insertAfter: HWND_TOP, HWND_BOTTOM, HWND_TOPMOST, HWND_NOTOPMOST or the
    // sibling to go behind (ignored with SWP_NOZORDER). Top-level windows of
    // the window manager keep their frame outside the rectangle.
    bool setWindowPos(WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags);
    bool moveWindow(int x, int y, int cx, int cy, bool repaint = true);
    bool moveWindow(const Rect& r, bool repaint = true) { return moveWindow(r.left, r.top, r.width(), r.height(), repaint); }
    // Centres a top-level window over its owner (parent) when that is shown
    // and not minimised, else over the primary screen's work area, moved
    // back onto that work area where it would leave it (a captioned one
    // with its frame, keepInWorkArea). False for a child window or no
    // window.
    bool centerWindow();
    bool showWindow(int cmd);
    bool isWindowVisible() const;
    // Minimised, maximised, kept above other top-level windows.
    bool isIconic() const;
    bool isZoomed() const;
    bool isTopMost() const;
    // Puts the window under another parent (None: the desktop) at the same
    // coordinates in the new parent's client area; returns the old parent.
    WindowHandle setParent(WindowHandle parent);
    // The icons the window manager shows for a top-level window; returns
    // the previous icon of that size.
    QIcon setIcon(const QIcon& icon, bool big = true);
    QIcon getIcon(bool big = true) const;
    bool enableWindow(bool enable);
    // A window that paints only part of itself (a transparent caption) lets
    // its parent's drawing show through the rest; windows are opaque unless
    // told otherwise.
    void setOpaquePaint(bool opaque) const;
    bool isWindowEnabled() const;

    // Painting. Inside WM_PAINT, beginPaint() gives the client-area context
    // (clipped and translated to the client rectangle); inside WM_NCPAINT,
    // getWindowDc() gives the whole window. Null elsewhere.
    Dc* beginPaint() const;
    void endPaint() const {}
    Dc* getWindowDc() const;
    void invalidate(bool erase = true) const;
    void invalidateRect(const Rect& r, bool erase = true) const;
    // Paints pending updates now.
    void updateWindow() const;

    // Input.
    WindowHandle setCapture() const;
    static bool releaseCapture();
    static WindowHandle getCapture();
    WindowHandle setFocus() const;
    static WindowHandle getFocus();
    // Arms WM_MOUSELEAVE (TME_LEAVE) and WM_MOUSEHOVER (TME_HOVER) once.
    bool trackMouseEvent(unsigned flags, unsigned hoverTime_ms = 400) const;

    // The window's scroll bars (bar: SB_HORZ or SB_VERT). They report to
    // the window as WM_HSCROLL / WM_VSCROLL with SB_* codes and move only
    // when the window sets their position. A range the page covers hides
    // the bar (SIF_DISABLENOSCROLL: disables it), one that needs it shows
    // it; either way the client area changes and WM_SIZE follows.
    // setScrollInfo returns the position after clamping; getScrollInfo
    // fills what si.mask asks and is false for a window that never had the
    // bar.
    int setScrollInfo(int bar, const ScrollInfo& si, bool redraw = true);
    bool getScrollInfo(int bar, ScrollInfo& si) const;
    int setScrollPos(int bar, int pos, bool redraw = true);  // the position before
    int getScrollPos(int bar) const;
    bool setScrollRange(int bar, int min, int max, bool redraw = true);
    // Shows or hides the bar (SB_BOTH: both) whatever its range.
    bool showScrollBar(int bar, bool show = true);
    // Scrolls the client area's drawn pixels by (dx, dy) inside the scroll
    // rectangle (null: the whole client area), and only inside the clip
    // rectangle (null: the client area); the strip the move uncovers is
    // invalidated. Child windows move with the whole area, not with a
    // scroll rectangle. Client coordinates; false without a window.
    bool scrollWindow(int dx, int dy, const Rect* scroll = nullptr, const Rect* clip = nullptr) const;

    // Timers: WM_TIMER with the ID until killed or the window dies.
    std::uintptr_t setTimer(std::uintptr_t id, unsigned interval_ms) const;
    bool killTimer(std::uintptr_t id) const;

    // Text, style, relations.
    void setWindowText(const QString& text) const;
    QString getWindowText() const;
    std::uint32_t getStyle() const;
    bool modifyStyle(std::uint32_t remove, std::uint32_t add, unsigned swpFlags = 0) const;
    int getDlgCtrlId() const;
    WindowHandle getParent() const;
    WindowHandle getDlgItem(int id) const;
    QString className() const;

    // Destruction messages for h and its children; used by destroyWindow().
    static void destroyTree(WindowHandle h);

    // Binds this object to a window made by someone else (a dialog's
    // control, a dialog built by a ui::Dialog) as the object fromHandle()
    // gives for it, as a window's user data would: handle() is h from now
    // until detach(), another object's attach() or the window's end. The
    // procedure chain is untouched: subclassWindow() it to see the
    // messages. False when this object has a window or h is dead.
    bool attach(WindowHandle h);
    // Undoes attach(); handle() becomes 0.
    void detach();

    // Extended styles. A change of WS_EX_DRAWNFRAME takes effect with
    // SWP_FRAMECHANGED (a new non-client area); of WS_EX_TOPMOST at once.
    std::uint32_t getExStyle() const;
    bool modifyStyleEx(std::uint32_t remove, std::uint32_t add, unsigned swpFlags = 0) const;

    // The window's shape, in window coordinates (the frame's top-left
    // corner is 0, 0): only the region shows and takes the mouse. An empty
    // region removes the shape. The offscreen platform keeps the shape but
    // shows the whole window.
    bool setWindowRgn(const QRegion& region, bool redraw = true) const;
    QRegion getWindowRgn() const;

    // A layered window (WS_EX_LAYERED) shows the image at screenPos (moved
    // there first), each pixel's alpha times constantAlpha / 255; no
    // WM_PAINT paints it. The image is premultiplied ARGB or converted to
    // it. False for a window without the style.
    bool updateLayeredWindow(Point screenPos, const QImage& image, int constantAlpha) const;
    // What the layered window shows now (null before the first update).
    QImage layeredImage() const;

protected:
    WndProcPtr baseProc() const { return baseProc_; }
    // For subclasses that register an existing widget (dialog controls).
    void bindHandle(WindowHandle h) { handle_ = h; }

private:
    WindowHandle handle_ = WindowHandle::None;
    WndProcPtr baseProc_;
};

// Free forms for handles (GUI thread unless noted).
LResult sendMessage(WindowHandle h, MsgId message, WParam w = 0, LParam l = 0);
bool setWindowPos(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags);
// Showing a top-level window that is not shown yet first keeps it in the
// work area (keepInWorkArea), also one shown maximised, for its restore.
bool showWindow(WindowHandle h, int cmd);
// Moves a captioned top-level window (WS_CAPTION), and shrinks it where it
// is larger, so that it and the window manager's frame around it lie in
// the work area of the screen it is mostly on: its caption stays on the
// screen. Nothing for other windows (a program places its pop-ups itself)
// or a maximised, full-screen or minimised one.
void keepInWorkArea(WindowHandle h);
WindowHandle setParent(WindowHandle h, WindowHandle parent);
// A top-level window in full screen (the desktop's: it covers its screen,
// without the window manager's frame, above the panels), or back out of it
// into the state it was in before (maximised, or its normal place). False
// for a child window or no window.
bool setFullScreen(WindowHandle h, bool on);
WindowHandle setCapture(WindowHandle h);
bool releaseCapture();
WindowHandle getCapture();
// A modal dialog or message box is about to show: the window holding the
// mouse capture hears WM_CANCELMODE, and the capture ends whatever it
// answers, so that the modal window gets the mouse.
void cancelCaptureForModal();
bool isWindow(WindowHandle h);                  // any thread
WindowSnapshot windowSnapshot(WindowHandle h);  // any thread
bool destroyWindow(WindowHandle h);
// Replaces the head of the window's procedure chain and returns the
// previous head, which the new procedure calls through callWindowProc() for
// what it passes on. Null for a dead handle.
WndProcPtr subclassWindow(WindowHandle h, WndProcPtr proc);
LResult callWindowProc(const WndProcPtr& proc, WindowHandle h, MsgId message, WParam w, LParam l);
// The default processing for a window of any kind.
LResult defWindowProc(WindowHandle h, MsgId message, WParam w, LParam l);
// The top-level window with the class and/or text (empty: any), or None.
WindowHandle findWindow(const QString& className, const QString& text);
// True when translucent windows show as such: a compositing manager runs
// on the X display. Without one a layered window shows over black.
bool compositingActive();
// The program's main window (its frame), to which bars, tabs and menus
// send what concerns the whole program, and the only one that other
// programs reach (IpcBridge); None until set and after it died. Set on the
// GUI thread; getMainWnd may be called from any thread.
void setMainWnd(WindowHandle h);
WindowHandle getMainWnd();
// The window that holds h through its chain of child windows (h itself
// when it is no child).
WindowHandle getTopLevelParent(WindowHandle h);
// The top-level window of the program that is active, or None.
WindowHandle getActiveWindow();

}  // namespace ui
