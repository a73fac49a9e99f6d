// The parts around the report list: the page bar, the button and colour
// lists, the control list and the description table.
#include <gtest/gtest.h>

#include <string>

#include "panekit/LXApp.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXPagePane.h"
#include "testing/Input.h"
#include "testing/ManualTimerService.h"
#include "testing/MessageLog.h"
#include "testing/Pixels.h"
#include "ui/Messages.h"
#include "ui/Screens.h"

namespace {

using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class ListPartsTest : public ::testing::Test {
protected:
    void SetUp() override {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("PartsParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 600, 400},
                                   ui::WindowHandle::None));
    }
    void TearDown() override {
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }
    LXApp app_;
    MessageLog parent_;
};

// ---- the page bar

class PagePaneTest : public ListPartsTest {
protected:
    void makeBar(LXPagePane& bar) {
        ASSERT_EQ(bar.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(100, 100, 400, 24),
                             parent_.handle()),
                  1);
    }
    static std::u16string boxText(LXPagePane& bar) {
        return std::u16string(static_cast<const char16_t*>(bar.GetPageBox()->m_strText));
    }
};

TEST_F(PagePaneTest, TheGroupIsCentredWithItsGaps) {
    LXPagePane bar;
    makeBar(bar);
    struct Case {
        int button, left;
    };
    const Case cases[] = {{LXPagePane::FirstButton, 107}, {LXPagePane::PreviousButton, 137},
                          {LXPagePane::NextButton, 242}, {LXPagePane::LastButton, 272}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar.GetButtonRect(c.button), LXRect(c.left, 2, c.left + 20, 22)) << c.button;
    }
    LXRect box;
    bar.GetPageBox()->GetWindowRect(box, &bar);
    EXPECT_EQ(box.left, 167);
    EXPECT_EQ(box.Width(), 30);
    // "/ 1" lies between the box and "Next".
    bar.updateWindow();
    const Pixels p = Pixels::ofClient(bar.GetHwnd());
    const LXRect ink = p.extentOfNot(0xFFFFFF, LXRect(198, 2, 240, 22));
    EXPECT_GE(ink.left, 202);
    EXPECT_LT(ink.right, 242);
    EXPECT_EQ(p.at(0, 12), 0xC8C8C8u);

    EXPECT_EQ(bar.SetButtonText(0, u"x"), 0);
    EXPECT_EQ(bar.SetButtonText(1, u"x"), 0);
    EXPECT_EQ(bar.SetButtonText(2, u"Start"), 1);
    EXPECT_EQ(bar.GetButtonRect(LXPagePane::FirstButton).left, 107);
}

TEST_F(PagePaneTest, PagesAreShownAsSet) {
    LXPagePane bar;
    makeBar(bar);
    EXPECT_EQ(bar.SetPage(5), 1);
    EXPECT_EQ(boxText(bar), u"5");
    EXPECT_EQ(bar.SetPage(0), 5);  // no range check
    EXPECT_EQ(bar.GetPage(), 0);
    EXPECT_EQ(bar.SetPageRange(7), 1u);
    EXPECT_EQ(bar.SetPageRange(7), 7u);
    EXPECT_EQ(bar.GetPageRange(), 7u);
}

TEST_F(PagePaneTest, AReleaseOverTheBarSendsAndOneOutsideOnlyEndsThePress) {
    LXPagePane bar;
    makeBar(bar);
    bar.SetPage(3);
    const auto sent = [&] { return parent_.only(LXListCtrl::kNextPageMessage).size(); };

    Input::press(bar.GetHwnd(), {252, 12});
    Input::release(bar.GetHwnd(), {20, 5});  // elsewhere over the bar
    ASSERT_EQ(sent(), 1u);
    EXPECT_EQ(parent_.only(LXListCtrl::kNextPageMessage)[0].w, 3u);

    Input::press(bar.GetHwnd(), {252, 12});
    Input::release(bar.GetHwnd(), {252, -40});  // over the parent, outside the bar
    EXPECT_EQ(sent(), 1u);
    Input::click(bar.GetHwnd(), {300, 12});  // no button was pressed any more
    EXPECT_EQ(sent(), 1u);

    // Each button sends its own message.
    struct Case {
        int button;
        ui::MsgId message;
    };
    const Case cases[] = {{LXPagePane::PreviousButton, LXListCtrl::kPreviousPageMessage},
                          {LXPagePane::FirstButton, LXListCtrl::kFirstPageMessage},
                          {LXPagePane::LastButton, LXListCtrl::kLastPageMessage}};
    for (const Case& c : cases) {
        const LXRect r = bar.GetButtonRect(c.button);
        Input::click(bar.GetHwnd(), {r.left + 10, r.top + 10});
        EXPECT_EQ(parent_.only(c.message).size(), 1u) << c.button;
    }
}

TEST_F(PagePaneTest, TheOutlineFollowsThePointerAndGoesWhenItLeaves) {
    LXPagePane bar;
    makeBar(bar);
    const LXRect next = bar.GetButtonRect(LXPagePane::NextButton);
    Input::move(bar.GetHwnd(), {next.left + 10, next.top + 10});
    Input::move(bar.GetHwnd(), {next.left + 11, next.top + 10});
    bar.updateWindow();
    const LXRect around(next.left - 1, next.top - 1, next.right + 2, next.bottom + 2);
    EXPECT_GT(Pixels::ofClient(bar.GetHwnd()).count(around, 0xEB8318), 0);
    Input::move(parent_.handle(), {10, 10});
    bar.updateWindow();
    EXPECT_EQ(Pixels::ofClient(bar.GetHwnd()).count(around, 0xEB8318), 0);
}

TEST_F(PagePaneTest, AListsBarTurnsItsPages) {
    LXListCtrl list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300), parent_.handle()),
              1);
    list.InsertColumn(u"Row", 100, 0, 3, 0);
    list.SetRedraw(0);
    for (int i = 0; i < 2001; ++i) list.InsertItem(LXString(i), 0, static_cast<std::uint32_t>(i));
    list.SetRedraw(1);
    LXPagePane* bar = list.GetPageBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsWindowVisible());
    LXRect placed;
    bar->GetWindowRect(placed, &list);
    EXPECT_EQ(placed, LXRect(1, 275, 399, 299));
    EXPECT_EQ(bar->GetPageRange(), 3u);

    const auto press = [&](int button) {
        const LXRect r = bar->GetButtonRect(button);
        Input::click(bar->GetHwnd(), {r.left + 10, r.top + 10});
    };
    const auto firstShown = [&] {
        Input::click(list.GetHwnd(), {50, 31 + 12});
        return list.GetSelectItem();
    };
    press(LXPagePane::NextButton);
    EXPECT_EQ(bar->GetPage(), 2);
    EXPECT_EQ(firstShown(), 1000);
    press(LXPagePane::LastButton);
    EXPECT_EQ(bar->GetPage(), 3);
    EXPECT_EQ(firstShown(), 2000);
    press(LXPagePane::NextButton);  // no fourth page
    EXPECT_EQ(bar->GetPage(), 3);
    press(LXPagePane::PreviousButton);
    EXPECT_EQ(firstShown(), 1000);
    press(LXPagePane::FirstButton);
    EXPECT_EQ(bar->GetPage(), 1);
    EXPECT_EQ(firstShown(), 0);

    list.DeleteItem(1000, 1001);  // paging ends
    EXPECT_FALSE(bar->IsWindowVisible());
}

}  // namespace
