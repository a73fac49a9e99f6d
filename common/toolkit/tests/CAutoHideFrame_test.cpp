/*
 * Drives a frame with auto-hiding bars by simulated pointer input and a hand-advanced clock, and
 * checks strips, slides, sizes and timers. Every test but the last starts from Parked, whose
 * constructor clicks the bottom bar's pin. A test then calls hover, which returns once a slide has
 * begun, and advances the timers to run it: 5 ms is one step and 30 ms the whole way. To slide
 * back, leave comes first and then 200 ms for the pointer watch to notice. Rectangles are compared
 * in the frame's coordinates through inFrame.
 */
#include "toolkit/CAutoHideFrame.h"

#include <gtest/gtest.h>

#include <QCursor>

#include "toolkit/tests/PageBarFrame.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using ui::testing::Input;
using ui::testing::ManualTimerService;

namespace {

// The page bar frame with the bottom bar (its two pages) parked.
struct Parked : PageBarFrame {
    ManualTimerService timers;
    CAutoHideBar* strip = nullptr;
    Parked()
    {
        strip = frame.Strip(CAutoHideFrame::kStripBottom);
        const Rect pin = bars[2].pinButton.GetButtonRect();
        // Below the top sizing edge of the bottom bar.
        const Point at = Input::windowPoint(bars[2].handle(), Point{pin.left + 3, pin.top + 8});
        // Makes sure the click below meets the pin; a miss would park nothing and show up only as
        // puzzling failures later.
        EXPECT_EQ(Input::ncHitTest(bars[2].handle(), at), CDockPageBar::kHitPin);
        Input::click(bars[2].handle(), at);
        layout();
    }
    // Valid only while a bar is parked in the strip: after a restore the item list is empty and
    // there is no front item.
    CHideItem& item() { return *strip->items.front(); }
    CAHFloatWnd& slide() { return item().slideWnd; }
    // Points at page i's entry until the hover notice slides it out.
    void hover(int i)
    {
        const Rect entry = item().pageItems[static_cast<std::size_t>(i)]->tabRect;
        const Point at{entry.left + 5, entry.top + entry.height() / 2};
        // The cursor is really moved as well as the message sent, so code that asks for the cursor
        // position and code that reads the message agree.
        QCursor::setPos(QPoint(strip->clientToScreen(at).x, strip->clientToScreen(at).y));
        Input::move(strip->handle(), at);
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return slide().sliding; }));
    }
    void leave()
    {
        const Rect v = view.getWindowRect();
        QCursor::setPos(QPoint(v.left + 20, v.top + 20));
        Input::move(view.handle(), Point{20, 20});
        // The move goes to the view, so the strip is told separately that the pointer has left it.
        strip->sendMessage(WM_MOUSELEAVE);
    }
};

TEST(CAutoHideFrame, ParkingTheBottomBarShowsAStripWithOneEntryPerPage)
{
    Parked f;
    EXPECT_FALSE(f.bars[2].isWindowVisible());
    ASSERT_TRUE(f.strip->isWindowVisible());
    const Rect strip = f.inFrame(*f.strip);
    // The strip is 22 pixels high at the bottom of a client area of 1000 by 700, hence the 678
    // that returns in the other checks.
    EXPECT_EQ(strip, (Rect{0, 678, 1000, 700}));
    ASSERT_EQ(f.strip->items.size(), 1U);
    ASSERT_EQ(f.item().pageItems.size(), 2U);
    EXPECT_TRUE(f.item().pageItems[0]->showsText);  // the page shown in the bar
    EXPECT_FALSE(f.item().pageItems[1]->showsText);
    EXPECT_EQ(f.item().pageItems[1]->tabRect.width(), 21);
    // The entry without text is 21 wide; the one showing its caption must be more than 48 wider.
    EXPECT_GT(f.item().pageItems[0]->tabRect.width(), 21 + 48);
    // The view takes the room the bar had, less the strip.
    EXPECT_EQ(f.inFrame(f.view).bottom, 678);
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        // Pages 4 and 5 belong to the parked bottom bar; pages 0 to 3 sit in bars that are still
        // docked.
        EXPECT_EQ(f.frame.IsBarHidden(&f.pages[static_cast<std::size_t>(i)]), i >= 4);
    }
    EXPECT_EQ(f.frame.Strip(CAutoHideFrame::kStripLeft)->isWindowVisible(), false);
}

