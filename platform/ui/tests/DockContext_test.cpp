/*
 * Drives docking, floating, dragging and resizing of a control bar with real windows and synthetic
 * input. A test builds a Frame, docks or floats its bar, acts on it, then checks rectangles and
 * docking state. A drag runs its own loop inside the mouse press, so scriptedDrag queues the moves
 * and the release before pressing, and the tracker's rectangle has to be read in the atEnd
 * callback, before the release clears it. Layout of the main frame and removal of an emptied
 * floating frame can come later, so tests force a layout or pump before they look.
 */
#include "ui/DockContext.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "ui/ControlBar.h"
#include "ui/DockBar.h"
#include "ui/FrameWnd.h"
#include "ui/MiniDockFrame.h"
#include "ui/testing/Input.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;

namespace {

// A bar docked at a fixed size whose floating size follows what it is
// asked, as a sizing bar's does, never below 40 x 30.
class FloatingBar : public ControlBar {
public:
    Size calcFixedLayout(bool stretch, bool horz) override
    {
        Size s = horz ? Size{120, 30} : Size{30, 120};
        // Stretching replaces the long side only; the short side stays 30.
        if (stretch) (horz ? s.cx : s.cy) = 32767;
        return s;
    }
    Size calcDynamicLayout(int length, unsigned mode) override
    {
        // Docked queries are left to the base class, so floatSize describes the floating bar
        // alone.
        if (mode & (LM_HORZDOCK | LM_VERTDOCK)) return ControlBar::calcDynamicLayout(length, mode);
        // A negative length, LM_MRUWIDTH or LM_COMMIT changes nothing and returns the size the
        // last trial left. Otherwise LM_LENGTHY makes the length a height, and without it the
        // length is a width: a width of 10 gives 40.
        if (length >= 0 && !(mode & (LM_MRUWIDTH | LM_COMMIT))) {
            if (mode & LM_LENGTHY) floatSize.cy = std::max(30, length);
            else floatSize.cx = std::max(40, length);
        }
        if (mode & LM_COMMIT) ++commits;
        return floatSize;
    }
    Size floatSize{150, 80};
    // Counts LM_COMMIT queries, so a test can tell trial sizes during a drag from the final one.
    int commits = 0;
};

constexpr unsigned kBarId = 5001;
// What a floating frame adds around its bar: a border on both sides, and the caption in height as
// well. Taking it off the window's size gives the bar's size.
const Size kFrameAround{2 * MiniDockFrame::kBorder, 2 * MiniDockFrame::kBorder + MiniDockFrame::kCaption};

// A main frame with a client area of 800 x 600 at screen point (100, 100), a view that fills what
// the bars leave over, and one bar that may dock on any side. The default style lets the bar be
// resized while floating; tests pass 0 for a bar of fixed size. Members are destroyed in reverse
// order, so the bar and the view go before the frame that is their parent.
struct Frame {
    FrameWnd frame;
    Wnd view;
    FloatingBar bar;
    explicit Frame(std::uint32_t barStyle = CBRS_SIZE_DYNAMIC)
    {
        EXPECT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{100, 100, 900, 700}));
        EXPECT_TRUE(view.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{}, frame.handle(),
                                static_cast<int>(AFX_IDW_PANE_FIRST)));
        frame.enableDocking(CBRS_ALIGN_ANY);
        EXPECT_TRUE(bar.createBar(frame.handle(), WS_CHILD | WS_VISIBLE | CBRS_TOP | barStyle, kBarId, "Tools"));
        bar.enableDocking(CBRS_ALIGN_ANY);
    }
    // Null while the bar is docked in the main frame, because the cast then fails.
    MiniDockFrame* floating() const { return dynamic_cast<MiniDockFrame*>(bar.getDockingFrame()); }
    Rect inFrame(const Wnd& w) const { return frame.screenToClient(w.getWindowRect()); }
};

// Waits until the frame has no layout pending, then handles one more round of events. A failed
// ASSERT here leaves this helper only, so the calling test carries on.
void pumpIdle(FrameWnd& frame)
{
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
    QCoreApplication::processEvents();
}

