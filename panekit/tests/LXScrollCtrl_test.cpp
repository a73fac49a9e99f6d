/*
 * Drives a scroll control through layout, range, mouse and paint, and checks what its parent is
 * told. Tests set m_nMax and m_nPos directly and then call UpdateLayout, which derives the step,
 * the thumb and the rectangles from them. Mouse messages sent to the control move the thumb and
 * notify the parent, where MessageLog records them. The codes heard are 0 and 1 for the arrows, 2
 * and 3 for the track before and after the thumb, 5 during a drag and 4 at its release.
 */
#include "panekit/LXScrollCtrl.h"

#include <gtest/gtest.h>

#include "panekit/LXApp.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class LXScrollCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application is set up before the first window is created, and TearDown ends it after
        // the test's own controls are gone.
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("ScrollParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 300},
                                   ui::WindowHandle::None));
    }
    void TearDown() override { app_.ExitInstance(); }

    // The codes and positions the parent heard, as (code, position).
    std::vector<std::pair<int, int>> heard(ui::MsgId message, const LXScrollCtrl& from) const
    {
        // The low word of wParam holds the code and the high word the position. lParam holds the
        // control's address, which lets a parent with several controls tell them apart.
        std::vector<std::pair<int, int>> out;
        for (const auto& e : parent_.only(message)) {
            EXPECT_EQ(e.l, static_cast<ui::LParam>(reinterpret_cast<std::intptr_t>(&from)));
            out.emplace_back(ui::loWord(e.w), ui::hiWord(e.w));
        }
        return out;
    }

    // Declared before parent_, so it is destroyed after it.
    LXApp app_;
    MessageLog parent_;
};

using Heard = std::vector<std::pair<int, int>>;

TEST_F(LXScrollCtrlTest, ThumbLengthLowersTheStepToFitTheTrack)
{
    struct Case {
        int max, step, thumb;
    };
    // The track is 200 - 2 * 20 = 160 long and the thumb gets 160 - max * step. For a maximum of
    // 40, step 5 gives -40 and step 4 gives 0, so the step drops to 3 and the thumb is 40. A step
    // of 1 is the floor: a maximum of 200 then leaves a negative length.
    for (const Case c : {Case{30, 5, 10}, Case{40, 3, 40}, Case{0, 5, 160}, Case{200, 1, -40}}) {
        // A new control per case, because UpdateLayout may lower m_nStep and the next case must
        // begin from the initial step.
        LXScrollCtrl s;
        ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 20, 200), 1);
        s.m_nMax = c.max;
        s.UpdateLayout();
        EXPECT_EQ(s.m_nStep, c.step) << c.max;
        EXPECT_EQ(s.m_nThumbLen, c.thumb) << c.max;
        EXPECT_EQ(s.m_rcTrack, LXRect(0, 20, 20, 180));
        EXPECT_EQ(s.m_rcArrow[1], LXRect(0, 180, 20, 200));
    }
}

TEST_F(LXScrollCtrlTest, RangeFitsTheCountIntoTheTrack)
{
    struct Case {
        int height, count, result, max, countAfter;
    };
    // A 16-wide control: the track is the height less 32, the room 10 less.
    const Case cases[] = {
        {98, 0, 0, 0, 0},       // nothing changes
        {98, 1, 0, 1, 1},       // six rows fit of seven
        {98, 200, 0, 50, 50},   // four rows a position
        {98, 1000, 0, 50, 50},  // 18 a position leave 10 over: the first that leaves at most five, 20
        {40, 5, -1, 0, 5},      // no room for a thumb
    };
    // Height 98 gives a track of 66 and a room of 56. For a count of 1000, 18 a position leaves 10
    // over and 19 leaves 12, both above five; 20 leaves none, so the maximum becomes 1000 / 20 =
    // 50. Height 40 gives a room of -2, which is answered with -1 and leaves the count alone.
    for (const Case& c : cases) {
        LXScrollCtrl s;
        ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 16, c.height), 1);
        s.Show(ui::SW_SHOW);
        // SetScrollRange writes the number of positions back into its argument, so it gets a copy
        // of the case's count.
        int count = c.count;
        EXPECT_EQ(s.SetScrollRange(count), c.result) << c.count;
        EXPECT_EQ(s.m_nMax, c.max) << c.count;
        EXPECT_EQ(count, c.countAfter) << c.count;
        if (c.max >= 1) {
            EXPECT_EQ(s.m_pThumb->IsWindowVisible(), 1);
        }
    }
}

