/*
 * Tests the tree control as a list of visible rows built from nodes that are named by numeric
 * handles. Nodes are inserted under a parent handle, with 0 for the top level; expanding a parent
 * turns its children into rows, and clicks and rectangles are worked out from the row order.
 * Clicks are checked through the state of the nodes and the messages the parent window logs.
 * Scrolling tests look at the bars the tree creates once a layout has run, and the width tests
 * compare the horizontal range with that of a second, simpler tree.
 */
#include "panekit/LXTreeCtrl.h"

#include <gtest/gtest.h>

#include "panekit/LXApp.h"
#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class LXTreeCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ASSERT_TRUE(parent_.create("TreeParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 400, 300},
                                   ui::WindowHandle::None));
        ASSERT_EQ(tree_.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 300, 200), parent_.handle()), 1);
    }
    void TearDown() override { app_.ExitInstance(); }
    // Collects the lParam of each logged message of one kind, which for the tree's notifications
    // is the handle of the node concerned.
    std::vector<ui::LParam> heard(ui::MsgId m) const
    {
        std::vector<ui::LParam> out;
        for (const auto& e : parent_.only(m)) out.push_back(e.l);
        return out;
    }

    LXApp app_;
    MessageLog parent_;
    LXTreeCtrl tree_;
};

TEST_F(LXTreeCtrlTest, HandlesLevelsAndVisibleRows)
{
    // The last argument is the node's data, read back further down. Handles are kept in variables
    // because the checks compare against them, not against positions.
    const std::uint32_t a = tree_.InsertItem(0, u"Site A", -1, 1);
    const std::uint32_t a1 = tree_.InsertItem(a, u"Camera 1", -1, 2);
    const std::uint32_t a2 = tree_.InsertItem(a, u"Camera 2", -1, 3);
    const std::uint32_t b = tree_.InsertItem(0, u"Site B", -1, 4);
    EXPECT_EQ(tree_.InsertItem(9999, u"orphan", -1, 0), 0u);  // no such parent
    EXPECT_EQ(tree_.GetChildItemCount(0), 2);
    EXPECT_EQ(tree_.GetChildItemCount(a), 2);
    // Top-level nodes are level 1, so a child of one is level 2. An unknown handle also answers 1,
    // so the level does not tell whether a node exists.
    EXPECT_EQ(tree_.GetItemLevel(a2), 2);
    EXPECT_EQ(tree_.GetItemLevel(9999), 1);
    EXPECT_EQ(tree_.GetParentItem(a1), a);
    EXPECT_EQ(tree_.GetParentItem(b), 0u);
    EXPECT_EQ(tree_.GetVisibleIndex(a1), -1);  // under a collapsed parent
    LXRect r;
    EXPECT_EQ(tree_.GetItemRect(a1, r), 0);
    // While the first site is collapsed its cameras take no rows, so the second site is row 1;
    // after the expansion below it moves to row 3.
    EXPECT_EQ(tree_.GetVisibleIndex(b), 1);
    EXPECT_EQ(tree_.Expand(a), 1);
    EXPECT_EQ(tree_.Expand(a1), 0);  // a leaf
    EXPECT_EQ(tree_.GetVisibleIndex(a2), 2);
    EXPECT_EQ(tree_.GetVisibleItemCount(nullptr), 4);
    ASSERT_EQ(tree_.GetItemRect(b, r), 1);
    // Rows are 20 high below a one-pixel border, so row 3 covers y = 61 to 81. The point tested
    // next, y = 46, lies in row 2, which covers 41 to 61.
    EXPECT_EQ(r, LXRect(1, 1 + 3 * 20, 299, 1 + 4 * 20));
    EXPECT_EQ(tree_.GetItemFromPoint(LXPoint(50, 1 + 2 * 20 + 5)), a2);

    // Data and texts are kept.
    EXPECT_EQ(tree_.GetItemData(a2), 3u);
    EXPECT_EQ(tree_.SetItemData(a2, 30), 1);
    EXPECT_EQ(tree_.GetItemData(a2), 30u);
    EXPECT_EQ(tree_.SetItem(a2, u"Door", 31), 1);
    EXPECT_EQ(tree_.GetItemText(a2) == u"Door", 1);
    EXPECT_EQ(tree_.GetItemData(a2), 31u);
    EXPECT_EQ(tree_.SetItemData(9999, 1), 0);

    // The setter answers the old height, and an odd height is rounded up to the next even one, 21
    // to 22. The height goes back to 20 because the clicks below count on it.
    EXPECT_EQ(tree_.SetItemHeight(21), 20);
    EXPECT_EQ(tree_.GetRowHeight(), 22);
    tree_.SetItemHeight(20);

    // Deleting the selected node, or all, leaves no selection; handles
    // of deleted nodes name nothing.
    Input::click(tree_.GetHwnd(), {80, 1 + 20 + 5});
    EXPECT_EQ(tree_.GetSelectItem(), a1);
    EXPECT_EQ(tree_.DeleteItem(a), 1);
    EXPECT_EQ(tree_.GetSelectItem(), 0u);
    EXPECT_EQ(tree_.FindItem(a1), nullptr);
    EXPECT_EQ(tree_.DeleteItem(a), 0);
    const std::uint32_t c = tree_.InsertItem(0, u"C", -1, 0);
    // A new node must not get the handle of a deleted one, or a handle kept by a caller would
    // silently point to another node.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    // Two top-level rows remain, and y = 25 hits the second of them, the new node, so there is a
    // selection for DeleteAllItems to clear.
    Input::click(tree_.GetHwnd(), {80, 25});
    EXPECT_EQ(tree_.DeleteAllItems(), 1);
    EXPECT_EQ(tree_.GetSelectItem(), 0u);
}