// Presses at `from` (client point of h) and, inside the loop the press
// starts, moves along the path, runs `atEnd` and releases at the last point.
void scriptedDrag(WindowHandle h, Point from, std::vector<Point> path, std::function<void()> atEnd = {})
{
    // Queued before the press, because the press does not return until the drag is over; the zero
    // timer fires once the drag's loop handles events. path must hold at least one point, since
    // the release uses its last one.
    QTimer::singleShot(0, [h, path, atEnd] {
        for (Point p : path) Input::move(h, p);
        if (atEnd) atEnd();
        Input::release(h, path.back());
    });
    Input::press(h, from);
}

TEST(DockContext, TogglingFloatsABarAndDocksItWhereItWas)
{
    Frame f;
    f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_LEFT);
    // Lays out now, so that docked holds the bar's final place and can be compared after the
    // second toggle.
    f.frame.recalcLayout();
    const Rect docked = f.bar.getWindowRect();

    f.bar.dockContext()->toggleDocking();
    ASSERT_TRUE(f.bar.isFloating());
    MiniDockFrame* mini = f.floating();
    ASSERT_NE(mini, nullptr);
    // While floating, the bar's parent is a dock bar inside the floating frame, recognised by its
    // control id.
    EXPECT_EQ(WindowRegistry::instance().ctrlId(f.bar.getParent()), static_cast<int>(AFX_IDW_DOCKBAR_FLOAT));
    EXPECT_TRUE(mini->isWindowVisible());
    EXPECT_EQ(mini->getWindowText(), "Tools");
    const Rect m = mini->getWindowRect();
    EXPECT_EQ((Point{m.left, m.top}), (Point{docked.left, docked.top}));  // floats where it was
    // 150 x 80 is the bar's initial floatSize, to which the frame adds its borders and caption.
    EXPECT_EQ((Size{m.width(), m.height()}), (Size{150 + kFrameAround.cx, 80 + kFrameAround.cy}));
    EXPECT_EQ(f.bar.getWindowRect().width(), 150);
    pumpIdle(f.frame);
    EXPECT_EQ(f.inFrame(f.view), (Rect{0, 0, 800, 600}));  // the left side is free again

    // Kept because the frame object may be gone by the time the pump ends, whereas isWindow can
    // still be asked about the handle.
    const WindowHandle miniHandle = mini->handle();
    f.bar.dockContext()->toggleDocking();
    EXPECT_FALSE(f.bar.isFloating());
    EXPECT_EQ(f.bar.dockBar(), f.frame.getDockBar(AFX_IDW_DOCKBAR_LEFT));
    EXPECT_EQ(f.bar.getWindowRect(), docked);
    // A bar docked on the left stands upright and is 30 wide, so the view begins at 30.
    EXPECT_EQ(f.inFrame(f.view).left, 30);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !isWindow(miniHandle); }));  // an empty floating frame goes
}

TEST(DockContext, FloatingABarThatFloatsAloneMovesItsFrame)
{
    Frame f;
    f.frame.floatControlBar(&f.bar, Point{300, 300});
    MiniDockFrame* mini = f.floating();
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->getWindowRect().left, 300);
    // This remembered position is what a later toggleDocking floats the bar at.
    EXPECT_EQ(f.bar.dockContext()->mruFloatPos, (Point{300, 300}));
    f.frame.floatControlBar(&f.bar, Point{400, 350});
    EXPECT_EQ(f.floating(), mini);
    EXPECT_EQ(mini->getWindowRect().top, 350);

    // Docking it on a side from there, then floating it again, finds it a new frame.
    f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_BOTTOM);
    f.frame.recalcLayout();
    // The bar lies unstretched along the bottom: 120 wide, and 600 - 30 = 570 is its top.
    EXPECT_EQ(f.inFrame(f.bar), (Rect{0, 570, 120, 600}));
    f.bar.dockContext()->toggleDocking();
    ASSERT_NE(f.floating(), nullptr);
    EXPECT_EQ(f.floating()->getWindowRect().left, 400);  // where it floated last
}

