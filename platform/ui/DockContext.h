#pragma once
// Drags a bar to dock or float it, resizes its floating frame, and
// remembers where it last was docked and floated (the MRU fields).
//
// A drag (startDrag) shows a rectangle that follows the pointer: the bar's
// horizontal or vertical docked shape while it is over a side the bar may
// dock on (FrameWnd::canDock), else the floating frame. Releasing the
// button docks or floats the bar there; Esc, a right press or the loss of
// the capture cancels. Ctrl keeps the bar floating; Shift tries the other
// orientation first. A press and release without a move changes nothing.
// A resize (startResize) drags an edge or corner of the floating frame,
// asking the bar for the size it takes at each position
// (calcDynamicLayout), and commits it on release.
//
// Both loops hold the capture and run in runModalLoop(). The steps are
// virtual, and public for contexts that run a loop of their own. The
// rectangles are drawn on a screen tracker. GUI thread only.

#include <cstdint>

#include "ui/MessageStructs.h"
#include "ui/Tracker.h"

namespace ui {

class ControlBar;
class DockBar;
class FrameWnd;

class DockContext {
public:
    // Width of the drag rectangle of a docked shape.
    static constexpr int kDragFrame = 3;

    explicit DockContext(ControlBar& bar);
    virtual ~DockContext();
    DockContext(const DockContext&) = delete;
    DockContext& operator=(const DockContext&) = delete;

    // Drag from the screen point; returns when the drag ends.
    virtual void startDrag(Point pt);
    // Resize of the floating frame by the edge or corner hit code (10-17).
    virtual void startResize(int hitTest, Point pt);
    // Docks a floating bar where it was last docked (or on its first
    // allowed side), floats a docked one where it last floated (or where it is).
    virtual void toggleDocking();

    // Steps of the loops.
    // Computes the drag rectangles around pt and shows the first one.
    void initDrag(Point pt);
    // Runs the loop until the button is released (true) or the drag is
    // cancelled (false).
    bool track();
    virtual void move(Point pt);
    void stretch(Point pt);
    virtual void endDrag();
    void endResize();
    void cancelLoop();
    // The side (CBRS_ALIGN_*) the drag rectangle is over, 0 for none, and
    // the dock bar there (overDockBar).
    virtual std::uint32_t canDock();
    virtual void onKey(int vk, bool down);
    // Erases the rectangle shown and shows the one for the present state:
    // the docked shape over the side it is over, else the floating frame.
    virtual void drawFocusRect();

    ControlBar& bar;
    FrameWnd* dockSite;

    // Last docked: the dock bar's ID and the bar's rectangle in that dock
    // bar's client coordinates (empty: never docked).
    unsigned mruDockId = 0;
    Rect mruDockPos;
    // Last floated: the floating frame's screen position ((-1, -1): never)
    // and the style it floated with.
    Point mruFloatPos{-1, -1};
    std::uint32_t mruFloatStyle = 0;

    // Drag state, in screen coordinates.
    Rect rectDragHorz;       // the bar docked horizontally
    Rect rectDragVert;       // the bar docked vertically
    Rect rectFrameDragHorz;  // the floating frame, horizontal bar
    Rect rectFrameDragVert;  // the floating frame, vertical bar
    Point ptStart;
    Point ptLast;
    int hitTest = 0;  // HTCAPTION while dragging, the edge code while resizing
    bool dragging = false;
    bool flip = false;        // Shift: the other orientation first
    bool forceFrame = false;  // Ctrl: no docking
    std::uint32_t overDockStyle = 0;
    DockBar* overDockBar = nullptr;

    Tracker& tracker() { return tracker_; }

protected:
    // Erases the rectangle shown (if another) and shows this one.
    void showFocusRect(const Tracker::Shape& shape);
    bool moved() const { return ptLast.x != ptStart.x || ptLast.y != ptStart.y; }

private:
    Tracker tracker_;
    Tracker::Shape shown_;
    bool showing_ = false;
    bool looping_ = false;
    int length_ = 0;     // last length asked while resizing
    unsigned mode_ = 0;  // last mode asked while resizing
    Rect requested_;     // the frame rectangle the pointer asks for while resizing
};

}  // namespace ui