TEST_F(LXTreeCtrlTest, ClicksToggleAndNotify)
{
    tree_.SetCheckFlag(1);
    const std::uint32_t a = tree_.InsertItem(0, u"Parent", -1, 0);
    const std::uint32_t leaf = tree_.InsertItem(a, u"Leaf", -1, 0);
    const std::uint32_t other = tree_.InsertItem(0, u"Other", -1, 0);
    // The plus button of row 0: x 3 to 15.
    Input::click(tree_.GetHwnd(), {8, 11});
    EXPECT_EQ(tree_.GetVisibleIndex(leaf), 1);
    // The check box of the leaf (level 2): x = 3 + 17 + 12 + 2.
    Input::click(tree_.GetHwnd(), {3 + 17 + 12 + 2 + 5, 1 + 20 + 10});
    EXPECT_EQ(tree_.FindItem(leaf)->m_bChecked, 1);
    EXPECT_EQ(tree_.FindItem(a)->m_bChecked, 0);  // that node only
    // A left click is reported with the node's handle even when it only worked the plus button or
    // the check box.
    EXPECT_EQ(heard(LXTreeCtrl::kLeftReleased), (std::vector<ui::LParam>{static_cast<ui::LParam>(a), static_cast<ui::LParam>(leaf)}));
    // A double click on a leaf changes nothing and tells the parent.
    Input::dblClick(tree_.GetHwnd(), {120, 1 + 2 * 20 + 10});
    EXPECT_EQ(heard(LXTreeCtrl::kDoubleClicked), (std::vector<ui::LParam>{static_cast<ui::LParam>(other)}));
    EXPECT_EQ(tree_.FindItem(other)->m_bExpanded, 0);
    Input::click(tree_.GetHwnd(), {120, 1 + 2 * 20 + 10}, Qt::RightButton);
    EXPECT_EQ(heard(LXTreeCtrl::kRightReleased).size(), 1u);
    tree_.updateWindow();
    const Pixels p = Pixels::ofClient(tree_.GetHwnd());
    EXPECT_EQ(p.at(250, 1 + 2 * 20 + 2), 0xFF9933u);  // the selected row, with the focus
}