TEST(DockContext, TheCloseButtonHidesTheBarAndItsFrame)
{
    Frame f;
    f.frame.floatControlBar(&f.bar, Point{300, 300});
    MiniDockFrame* mini = f.floating();
    ASSERT_NE(mini, nullptr);
    const Rect m = mini->getWindowRect();
    // Eight units in from the right border and eight down from the top one. The hit test confirms
    // that this is the close button before the click, so a changed caption layout fails there
    // rather than in the visibility checks.
    const Point close = Input::windowPoint(mini->handle(), Point{m.width() - MiniDockFrame::kBorder - 8, MiniDockFrame::kBorder + 8});
    ASSERT_EQ(Input::ncHitTest(mini->handle(), close), HTCLOSE);
    Input::click(mini->handle(), close);
    EXPECT_FALSE(f.bar.isWindowVisible());
    EXPECT_FALSE(mini->isWindowVisible());
    // Closing hid the windows without destroying them, so mini is still valid, and showing the bar
    // must bring its frame back too.
    f.frame.showControlBar(&f.bar, true, false);
    EXPECT_TRUE(mini->isWindowVisible());
}

TEST(DockContext, DraggingADockedBarIntoTheMiddleFloatsItThere)
{
    Frame f(0);  // a bar of fixed size
    f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_TOP);
    f.frame.recalcLayout();
    const Rect docked = f.bar.getWindowRect();
    std::vector<Rect> shown;
    scriptedDrag(f.bar.handle(), Point{10, 10}, {Point{100, 150}, Point{300, 250}},
                 [&] { shown = f.bar.dockContext()->tracker().rects(); });
    // The floating frame's rectangle followed the pointer (+290, +240) from
    // around the bar's docked place.
    const Rect expected = MiniDockFrame::frameRectFor(
        Rect{docked.left + 290, docked.top + 240, docked.left + 290 + 120, docked.top + 240 + 30});
    // shown was copied inside the drag; by now the tracker is empty, as checked below.
    EXPECT_EQ(shown, (std::vector<Rect>{expected}));
    ASSERT_TRUE(f.bar.isFloating());
    EXPECT_EQ(f.floating()->getWindowRect(), expected);
    EXPECT_TRUE(f.bar.dockContext()->tracker().rects().empty());
    // The drag must give back the mouse capture when it ends.
    EXPECT_EQ(Wnd::getCapture(), WindowHandle::None);
}

TEST(DockContext, DraggingAFloatingFrameByItsCaptionToAnEdgeDocksTheBar)
{
    struct Case {
        Point to;  // frame client point the pointer ends at
        unsigned dockBar;
    };
    // Each target lies 3 units inside one edge of the 800 x 600 client area: 797 = 800 - 3 and 597
    // = 600 - 3.
    const Case cases[] = {
        {{3, 300}, AFX_IDW_DOCKBAR_LEFT},
        {{797, 300}, AFX_IDW_DOCKBAR_RIGHT},
        {{400, 3}, AFX_IDW_DOCKBAR_TOP},
        {{400, 597}, AFX_IDW_DOCKBAR_BOTTOM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dockBar);
        Frame f(0);
        f.frame.floatControlBar(&f.bar, Point{400, 350});
        MiniDockFrame* mini = f.floating();
        ASSERT_NE(mini, nullptr);
        const WindowHandle miniHandle = mini->handle();
        const Point caption = Input::windowPoint(miniHandle, Point{20, MiniDockFrame::kBorder + 6});
        ASSERT_EQ(Input::ncHitTest(miniHandle, caption), HTCAPTION);
        // Client points of the floating frame for frame points.
        const Rect fr = f.frame.getWindowRect();
        // The dragged window is the floating frame, so the main frame's point goes to screen
        // coordinates first and then into the floating frame's client area.
        const Point target = mini->screenToClient(Point{fr.left + c.to.x, fr.top + c.to.y});
        std::vector<Rect> shown;
        scriptedDrag(miniHandle, caption, {Point{caption.x + 5, caption.y + 5}, target},
                     [&] { shown = f.bar.dockContext()->tracker().rects(); });
        EXPECT_EQ(f.bar.dockBar(), f.frame.getDockBar(c.dockBar));
        ASSERT_EQ(shown.size(), 1u);
        // Over the left or right edge the tracked rectangle turns upright and is 30 wide; over the
        // top or bottom it lies flat, 120 wide.
        EXPECT_EQ(shown[0].width(), (c.dockBar == AFX_IDW_DOCKBAR_LEFT || c.dockBar == AFX_IDW_DOCKBAR_RIGHT) ? 30 : 120);
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !isWindow(miniHandle); }));
    }
}

