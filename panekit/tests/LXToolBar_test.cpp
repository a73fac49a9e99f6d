/*
 * Exercises the tool bar and the shared tooltip through window messages, with a logging parent
 * that records which item was clicked. The fixture fixes one 800 by 600 screen, so tooltip
 * placement near an edge can be calculated, and clears it again afterwards. Layout decides how
 * many slots are visible; presses, painting and the overflow list then work from those slots.
 * Tooltip tests install a manual timer service first, so that delays pass only when the test
 * advances them.
 */
#include "panekit/LXToolBar.h"

#include <gtest/gtest.h>

#include <QCursor>

#include "panekit/LXApp.h"
#include "panekit/LXDropList.h"
#include "panekit/LXToolTip.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::MessageLog;
using ui::testing::Pixels;

constexpr ui::ColorRef kAccent = 0xEA971C;
constexpr ui::ColorRef kPressedFill = 0xFFD4BA;

class ToolBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("BarParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 700, 300},
                                   ui::WindowHandle::None));
    }
    void TearDown() override
    {
        // The screen list is global to the process, so it is emptied here to keep the fixed screen
        // from leaking into later tests.
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }

    // A bar of `items` items 150 wide.
    void makeBar(LXToolBar& bar, int width, int items = 4)
    {
        // A failed ASSERT in this helper leaves only the helper, not the calling test, which then
        // goes on with an unfinished bar. At most five items can be asked for, the length of the
        // name table.
        ASSERT_EQ(bar.Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect(), parent_.handle()), 1);
        bar.SetItemSize(LXSize(150, 0));
        const char16_t* names[] = {u"Start", u"Stop", u"Exit", u"About", u"More"};
        for (int i = 0; i < items; ++i) bar.InsertItem(i, names[i], -1, nullptr, LXToolBarItem::ImageText, 0);
        bar.MoveWindow(0, 0, width, 40);
    }
    // Gives the item numbers of the click notifications in the order in which the parent received
    // them.
    std::vector<ui::WParam> clicks() const
    {
        std::vector<ui::WParam> out;
        for (const auto& e : parent_.only(LXToolBar::kItemClicked)) out.push_back(e.w);
        return out;
    }
    static void click(const LXToolBar& bar, ui::Point down, ui::Point up)
    {
        // Both messages go straight to the bar's window in its own coordinates, so a release far
        // outside the bar still reaches it and the real pointer plays no part.
        Input::send(bar.GetHwnd(), ui::WM_LBUTTONDOWN, down, ui::MK_LBUTTON);
        Input::send(bar.GetHwnd(), ui::WM_LBUTTONUP, up);
    }

    LXApp app_;
    MessageLog parent_;
};

TEST_F(ToolBarTest, LayoutKeepsRoomForTheOverflowButton)
{
    struct Case {
        int width, visible;
        bool overflow;
    };
    // The numbers fit a one-pixel frame on each side and 24 pixels kept for the overflow button
    // even when it is not shown. 626 - 2 - 24 = 600 holds four items of 150; 625 leaves 599, so
    // only three fit and the button appears; 400 leaves 374, room for two.
    const Case cases[] = {{400, 2, true}, {626, 4, false}, {625, 3, true}};
    for (const Case& c : cases) {
        LXToolBar bar;
        makeBar(bar, c.width);
        EXPECT_EQ(bar.GetVisibleCount(), c.visible) << c.width;
        EXPECT_EQ(bar.HasOverflow(), c.overflow) << c.width;
    }
    // Without an item width nothing is laid out, and nothing is hit.
    LXToolBar bar;
    ASSERT_EQ(bar.Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 40), parent_.handle()), 1);
    bar.InsertItem(0, u"a", -1, nullptr, 1, 0);
    EXPECT_EQ(bar.GetVisibleCount(), 0);
    EXPECT_FALSE(bar.HasOverflow());
    click(bar, {10, 10}, {10, 10});
    bar.updateWindow();
    EXPECT_TRUE(clicks().empty());
}

