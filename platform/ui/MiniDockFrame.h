#pragma once
// The frame that holds floating bars: a frameless tool window owned by the
// dock site, with its frame and a small caption drawn by itself, and one
// dock bar (AFX_IDW_DOCKBAR_FLOAT, 0xE81F) that holds the bars.
//
// Its window style carries MFS_4THICKFRAME (sized from the four sides),
// MFS_THICKFRAME (sides and corners) or MFS_MOVEFRAME (not sized; the frame
// moves it). Hit codes: HTCAPTION in the caption, HTCLOSE (20) on its close
// button, the edge and corner codes 10-17 on a sizable frame (with
// MFS_4THICKFRAME a corner counts as the side it lies on). A press in the
// caption starts the first bar's dock context's drag, a double click there
// docks it again, a press on an edge its resize; the close button hides
// the bars. The frame sizes itself around its dock bar, takes the first
// bar's text as its title and shows while one of its bars is visible; it
// destroys itself once it holds no bar. GUI thread only.

#include <memory>

#include "ui/FrameWnd.h"

namespace ui {

class DockBar;

class MiniDockFrame : public FrameWnd {
public:
    static constexpr const char* kClassName = "TarvoMiniDockFrame";
    static constexpr int kBorder = 4;        // frame width on each side (SM_CXFRAME)
    static constexpr int kCaption = 16;      // caption band below the top border
    static constexpr int kCloseButton = 13;  // square, 2 pixels in from the caption's right end

    MiniDockFrame();
    ~MiniDockFrame() override;

    // Creates the frame, hidden, owned by the dock site; mfsStyle: MFS_*.
    // Allocate it with new: it deletes itself with its window, also when
    // create() fails.
    bool create(FrameWnd& dockSite, std::uint32_t mfsStyle);
    DockBar& dockBar() { return *dockBar_; }
    FrameWnd* dockSite() const { return dockSite_; }

    // The window rectangle around a client rectangle (screen coordinates).
    static Rect frameRectFor(const Rect& client);

    void recalcLayout() override;
    LResult windowProc(MsgId message, WParam w, LParam l) override;

protected:
    void postNcDestroy() override;

private:
    LResult hitTest(Point screen) const;
    Rect closeButtonRect() const;  // window coordinates
    ControlBar* firstBar() const;
    void paintFrame(Dc& dc);

    std::unique_ptr<DockBar> dockBar_;
    FrameWnd* dockSite_ = nullptr;
    bool closePressed_ = false;
    bool deleting_ = false;  // destroyed as an object, not through its window
};

}  // namespace ui
