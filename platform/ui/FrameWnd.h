#pragma once
// A frame window: bars along its sides, docking rows, and the view (the
// child with ID AFX_IDW_PANE_FIRST, 0xE900) in what the bars leave.
//
// Layout: recalcLayout() sends WM_SIZEPARENT to each child window except
// the view, in creation order, with the client rectangle; each bar takes
// its part from that rectangle on its side, and the view gets the rest.
// Bars that change size ask for delayRecalcLayout(): the layout then runs
// once, at idle time (after the events queued before it), however often it
// was asked for. The same idle pass updates the command UI of the frame's
// bars (WM_IDLEUPDATECMDUI, wParam TRUE, to each bar, which calls its
// onUpdateCmdUI). A frame takes the idle pass while it is visible.
//
// Commands: WM_COMMAND from menus, accelerators and bars is routed to the
// active view when it is a CmdTarget, then to the frame's own tables; a
// command whose update handler disables it does not run. When a popup menu
// opens with the frame as owner (WM_INITMENUPOPUP), each item asks for its
// state the same way, and with autoMenuEnable an item whose command
// nothing handles shows greyed, so a menu can be written whole before every
// command has its handler.
// GUI thread only.

#include <memory>
#include <optional>
#include <vector>

#include "ui/AccelTable.h"
#include "ui/CmdTarget.h"
#include "ui/Tracker.h"
#include "ui/Wnd.h"

namespace ui {

class ControlBar;
class DockBar;
class Menu;
class MiniDockFrame;

class FrameWnd : public Wnd, public CmdTarget {
public:
    // Window class of frames: double clicks, arrow, no background.
    static constexpr const char* kClassName = "TarvoFrame";

    FrameWnd();
    ~FrameWnd() override;

    // Creates the frame with kClassName.
    bool createFrame(const QString& title, std::uint32_t style, const Rect& rect,
                     WindowHandle parent = WindowHandle::None);

    // Docking. enableDocking() creates the dock bars of the sides in
    // dockStyle (CBRS_ALIGN_*), in the order top, bottom, left, right.
    void enableDocking(std::uint32_t dockStyle);
    // Docks the bar on the dock bar with that ID, or with 0 on the first
    // side (top, bottom, left, right) that the bar allows. rect: see
    // DockBar::dockControlBar. The frame lays out again at idle time.
    void dockControlBar(ControlBar* bar, unsigned dockBarId = 0, const Rect* rect = nullptr);
    void dockControlBar(ControlBar* bar, DockBar* dockBar, const Rect* rect = nullptr);
    // Floats the bar in a MiniDockFrame whose top-left corner is at pt
    // (screen); style gives its orientation (CBRS_ALIGN_TOP horizontal,
    // CBRS_ALIGN_LEFT vertical) and CBRS_FLOAT_MULTI. A bar that is alone in
    // a floating frame already just has that frame moved.
    void floatControlBar(ControlBar* bar, Point pt, std::uint32_t style = CBRS_ALIGN_TOP);
    // Shows or hides the bar, at once or at the next idle layout; a
    // floating frame shows while one of its bars does.
    void showControlBar(ControlBar* bar, bool show, bool delay);
    // The bar with the control ID among the frame's bars (dock bars
    // included, floating bars too), or null.
    ControlBar* getControlBar(unsigned id) const;
    DockBar* getDockBar(unsigned id) const;
    // The dock bar of a side allowed by dockStyle whose area the screen
    // rectangle touches (top, bottom, left, right in that order), or null.
    // A dock bar's area is its window, reaching at least kDockZone pixels
    // into the frame from the frame's edge.
    DockBar* canDock(const Rect& screenRect, std::uint32_t dockStyle) const;
    static constexpr int kDockZone = 8;

    // The view: the one set by setActiveView(), else the child 0xE900.
    Wnd* getActiveView() const;
    void setActiveView(Wnd* view);

    // Layout.
    virtual void recalcLayout();
    void delayRecalcLayout();
    bool layoutPending() const { return layoutPending_; }
    // Lays out the bars in the client area, or only measures them with
    // query; answers the rectangle left for the view (client coordinates).
    Rect repositionBars(bool query);

    // Commands: the active view first, then the frame's own tables. A
    // command with the ID of one of the frame's bars (0xE800-0xE8FF, not a
    // dock bar) that nothing else handles shows or hides that bar, and its
    // menu item is checked while the bar is visible.
    bool onCmdMsg(unsigned id, CmdUI* ui) override;
    bool hasCommandHandler(unsigned id) const override;
    // Grey menu items whose command has no handler (default on).
    bool autoMenuEnable = true;

    // Accelerators: key presses in the frame and its children are offered
    // to the table before they are dispatched (see AccelTable::translate).
    // loadAccelTable is false when no resource has the ID; the frame then
    // keeps its table.
    bool loadAccelTable(int id);
    void setAccelTable(const AccelTable& table) { accel_ = table; }
    // The table in force now, null for none.
    virtual const AccelTable* getDefaultAccelerator() const { return accel_ ? &*accel_ : nullptr; }
    bool preTranslateMessage(Msg& msg) override;

    // Rectangles drawn over the frame and its bars (screen coordinates),
    // for resize tracking inside the frame.
    Tracker& tracker();

    // The bars created as children of this frame, docked or floating.
    const std::vector<ControlBar*>& controlBars() const { return bars_; }

    // Runs the idle pass now: the delayed layout, then the bars' command UI.
    void onIdle();

    LResult windowProc(MsgId message, WParam w, LParam l) override;

protected:
    bool layoutPending_ = false;
    bool inRecalcLayout_ = false;

private:
    friend class ControlBar;
    void addControlBar(ControlBar* bar);
    void removeControlBar(ControlBar* bar);
    ControlBar* barOfCommand(unsigned id) const;
    static constexpr unsigned kFirstBarId = 0xE800;
    static constexpr unsigned kLastBarId = 0xE8FF;
    bool routeCommand(unsigned id);

    std::vector<ControlBar*> bars_;
    std::vector<std::unique_ptr<DockBar>> dockBars_;
    WindowHandle activeView_ = WindowHandle::None;
    std::unique_ptr<Tracker> tracker_;
    std::optional<AccelTable> accel_;
};

}  // namespace ui