TEST_F(LXScrollCtrlTest, PressesOnArrowsAndTrackNotifyTheParent)
{
    LXScrollCtrl s;
    ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 20, 200), 1);
    s.Show(ui::SW_SHOW);
    // With a maximum of 30 the step is 5 and the thumb is 10 long, so position p puts the thumb's
    // top at 20 + 5 * p.
    s.m_nMax = 30;
    s.UpdateLayout();
    const ui::WindowHandle h = s.GetHwnd();
    Input::send(h, ui::WM_LBUTTONDOWN, {10, 5});  // up arrow at 0: stays, still told
    Input::send(h, ui::WM_LBUTTONUP, {10, 5});
    Input::send(h, ui::WM_LBUTTONDOWN, {10, 100});  // track below the thumb: its end to the pointer
    Input::send(h, ui::WM_LBUTTONUP, {10, 100});
    // The press at 100 moves the thumb's bottom there and its top to 90, which is position (90 -
    // 20) / 5 = 14. The next arrow press makes it 15.
    EXPECT_EQ(s.m_rcThumb.bottom, 100);
    Input::send(h, ui::WM_LBUTTONDOWN, {10, 190});  // down arrow
    Input::send(h, ui::WM_LBUTTONUP, {10, 190});
    Input::send(h, ui::WM_LBUTTONDOWN, {10, 179});  // track far below: clamped to the maximum
    Input::send(h, ui::WM_LBUTTONUP, {10, 179});
    Input::send(h, ui::WM_LBUTTONDOWN, {10, 40});  // track above the thumb
    Input::send(h, ui::WM_LBUTTONUP, {10, 40});
    // The press at 179 would put the top at 169, and 149 / 5 is cut to 29. The press at 40 lies
    // above the thumb, so there the top goes to the pointer: (40 - 20) / 5 = 4.
    EXPECT_EQ(heard(ui::WM_VSCROLL, s), (Heard{{0, 0}, {3, 14}, {1, 15}, {3, 29}, {2, 4}}));
    EXPECT_EQ(s.m_rcThumb.top, 20 + 5 * 4);
    // The thumb is a window of its own, so its real place is checked besides the m_rcThumb field.
    EXPECT_EQ(s.m_pThumb->getWindowRect().top - s.getWindowRect().top, 40);
}

TEST_F(LXScrollCtrlTest, ThumbDragTellsOnlyChangesAndTheRelease)
{
    LXScrollCtrl s;
    ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 20, 200), 1);
    s.Show(ui::SW_SHOW);
    s.m_nMax = 30;
    s.m_nPos = 10;
    s.UpdateLayout();
    // A real press on the thumb window starts the drag in the control.
    Input::press(s.m_pThumb->GetHwnd(), {10, 5});
    // Position 10 puts the thumb's top at 70, so the press at 5 inside it is at 75 in the control.
    // The moves below are measured from that 75.
    ASSERT_EQ(s.m_bTracking, 1);
    EXPECT_EQ(s.m_pThumb->m_bPressed, 1);
    const ui::WindowHandle h = s.GetHwnd();
    // The drag belongs to the control, so moves and the release go to its window and not to the
    // thumb's. 12 / 5 and 14 / 5 are both cut to 2, which gives position 12 twice and one message.
    Input::send(h, ui::WM_MOUSEMOVE, {10, 75 + 12}, ui::MK_LBUTTON);  // +12 px: 2 positions
    Input::send(h, ui::WM_MOUSEMOVE, {10, 75 + 14}, ui::MK_LBUTTON);  // still 2: nothing told
    Input::send(h, ui::WM_MOUSEMOVE, {10, -300}, ui::MK_LBUTTON);     // above the top: 0
    Input::send(h, ui::WM_MOUSEMOVE, {10, -400}, ui::MK_LBUTTON);     // still 0
    Input::send(h, ui::WM_LBUTTONUP, {10, -400});
    // The release is reported with code 4 even though the position is unchanged since the last
    // move.
    EXPECT_EQ(heard(ui::WM_VSCROLL, s), (Heard{{5, 12}, {5, 0}, {4, 0}}));
    EXPECT_EQ(s.m_bTracking, 0);
    EXPECT_EQ(s.m_pThumb->m_bPressed, 0);
}

