/*
 * Checks how CSizingControlBar sizes itself docked and floating, by sending mouse input to the
 * bars and reading back their stored sizes and window rectangles. Frame is the host for most
 * tests: dock() creates a bar and attaches it to one side, layout() brings the windows up to date
 * before sizes are read, and inFrame() gives the result in frame coordinates. Drags run as press,
 * move, release, with points taken from at(), and the new size counts only once the pending layout
 * has run. A bar keeps separate sizes for horizontal rows, vertical sides and floating, while the
 * tracking flag is static and so shared by all bars.
 */
#include "toolkit/CSizingControlBar.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <fstream>

#include "profile/Profile.h"
#include "ui/DockBar.h"
#include "ui/DockContext.h"
#include "ui/FrameWnd.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/Input.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::Input;

namespace {

// An 800 x 600 frame (client = window) with a view and dock bars on every side.
struct Frame {
    FrameWnd frame;
    Wnd view;
    Frame()
    {
        // EXPECT rather than ASSERT, since a fatal gtest assertion returns from its function and
        // can't be used in a constructor.
        EXPECT_TRUE(frame.createFrame("frame", WS_POPUP | WS_VISIBLE, Rect{100, 100, 900, 700}));
        EXPECT_TRUE(view.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{}, frame.handle(),
                                static_cast<int>(AFX_IDW_PANE_FIRST)));
        frame.enableDocking(CBRS_ALIGN_ANY);
    }
    // The rect, when given, is in screen coordinates and picks the place in the dock bar, so
    // callers add the frame's origin of 100 to each value. A failed ASSERT in here leaves only
    // dock(); the calling test still goes on.
    void dock(CSizingControlBar& bar, unsigned dockBarId, unsigned id, Size size = {200, 200},
              const Rect* rect = nullptr)
    {
        ASSERT_TRUE(bar.CreateBarWithSize("", &frame, size, false, id, WS_CHILD | WS_VISIBLE | CBRS_TOP));
        bar.setBarStyle(bar.getBarStyle() | CBRS_SIZE_DYNAMIC);
        bar.enableDocking(CBRS_ALIGN_ANY);
        frame.dockControlBar(&bar, dockBarId, rect);
    }
    // Recalculating alone isn't enough: the messages are pumped until no layout is pending, and
    // the events still queued are then handled, so that rectangles read afterwards are final.
    void layout()
    {
        frame.recalcLayout();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.layoutPending(); }));
        QCoreApplication::processEvents();
    }
    Rect inFrame(const Wnd& w) const { return frame.screenToClient(w.getWindowRect()); }
};

// A point of a bar's window rectangle, as a client point of the bar.
Point at(const Wnd& bar, int x, int y) { return Input::windowPoint(bar.handle(), Point{x, y}); }

TEST(CSizingControlBar, ABarDockedLeftIsSizedOnlyByItsRightEdge)
{
    // The frame is declared before the bar, so the bar is destroyed first, while its frame still
    // exists. The other tests keep this order.
    Frame f;
    CSizingControlBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_LEFT, 50000, Size{180, 300});
    f.layout();
    EXPECT_EQ(bar.calcFixedLayout(false, false).cx, 180);
    const int w = bar.getWindowRect().width();
    ASSERT_EQ(w, 180);
    struct Case {
        int x;
        LResult hit;
    };
    // The sizing strip is the last five columns: at a width of 180, x = 175 to 179 answer HTRIGHT
    // and 174 is already client area. The left edge, x = 0, gives no sizing hit, as it lies
    // against the frame's side.
    for (const Case& c : {Case{w - 1, HTRIGHT}, Case{w - 5, HTRIGHT}, Case{w - 6, HTCLIENT}, Case{0, HTCLIENT},
                          Case{w / 2, HTCLIENT}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Input::ncHitTest(bar.handle(), at(bar, c.x, 100)), c.hit);
    }
    // Floating, it has no sizing edges of its own.
    f.frame.floatControlBar(&bar, Point{300, 300});
    f.layout();
    EXPECT_EQ(Input::ncHitTest(bar.handle(), at(bar, bar.getWindowRect().width() - 1, 20)), HTCLIENT);
}

