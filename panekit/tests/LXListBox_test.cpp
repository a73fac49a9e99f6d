/*
 * Drives an in-place list and a popup list with mouse, wheel and scroll messages and checks scroll
 * positions, painted pixels and what the owner window hears. The fixture sets up a single 800 by
 * 600 screen, because the popup sizes itself to the room below its anchor. A popup list is
 * created, filled, laid out by TrackPopup, which also names the owner, and then shown, which takes
 * the popup grab. A pick hides it, gives back the grab and tells the owner the row index. The
 * in-place list scrolls on a timer, so its wheel test moves time by hand.
 */
#include "panekit/LXListBox.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "panekit/LXApp.h"
#include "panekit/LXDropList.h"
#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"
#include "ui/PopupGrab.h"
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

constexpr ui::ColorRef kHighlight = 0xFF9933;

// A framework window that keeps what the lists tell it.
class Owner : public LXWindow {
public:
    std::vector<std::pair<ui::MsgId, ui::WParam>> heard;
    int WindowProc(ui::MsgId m, ui::WParam w, ui::LParam) override
    {
        if (m == ui::CB_SELECTSTRING || m == LXDropList::kDeleteRowMessage) heard.emplace_back(m, w);
        return 0;
    }
};

class ListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("ListParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 300},
                                   ui::WindowHandle::None));
        ASSERT_EQ(owner_.Create(0, u"ListOwner", u"", ui::WS_POPUP | ui::WS_VISIBLE, 400, 0, 100, 100,
                                ui::WindowHandle::None),
                  1);
    }
    void TearDown() override
    {
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }

    // Each row's text and data are its index. ASSERT_EQ returns only from this helper, so after a
    // failed Create the calling test still runs on.
    void makeList(LXListBox& list, int rows, int height = 100)
    {
        ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 120, height), parent_.handle()), 1);
        for (int i = 0; i < rows; ++i) list.AddItem(LXString(i), static_cast<std::uint32_t>(i));
    }
    static int highlighted(const LXWindow& w)
    {
        w.updateWindow();
        return Pixels::ofWindow(w.GetHwnd()).count(LXRect(0, 0, 300, 300), kHighlight);
    }

    LXApp app_;
    MessageLog parent_;
    Owner owner_;
};

TEST_F(ListTest, ListBoxShowsTheScrollControlOnceRowsDoNotFit)
{
    LXListBox list;
    makeList(list, 6);
    EXPECT_EQ(list.GetScrollCtrl(), nullptr);  // six rows of 16 fit in 98
    EXPECT_EQ(list.AddItem(u"seventh", 7), 7);
    ASSERT_NE(list.GetScrollCtrl(), nullptr);
    // Seven rows need 7 * 16 = 112 pixels but only 98 lie inside the frame, so one row is hidden
    // and the last position is 1.
    EXPECT_EQ(list.GetScrollCtrl()->m_nMax, 1);
    // The bar is 16 wide and sits inside the 1 pixel frame: 119 - 16 = 103. The parent is at (0,
    // 0), so screen and parent coordinates agree.
    EXPECT_EQ(LXRect(list.GetScrollCtrl()->getWindowRect()), LXRect(103, 1, 119, 99));
    EXPECT_TRUE(list.GetScrollCtrl()->IsWindowVisible());
}

TEST_F(ListTest, ListBoxHighlightsOnlyWholeRowsThatExist)
{
    struct Case {
        int y;
        int rows;
        bool highlighted;
    };
    const Case cases[] = {
        {20, 3, true},   // the second row
        {90, 3, false},  // below the last row: past the end
        {99, 7, false},  // the seventh row is cut by the bottom edge: not drawn
    };
    for (const Case& c : cases) {
        // Each case gets a new list, so no highlight is left from the one before. Less the frame,
        // y 20 gives row (20 - 1) / 16 = 1 and y 90 gives row 5, which a list of three doesn't
        // have.
        LXListBox list;
        makeList(list, c.rows);
        Input::send(list.GetHwnd(), ui::WM_LBUTTONDOWN, {20, c.y});
        Input::send(list.GetHwnd(), ui::WM_LBUTTONUP, {20, c.y});
        EXPECT_EQ(highlighted(list) > 0, c.highlighted) << c.y;
    }
    LXListBox list;
    makeList(list, 3);
    Input::send(list.GetHwnd(), ui::WM_LBUTTONDOWN, {20, 20});
    list.updateWindow();
    const Pixels p = Pixels::ofWindow(list.GetHwnd());
    EXPECT_EQ(p.extentOf(kHighlight), (ui::Rect{1, 17, 119, 33}));
    EXPECT_EQ(p.at(0, 50), 0xC8C8C8u);  // the frame
}

