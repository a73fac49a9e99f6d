#pragma once
// The widget that hosts one window: turns Qt events into the window's
// messages and keeps its client rectangle. Internal to the window layer.

#include <QBasicTimer>
#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

class QScrollBar;

#include "ui/MessageStructs.h"
#include "ui/UiTypes.h"

namespace ui {

class Dc;

class WindowHost : public QWidget {
public:
    explicit WindowHost(QWidget* parent, Qt::WindowFlags flags = {});
    ~WindowHost() override;

    void bind(WindowHandle h) { handle_ = h; }
    // Called when the handle dies: the host no longer sends anything.
    void unbind() { handle_ = WindowHandle::None; }
    WindowHandle handle() const { return handle_; }

    // Client rectangle in widget coordinates.
    const Rect& clientArea() const { return client_; }
    // Recomputes the client area (WM_NCCALCSIZE) and, with notify, sends
    // WM_SIZE and WM_MOVE for what changed since they were last sent; true
    // when it sent either.
    bool syncGeometry(bool notify, bool forceNcCalc = false);
    // Places the widget for setWindowPos(), which reports the change itself
    // afterwards: Qt's move and resize events are not turned into messages.
    void place(const QRect& geometry)
    {
        placing_ = true;
        setGeometry(geometry);
        placing_ = false;
    }
    // Stores the geometry and visibility in the registry for other threads,
    // for this window and, when it moved, its child windows.
    void refreshSnapshot();

    Dc* paintDc() const { return paintDc_.get(); }
    Dc* windowDc() const { return windowDc_.get(); }
    // TME_LEAVE / TME_HOVER requests; hover fires after hoverTime_ms of rest.
    void setTrackFlags(unsigned flags, unsigned hoverTime_ms);
    unsigned trackFlags() const { return trackFlags_; }
    // True while this host or one of its descendants is handling an event.
    bool busy() const;

    // Where a child placed at (x, y) of this window's client area goes.
    QPoint clientOrigin() const { return QPoint(client_.left, client_.top); }
    // The host of the parent window; null for a top-level window.
    WindowHost* parentHost() const { return parentHost_; }
    // This window's rectangle in its parent's client coordinates (screen
    // coordinates for a top-level window).
    Rect rectInParent() const;

    // Asks the window for its size limits (WM_GETMINMAXINFO) and, for a
    // top-level window, hands them to the window manager.
    MinMaxInfo minMaxInfo();
    // Hands the size limits to Qt and the window manager; a captioned
    // window's least size gives way to the work area with its frame.
    void applySizeLimits();
    // What the window manager's frame adds around a captioned top-level
    // window: as it framed the window once shown, before that the frame of
    // the system metrics (a caption above, a sizing border around); none
    // for other windows.
    QMargins frameMargins() const;

    // Before a top-level window is shown: when the program has hidden it
    // since it was last shown, it gets a new native window (X11, windows the
    // window manager manages). X lets a program map a window again at once
    // after it withdrew it, but the window manager may still be working
    // through the earlier show and hide; openbox then takes the late hide
    // for the new show and leaves the window unmapped while Qt counts it
    // shown. A new window has no such past.
    void renewWithdrawnNativeWindow();

    // Minimise, maximise and restore. The layer's own changes run inside
    // ProgramStateChange; a change made by the window manager is offered to
    // the window as WM_SYSCOMMAND, and undone unless the default procedure
    // took it (acceptStateChange()).
    struct ProgramStateChange {
        explicit ProgramStateChange(WindowHost& h) : host(h) { ++host.programStates_; }
        ~ProgramStateChange() { --host.programStates_; }
        WindowHost& host;
    };
    bool inWindowManagerChange() const { return wmChange_; }
    // The state a window had when the program put it in full screen.
    Qt::WindowStates stateBeforeFullScreen() const { return stateBeforeFullScreen_; }
    void setStateBeforeFullScreen(Qt::WindowStates s) { stateBeforeFullScreen_ = s; }
    Qt::WindowStates stateBeforeWindowManager() const { return wmOldState_; }
    void acceptStateChange() { wmAccepted_ = true; }
    // Sends WM_SIZE with the kind (restored, minimised, maximised) when it
    // changed since the last one.
    void reportSizeKind();

    // Sizing by a frame edge (SC_SIZE): the pointer moves the edge until the
    // left button is released, within the window's size limits. Edge 0
    // moves the whole window (SC_MOVE).
    void beginSizing(WParam edge, Point screen);
    bool sizing() const { return sizing_.has_value(); }
    // SC_MOVE: the window manager moves a top-level window, the layer
    // (beginSizing) one that none can move. Asked while the left button is
    // down (a press on a caption), the move starts only once the pointer
    // has moved the drag distance, so that a click or a double click on
    // the caption reaches the window.
    void beginMove(Point screen);

    QIcon icon(bool big) const { return big ? bigIcon_ : smallIcon_; }
    QIcon setIcon(const QIcon& icon, bool big);