TEST(CSizingControlBar, DraggingTheRightEdgeShowsTheTrackerAndResizesAtIdle)
{
    Frame f;
    CSizingControlBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_LEFT, 50000, Size{180, 300});
    f.layout();
    Input::press(bar.handle(), at(bar, 178, 100));
    ASSERT_TRUE(CSizingControlBar::resizeTracking);
    Input::move(bar.handle(), at(bar, 218, 100));
    ASSERT_EQ(f.frame.tracker().rects().size(), 1U);
    const Rect shown = f.frame.tracker().rects().front();
    // The edge strip is 175..179: its middle, 177, moved by 40.
    EXPECT_EQ((shown.left + shown.right) / 2, f.frame.getWindowRect().left + 177 + 40);
    // The release ends tracking at once and clears the tracker, but the width follows only with
    // the pending layout: 180 + 40 = 220.
    Input::release(bar.handle(), at(bar, 218, 100));
    EXPECT_FALSE(CSizingControlBar::resizeTracking);
    EXPECT_TRUE(f.frame.tracker().rects().empty());
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !f.frame.layoutPending(); }));
    EXPECT_EQ(bar.sizeVert.cx, 220);
    EXPECT_EQ(f.inFrame(bar).width(), 220);
}

TEST(CSizingControlBar, TwoBarsInABottomRowTradeLengthDownToTheMinimum)
{
    Frame f;
    CSizingControlBar a, b;
    f.dock(a, AFX_IDW_DOCKBAR_BOTTOM, 50000, Size{300, 150});
    f.layout();
    // In frame coordinates this is 300,450 to 600,600: the height of the first bar's row (600 -
    // 150 = 450), to the right of its start, so b joins that row instead of opening a new one.
    const Rect beside{100 + 300, 100 + 450, 100 + 600, 100 + 600};
    f.dock(b, AFX_IDW_DOCKBAR_BOTTOM, 50001, Size{300, 150}, &beside);
    f.layout();
    ASSERT_EQ(f.frame.getDockBar(AFX_IDW_DOCKBAR_BOTTOM)->rowOf(&a), (std::vector<ControlBar*>{&a, &b}));
    // The row spans the frame: 2 + (la - 2) + (lb - 2) = 802.
    EXPECT_EQ(a.sizeHorz.cx + b.sizeHorz.cx, 804);
    const int total = a.sizeHorz.cx + b.sizeHorz.cx;
    struct Case {
        int dx;
        int aLength;  // expected
    };
    const int start = a.sizeHorz.cx;
    // The cases build on each other, because the bars outlive the loop. After +60, a drag of -120
    // ends at start - 60; -2000 stops at a's minimum of 33, and +2000 stops where b is down to 33,
    // which leaves a 804 - 33 = 771.
    for (const Case& c : {Case{60, start + 60}, Case{-120, start - 60}, Case{-2000, 33}, Case{2000, total - 33}}) {
        SCOPED_TRACE(c.dx);
        // Read anew each round, since the previous drag has moved the edge.
        const int edge = a.getWindowRect().width() - 2;
        EXPECT_EQ(Input::ncHitTest(a.handle(), at(a, edge, 75)), HTRIGHT);
        Input::press(a.handle(), at(a, edge, 75));
        Input::move(a.handle(), at(a, edge + c.dx, 75));
        Input::release(a.handle(), at(a, edge + c.dx, 75));
        f.layout();
        EXPECT_EQ(a.sizeHorz.cx, c.aLength);
        EXPECT_EQ(a.sizeHorz.cx + b.sizeHorz.cx, total);
        // Neighbours overlap by two pixels: with a at its minimum of 33, b starts at 31.
        EXPECT_EQ(f.inFrame(b).left, a.sizeHorz.cx - 2);
    }
}

TEST(CSizingControlBar, TheTopEdgeOfABottomRowSetsEveryBarsHeightWithinTheFreeArea)
{
    Frame f;
    CSizingControlBar a, b;
    f.dock(a, AFX_IDW_DOCKBAR_BOTTOM, 50000, Size{300, 150});
    f.layout();
    const Rect beside{100 + 300, 100 + 450, 100 + 600, 100 + 600};
    // Asks for a height of 100 on purpose: the row is 150 thick, and b has to take that over.
    f.dock(b, AFX_IDW_DOCKBAR_BOTTOM, 50001, Size{300, 100}, &beside);
    f.layout();
    EXPECT_EQ(a.sizeHorz.cy, 150);
    EXPECT_EQ(b.sizeHorz.cy, 150);  // the row's thickness
    Input::press(b.handle(), at(b, 100, 1));
    ASSERT_TRUE(CSizingControlBar::resizeTracking);
    // From y = 1 to y = -49 is 50 pixels up, so the row grows from 150 to 200 and its top moves to
    // 600 - 200 = 400. The edge is dragged on b, yet a must change as well.
    Input::move(b.handle(), at(b, 100, -49));
    Input::release(b.handle(), at(b, 100, -49));
    f.layout();
    EXPECT_EQ(a.sizeHorz.cy, 200);
    EXPECT_EQ(b.sizeHorz.cy, 200);
    EXPECT_EQ(f.inFrame(a).top, 400);
    // Far beyond the frame's top: stops where the view has no room left.
    Input::press(b.handle(), at(b, 100, 1));
    Input::move(b.handle(), at(b, 100, -3000));
    Input::release(b.handle(), at(b, 100, -3000));
    f.layout();
    EXPECT_EQ(a.sizeHorz.cy, b.sizeHorz.cy);
    EXPECT_GE(f.inFrame(a).top, 0);
    EXPECT_LE(f.inFrame(a).top, 2);
    // Downwards it stops at the row's largest minimum thickness.
    Input::press(b.handle(), at(b, 100, 1));
    Input::move(b.handle(), at(b, 100, 3000));
    Input::release(b.handle(), at(b, 100, 3000));
    f.layout();
    EXPECT_EQ(a.sizeHorz.cy, 32);
}