TEST_F(ListTest, ListBoxWheelScrollsTenStepsANotchOnItsTimer)
{
    // Declared before the list so that it is destroyed after it. Time stands still until advance
    // is called.
    ManualTimerService timers;
    LXListBox list;
    makeList(list, 30);  // 24 rows hidden, one a position
    LXScrollCtrl* scroll = list.GetScrollCtrl();
    ASSERT_NE(scroll, nullptr);
    ASSERT_EQ(scroll->m_nMax, 24);
    const auto wheel = [&](int delta) {
        list.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, delta), ui::makeLParam(10, 10));
    };
    wheel(-120);
    timers.advance(20);
    // One step is taken every 20 ms. The notch asks for ten, so all are done within 220 ms and the
    // timer is stopped.
    EXPECT_EQ(scroll->m_nPos, 1);
    timers.advance(200);
    EXPECT_EQ(scroll->m_nPos, 10);
    EXPECT_FALSE(timers.isRunning(list.GetHwnd(), 1));
    // Two more notches would lead from 10 to 30; the position is held at the maximum, 24.
    wheel(-120);
    timers.advance(300);
    wheel(-120);
    timers.advance(300);
    EXPECT_EQ(scroll->m_nPos, 24);  // stops at the end
    wheel(120);
    timers.advance(40);
    EXPECT_EQ(scroll->m_nPos, 22);
    timers.advance(300);
    EXPECT_EQ(scroll->m_nPos, 14);
    // With a key held the wheel does nothing.
    list.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(ui::MK_CONTROL, -120), 0);
    timers.advance(300);
    EXPECT_EQ(scroll->m_nPos, 14);
}

TEST_F(ListTest, DropListSizesItselfToRowsAndScreen)
{
    struct Case {
        int rows, anchorY, minWidth;
        int height, width;
        bool scrolls;
    };
    // Rows here are 20 high, plus 2 for the frame. With 600 - 500 = 100 pixels of room, four rows
    // take 82 and a fifth would need 102. An expected width of -1 means that the width is not
    // checked.
    const Case cases[] = {
        {10, 500, 60, 82, -1, true},  // 100 px above the bottom: four rows
        {0, 100, 70, 2, 70, false},   // no rows: the minimum width, 2 high
        {3, 100, 40, 62, -1, false},
    };
    for (const Case& c : cases) {
        LXDropList list;
        ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD, LXRect(), ui::WindowHandle::None), 1);
        for (int i = 0; i < c.rows; ++i) list.AddItem(u"row", 0);
        list.TrackPopup(LXPoint(50, c.anchorY), c.minWidth, 0, &owner_);
        const LXRect r = list.getWindowRect();
        EXPECT_EQ(r.Height(), c.height) << c.rows;
        EXPECT_EQ(r.top, c.anchorY);
        if (c.width >= 0) {
            EXPECT_EQ(r.Width(), c.width);
        }
        EXPECT_EQ(list.GetScrollCtrl() != nullptr, c.scrolls);
        EXPECT_FALSE(list.IsWindowVisible());  // laid out, not shown
    }
}

TEST_F(ListTest, DropListSelectionQueries)
{
    // No window is created: rows and selection are kept in the object and can be queried without
    // one.
    LXDropList list;
    for (const char16_t* t : {u"a", u"b", u"a"}) list.AddItem(t, 7);
    EXPECT_EQ(list.GetCurSel(), -1);
    EXPECT_EQ(list.SetCurSel(-1), 0);
    EXPECT_EQ(list.SetCurSel(3), 0);
    EXPECT_EQ(list.SetCurSel(2), 1);
    EXPECT_EQ(list.GetCurSel(), 2);
    // The search by text returns the first match, row 0, although row 2 with the same text is
    // selected.
    EXPECT_EQ(list.GetCurSel(u"a"), 0);
    EXPECT_EQ(list.GetCurSel(u"z"), -1);
    EXPECT_EQ(list.GetCuselString(1) == u"b", 1);
    EXPECT_EQ(list.GetCuselString(3) == u"", 1);
    EXPECT_EQ(list.GetItemData(0), 7u);
    // An index out of range reads as 0, which a caller can't tell from a row whose data is 0.
    EXPECT_EQ(list.GetItemData(5), 0u);
}