    // The window's scroll bars (SB_HORZ, SB_VERT), shown beside the client
    // area while the style has WS_HSCROLL / WS_VSCROLL. Setting a range the
    // page covers hides the bar (removes the style) unless
    // SIF_DISABLENOSCROLL asks to disable it; a range that needs it shows it.
    int setScrollInfo(int bar, const ScrollInfo& si, bool redraw);
    bool getScrollInfo(int bar, ScrollInfo& si) const;
    void showScrollBar(int bar, bool show);

    // A layered window's picture (premultiplied ARGB) and constant alpha;
    // painted in place of WM_PAINT.
    void setLayered(const QImage& image, int constantAlpha);
    const QImage& layeredImage() const { return layered_; }

    // A Qt control that fills the client area (control windows); it gets
    // the focus given to the window.
    void setControl(QWidget* control);
    QWidget* control() const { return control_; }

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* obj, QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    struct ScrollBarState {
        ScrollInfo info{SIF_ALL, 0, 100, 0, 0, 0};
        bool set = false;              // the program has set a range or position
        bool scrolledByMouse = false;  // an arrow or page action since the press
        QScrollBar* widget = nullptr;  // made on first show; a child of the host
    };
    QScrollBar* scrollBar(int bar);
    void placeScrollBars();
    // X11: an owned top-level window names its owner's native window for
    // the window manager (WM_TRANSIENT_FOR), which then keeps it above the
    // owner. Qt names it only for the kinds of window it takes for dialogs
    // and tool windows, and clears the name of any other as it maps it, so
    // each owned window names its owner once it is on the screen after a
    // show. A window the layer renews (renewWithdrawnNativeWindow) or Qt
    // recreates has the shown windows it owns name its new native window
    // once it is on the screen: the window manager takes the name only of
    // a window it already manages.
    void nameOwnerOfThisWindow();
    void nameOwnerOfOwnedWindows();
    void scrollAction(int bar, int action);
    void sendScroll(int bar, int code, int pos);
    struct Sizing {
        WParam edge;
        Point start;     // screen point of the press
        Rect startRect;  // in the parent's client coordinates
        MinMaxInfo limits;
    };

    // False when the window let the input through (HTTRANSPARENT).
    bool mouse(QEvent* e);
    void trackSizing(QEvent* e);
    void moveNow(Point screen);
    void endSizing();
    void windowStateChanged(Qt::WindowStates old);
    void refreshSnapshot(QPoint global);
    // WM_WINDOWPOSCHANGED for a place the window manager gave.
    void reportWindowManagerMove();
    // Stores this window's snapshot alone, when it changed.
    void storeSnapshot(QPoint global);
    // Where this window's snapshot puts its top-left corner on the screen.
    QPoint snapshotOrigin() const;
    void key(QEvent* e);
    void paint(QEvent* e);

    WindowHandle handle_ = WindowHandle::None;
    Rect client_;
    QSize ncSize_{-1, -1};      // size of the last WM_NCCALCSIZE
    QSize sentSize_{-1, -1};    // size of the last WM_SIZE
    QSize sentClient_{-1, -1};  // client size of the last WM_SIZE
    QPoint sentPos_{INT32_MIN, INT32_MIN};
    unsigned trackFlags_ = 0;
    unsigned hoverTime_ms_ = 400;
    QBasicTimer hoverTimer_;
    QPoint lastMouse_;    // client point of the last mouse message
    QRect snapshotRect_;  // screen rectangle, visibility and client area last stored
    bool snapshotStored_ = false;
    bool snapshotVisible_ = false;
    bool childrenStale_ = false;  // stored since this window moved or was shown or hidden; children not yet
    Rect snapshotClient_;
    int depth_ = 0;           // nesting of event() on this host
    int programStates_ = 0;   // nesting of the layer's own state changes
    bool placing_ = false;    // inside place()
    bool withdrawn_ = false;  // a top-level window the program hid since it was shown
    // A top-level window was shown or its native window is new, and it and
    // its owned windows have not named their owners yet (see
    // nameOwnerOfThisWindow).
    bool ownerNamePending_ = false;
    // A refused minimise was undone before the window manager unmapped the
    // window (see windowStateChanged).
    bool remapWhenUnmapped_ = false;
    WindowHost* parentHost_ = nullptr;  // kept on QEvent::ParentChange
    Qt::WindowStates stateBeforeFullScreen_;
    bool wmChange_ = false;
    bool wmAccepted_ = false;
    Qt::WindowStates wmOldState_;
    WParam sentKind_ = ~WParam{0};  // kind of the last WM_SIZE
    std::optional<Sizing> sizing_;
    std::optional<QPoint> movePress_;  // screen point of a press whose move waits for the pointer
    QIcon bigIcon_;
    QIcon smallIcon_;
    std::unique_ptr<Dc> paintDc_;
    std::unique_ptr<Dc> windowDc_;
    QPointer<QWidget> control_;
    ScrollBarState bars_[2];  // SB_HORZ, SB_VERT
    QImage layered_;
    int layeredAlpha_ = 255;
};

// A window's rectangle in its parent's client coordinates (screen
// coordinates for a top-level window); for hosts and adopted controls alike.
Rect rectInParent(const QWidget* w);
// Refreshes the registry's snapshot of a window that is no host (an
// adopted control) from its widget.
void refreshWidgetSnapshot(WindowHandle h, const QWidget* w);

}  // namespace ui