TEST_F(LXScrollCtrlTest, HorizontalTrackPressBeforeTheThumb)
{
    LXScrollCtrl s;
    ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Horizontal, 0, 0, 200, 20), 1);
    s.Show(ui::SW_SHOW);
    s.m_nMax = 30;
    s.m_nPos = 20;
    s.UpdateLayout();
    // Position 20 at 5 pixels each starts the thumb at 20 + 100 = 120.
    EXPECT_EQ(s.m_rcThumb, LXRect(120, 0, 130, 20));
    Input::send(s.GetHwnd(), ui::WM_LBUTTONDOWN, {50, 10});
    Input::send(s.GetHwnd(), ui::WM_LBUTTONUP, {50, 10});
    // A press before the thumb brings its left edge to the pointer: (50 - 20) / 5 = 6. A
    // horizontal control reports through WM_HSCROLL.
    EXPECT_EQ(heard(ui::WM_HSCROLL, s), (Heard{{2, 6}}));
    EXPECT_EQ(s.m_rcThumb.left, 20 + 30);
}

TEST_F(LXScrollCtrlTest, LayoutPullsAThumbPastTheTrackBack)
{
    LXScrollCtrl s;
    ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 20, 200), 1);
    s.m_nMax = 30;
    s.m_nPos = 30;
    s.UpdateLayout();
    // At step 5 the thumb is now 60 long, and position 30 would start it at 170 and end it at 230,
    // past the track's end at 180. The layout moves it to the new maximum and tells the parent, so
    // an owner must expect a message from inside UpdateLayout. The first layout, which had nothing
    // to correct, was silent.
    s.m_nMax = 20;  // the owner shrinks the range and lays out
    s.UpdateLayout();
    EXPECT_EQ(s.m_nPos, 20);
    EXPECT_EQ(heard(ui::WM_VSCROLL, s), (Heard{{3, 20}}));
}

TEST_F(LXScrollCtrlTest, PaintsArrowsAndTheThumbInItsColours)
{
    LXScrollCtrl s;
    ASSERT_EQ(s.CreateScroll(parent_.handle(), LXScrollCtrl::Vertical, 0, 0, 20, 200), 1);
    s.Show(ui::SW_SHOW);
    s.m_nMax = 30;
    s.UpdateLayout();
    // Forces the pending paint, so the pixels read next are those of the new layout.
    s.updateWindow();
    const Pixels control = Pixels::ofWindow(s.GetHwnd());
    EXPECT_GT(control.count(LXRect(0, 0, 20, 20), 0x998986), 5);     // the up chevron
    EXPECT_GT(control.count(LXRect(0, 180, 20, 200), 0x998986), 5);  // the down chevron
    const Pixels thumb = Pixels::ofWindow(s.m_pThumb->GetHwnd());
    // The thumb's body runs from x 2 to 18, with a white strip two pixels wide on its left.
    EXPECT_EQ(thumb.solid(LXRect(2, 0, 18, 10)), 0xE7DFDEu);
    EXPECT_EQ(thumb.solid(LXRect(0, 0, 2, 10)), 0xFFFFFFu);
    // A move over the thumb changes its colour, but the pixels show it only after the repaint
    // below.
    Input::send(s.m_pThumb->GetHwnd(), ui::WM_MOUSEMOVE, {5, 5});
    s.m_pThumb->updateWindow();
    EXPECT_EQ(Pixels::ofWindow(s.m_pThumb->GetHwnd()).at(10, 5), 0x888888u);
}

}  // namespace