TEST(CSizingControlBar, ARowWhoseMinimumsExceedTheFrameWraps)
{
    Frame f;
    CSizingControlBar a, b;
    // Set before docking, so that the layouts already work with them. Two minimums of 500 can't
    // share a frame 800 wide, even with the bars overlapping by two pixels.
    a.minHorz.cx = 500;
    b.minHorz.cx = 500;
    f.dock(a, AFX_IDW_DOCKBAR_BOTTOM, 50000, Size{500, 100});
    f.layout();
    const Rect beside{100 + 400, 100 + 500, 100 + 900, 100 + 600};
    f.dock(b, AFX_IDW_DOCKBAR_BOTTOM, 50001, Size{500, 100}, &beside);
    f.layout();
    f.layout();
    DockBar* dock = f.frame.getDockBar(AFX_IDW_DOCKBAR_BOTTOM);
    EXPECT_EQ(dock->rowOf(&a), std::vector<ControlBar*>{&a});
    EXPECT_EQ(dock->rowOf(&b), std::vector<ControlBar*>{&b});
    EXPECT_NE(f.inFrame(a).top, f.inFrame(b).top);
}

TEST(CSizingControlBar, ABarShownAgainKeepsItsLengthWhileTheOthersGiveWay)
{
    Frame f;
    CSizingControlBar a, b, c;
    f.dock(a, AFX_IDW_DOCKBAR_BOTTOM, 50000, Size{300, 100});
    f.layout();
    const Rect second{100 + 300, 100 + 500, 100 + 500, 100 + 600};
    f.dock(b, AFX_IDW_DOCKBAR_BOTTOM, 50001, Size{300, 100}, &second);
    f.layout();
    const Rect third{100 + 600, 100 + 500, 100 + 800, 100 + 600};
    f.dock(c, AFX_IDW_DOCKBAR_BOTTOM, 50002, Size{300, 100}, &third);
    f.layout();
    ASSERT_EQ(f.frame.getDockBar(AFX_IDW_DOCKBAR_BOTTOM)->rowOf(&a).size(), 3U);
    f.frame.showControlBar(&b, false, false);
    f.layout();
    // Changed while b is hidden, so the layout that shows it again has to take 150 as b's length
    // and share the rest, 806 - 150 = 656, between a and c.
    b.sizeHorz.cx = 150;
    f.frame.showControlBar(&b, true, false);
    f.layout();
    EXPECT_EQ(b.sizeHorz.cx, 150);
    // Each bar adds its length less the overlap of 2, so the lengths in a full row sum to 800 + 2
    // per bar: 804 for two bars, 806 for three.
    EXPECT_EQ(a.sizeHorz.cx + b.sizeHorz.cx + c.sizeHorz.cx, 806);
}

TEST(CSizingControlBar, AFloatingBarNeverGoesBelowItsMinimum)
{
    CSizingControlBar bar;
    struct Case {
        int length;
        unsigned mode;
        Size expected;
    };
    // The order matters, as the bar remembers its size between calls. With LM_LENGTHY the length
    // is a height, so 10 is raised to 32; with mode 0 it is a width, so 5 is raised to 37 and 300
    // is kept. LM_MRUWIDTH ignores the length and returns the 300 from the call before.
    for (const Case& c : {Case{10, LM_LENGTHY, Size{200, 32}}, Case{5, 0, Size{37, 32}},
                          Case{300, 0, Size{300, 32}}, Case{0, LM_MRUWIDTH, Size{300, 32}}}) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(bar.calcDynamicLayout(c.length, c.mode), c.expected);
    }
}