TEST_F(ToolBarTest, ItemsAndChecks)
{
    LXToolBar bar;
    makeBar(bar, 700, 2);
    // The answer is the number of items after the call, not a position. Index -1 adds nothing, so
    // it stays 2; inserting at 0 makes it 3; index 99 is past the end, so that item is appended at
    // index 3 and the answer is 4. Deleting one then leaves three.
    EXPECT_EQ(bar.InsertItem(-1, u"x", -1, nullptr, 1, 0), 2);
    EXPECT_EQ(bar.InsertItem(0, u"first", -1, nullptr, 1, 9), 3);
    EXPECT_EQ(bar.GetItemData(0), 9u);
    EXPECT_EQ(bar.GetItem(0)->m_nStyle, LXToolBarItem::TextCenter);  // no image: centred whatever was asked
    EXPECT_EQ(bar.InsertItem(99, u"last", -1, nullptr, 1, 0), 4);
    EXPECT_EQ(bar.GetItem(3)->m_strText == u"last", 1);
    // SetCheck answers the previous state: 0 when the item is first checked, 1 when it is
    // unchecked again. Reading an index that does not exist gives 0.
    EXPECT_EQ(bar.SetCheck(1, 1), 0);
    EXPECT_EQ(bar.GetCheck(1), 1);
    EXPECT_EQ(bar.SetCheck(1, 0), 1);
    EXPECT_EQ(bar.GetCheck(1), 0);
    EXPECT_EQ(bar.GetCheck(7), 0);
    EXPECT_EQ(bar.SetItemText(7, u"no"), 0);
    EXPECT_EQ(bar.DeleteItem(7), 0);
    EXPECT_EQ(bar.DeleteItem(0), 1);
    EXPECT_EQ(bar.GetItemCount(), 3);
    EXPECT_EQ(bar.GetItem(3), nullptr);
    EXPECT_EQ(bar.DeleteAllItems(), 1);
    EXPECT_EQ(bar.GetItemCount(), 0);
}

TEST_F(ToolBarTest, ClicksTellTheParentTheSlotPressed)
{
    LXToolBar bar;
    makeBar(bar, 626, 3);              // room for four slots, three items
    click(bar, {200, 20}, {200, 20});  // item 1
    click(bar, {20, 20}, {500, 20});   // pressed on item 0, released elsewhere: still item 0
    click(bar, {500, 20}, {500, 20});  // the empty slot: nothing
    click(bar, {20, 20}, {20, 200});   // released outside the bar
    // The place of the press alone picks the item. Slots start at 1, 151, 301 and 451, so x = 200
    // is item 1 and x = 500 falls in slot 3, which has no item.
    EXPECT_EQ(clicks(), (std::vector<ui::WParam>{1, 0, 0}));
}

TEST_F(ToolBarTest, OverflowListOpensClosesAndPicksHiddenItems)
{
    LXToolBar bar;
    makeBar(bar, 400);
    ASSERT_TRUE(bar.HasOverflow());
    ASSERT_EQ(bar.GetVisibleCount(), 2);
    // Two items end at x = 301 and the button begins at 375, so 330 lies in the gap between them.
    click(bar, {330, 20}, {330, 20});  // the empty strip before the button: nothing
    EXPECT_TRUE(clicks().empty());
    // The middle of the button: one pixel of frame and half of its 24 pixels in from the right
    // edge.
    const ui::Point button{400 - 1 - 12, 20};
    Input::move(bar.GetHwnd(), button);
    Input::click(bar.GetHwnd(), button);
    LXDropList* list = bar.GetOverflowList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsWindowVisible());
    // The list holds only the items that did not fit, here 2 and 3, so its row 1 is item 3,
    // \"About\".
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetCuselString(1) == u"About", 1);
    const LXRect r = list->getWindowRect();
    const LXRect b = bar.getWindowRect();
    // The list hangs under the bar with its right edge on the bar's right edge, which works out to
    // 150 pixels back for a list as wide as an item.
    EXPECT_EQ(r.left, b.right - 150);
    EXPECT_EQ(r.top, b.bottom);
    EXPECT_EQ(r.Height(), 2 * 38 + 2);  // rows as high as the bar's client less its border
    // The second click closes it: the list's grab takes the press.
    Input::click(bar.GetHwnd(), button);
    EXPECT_FALSE(list->IsWindowVisible());
    EXPECT_TRUE(clicks().empty());
    // Open again and pick the second row: item 3.
    Input::click(bar.GetHwnd(), button);
    ASSERT_TRUE(list->IsWindowVisible());
    // Rows are 38 high below a one-pixel border, so y = 50 is in row 1. The parent hears the
    // item's number in the bar, 2 visible + row 1 = 3, not the row in the list. The list object is
    // hidden rather than destroyed when it closes, so the same pointer serves for both openings.
    Input::move(list->GetHwnd(), {20, 50});
    Input::click(list->GetHwnd(), {20, 50});
    EXPECT_FALSE(list->IsWindowVisible());
    EXPECT_EQ(clicks(), (std::vector<ui::WParam>{3}));
}