TEST(CAutoHideFrame, AHoverSlidesThePageOutInSixStepsAndLeavingSlidesItBack)
{
    Parked f;
    // Page 1 is the one not shown in the bar when it was parked, so this also proves that the
    // hover chooses the page.
    f.hover(1);
    CAHFloatWnd& slide = f.slide();
    EXPECT_EQ(slide.shownPage, f.item().pageItems[1].get());
    EXPECT_TRUE(f.pages[5].isWindowVisible());
    EXPECT_EQ(slide.getWindowText(), QString::fromUtf8("报警列表"));
    // Taken while the slide has only begun: the target is fixed from the start, and the window
    // must match it after the last step.
    const Rect final = slide.finalRect;
    EXPECT_EQ(final.bottom, 678);  // up from the strip's top
    EXPECT_EQ(final.width(), 1000);
    std::vector<int> tops;
    for (int i = 0; i < 6; ++i) {
        // One advance per step, noting the top edge each time.
        f.timers.advance(5);
        tops.push_back(f.inFrame(slide).top);
    }
    EXPECT_FALSE(slide.sliding);
    EXPECT_EQ(f.inFrame(slide), final);
    // Sorted when read backwards means that the top never moves down again, so the window only
    // grows upwards.
    EXPECT_TRUE(std::is_sorted(tops.rbegin(), tops.rend()));
    EXPECT_TRUE(f.timers.isRunning(slide.handle(), CAHFloatWnd::kTimerWatch));
    // The pointer leaves: within about 200 ms the slide back begins.
    f.leave();
    // The watch timer has to see the pointer outside before the slide back starts, so this advance
    // is much longer than a step.
    f.timers.advance(200);
    EXPECT_TRUE(slide.sliding);
    // Allows up to eight steps, two more than the slide out took, and stops as soon as the window
    // is hidden; a slide that never ends fails the next check instead of hanging.
    for (int i = 0; i < 8 && slide.isWindowVisible(); ++i) f.timers.advance(5);
    EXPECT_FALSE(slide.isWindowVisible());
    EXPECT_FALSE(slide.sliding);
    for (unsigned id : {1U, 2U, 5U}) EXPECT_FALSE(f.timers.isRunning(slide.handle(), id));
}

TEST(CAutoHideFrame, TheSlideWindowIsSizedOnlyByItsFarEdge)
{
    Parked f;
    f.hover(0);
    CAHFloatWnd& slide = f.slide();
    MinMaxInfo limits;
    // Asked before the clock is advanced, because the 5 by 5 minimum is expected while the slide
    // is still running.
    slide.sendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&limits));
    EXPECT_EQ(limits.minTrackSize, (Point{5, 5}));  // while sliding
    // Six steps of 5 ms finish the slide, so the size and the hit tests below refer to the window
    // at rest.
    f.timers.advance(30);
    slide.invalidate();
    // Lets the pending repaint run before the button rectangles are read.
    QCoreApplication::processEvents();
    const int w = slide.getWindowRect().width(), h = slide.getWindowRect().height();
    const Rect close = slide.closeButton.GetButtonRect(), pin = slide.pinButton.GetButtonRect();
    struct Case {
        Point inWindow;
        LResult hit;
    };
    // The bottom and left edges must answer HTNOWHERE, so they cannot be dragged; only the top
    // edge, checked after the loop, offers sizing.
    for (const Case& c : {Case{{close.left + 4, close.top + 4}, CAHFloatWnd::kHitClose},
                          Case{{pin.left + 4, pin.top + 4}, CAHFloatWnd::kHitPin},
                          Case{{40, 8}, CAHFloatWnd::kHitCaption},
                          Case{{w / 2, h - 1}, HTNOWHERE}, Case{{0, h / 2}, HTNOWHERE},
                          Case{{w / 2, h / 2}, HTCLIENT}}) {
        SCOPED_TRACE(c.hit);
        EXPECT_EQ(Input::ncHitTest(slide.handle(), Input::windowPoint(slide.handle(), c.inWindow)), c.hit);
    }
    // Above the caption band lies the far edge of a window over the bottom strip.
    EXPECT_EQ(Input::ncHitTest(slide.handle(), Input::windowPoint(slide.handle(), Point{w / 2, 0})), HTTOP);
}