TEST(CSizingControlBar, ACornerOfTheFloatingFrameSizesTheBarAfterTheCursor)
{
    Frame f;
    CSizingControlBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_LEFT, 50000, Size{200, 200});
    f.frame.floatControlBar(&bar, Point{300, 300});
    f.layout();
    DockContext* context = bar.dockContext();
    const Rect mini = bar.getDockingFrame()->getWindowRect();
    const Rect window = bar.getWindowRect();
    context->hitTest = HTBOTTOMRIGHT;
    // The cursor is measured from the corner of the floating frame, not of the bar, and the bar
    // grows by the difference: 30 wider and 40 higher.
    context->ptLast = Point{mini.right + 30, mini.bottom + 40};
    EXPECT_EQ(bar.calcDynamicLayout(0, 0), (Size{window.width() + 30, window.height() + 40}));
    context->ptLast = Point{mini.right - 3000, mini.bottom - 3000};
    EXPECT_EQ(bar.calcDynamicLayout(0, 0), (Size{37, 32}));
    context->hitTest = 0;
}

TEST(CSizingControlBar, ARightPressOrALostCaptureEndsTheTracking)
{
    enum class End { RightButton,
                     CaptureLost };
    // Each way of ending gets its own frame and bar, but the tracking flag is static, so a drag
    // left open in one round would carry over into the next.
    for (End end : {End::RightButton, End::CaptureLost}) {
        SCOPED_TRACE(static_cast<int>(end));
        Frame f;
        CSizingControlBar bar;
        Wnd other;
        ASSERT_TRUE(other.create("TarvoTestView", "", WS_CHILD | WS_VISIBLE, Rect{0, 0, 10, 10}, f.frame.handle(), 7));
        f.dock(bar, AFX_IDW_DOCKBAR_LEFT, 50000, Size{180, 300});
        f.layout();
        Input::press(bar.handle(), at(bar, 178, 100));
        Input::move(bar.handle(), at(bar, 230, 100));
        ASSERT_FALSE(f.frame.tracker().rects().empty());
        if (end == End::RightButton) Input::send(bar.handle(), WM_RBUTTONDOWN, at(bar, 230, 100));
        else other.setCapture();
        EXPECT_FALSE(CSizingControlBar::resizeTracking);
        EXPECT_TRUE(f.frame.tracker().rects().empty());
        // Whichever window may still hold the capture gives it up here, and the button is released
        // after it, so the next round starts with neither left over.
        if (end == End::CaptureLost) other.releaseCapture();
        else bar.releaseCapture();
        Input::release(bar.handle(), at(bar, 230, 100));
    }
}

TEST(CSizingControlBar, StoredSizesAreRaisedToTheMinimumAndCutToTheScreen)
{
    const std::filesystem::path profile = std::filesystem::path(::testing::TempDir()) / "scbar.ini";
    {
        // The inner block closes the stream, which writes the text out before LoadBarSizes reads
        // the file.
        std::ofstream out(profile);
        // The section name joins the name passed to LoadBarSizes with the bar's id, 50000. The
        // values cover one below the minimum, the largest 32-bit int, a valid one and a negative
        // one; sizeVertCY and sizeFloatCX are left out.
        out << "[Panes-SCBar-50000]\nsizeHorzCX=5\nsizeHorzCY=2147483647\nsizeVertCX=250\nsizeFloatCY=-7\n";
    }
    Frame f;
    CSizingControlBar bar;
    f.dock(bar, AFX_IDW_DOCKBAR_LEFT, 50000, Size{180, 300});
    bar.LoadBarSizes("Panes", profile);
    EXPECT_EQ(bar.sizeHorz, (Size{33, getSystemMetrics(SM_CYVIRTUALSCREEN)}));
    EXPECT_EQ(bar.sizeVert, (Size{250, 300}));  // a missing key keeps the value
    // The width has no key and stays at the 180 given on creation, while the stored height of -7
    // is raised to 32.
    EXPECT_EQ(bar.sizeFloat, (Size{180, 32}));
    bar.sizeFloat = Size{410, 420};
    bar.SaveBarSizes("Panes", profile);
    CSizingControlBar again;
    // The same id as the first bar, so that it reads the section just saved; its own size of 100 x
    // 100 shows that 410 x 420 came from the file.
    f.dock(again, AFX_IDW_DOCKBAR_LEFT, 50000, Size{100, 100});
    again.LoadBarSizes("Panes", profile);
    EXPECT_EQ(again.sizeFloat, (Size{410, 420}));
    std::filesystem::remove(profile);
}

}  // namespace