TEST_F(ToolBarTest, PaintsHoverAndPressedItems)
{
    LXToolBar bar;
    makeBar(bar, 626);
    bar.SetBkColor(0xDEDEDE);
    bar.SetCheck(2, 1);
    Input::send(bar.GetHwnd(), ui::WM_MOUSEMOVE, {200, 20});
    Input::send(bar.GetHwnd(), ui::WM_MOUSEMOVE, {200, 20});
    // No move to item 0 is sent before the press, so item 1 keeps its hover state and both states
    // can be seen in one picture.
    Input::send(bar.GetHwnd(), ui::WM_LBUTTONDOWN, {20, 20}, ui::MK_LBUTTON);
    bar.updateWindow();
    // Taken of the whole window, so x = 0 is the frame and the items begin at 1, 151, 301 and 451.
    // The fill samples lie four pixels inside an item, clear of outline and caption.
    const Pixels p = Pixels::ofWindow(bar.GetHwnd());
    EXPECT_EQ(p.at(0, 20), 0xC8C8C8u);      // the bar's frame
    EXPECT_EQ(p.at(1, 20), kAccent);        // the pressed item's outline
    EXPECT_EQ(p.at(5, 5), kPressedFill);    // and fill
    EXPECT_EQ(p.at(151, 20), kAccent);      // the hovered item's outline
    EXPECT_EQ(p.at(155, 5), 0xDEDEDEu);     // filled with the background
    EXPECT_EQ(p.at(305, 5), kPressedFill);  // checked
    EXPECT_EQ(p.at(455, 5), 0xDEDEDEu);
    // A caption without a picture is centred.
    const ui::Rect text = p.extentOfNot(0xDEDEDE, ui::Rect{452, 2, 600, 38});
    EXPECT_NEAR((text.left + text.right) / 2, 451 + 75, 4);
    // Ends the press, so the bar is not destroyed with a button still held.
    Input::send(bar.GetHwnd(), ui::WM_LBUTTONUP, {20, 20});
}

TEST_F(ToolBarTest, HoverArmsTheTooltipOnlyWithTooltipsOn)
{
    ManualTimerService timers;
    LXToolBar bar;
    makeBar(bar, 626);
    bar.GetItem(1)->m_strToolTip = u"Stops the server";
    LXToolTip* tip = LXToolTip::getInstance();
    // The tip is placed from the real pointer, not from the message, so both are set to the same
    // spot. The parent sits at the screen's origin, which makes client and screen coordinates
    // equal here.
    QCursor::setPos(200, 20);
    Input::send(bar.GetHwnd(), ui::WM_MOUSEMOVE, {200, 20});
    EXPECT_EQ(tip->GetText() == u"Stops the server", 1);
    // The delay is 500: nothing shows after 499, and the last step of 1 brings the tip up.
    timers.advance(499);
    EXPECT_FALSE(tip->IsWindowVisible());
    timers.advance(1);
    EXPECT_TRUE(tip->IsWindowVisible());
    const LXRect r = tip->getWindowRect();
    EXPECT_EQ(r.top, bar.getWindowRect().bottom + 5);
    EXPECT_EQ(r.left, 200);
    tip->updateWindow();
    EXPECT_EQ(Pixels::ofWindow(tip->GetHwnd()).at(0, 0), 0xEB8318u);
    Input::send(bar.GetHwnd(), ui::WM_MOUSELEAVE, {0, 0});
    EXPECT_FALSE(tip->IsWindowVisible());

    LXToolBar quiet;
    makeBar(quiet, 626);
    quiet.UseToolTip(0);
    // The tip is one shared object, so it is shown by hand here to prove that a bar without
    // tooltips leaves it alone on both enter and leave.
    tip->Show(ui::SW_SHOW);
    Input::send(quiet.GetHwnd(), ui::WM_MOUSEMOVE, {20, 20});
    Input::send(quiet.GetHwnd(), ui::WM_MOUSELEAVE, {0, 0});
    EXPECT_TRUE(tip->IsWindowVisible());  // neither hidden nor armed
    EXPECT_FALSE(timers.isRunning(tip->GetHwnd(), LXToolTip::kShowTimer));
}

