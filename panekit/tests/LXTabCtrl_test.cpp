/*
 * Tests a tab control that shows one page window at a time. Each tab refers to a page, a sibling
 * window that the control shows, hides and places below the row of tabs. Inserting tabs does not
 * lay them out; a change of the control's size does, so the tests call MoveWindow before they read
 * rectangles or click. A click on another tab swaps the pages and sends the parent kSelChanged,
 * which MessageLog records.
 */
#include "panekit/LXTabCtrl.h"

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

// A page: any framework window.
class Page : public LXWindow {
public:
    int WindowProc(ui::MsgId, ui::WParam, ui::LParam) override { return 0; }
};

class LXTabCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("TabParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 400, 300},
                                   ui::WindowHandle::None));
        ASSERT_EQ(tabs_.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 300, 200), parent_.handle()), 1);
        for (int i = 0; i < 3; ++i) {
            // The pages start hidden, tiny and as children of the parent, not of the tab control,
            // so their later visibility and place are the control's doing.
            ASSERT_EQ(pages_[i].Create(0, u"TabPage", u"", ui::WS_CHILD, 0, 0, 10, 10, parent_.handle()), 1);
        }
    }
    void TearDown() override { app_.ExitInstance(); }
    // Measures with the control's own font, so the expected tab widths hold for whatever font the
    // system supplies.
    int textWidth(const char16_t* text)
    {
        ui::ClientDc measure;
        LXDC dc(&measure);
        dc.SelectObject(*tabs_.GetFont());
        return dc.GetTextExtent(text).cx;
    }

    // Declared first and so destroyed last, after the windows that follow it.
    LXApp app_;
    MessageLog parent_;
    LXTabCtrl tabs_;
    Page pages_[3];
};

TEST_F(LXTabCtrlTest, TabsLieSideBySideAndPagesBelow)
{
    const char16_t* captions[] = {u"Camera", u"Recorder list", u"Door"};
    for (int i = 0; i < 3; ++i) tabs_.InsertItem(i, &pages_[i], captions[i], 0, 1, static_cast<std::uint32_t>(i));
    EXPECT_EQ(tabs_.GetItem(0)->m_rcItem, LXRect());  // before the first layout
    EXPECT_TRUE(pages_[0].IsWindowVisible());         // index 0 is selected: shown at once
    EXPECT_FALSE(pages_[1].IsWindowVisible());
    // Height 201 differs from the 200 given at creation, which makes this a real size change and
    // brings on the layout.
    tabs_.MoveWindow(0, 0, 300, 201);
    int left = 1;
    for (int i = 0; i < 3; ++i) {
        // A tab is its caption plus 10 pixels wide and starts where the one before it ends. The
        // row begins at y 1 and is 28 high, hence the bottom of 29.
        const int right = left + textWidth(captions[i]) + 10;
        EXPECT_EQ(tabs_.GetItem(i)->m_rcItem, LXRect(left, 1, right, 29)) << i;
        left = right;
    }
    // The page begins at 31, under the tabs and a band two pixels high, and stays one pixel inside
    // the control's other edges. A hidden page is placed too. The comparison is in screen
    // coordinates because the page is not a child of the control.
    EXPECT_EQ(LXRect(pages_[1].getWindowRect()), LXRect(tabs_.clientToScreen(ui::Rect{1, 31, 299, 200})));
    LXRect last;
    EXPECT_EQ(tabs_.GetLastItemRect(last), 1);
    EXPECT_EQ(last, tabs_.GetItem(2)->m_rcItem);
}