TEST_F(LXTreeCtrlTest, ManyRowsScrollOnTheWheel)
{
    ManualTimerService timers;
    // Keeps the 30 insertions from laying out the tree one by one; the bar comes into being when
    // redrawing is turned on again.
    tree_.SetRedraw(0);
    for (int i = 0; i < 30; ++i) tree_.InsertItem(0, LXString(i), -1, 0);
    EXPECT_EQ(tree_.GetVScrollCtrl(), nullptr);  // no layout while redrawing is off
    tree_.SetRedraw(1);
    LXScrollCtrl* bar = tree_.GetVScrollCtrl();
    ASSERT_NE(bar, nullptr);
    // The client height of 198 holds nine whole rows of 20, so the last possible first row is 30 -
    // 9 = 21.
    EXPECT_EQ(bar->m_nMax, 21);  // 30 rows, 9 fit
    tree_.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), 0);
    // The wheel scrolls over time on timers, so the position is read only after the clock has
    // moved on. One notch comes to ten rows.
    timers.advance(400);
    EXPECT_EQ(tree_.GetFirstRow(), 10);
    EXPECT_EQ(tree_.GetItemText(tree_.GetItemFromPoint(LXPoint(20, 5))) == u"10", 1);
    // Three more notches would lead from row 10 to row 40; the position is held at the bar's
    // maximum.
    tree_.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), 0);
    tree_.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), 0);
    timers.advance(400);
    tree_.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), 0);
    timers.advance(400);
    EXPECT_EQ(tree_.GetFirstRow(), 21);  // stops at the end
}

// The horizontal bar's range follows the widest visible caption, measured in
// the font it was inserted in, whatever the other rows hold: compared with
// a tree that holds only the rows that set the width.
class LXTreeCtrlWidthTest : public LXTreeCtrlTest {
protected:
    static int range(const LXTreeCtrl& tree)
    {
        const LXScrollCtrl* bar = tree.GetHScrollCtrl();
        // A missing bar and a hidden one both count as 0, since the tree may keep the bar after
        // the content has become narrow enough.
        return bar && bar->IsWindowVisible() ? bar->m_nMax : 0;
    }
    // A tree beside tree_ with the caption under one expanded parent, and
    // as many empty rows as the other rows there.
    int rangeOfOnly(const char16_t* caption, int others, const ui::LogFont* font = nullptr)
    {
        LXTreeCtrl tree;
        // EXPECT is used because an ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(tree.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 300, 200), parent_.handle()), 1);
        // The font must be set before the insertions, since a caption keeps the width of the font
        // in use when it went in.
        if (font) tree.SetFont(*font);
        const std::uint32_t parent = tree.InsertItem(0, u"Site", -1, 0);
        // Empty rows add no caption width but keep the tree tall, so the vertical bar takes the
        // same room in both trees.
        for (int i = 0; i < others; ++i) tree.InsertItem(parent, u"", -1, 0);
        tree.InsertItem(parent, caption, -1, 0);
        tree.Expand(parent);
        tree.SetRedraw(1);
        return range(tree);
    }
};