TEST(DockContext, CtrlKeepsTheBarFloatingOverAnEdge)
{
    Frame f(0);
    f.frame.floatControlBar(&f.bar, Point{400, 350});
    const WindowHandle miniHandle = f.floating()->handle();
    const Point caption = Input::windowPoint(miniHandle, Point{20, MiniDockFrame::kBorder + 6});
    const Rect fr = f.frame.getWindowRect();
    const Point edge = f.floating()->screenToClient(Point{fr.left + 3, fr.top + 300});
    scriptedDrag(miniHandle, caption, {Point{caption.x + 5, caption.y}, edge}, [&] {
        // Passes Ctrl straight to the context while the pointer rests on the left edge. A style of
        // 0 means that no side is offered, so the release leaves the bar floating.
        f.bar.dockContext()->onKey(VK_CONTROL, true);
        EXPECT_EQ(f.bar.dockContext()->overDockStyle, 0u);
    });
    EXPECT_TRUE(f.bar.isFloating());
}

TEST(DockContext, EscapeARightPressOrALostCaptureCancelsADrag)
{
    // Each cancel runs while the left button is still down. The last one has the view take the
    // capture away from the drag.
    const std::vector<std::function<void(Frame&)>> cancels = {
        [](Frame& f) { Input::key(f.bar.handle(), Qt::Key_Escape); },
        [](Frame& f) { Input::click(f.bar.handle(), Point{5, 5}, Qt::RightButton); },
        [](Frame& f) { f.view.setCapture(); },
    };
    for (std::size_t i = 0; i < cancels.size(); ++i) {
        SCOPED_TRACE(i);
        Frame f(0);
        f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_TOP);
        f.frame.recalcLayout();
        const Rect docked = f.bar.getWindowRect();
        scriptedDrag(f.bar.handle(), Point{10, 10}, {Point{300, 300}}, [&] {
            cancels[i](f);
            // The rectangle has to vanish at the cancel itself; the scripted release that follows
            // must then neither float nor move the bar.
            EXPECT_TRUE(f.bar.dockContext()->tracker().rects().empty());
        });
        EXPECT_FALSE(f.bar.isFloating());
        EXPECT_EQ(f.bar.getWindowRect(), docked);
        // In the last case the view took the capture, so it is given up here before the windows
        // are destroyed.
        Wnd::releaseCapture();
    }
}

TEST(DockContext, AClickWithoutAMoveChangesNothing)
{
    Frame f(0);
    f.frame.dockControlBar(&f.bar, AFX_IDW_DOCKBAR_TOP);
    f.frame.recalcLayout();
    const Rect docked = f.bar.getWindowRect();
    // The move goes to the press point itself, so the drag's loop does see a mouse move, but one
    // of zero distance.
    scriptedDrag(f.bar.handle(), Point{10, 10}, {Point{10, 10}});
    EXPECT_FALSE(f.bar.isFloating());
    EXPECT_EQ(f.bar.getWindowRect(), docked);
}

