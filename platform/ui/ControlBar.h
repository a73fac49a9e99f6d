#pragma once
// A bar that a frame lays out along one of its sides: tool bars, status
// bars, menu bars and docking bars. Besides its window style it has a bar
// style (CBRS_*): the side it is aligned to, its border lines, a gripper,
// fixed or dynamic size, tool tips. It answers the frame's WM_SIZEPARENT
// with the size calcFixedLayout() or calcDynamicLayout() gives, draws its
// borders and gripper in its non-client area, and knows its place in the
// frame's docking: the frame it docks in (dockSite), the dock bar that
// holds it and the context that drags it.
//
// A bar is created as a child of its frame, which lists it. Docking moves
// it into one of the frame's DockBar windows, floating into the DockBar of
// a MiniDockFrame. A press on the bar outside its tools drags it, a double
// click docks or floats it (once enableDocking() gave it a dock context).
// GUI thread only.

#include <QString>
#include <cstdint>
#include <memory>

#include "ui/Wnd.h"

namespace ui {

class DockBar;
class DockContext;
class FrameWnd;

class ControlBar : public Wnd {
public:
    // Window class of bars: double clicks, the arrow, the button face.
    static constexpr const char* kClassName = "TarvoControlBar";
    // Pixels the gripper takes at the leading edge of a docked bar.
    static constexpr int kGripperSize = 7;

    ControlBar();
    ~ControlBar() override;

    // Creates the bar as a child of parent (its frame): the CBRS_ALL bits of
    // style become the bar style, the others the window style.
    bool createBar(WindowHandle parent, std::uint32_t style, unsigned id, const QString& text = {},
                   const QString& className = kClassName);

    std::uint32_t getBarStyle() const { return barStyle_; }
    virtual void setBarStyle(std::uint32_t style) { barStyle_ = style & CBRS_ALL; }
    // The sides the bar may be docked on (CBRS_ALIGN_*, and CBRS_FLOAT_MULTI);
    // makes its dock context (once, by createDockContext()). Without it the
    // bar stays where it is put.
    void enableDocking(std::uint32_t dockStyle);
    std::uint32_t dockStyle() const { return dockStyle_; }

    // The size the bar takes when laid out: with stretch, along the whole
    // side (32767 in that direction); horizontally or vertically.
    virtual Size calcFixedLayout(bool stretch, bool horz);
    // The size for a layout mode (LM_*) and a wanted length (a width, or a
    // height with LM_LENGTHY; -1 for none). The base answers calcFixedLayout.
    virtual Size calcDynamicLayout(int length, unsigned mode);
    // What the bar shows of its commands, at idle time: target routes them.
    virtual void onUpdateCmdUI(FrameWnd* target, bool disableIfNoHandler);
    // The tool at a client point (-1 for none); a press elsewhere drags the bar.
    virtual int toolHitTest(Point client) const;

    FrameWnd* dockSite() const { return dockSite_; }
    DockBar* dockBar() const { return dockBar_; }
    DockContext* dockContext() const { return dockContext_.get(); }
    bool isFloating() const;
    // Laid out horizontally: aligned to the top or bottom (floating bars are
    // aligned to the top or left).
    bool isHorz() const { return (barStyle_ & CBRS_ORIENT_HORZ) != 0; }
    // The frame the bar is in: its MiniDockFrame while floating, else the dock site.
    FrameWnd* getDockingFrame() const;
    // Where its commands and notifications go: the owner given, else the dock site.
    WindowHandle getOwner() const;
    void setOwner(WindowHandle owner) { owner_ = owner; }

    // Extra border widths inside the border lines.
    void setBorders(int left, int top, int right, int bottom);
    // Shrinks a window rectangle to the client area: the CBRS_BORDER_* lines
    // (1 pixel, 2 with CBRS_BORDER_3D), the extra borders and, while docked
    // with CBRS_GRIPPER, the gripper at the left (horizontal) or top.
    void calcInsideRect(Rect& r, bool horz) const;
    // Draws the border lines into r (window coordinates) and shrinks it by them.
    void drawBorders(Dc& dc, Rect& r) const;
    // Draws the gripper of a docked bar inside r (window coordinates, inside the borders).
    void drawGripper(Dc& dc, const Rect& r) const;

    // Shows or hides the bar at the next layout of its frame.
    void delayShow(bool show);
    // Visible, or about to be by a pending delayShow().
    bool isVisible() const;
    // Carries out a pending delayShow(); layouts call it.
    void applyDelayedShow();

    LResult windowProc(MsgId message, WParam w, LParam l) override;

protected:
    // The context that drags this bar; bars with a drag of their own answer
    // a context of their own kind.
    virtual std::unique_ptr<DockContext> createDockContext();
    // The default answer to WM_SIZEPARENT: takes the bar's size from the
    // rectangle on its side and moves there.
    LResult onSizeParent(SizeParentParams& p);

private:
    friend class DockBar;
    friend class FrameWnd;
    enum class Pending { None,
                         Show,
                         Hide };

    std::uint32_t barStyle_ = 0;
    std::uint32_t dockStyle_ = 0;
    FrameWnd* dockSite_ = nullptr;
    DockBar* dockBar_ = nullptr;
    std::unique_ptr<DockContext> dockContext_;
    WindowHandle owner_ = WindowHandle::None;
    Rect borders_;  // left, top, right, bottom widths
    Pending pending_ = Pending::None;
};

}  // namespace ui