TEST_F(LXTreeCtrlWidthTest, LongCaptionAmongShortOnes)
{
    struct Case {
        const char* name;
        const char16_t* longest;
        const char16_t* second;
    };
    constexpr int kShort = 40;
    // The scripts differ in how text turns into width: Arabic letters join and combining accents
    // add characters without adding width, so counting characters would not find the right range.
    const Case cases[] = {
        {"latin", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW north gate", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"},
        {"cjk", u"\u5357\u95E8\u5927\u5385\u5165\u53E3\u6444\u50CF\u673A\u5357\u95E8\u5927\u5385\u5165\u53E3\u6444\u50CF\u673A\u5357\u95E8\u5927\u5385\u5165\u53E3\u6444\u50CF\u673A", u"\u5357\u95E8\u5927\u5385\u5165\u53E3\u6444\u50CF\u673A\u5357\u95E8\u5927\u5385\u5165\u53E3\u6444\u50CF\u673A"},
        {"arabic",
         u"\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 \u0627\u0644\u0634\u0645\u0627\u0644\u064A\u0629 \u0627\u0644\u0643\u0628\u064A\u0631\u0629 "
         u"\u0627\u0644\u0631\u0626\u064A\u0633\u064A\u0629 \u0627\u0644\u062B\u0627\u0646\u064A\u0629 \u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 \u0627\u0644\u0634\u0645\u0627\u0644\u064A\u0629 \u0627\u0644\u0643\u0628\u064A\u0631\u0629 "
         u"\u0627\u0644\u0631\u0626\u064A\u0633\u064A\u0629 \u0627\u0644\u062B\u0627\u0646\u064A\u0629",
         u"\u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 \u0627\u0644\u0634\u0645\u0627\u0644\u064A\u0629 \u0627\u0644\u0643\u0628\u064A\u0631\u0629 "
         u"\u0627\u0644\u0631\u0626\u064A\u0633\u064A\u0629 \u0627\u0644\u062B\u0627\u0646\u064A\u0629 \u0643\u0627\u0645\u064A\u0631\u0627 \u0627\u0644\u0628\u0648\u0627\u0628\u0629 "},
        {"combining",
         u"Ca\u0301ma\u0301ra de la entrada principal del edificio norte "
         u"nu\u0301mero",
         u"Ca\u0301ma\u0301ra de la entrada principal del edificio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LXTreeCtrl tree;
        ASSERT_EQ(tree.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 300, 200), parent_.handle()), 1);
        const std::uint32_t parent = tree.InsertItem(0, u"Site", -1, 0);
        for (int i = 0; i < kShort; ++i) tree.InsertItem(parent, LXString(i), -1, 0);
        const std::uint32_t second = tree.InsertItem(parent, c.second, -1, 0);
        tree.Expand(parent);
        tree.SetRedraw(1);
        const int secondOnly = rangeOfOnly(c.second, kShort);
        // Without this check, two trees that both show no bar would compare as equal and prove
        // nothing.
        ASSERT_GT(secondOnly, 0);
        EXPECT_EQ(range(tree), secondOnly);
        // A longer caption after the layout widens the range; deleting it
        // narrows it again; deleting the last wide one hides the bar.
        const std::uint32_t longest = tree.InsertItem(parent, c.longest, -1, 0);
        // One more empty row than before, as the second-longest caption is now among the other
        // rows.
        const int longestOnly = rangeOfOnly(c.longest, kShort + 1);
        EXPECT_GT(longestOnly, secondOnly);
        EXPECT_EQ(range(tree), longestOnly);
        // The range must fall back to the next widest caption, so remembering only the largest
        // width ever seen would not do.
        tree.DeleteItem(longest);
        EXPECT_EQ(range(tree), secondOnly);
        tree.DeleteItem(second);
        EXPECT_EQ(range(tree), 0);
        // Renamed long, collapsed and expanded again.
        const std::uint32_t renamed = tree.InsertItem(parent, u"short", -1, 0);
        // The new caption replaces a short one, so its width must be taken again on renaming. A
        // collapsed parent hides it and the range drops to 0; expanding brings the full range
        // back.
        tree.SetItem(renamed, c.longest, 0);
        tree.Collapse(parent);
        tree.SetRedraw(1);
        EXPECT_EQ(range(tree), 0);
        tree.Expand(parent);
        tree.SetRedraw(1);
        EXPECT_EQ(range(tree), longestOnly);
    }
}

TEST_F(LXTreeCtrlWidthTest, CaptionsKeepTheFontTheyWereInsertedIn)
{
    ui::LogFont large = tree_.GetFont()->Desc();
    large.height *= 2;
    const char16_t* caption = u"Camera at the north gate of the main building";
    const int inLarge = rangeOfOnly(caption, 1, &large);
    const int inSmall = rangeOfOnly(caption, 1);
    // The two fonts must give different ranges, or the last check could not tell which one was
    // used for measuring.
    ASSERT_GT(inLarge, inSmall);
    const ui::LogFont small = tree_.SetFont(large);
    // With redrawing off, no layout happens until the small font is back, so a tree that measured
    // with its current font would get the smaller range.
    tree_.SetRedraw(0);
    const std::uint32_t parent = tree_.InsertItem(0, u"Site", -1, 0);
    tree_.InsertItem(parent, caption, -1, 0);
    tree_.SetFont(small);
    tree_.InsertItem(parent, u"Door", -1, 0);
    tree_.Expand(parent);
    tree_.SetRedraw(1);
    EXPECT_EQ(range(tree_), inLarge);
}

}  // namespace