TEST_F(ListTest, DropListPickTellsTheOwnerAndAPressOutsideIsEaten)
{
    LXDropList list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD, LXRect(), ui::WindowHandle::None), 1);
    for (const char16_t* t : {u"one", u"two", u"three"}) list.AddItem(t, 0);
    list.TrackPopup(LXPoint(20, 20), 80, 0, &owner_);
    list.Show(ui::SW_SHOW);
    EXPECT_EQ(ui::popupGrab(), list.GetHwnd());
    Input::move(list.GetHwnd(), {10, 30});
    Input::click(list.GetHwnd(), {10, 30});  // the second row
    EXPECT_FALSE(list.IsWindowVisible());
    EXPECT_EQ(owner_.heard, (std::vector<std::pair<ui::MsgId, ui::WParam>>{{ui::CB_SELECTSTRING, 1}}));
    EXPECT_EQ(list.GetCurSel(), 1);
    EXPECT_EQ(ui::popupGrab(), ui::WindowHandle::None);

    // Open again; a press on another window closes the list and goes no further.
    list.TrackPopup(LXPoint(20, 20), 80, 0, &owner_);
    list.Show(ui::SW_SHOW);
    parent_.entries.clear();
    Input::press(parent_.handle(), {200, 200});
    Input::release(parent_.handle(), {200, 200});
    EXPECT_FALSE(list.IsWindowVisible());
    EXPECT_TRUE(parent_.only(ui::WM_LBUTTONDOWN).empty());
    // Closing without a pick tells the owner nothing, so only the first pick is there.
    EXPECT_EQ(owner_.heard.size(), 1u);
}

TEST_F(ListTest, DropListWheelMovesByRowsPerPosition)
{
    LXDropList list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD, LXRect(), ui::WindowHandle::None), 1);
    for (int i = 0; i < 100; ++i) list.AddItem(LXString(i), 0);
    list.TrackPopup(LXPoint(0, 480), 80, 0, &owner_);  // room for five rows
    ASSERT_NE(list.GetScrollCtrl(), nullptr);
    EXPECT_EQ(list.getWindowRect().height(), 102);
    // Positions 0 to 47 step by two rows: 95 / 2 = 47, rounded down.
    EXPECT_EQ(list.GetScrollCtrl()->m_nMax, 47);  // 95 hidden rows, two a position
    list.Show(ui::SW_SHOW);
    list.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), 0);
    EXPECT_EQ(list.GetScrollCtrl()->m_nPos, 1);
    Input::send(list.GetHwnd(), ui::WM_MOUSEMOVE, {10, 10});
    Input::send(list.GetHwnd(), ui::WM_LBUTTONDOWN, {10, 10});
    // Position 1 makes row 2 the top row, and y 10 lies in it. The wheel moved the list at once,
    // with no timer in between.
    EXPECT_EQ(owner_.heard, (std::vector<std::pair<ui::MsgId, ui::WParam>>{{ui::CB_SELECTSTRING, 2}}));
    // At the end the last rows fill the list, and a pick is the row shown.
    list.TrackPopup(LXPoint(0, 480), 80, 0, &owner_);
    // Position 47 times two would start at row 94 and leave row 99 out, so the list starts at 95.
    // At y 95 the pointer is on the fifth row shown, (95 - 1) / 20 = 4, which is 95 + 4 = 99.
    list.GetScrollCtrl()->m_nPos = 47;
    list.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(LXScrollCtrl::PageDown, 47), 0);
    Input::send(list.GetHwnd(), ui::WM_MOUSEMOVE, {10, 95});
    Input::send(list.GetHwnd(), ui::WM_LBUTTONDOWN, {10, 95});
    EXPECT_EQ(owner_.heard.back().second, 99u);
}

TEST_F(ListTest, DropListDeleteBoxPostsToTheOwner)
{
    LXDropList list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD, LXRect(), ui::WindowHandle::None), 1);
    list.SetDeleteFlag(1);
    for (const char16_t* t : {u"one", u"two"}) list.AddItem(t, 0);
    list.TrackPopup(LXPoint(20, 20), 100, 0, &owner_);
    list.Show(ui::SW_SHOW);
    const ui::WindowHandle h = list.GetHwnd();
    Input::send(h, ui::WM_MOUSEMOVE, {90, 30});
    Input::send(h, ui::WM_LBUTTONDOWN, {90, 30});
    EXPECT_TRUE(list.IsWindowVisible());
    Input::send(h, ui::WM_LBUTTONUP, {90, 30});
    // The message is posted, so it reaches the owner once the queue is emptied. It stands alone in
    // the log: a delete isn't also reported as a pick.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(owner_.heard,
              (std::vector<std::pair<ui::MsgId, ui::WParam>>{{LXDropList::kDeleteRowMessage, 1}}));
    list.Show(ui::SW_HIDE);
}

}  // namespace