TEST_F(LXTabCtrlTest, PressingAnotherTabSelectsItAndSwapsPages)
{
    for (int i = 0; i < 3; ++i) tabs_.InsertItem(i, &pages_[i], u"Tab", 0, 1, 0);
    tabs_.MoveWindow(0, 0, 300, 201);  // a size change lays the tabs out
    const LXRect first = tabs_.GetItem(0)->m_rcItem;
    const LXRect second = tabs_.GetItem(1)->m_rcItem;
    // Clicking the tab that is already selected sends nothing, which is why three clicks yield two
    // messages.
    Input::click(tabs_.GetHwnd(), {first.left + 3, 10});  // the selected tab: nothing
    Input::click(tabs_.GetHwnd(), {second.left + 3, 10});
    Input::click(tabs_.GetHwnd(), {first.right, 10});  // the shared edge belongs to the first tab
    const auto heard = parent_.only(LXTabCtrl::kSelChanged);
    ASSERT_EQ(heard.size(), 2u);
    // wParam carries the control's window handle and lParam the index of the newly selected tab.
    EXPECT_EQ(heard[0].w, static_cast<ui::WParam>(static_cast<std::uint32_t>(tabs_.GetHwnd())));
    EXPECT_EQ(heard[0].l, 1);
    EXPECT_EQ(heard[1].l, 0);
    EXPECT_EQ(tabs_.GetSelectItem(), 0);
    EXPECT_TRUE(pages_[0].IsWindowVisible());
    EXPECT_FALSE(pages_[1].IsWindowVisible());
}

TEST_F(LXTabCtrlTest, ItemsAlignmentAndLook)
{
    // A negative index is refused with 0 and adds no tab.
    EXPECT_EQ(tabs_.InsertItem(-1, nullptr, u"x", 0, 1, 0), 0);
    tabs_.InsertItem(0, nullptr, u"Wide caption here", 0, 300, 7);
    tabs_.InsertItem(1, nullptr, u"R", 0, 2, 0);
    // The 300 passed as the alignment is no known value and falls back to Center.
    EXPECT_EQ(tabs_.GetItem(0)->m_nAlign, LXTabCtrlItem::Center);
    EXPECT_EQ(tabs_.GetItemData(0), 7u);
    EXPECT_EQ(tabs_.GetItemData(5), 0u);
    EXPECT_EQ(tabs_.SetItemText(5, u"no"), 0);
    // Both tabs were inserted without a page, so looking one up by its page finds nothing.
    EXPECT_EQ(tabs_.SetItemText(&pages_[0], u"no"), 0);
    // The answer is the previous height. The next line restores it, since the pixel positions
    // below depend on a row height of 28.
    EXPECT_EQ(tabs_.SetItemHeight(40), 28);
    tabs_.SetItemHeight(28);
    tabs_.MoveWindow(0, 0, 300, 201);  // a size change lays the tabs out
    tabs_.updateWindow();
    const Pixels p = Pixels::ofClient(tabs_.GetHwnd());
    const LXRect selected = tabs_.GetItem(0)->m_rcItem;
    // Two pixels in from the corner lies clear of the caption, so the plain colour of the selected
    // tab is read.
    EXPECT_EQ(p.at(selected.left + 2, selected.top + 2), 0xCC7A01u);
    EXPECT_EQ(p.at(250, 30), 0xCC7A01u);  // the band under the row
    EXPECT_EQ(p.at(0, 100), 0xC8C8C8u);
    // Right alignment: the caption ends 5 pixels in from the tab's right edge.
    const LXRect right = tabs_.GetItem(1)->m_rcItem;
    // An unselected tab is white, so the extent of the other colours is the caption itself.
    const ui::Rect text = p.extentOfNot(0xFFFFFF, ui::Rect{right.left, right.top, right.right, right.bottom});
    EXPECT_LE(text.right, right.right - 5);
    // The two pixels of slack allow for a last glyph that does not fill its full advance width.
    EXPECT_GE(text.right, right.right - 7);
    Input::send(tabs_.GetHwnd(), ui::WM_MOUSEMOVE, {right.left + 2, 10});
    // A repeated move over the same tab must keep the highlight that the first one set.
    Input::send(tabs_.GetHwnd(), ui::WM_MOUSEMOVE, {right.left + 2, 10});
    tabs_.updateWindow();
    EXPECT_EQ(Pixels::ofClient(tabs_.GetHwnd()).at(right.left + 1, right.top + 1), 0xEA971Cu);
    EXPECT_EQ(tabs_.DeleteItem(0), 1);
    // Index 4 is out of range and is refused with 0, so the count below reflects the first delete
    // alone.
    EXPECT_EQ(tabs_.DeleteItem(4), 0);
    EXPECT_EQ(tabs_.GetItemCount(), 1);
}

}  // namespace
