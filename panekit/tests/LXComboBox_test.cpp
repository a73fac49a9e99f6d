/*
 * Exercises a combo box together with its drop-down list and optional edit field, as a user would
 * and through direct calls. The fixture fixes the screen at 800 by 600, opens a logging parent and
 * puts one combo in it. A pick travels from the list to the combo, which shows the row and reports
 * it to the parent as CB_SELECTSTRING with the row index in w. The list's window appears only when
 * a press finds rows to show.
 */
#include "panekit/LXComboBox.h"

#include <gtest/gtest.h>

#include "panekit/LXApp.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::MessageLog;
using ui::testing::Pixels;

class LXComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        // A fixed screen keeps the list's position independent of the machine. TearDown passes an
        // empty list to drop this setting, so that it does not reach other tests.
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("ComboParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 200},
                                   ui::WindowHandle::None));
        ASSERT_EQ(combo_.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 10, 150, 24), parent_.handle()), 1);
        // The arrow button takes the columns from 126 up to 150, which the painting test samples.
        combo_.SetButtonRect(LXRect(126, 0, 150, 24));
    }
    void TearDown() override
    {
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }
    // Row indices in the order in which the parent was told of them.
    std::vector<ui::WParam> picks() const
    {
        std::vector<ui::WParam> out;
        for (const auto& e : parent_.only(ui::CB_SELECTSTRING)) out.push_back(e.w);
        return out;
    }
    // Opens the list with a real click and picks the row.
    void pick(int row)
    {
        Input::click(combo_.GetHwnd(), {100, 12});
        LXDropList* list = combo_.GetLBPtr();
        ASSERT_TRUE(list && list->IsWindowVisible());
        // Rows are 20 high below a border of 1, and the extra 10 aims at the middle: row 2 is hit
        // at y = 51.
        const ui::Point at{10, 1 + 20 * row + 10};
        Input::move(list->GetHwnd(), at);
        Input::click(list->GetHwnd(), at);
        EXPECT_FALSE(list->IsWindowVisible());
    }

    LXApp app_;
    MessageLog parent_;
    LXComboBox combo_;
};

TEST_F(LXComboBoxTest, APressWithoutRowsDoesNothing)
{
    Input::click(combo_.GetHwnd(), {100, 12});
    ASSERT_NE(combo_.GetLBPtr(), nullptr);
    // The list object exists after the press, but no window was made for it.
    EXPECT_EQ(combo_.GetLBPtr()->GetHwnd(), ui::WindowHandle::None);
    EXPECT_EQ(combo_.GetCount(), 0);
}

TEST_F(LXComboBoxTest, APickShowsTheRowAndTellsTheParent)
{
    for (const char16_t* t : {u"zero", u"one", u"two"}) combo_.AddString(t, 0);
    pick(2);
    EXPECT_EQ(combo_.GetString() == u"two", 1);
    EXPECT_EQ(combo_.GetCurSel(), 2);
    EXPECT_EQ(picks(), (std::vector<ui::WParam>{2}));
    // The rectangle can still be read after the pick, as the list is hidden and not destroyed.
    const LXRect list = combo_.GetLBPtr()->getWindowRect();
    const LXRect field = combo_.getWindowRect();
    EXPECT_EQ(list.left, field.left);
    EXPECT_EQ(list.top, field.bottom);
    EXPECT_EQ(list.Width(), field.Width());
}

TEST_F(LXComboBoxTest, APressOutsideClosesTheListAndIsEaten)
{
    combo_.AddString(u"only", 0);
    Input::click(combo_.GetHwnd(), {100, 12});
    ASSERT_TRUE(combo_.GetLBPtr()->IsWindowVisible());
    // Drops what was logged while setting up and opening the list, so the checks below see only
    // the outside click.
    parent_.entries.clear();
    Input::click(parent_.handle(), {250, 150});
    EXPECT_FALSE(combo_.GetLBPtr()->IsWindowVisible());
    // The click that closes the list must not also act on the window beneath it.
    EXPECT_TRUE(parent_.only(ui::WM_LBUTTONDOWN).empty());
    EXPECT_TRUE(picks().empty());
    EXPECT_EQ(combo_.GetString() == u"", 1);
}

TEST_F(LXComboBoxTest, SelectionAndRows)
{
    // Before the first AddString both calls report 0; after it, DeleteAll returns 1.
    EXPECT_EQ(combo_.SetCurSel(0), 0);  // no list yet
    EXPECT_EQ(combo_.DeleteAll(), 0);
    combo_.AddString(u"a", 5);
    combo_.AddString(u"b", 6);
    EXPECT_EQ(combo_.SetCurSel(1), 1);
    EXPECT_EQ(combo_.GetString() == u"b", 1);
    EXPECT_EQ(combo_.GetLBData(0), 5u);
    // Two rows make 1 the last valid index. An index past it is refused with 0, yet it still
    // clears the shown text.
    EXPECT_EQ(combo_.SetCurSel(2), 0);  // past the last row: the text empties
    EXPECT_EQ(combo_.GetString() == u"", 1);
    // Puts "a" back on show, so the check after DeleteAll can tell kept text from cleared text.
    combo_.SetCurSel(0);
    EXPECT_EQ(combo_.DeleteAll(), 1);
    EXPECT_EQ(combo_.GetCount(), 0);
    EXPECT_EQ(combo_.GetString() == u"a", 1);  // the shown text stays
}

TEST_F(LXComboBoxTest, AnEditableComboWritesThePickIntoItsEdit)
{
    combo_.SetReadOnly(0);
    ASSERT_NE(combo_.GetEdit(), nullptr);
    combo_.AddString(u"first", 0);
    combo_.AddString(u"second", 0);
    // Sends the message that stands for a pick, without opening the list. The combo fills its edit
    // from row 1 and passes the same index to the parent.
    combo_.SendMessageW(ui::CB_SELECTSTRING, 1, 0);
    EXPECT_EQ(combo_.GetEdit()->m_strText == u"second", 1);
    EXPECT_EQ(picks(), (std::vector<ui::WParam>{1}));
}

TEST_F(LXComboBoxTest, PaintsFrameArrowAndHoveredButton)
{
    combo_.updateWindow();
    // Taken from the whole window, so the coordinates count from its outer corner and include the
    // frame.
    Pixels p = Pixels::ofWindow(combo_.GetHwnd());
    EXPECT_EQ(p.at(0, 12), 0xC8C8C8u);
    // The arrow is checked by counting its pixels, which leaves its exact shape open.
    EXPECT_GT(p.count(ui::Rect{126, 1, 150, 23}, 0x848484), 3);
    Input::send(combo_.GetHwnd(), ui::WM_MOUSEMOVE, {140, 12});
    combo_.updateWindow();
    p = Pixels::ofWindow(combo_.GetHwnd());
    EXPECT_EQ(p.at(0, 12), 0xEB8318u);
    // A point in the button's upper left part, away from the arrow, shows the hover fill.
    EXPECT_EQ(p.at(130, 3), 0xF5DEC9u);
    EXPECT_GT(p.count(ui::Rect{127, 1, 150, 23}, 0xEB8318), 3);
}

}  // namespace