TEST(CAutoHideFrame, APageReopensAtItsLastSize)
{
    Parked f;
    f.hover(0);
    f.timers.advance(30);
    CAHFloatWnd& slide = f.slide();
    const Rect first = f.inFrame(slide);
    // The operator makes it taller by its far edge.
    slide.setWindowPos(WindowHandle::None, first.left, first.top - 100, first.width(), first.height() + 100,
                       SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(slide.finalRect.height(), first.height() + 100);
    f.leave();
    f.timers.advance(200);
    for (int i = 0; i < 8 && slide.isWindowVisible(); ++i) f.timers.advance(5);
    ASSERT_FALSE(slide.isWindowVisible());
    // The new height is kept with page 0, not only in the slide window, which both pages share.
    EXPECT_EQ(f.item().pageItems[0]->slideRect.height(), first.height() + 100);
    f.hover(1);  // the other page: the size the window has now
    f.timers.advance(30);
    f.leave();
    f.timers.advance(200);
    for (int i = 0; i < 8 && slide.isWindowVisible(); ++i) f.timers.advance(5);
    // Page 1 has used the same window in between, so the height found now must come from what was
    // kept for page 0.
    f.hover(0);
    f.timers.advance(30);
    EXPECT_EQ(f.inFrame(slide).height(), first.height() + 100);
}

TEST(CAutoHideFrame, ThePinRestoresTheBarAndTheEmptyStripGoes)
{
    Parked f;
    f.hover(1);
    f.timers.advance(30);
    CAHFloatWnd& slide = f.slide();
    ASSERT_TRUE(slide.isWindowVisible());
    const Rect pin = slide.pinButton.GetButtonRect();
    const Point at = Input::windowPoint(slide.handle(), Point{pin.left + 4, pin.top + 4});
    ASSERT_EQ(Input::ncHitTest(slide.handle(), at), CAHFloatWnd::kHitPin);
    // Copied before the click, since restoring the bar destroys the slide window and the item that
    // owns it; afterwards only the handle value may be used.
    const WindowHandle slideHandle = slide.handle();
    Input::click(slideHandle, at);
    f.layout();
    EXPECT_TRUE(f.strip->items.empty());
    EXPECT_FALSE(f.strip->isWindowVisible());
    EXPECT_FALSE(isWindow(slideHandle));
    EXPECT_TRUE(f.bars[2].isWindowVisible());
    ASSERT_EQ(f.bars[2].PageCount(), 2);
    // The pages had been taken over for sliding, so it is not enough that the bar is visible: both
    // must be its children again.
    for (int i : {4, 5}) EXPECT_EQ(f.pages[static_cast<std::size_t>(i)].getParent(), f.bars[2].handle());
    EXPECT_FALSE(f.frame.IsBarHidden(&f.pages[4]));
    // With the strip gone the bar reaches the frame's bottom at 700 again, not 678.
    EXPECT_EQ(f.inFrame(f.bars[2]).bottom, 700);
}

TEST(CAutoHideFrame, ShowHiddenBarRestoresTheBarHoldingThePage)
{
    Parked f;
    f.frame.ShowHiddenBar(&f.pages[0]);  // not parked: nothing
    EXPECT_EQ(f.strip->items.size(), 1U);
    // Naming the second page brings back the whole bar, as the empty strip shows.
    f.frame.ShowHiddenBar(&f.pages[5]);
    f.layout();
    EXPECT_TRUE(f.strip->items.empty());
    EXPECT_TRUE(f.bars[2].isWindowVisible());
    EXPECT_FALSE(f.frame.IsBarHidden(&f.pages[5]));
}

TEST(CAutoHideFrame, ClosingTheFrameWhileASlideRunsLeavesNoTimer)
{
    auto f = std::make_unique<Parked>();
    f->hover(0);
    // A single step leaves the slide half done, with its timer still running when the frame is
    // destroyed.
    f->timers.advance(5);
    // The handle is kept because the timers are asked about it after the window is gone.
    const WindowHandle slide = f->slide().handle();
    ASSERT_TRUE(f->timers.isRunning(slide, CAHFloatWnd::kTimerSlideOut));
    f->frame.destroyWindow();
    for (unsigned id : {1U, 2U, 5U}) EXPECT_FALSE(f->timers.isRunning(slide, id));
    f->timers.advance(500);  // nothing left to fire
}

TEST(CAutoHideFrame, TheLeftStripWritesItsCaptionDownwards)
{
    PageBarFrame f;
    CAutoHideBar* strip = f.frame.Strip(CAutoHideFrame::kStripLeft);
    // Parks the bar by a direct call, so this test needs neither the pin nor the hand-advanced
    // clock.
    strip->ParkBar(&f.bars[1]);
    f.layout();
    ASSERT_TRUE(strip->isWindowVisible());
    EXPECT_EQ(f.inFrame(*strip).width(), 24);
    const Rect entry = strip->items.front()->pageItems[0]->tabRect;
    ASSERT_GT(entry.height(), 60);
    const auto pixels = ui::testing::Pixels::ofClient(strip->handle());
    // The caption, below the icon, is taller than it is wide.
    const Rect text{entry.left, entry.top + 22, entry.right - 1, entry.bottom - 2};
    // Finds the box around all pixels that differ from the face colour. The inset leaves out the
    // entry's outer pixels, which would otherwise stretch the box to the full entry.
    const Rect ink = pixels.extentOfNot(sysColor(COLOR_BTNFACE), Rect{entry.left + 1, entry.top + 1, entry.right - 2, entry.bottom - 2});
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_GT(ink.height(), 2 * ink.width());
    // The box must begin at least 22 pixels below the entry's top, where the caption starts.
    EXPECT_TRUE(text.contains(Point{ink.left, ink.top}));
}

}  // namespace