TEST(DockContext, FloatingFrameHitCodes)
{
    struct Case {
        Point at;  // window coordinates; negative counts from the right or bottom
        // Expected while MFS_4THICKFRAME is set: a corner answers as one of its two sides, so (1,
        // 1) is HTTOP.
        LResult fourSides;
        // Expected once the flag is cleared: corners have codes of their own and reach along the
        // edge, so (1, -10), ten units above the bottom, is HTBOTTOMLEFT instead of HTLEFT.
        LResult allEight;
    };
    const Case cases[] = {
        {{1, 50}, HTLEFT, HTLEFT},
        {{-2, 50}, HTRIGHT, HTRIGHT},
        {{60, 1}, HTTOP, HTTOP},
        {{60, -2}, HTBOTTOM, HTBOTTOM},
        {{1, 1}, HTTOP, HTTOPLEFT},
        {{-2, 2}, HTTOP, HTTOPRIGHT},
        {{1, -10}, HTLEFT, HTBOTTOMLEFT},
        {{-2, -2}, HTBOTTOM, HTBOTTOMRIGHT},
        {{30, MiniDockFrame::kBorder + 4}, HTCAPTION, HTCAPTION},
        {{30, MiniDockFrame::kBorder + MiniDockFrame::kCaption + 4}, HTCLIENT, HTCLIENT},
    };
    Frame f;
    f.frame.floatControlBar(&f.bar, Point{300, 300});
    MiniDockFrame* mini = f.floating();
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->getStyle() & MFS_4THICKFRAME);
    const Rect m = mini->getWindowRect();
    auto hit = [&](Point at) {
        // An x of -2 becomes width - 2, so the table need not know the window's size.
        const Point p{at.x < 0 ? m.width() + at.x : at.x, at.y < 0 ? m.height() + at.y : at.y};
        return Input::ncHitTest(mini->handle(), Input::windowPoint(mini->handle(), p));
    };
    for (const Case& c : cases) EXPECT_EQ(hit(c.at), c.fourSides) << c.at.x << "," << c.at.y;
    mini->modifyStyle(MFS_4THICKFRAME, 0);  // as a sizing bar does
    for (const Case& c : cases) EXPECT_EQ(hit(c.at), c.allEight) << c.at.x << "," << c.at.y;

    // A bar of fixed size floats in a frame that only moves.
    Frame fixed(0);
    fixed.frame.floatControlBar(&fixed.bar, Point{300, 300});
    // The point is on the left border, yet it answers as the caption, so a press there moves the
    // frame.
    EXPECT_EQ(Input::ncHitTest(fixed.floating()->handle(), Input::windowPoint(fixed.floating()->handle(), Point{1, 40})),
              HTCAPTION);
}

TEST(DockContext, DraggingAFloatingFramesEdgeResizesTheBar)
{
    struct Case {
        Point grab;  // window coordinates; negative counts from the right or bottom
        Point delta;
        Rect change;  // of the floating frame's window rectangle: left, top, right, bottom
    };
    // Movement across the grabbed edge's direction is ignored, so (50, 7) on the right edge only
    // widens. In the last case the bar starts 150 wide and stops at 40, so the edge moves by 40 -
    // 150 = -110 instead of -200.
    const Case cases[] = {
        {{-2, 50}, {50, 7}, {0, 0, 50, 0}},      // right edge: wider
        {{1, 50}, {-30, 0}, {-30, 0, 0, 0}},     // left edge: wider to the left
        {{60, -2}, {9, 20}, {0, 0, 0, 20}},      // bottom edge: taller
        {{-2, 50}, {-200, 0}, {0, 0, -110, 0}},  // not below the bar's smallest width (40)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grab.x * 1000 + c.grab.y);
        Frame f;
        f.frame.floatControlBar(&f.bar, Point{300, 300});
        MiniDockFrame* mini = f.floating();
        ASSERT_NE(mini, nullptr);
        const Rect before = mini->getWindowRect();
        const Point grab = Input::windowPoint(
            mini->handle(), Point{c.grab.x < 0 ? before.width() + c.grab.x : c.grab.x, c.grab.y < 0 ? before.height() + c.grab.y : c.grab.y});
        const Rect expected{before.left + c.change.left, before.top + c.change.top, before.right + c.change.right,
                            before.bottom + c.change.bottom};
        std::vector<Rect> shown;
        scriptedDrag(mini->handle(), grab, {Point{grab.x + c.delta.x, grab.y + c.delta.y}},
                     [&] { shown = f.bar.dockContext()->tracker().rects(); });
        EXPECT_EQ(shown, (std::vector<Rect>{expected}));
        EXPECT_EQ(mini->getWindowRect(), expected);
        // One commit for the whole drag; each case has a new bar, so the count starts at 0.
        EXPECT_EQ(f.bar.commits, 1);
        // Without the frame's borders the bar remains: 150 + 50 = 200 wide in the first case.
        EXPECT_EQ(f.bar.getWindowRect().width(), expected.width() - kFrameAround.cx);
        EXPECT_TRUE(f.bar.dockContext()->tracker().rects().empty());
    }
}

}  // namespace