TEST_F(ToolBarTest, TooltipPlacementAndArming)
{
    ManualTimerService timers;
    LXToolTip* tip = LXToolTip::getInstance();
    tip->SetText(u"tip");
    struct Case {
        ui::Rect target;
        ui::Point cursor;
        bool shows;
        int left, top;  // -1: measured from the tip's size
    };
    // Normally the tip sits 5 below the control at the pointer's x: 130 + 5 = 135. In the third
    // case 595 plus the tip's height passes 600, so it goes 5 above the control's top at 560. In
    // the fourth, 795 plus its width passes 800, so its right edge is held at 800.
    const Case cases[] = {
        {{100, 100, 200, 130}, {150, 110}, true, 150, 135},
        {{100, 100, 200, 130}, {300, 300}, false, 0, 0},    // the pointer left before the delay
        {{100, 560, 200, 590}, {150, 570}, true, 150, -1},  // near the bottom: above
        {{700, 100, 800, 130}, {795, 110}, true, -1, 135},  // near the right edge: pushed left
    };
    for (const Case& c : cases) {
        LXToolBar holder;  // any framework window stands for the control
        // The rectangle given to Create carries width and height in its last two places, not right
        // and bottom.
        ASSERT_EQ(holder.Create(0, nullptr, nullptr, ui::WS_POPUP | ui::WS_VISIBLE,
                                LXRect(c.target.left, c.target.top, c.target.width(), c.target.height()),
                                ui::WindowHandle::None),
                  1);
        // The shared tip may still be up from the case before, which would make a tip that never
        // appears look shown.
        tip->Show(ui::SW_HIDE);
        QCursor::setPos(c.cursor.x, c.cursor.y);
        tip->TrackPopup(&holder, 500);
        timers.advance(500);
        EXPECT_EQ(tip->IsWindowVisible() == 1, c.shows) << c.cursor.x;
        if (!c.shows) continue;
        const LXRect r = tip->getWindowRect();
        EXPECT_EQ(r.left, c.left >= 0 ? c.left : 800 - r.Width());
        EXPECT_EQ(r.top, c.top >= 0 ? c.top : 560 - r.Height() - 5);
    }
    // Hiding while armed keeps it from showing.
    tip->Show(ui::SW_HIDE);
    LXToolBar holder;
    ASSERT_EQ(holder.Create(0, nullptr, nullptr, ui::WS_POPUP | ui::WS_VISIBLE, LXRect(0, 0, 100, 30), ui::WindowHandle::None), 1);
    QCursor::setPos(10, 10);
    tip->TrackPopup(&holder, 500);
    tip->Show(ui::SW_HIDE);
    // Well past the delay of 500, so a timer that survived the hiding would have fired by now.
    timers.advance(600);
    EXPECT_FALSE(tip->IsWindowVisible());
    // A second tool for the same window is refused with 0, while deleting answers 1 even when
    // nothing is left to delete.
    EXPECT_EQ(tip->AddTool(&holder, u"a"), 1);
    EXPECT_EQ(tip->AddTool(&holder, u"b"), 0);
    EXPECT_EQ(tip->DeleteTool(&holder), 1);
    EXPECT_EQ(tip->DeleteTool(&holder), 1);
}

}  // namespace
