/*
 * Feeds a report list and its column header with input and control messages and checks the rows,
 * cells, selection and pixels that result. A header click reaches the list as a message; the list
 * sorts its rows by the column's type and sets the direction that the header draws as an arrow.
 * Row clicks travel on to the parent, whose message log the tests read. Row indexes count from the
 * start of the list, even when a later page is shown. The header tests reuse the fixture but place
 * the header directly under the logging parent, so its messages can be read.
 */
#include "panekit/LXListCtrl.h"

#include <gtest/gtest.h>

#include <string>

#include "panekit/LXApp.h"
#include "panekit/LXHeaderCtrl.h"
#include "panekit/LXScrollCtrl.h"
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

constexpr int kItemsTop = 31;  // border 1, header 30
constexpr int kRow = 24;

class ListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("ListParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 600, 400},
                                   ui::WindowHandle::None));
    }
    void TearDown() override
    {
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }

    // A 400 x 300 list with a text, an integer, a date, a time, a
    // type-4 and a real column, and rows whose first cell is their index.
    void makeList(LXListCtrl& list, int rows)
    {
        ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300), parent_.handle()),
                  1);
        const char16_t* names[] = {u"Name", u"Number", u"Date", u"Time", u"Kind", u"Real"};
        const std::uint8_t types[] = {3, 1, 5, 6, 4, 2};
        // Each column takes 60 pixels and one for the line after it, so the lefts are 0, 61, 122
        // and so on. Six need 366 of the 398 pixels inside the frame, which leaves no need for a
        // horizontal bar.
        for (int i = 0; i < 6; ++i) list.InsertColumn(names[i], 60, 0, types[i], 0);
        list.SetRedraw(0);
        for (int i = 0; i < rows; ++i) list.InsertItem(LXString(i), 0, static_cast<std::uint32_t>(i));
        list.SetRedraw(1);
    }
    static void click(const LXListCtrl& list, int x, int y, ui::MsgId down = ui::WM_LBUTTONDOWN)
    {
        Input::send(list.GetHwnd(), down, {x, y});
        // Each button's up message is numbered one above its down message, so this serves the left
        // and the right button.
        Input::send(list.GetHwnd(), down + 1, {x, y});
    }
    // Middle of a row counted from the first one shown: row 2 gives 31 + 48 + 12 = 91.
    static int rowY(int row) { return kItemsTop + row * kRow + kRow / 2; }

    LXApp app_;
    MessageLog parent_;
};

TEST_F(ListCtrlTest, RowHeightIsEvenAndInsertionKeepsItsBounds)
{
    LXListCtrl list;
    // The result is the height being replaced, not the new one. Odd heights go up to the next even
    // number: 23 is kept as 24 and -3 as -2, which the third call returns.
    EXPECT_EQ(list.SetItemHeight(23), 24);
    EXPECT_EQ(list.SetItemHeight(-3), 24);
    EXPECT_EQ(list.SetItemHeight(24), -2);

    makeList(list, 3);
    // With three rows, index 3 appends, while 5 and -2 are refused with -1. A successful insert
    // returns the new row count.
    EXPECT_EQ(list.InsertItem(5, u"x", 0, 0), -1);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.InsertItem(-2, u"x", 0, 0), -1);
    EXPECT_EQ(list.InsertItem(3, u"last", 0, 0), 4);
    EXPECT_EQ(std::u16string(list.GetItemText(3, 0)), u"last");
    EXPECT_EQ(list.InsertItem(0, u"first", 0, 0), 5);
    EXPECT_EQ(std::u16string(list.GetItemText(0, 0)), u"first");
    // The current row is the one inserted last.
    EXPECT_EQ(list.SetItem(1, u"one", 7), 1);
    EXPECT_EQ(std::u16string(list.GetItemText(0, 1)), u"one");
    EXPECT_EQ(list.GetSubItemData(0, 1), 7u);
    EXPECT_EQ(list.SetItem(6, u"x", 0), 0);
    EXPECT_EQ(list.SetItem(0, 6, u"x", 0), 0);
    // A row out of range gives a null pointer, not an empty text, so a caller must test it before
    // making a string.
    EXPECT_EQ(list.GetItemText(9, 0), nullptr);
}

TEST_F(ListCtrlTest, AListTakesOneRowPastItsLimit)
{
    LXListCtrl list;
    list.SetRedraw(0);
    for (std::uint32_t i = 0; i < LXListCtrl::m_nMaxItemCount; ++i) list.InsertItem(u"", 0, i);
    // An insert goes through while the count is no more than m_nMaxItemCount: at 100000 rows one
    // more is taken, at 100001 the next is refused.
    EXPECT_EQ(list.InsertItem(u"", 0, 0), 100001);
    EXPECT_EQ(list.InsertItem(u"", 0, 0), -1);
    EXPECT_EQ(list.GetItemCount(), 100001);
}

TEST_F(ListCtrlTest, DeletingRangesStopsAtTheEnd)
{
    struct Case {
        int first, count, result;
        std::vector<std::uint32_t> left;
    };
    // The data of a row is its first index, so the numbers left name the survivors. Ten rows from
    // row 3 are cut down to rows 3 and 4 and still count as success, as does a count of 0. A first
    // row of -1 is refused outright, not moved up to 0.
    const Case cases[] = {
        {2, 1, 1, {0, 1, 3, 4}},
        {3, 10, 1, {0, 1, 2}},
        {0, 0, 1, {0, 1, 2, 3, 4}},
        {5, 1, 0, {0, 1, 2, 3, 4}},
        {-1, 2, 0, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        LXListCtrl list;
        makeList(list, 5);
        EXPECT_EQ(list.DeleteItem(c.first, c.count), c.result) << c.first;
        std::vector<std::uint32_t> left;
        for (int i = 0; i < list.GetItemCount(); ++i) left.push_back(list.GetItemData(i));
        EXPECT_EQ(left, c.left) << c.first << " " << c.count;
    }
}

TEST_F(ListCtrlTest, AHeaderClickSortsOneWayThenTheOther)
{
    struct Case {
        int column;
        std::vector<std::u16string> texts;
        std::vector<std::u16string> ascending;
    };
    // Some texts are chosen so that comparing them by character would give another order: "10"
    // would come before "9", and "10:00:00" before "9:59:59". The integer column reads "-3x" as
    // -3. In the first case B is 0x42, a is 0x61 and b is 0x62.
    const Case cases[] = {
        {0, {u"b", u"B", u"a"}, {u"B", u"a", u"b"}},  // code units, case-sensitive
        {1, {u"10", u"9", u"-3x"}, {u"-3x", u"9", u"10"}},
        {2, {u"2024/1/5", u"2023-12-31", u"2024/01/04"}, {u"2023-12-31", u"2024/01/04", u"2024/1/5"}},
        // Unreadable dates and times rank below every readable one.
        {2, {u"2024/1/5", u"never", u"2023-12-31"}, {u"never", u"2023-12-31", u"2024/1/5"}},
        {3, {u"10:00:00", u"9:59:59", u"?"}, {u"?", u"9:59:59", u"10:00:00"}},
        {5, {u"1.5", u"-0.25", u"1e3"}, {u"-0.25", u"1.5", u"1e3"}},
        {5, {u"1.5", u"nan", u"-0.25"}, {u"nan", u"-0.25", u"1.5"}},  // not a number: below every number
        {4, {u"b", u"c", u"a"}, {u"b", u"c", u"a"}},                  // type 4 keeps the order
    };
    for (const Case& c : cases) {
        LXListCtrl list;
        makeList(list, 3);
        for (int i = 0; i < 3; ++i) list.SetItem(i, c.column, c.texts[static_cast<std::size_t>(i)].c_str(), 0);
        const auto order = [&] {
            std::vector<std::u16string> out;
            for (int i = 0; i < 3; ++i) out.emplace_back(list.GetItemText(i, c.column));
            return out;
        };
        list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, static_cast<ui::WParam>(c.column));
        EXPECT_EQ(order(), c.ascending) << c.column;
        // 1 is ascending and 0 descending; the direction turns over even for type 4, whose rows
        // stay put.
        EXPECT_EQ(list.GetHeaderCtrl()->GetItem(c.column)->m_nDirection, 1);
        list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, static_cast<ui::WParam>(c.column));
        auto descending = c.ascending;
        // Plain reversal gives the expected order because the three keys in each case differ.
        if (c.column != 4) std::reverse(descending.begin(), descending.end());
        EXPECT_EQ(order(), descending) << c.column;
        EXPECT_EQ(list.GetHeaderCtrl()->GetItem(c.column)->m_nDirection, 0);
    }
}

TEST_F(ListCtrlTest, EqualKeysKeepTheirOrderAndACellLessRowSortsAsEmpty)
{
    LXListCtrl list;
    makeList(list, 4);
    for (int i = 0; i < 4; ++i) list.SetItem(i, 1, i % 2 ? u"1" : u"2", 0);
    list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, 1);
    std::vector<std::uint32_t> data;
    for (int i = 0; i < 4; ++i) data.push_back(list.GetItemData(i));
    // Rows 1 and 3 hold "1", rows 0 and 2 hold "2"; within each pair the lower index stays first.
    EXPECT_EQ(data, (std::vector<std::uint32_t>{1, 3, 0, 2}));

    // A column added after the rows: they have no cell for it.
    list.InsertColumn(u"Later", 60, 0, 3, 0);
    // The new row becomes the current one, so the short SetItem fills its cell in column 6. The
    // older four sort as empty texts, below "a", which leaves the row with data 9 last.
    list.InsertItem(u"new", 0, 9);
    list.SetItem(6, u"a", 0);
    list.SendMessageW(LXHeaderCtrl::kColumnClickedMessage, 6);
    EXPECT_EQ(list.GetItemData(4), 9u);
}

TEST_F(ListCtrlTest, ARealHeaderClickSorts)
{
    LXListCtrl list;
    makeList(list, 3);
    for (int i = 0; i < 3; ++i) list.SetItem(i, 1, LXString(10 - i), 0);
    Input::click(list.GetHeaderCtrl()->GetHwnd(), {90, 15});  // the "Number" column
    EXPECT_EQ(std::u16string(list.GetItemText(0, 1)), u"8");
    list.GetHeaderCtrl()->updateWindow();
    const Pixels p = Pixels::ofWindow(list.GetHeaderCtrl()->GetHwnd());
    EXPECT_GT(p.count(LXRect(61, 0, 121, 12), 0x848484), 0);  // the arrow
}

TEST_F(ListCtrlTest, InsertedAndDeletedColumnsTakeTheirCellsAlong)
{
    LXListCtrl list;
    makeList(list, 2);
    list.SetItem(0, 1, u"n", 0);
    list.InsertColumn(1, u"New", 60, 0, 3, 0);
    EXPECT_EQ(list.GetColumnCount(), 7);
    // Rows that were there before get an empty cell at the new place, which keeps later cells
    // under their own headings.
    EXPECT_EQ(std::u16string(list.GetItemText(0, 1)), u"");
    EXPECT_EQ(std::u16string(list.GetItemText(0, 2)), u"n");
    EXPECT_EQ(std::u16string(list.GetColumnText(2)), u"Number");
    EXPECT_EQ(list.GetHeaderCtrl()->GetItem(2)->m_nLeft, 122);
    EXPECT_EQ(list.DeleteColumn(1), 1);
    EXPECT_EQ(std::u16string(list.GetItemText(0, 1)), u"n");
    EXPECT_EQ(list.GetHeaderCtrl()->GetItem(1)->m_nLeft, 61);
    EXPECT_EQ(list.DeleteColumn(9), 0);
}

TEST_F(ListCtrlTest, CheckBoxesFollowTheRowsAndTheHeader)
{
    LXListCtrl list;
    makeList(list, 4);
    list.SetCheckFlag(1);
    for (int i = 1; i < 4; i += 2) list.SetCheck(i, 1);
    EXPECT_EQ(list.SetCheck(0, 0), 0);
    EXPECT_EQ(list.IsCheckAll(), 0);
    list.SetCheck(2, 1);
    click(list, 12, kItemsTop + 10);  // row 0's box
    EXPECT_EQ(list.GetCheck(0), 1);
    EXPECT_EQ(list.GetHeaderCtrl()->GetCheckAll(), 1);
    click(list, 12, rowY(2) - 2);
    EXPECT_EQ(list.GetCheck(2), 0);
    EXPECT_EQ(list.GetHeaderCtrl()->GetCheckAll(), 0);
    click(list, 40, rowY(1));  // beside the box: no change
    EXPECT_EQ(list.GetCheck(1), 1);
    // A double click on a box leaves it as it was.
    Input::send(list.GetHwnd(), ui::WM_LBUTTONDOWN, {12, rowY(3) - 2});
    Input::send(list.GetHwnd(), ui::WM_LBUTTONUP, {12, rowY(3) - 2});
    Input::send(list.GetHwnd(), ui::WM_LBUTTONDBLCLK, {12, rowY(3) - 2});
    Input::send(list.GetHwnd(), ui::WM_LBUTTONUP, {12, rowY(3) - 2});
    // The press clears the box and the double click, handled as a second press, sets it again.
    EXPECT_EQ(list.GetCheck(3), 1);
    int rows[4] = {};
    // Rows 0, 1 and 3 are left, so the last one written is 3. With a null pointer the later call
    // only counts.
    EXPECT_EQ(list.GetCheckItems(rows), 3);
    EXPECT_EQ(rows[2], 3);
    // The header's check-all box checks every row.
    list.SendMessageW(LXHeaderCtrl::kCheckAllMessage, 1);
    EXPECT_EQ(list.GetCheckItems(nullptr), 4);
    EXPECT_EQ(list.IsCheckAll(), 1);
}

TEST_F(ListCtrlTest, ClicksTellTheParentTheSelectedRow)
{
    LXListCtrl list;
    makeList(list, 3);
    click(list, 100, rowY(1));
    EXPECT_EQ(list.GetSelectItem(), 1);
    ASSERT_EQ(parent_.only(LXListCtrl::kLeftClickMessage).size(), 1u);
    EXPECT_EQ(parent_.only(LXListCtrl::kLeftClickMessage)[0].l, 1);
    // The row is worked out from y alone: (235 - 31) / 24 = 8, though there are three rows.
    // Whoever receives the index has to compare it with the row count.
    click(list, 100, rowY(8), ui::WM_RBUTTONDOWN);  // below the last row
    EXPECT_EQ(list.GetSelectItem(), 8);
    ASSERT_EQ(parent_.only(LXListCtrl::kRightClickMessage).size(), 1u);
    EXPECT_EQ(parent_.only(LXListCtrl::kRightClickMessage)[0].l, 8);
    list.updateWindow();
    const Pixels p = Pixels::ofWindow(list.GetHwnd());
    EXPECT_EQ(p.count(LXRect(1, kItemsTop, 399, 299), 0xFF9933), 0);
    EXPECT_EQ(p.count(LXRect(1, kItemsTop, 399, 299), 0xDBCECC), 0);

    parent_.entries.clear();
    Input::dblClick(list.GetHwnd(), {100, rowY(2)});
    std::vector<ui::MsgId> heard;
    for (const auto& e : parent_.entries)
        if (e.message == LXListCtrl::kLeftClickMessage || e.message == LXListCtrl::kDoubleClickMessage)
            heard.push_back(e.message);
    // Left click, double click, left click: the second left click follows the double click because
    // it is sent on release.
    EXPECT_EQ(heard, (std::vector<ui::MsgId>{21033, 21029, 21033}));
}

TEST_F(ListCtrlTest, RowsWithoutHeightAreHitNowhere)
{
    for (int height : {0, -3}) {
        SCOPED_TRACE(height);
        LXListCtrl list;
        // 0 and -3 give no usable height, and -3 is stored as -2. A click must then find no row,
        // and the parent still hears of it, with index -1.
        list.SetItemHeight(height);
        makeList(list, 3);
        parent_.entries.clear();
        click(list, 12, rowY(1));
        click(list, 100, rowY(1), ui::WM_RBUTTONDOWN);
        EXPECT_EQ(list.GetSelectItem(), -1);
        ASSERT_EQ(parent_.only(LXListCtrl::kLeftClickMessage).size(), 1u);
        EXPECT_EQ(parent_.only(LXListCtrl::kLeftClickMessage)[0].l, -1);
    }
}

TEST_F(ListCtrlTest, BandsGridAndSelectionHaveTheirColours)
{
    LXListCtrl list;
    makeList(list, 4);
    click(list, 100, rowY(2));
    list.updateWindow();
    Pixels p = Pixels::ofWindow(list.GetHwnd());
    EXPECT_EQ(p.at(200, rowY(0)), 0xFFFFFFu);
    EXPECT_EQ(p.at(200, rowY(1)), 0xFEF3EDu);
    EXPECT_EQ(p.at(200, kItemsTop + kRow - 1), 0xDEDEDEu);
    EXPECT_EQ(p.at(0, 150), 0xC8C8C8u);
    list.SendMessageW(ui::WM_KILLFOCUS);
    list.updateWindow();
    p = Pixels::ofWindow(list.GetHwnd());
    EXPECT_EQ(p.at(200, rowY(2)), 0xDBCECCu);
    list.SendMessageW(ui::WM_SETFOCUS);
    list.updateWindow();
    EXPECT_EQ(Pixels::ofWindow(list.GetHwnd()).at(200, rowY(2)), 0xFF9933u);
    list.SetAlternateColorFlag(0);
    list.Invalidate(false);
    list.updateWindow();
    EXPECT_EQ(Pixels::ofWindow(list.GetHwnd()).at(200, rowY(1)), 0xFFFFFFu);

    // The check picture sits in the first cell, text clipped to the cell.
    list.SetCheckFlag(1);
    list.SetItem(0, 0, u"a very long text that cannot fit in its sixty pixel column", 0);
    list.Invalidate(false);
    list.updateWindow();
    p = Pixels::ofWindow(list.GetHwnd());
    EXPECT_GT(p.colours(LXRect(8, kItemsTop + 3, 24, kItemsTop + 19)), 1);
    // The strip runs over the edge between columns 0 and 1 at x 61. Plain white there means that
    // the long text stops short of the edge and doesn't run into the next cell.
    EXPECT_EQ(p.solid(LXRect(56, kItemsTop, 66, kItemsTop + 23)), std::optional<ui::ColorRef>(0xFFFFFF));
}

// Painted cell texts are kept between paints: a changed text or a
// narrower column must still show what the cell holds now.
TEST_F(ListCtrlTest, RepaintedCellsFollowTheirTextAndWidth)
{
    LXListCtrl list;
    makeList(list, 3);
    const LXRect cell(1, kItemsTop, 60, kItemsTop + kRow - 1);
    // White pixels measure the text drawn: the more white, the less text. The whole list is
    // repainted each time, so a kept picture of a cell gets the chance to be shown again.
    const auto whiteIn = [&] {
        list.Invalidate(false);
        list.updateWindow();
        return Pixels::ofWindow(list.GetHwnd()).count(cell, 0xFFFFFF);
    };
    list.SetAlternateColorFlag(0);
    const int one = whiteIn();
    list.SetItem(0, 0, u"WWWWWW", 0);
    const int wide = whiteIn();
    EXPECT_LT(wide, one);
    list.SetColumnWidth(0, 30);  // the text no longer fits: cut, so less is drawn
    EXPECT_GT(whiteIn(), wide);
    list.SetColumnWidth(0, 60);
    // A picture kept from the narrow column would leave more white here, so the count has to match
    // the first one exactly.
    EXPECT_EQ(whiteIn(), wide);
    list.SetItem(0, 0, u"0", 0);
    EXPECT_EQ(whiteIn(), one);
}

TEST_F(ListCtrlTest, PagesOfAThousandRows)
{
    LXListCtrl list;
    makeList(list, 1001);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 0);
    // The parameter is the page being left. Page 2 starts at row 1000, so a click on its first
    // line selects 1000.
    list.SendMessageW(LXListCtrl::kNextPageMessage, 1);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 1000);
    list.SendMessageW(LXListCtrl::kNextPageMessage, 2);  // no third page
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 1000);
    list.SendMessageW(LXListCtrl::kFirstPageMessage, 2);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 0);
    list.SendMessageW(LXListCtrl::kLastPageMessage, 1);
    // Exactly 1000 rows are left, which fit one page, so the first line is row 0 again.
    EXPECT_EQ(list.DeleteItem(1000), 1);  // paging ends
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 0);
    EXPECT_EQ(list.SetPageFlag(0, 50), 1);  // unchanged flag: page size too
    EXPECT_EQ(list.SetPageFlag(1, 100000), 1);
    list.InsertItem(u"x", 0, 0);
    list.SendMessageW(LXListCtrl::kNextPageMessage, 1);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 0);  // one page
}

TEST_F(ListCtrlTest, APageLeftBehindByDeletionsShowsNothingUntilLeft)
{
    LXListCtrl list;
    makeList(list, 2001);
    list.SendMessageW(LXListCtrl::kLastPageMessage, 1);
    list.SetRedraw(0);
    // 2001 rows make three pages, the third starting at row 2000. Removing rows 1001 to 2000
    // leaves 1001 rows, or two pages, while the view stays on page 3.
    list.DeleteItem(1001, 1000);
    list.SetRedraw(1);
    EXPECT_EQ(list.GetItemCount(), 1001);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 2000);  // page 3 of 2: empty
    list.SendMessageW(LXListCtrl::kPreviousPageMessage, 3);
    click(list, 100, rowY(0));
    EXPECT_EQ(list.GetSelectItem(), 1000);
}

TEST_F(ListCtrlTest, ANotchScrollsAtMostTenPositions)
{
    ManualTimerService timers;
    LXListCtrl list;
    makeList(list, 100);
    LXScrollCtrl* bar = list.GetVScrollCtrl();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsWindowVisible());
    const auto wheel = [&](int delta) {
        list.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, delta), ui::makeLParam(10, 10));
    };
    wheel(-120 * 5);
    timers.advance(1000);
    EXPECT_EQ(bar->m_nPos, 10);
    EXPECT_FALSE(timers.isRunning(list.GetHwnd(), 1));
    click(list, 100, rowY(0));
    EXPECT_GT(list.GetSelectItem(), 0);
    wheel(120);
    timers.advance(1000);
    EXPECT_EQ(bar->m_nPos, 0);
    list.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(ui::MK_CONTROL, -120), 0);
    timers.advance(1000);
    EXPECT_EQ(bar->m_nPos, 0);
}

TEST_F(ListCtrlTest, WideColumnsBringAHorizontalBarThatMovesTheHeader)
{
    ManualTimerService timers;
    LXListCtrl list;
    makeList(list, 3);
    EXPECT_EQ(list.GetHScrollCtrl(), nullptr);
    list.InsertColumn(u"Wide", 300, 0, 0, 0);
    ASSERT_NE(list.GetHScrollCtrl(), nullptr);
    list.SendMessageW(ui::WM_HSCROLL, ui::makeWParam(LXScrollCtrl::LineDown, 2),
                      reinterpret_cast<ui::LParam>(list.GetHScrollCtrl()));
    // The scroll is carried out on the timer, and the header is given an offset too so that its
    // captions stay above their cells.
    timers.advance(10);
    EXPECT_GT(list.GetHeaderCtrl()->GetOffset(), 0);
}

// ---- the header on its own

class HeaderTest : public ListCtrlTest {
protected:
    void makeHeader(LXHeaderCtrl& header, std::vector<int> widths)
    {
        ASSERT_EQ(header.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 500, 30), parent_.handle()),
                  1);
        for (int w : widths) header.InsertItem(header.GetItemCount(), u"", w, 0, 3, 0);
    }
    static std::pair<int, int> extent(const LXHeaderCtrl& h, int i)
    {
        return {h.GetItem(i)->m_nLeft, h.GetItem(i)->m_nRight};
    }
};

TEST_F(HeaderTest, ColumnsFollowOneAnother)
{
    LXHeaderCtrl header;
    makeHeader(header, {100, 80});
    EXPECT_EQ(extent(header, 0), std::make_pair(0, 100));
    // A column starts one pixel after the right edge before it, so widening the first by 50 moves
    // the second from 101 to 151.
    EXPECT_EQ(extent(header, 1), std::make_pair(101, 181));
    EXPECT_EQ(header.SetItemWidth(0, 150), 1);
    EXPECT_EQ(extent(header, 1), std::make_pair(151, 231));
    ASSERT_EQ(parent_.only(LXHeaderCtrl::kWidthChangedMessage).size(), 1u);
    EXPECT_EQ(parent_.only(LXHeaderCtrl::kWidthChangedMessage)[0].w, 0u);
    EXPECT_EQ(header.InsertItem(-1, u"x", 10, 0, 0, 0), 2);
    // A caption wider than the width asked for widens the column.
    header.InsertItem(5, u"A caption of some length", 20, 255, 0, 0);
    EXPECT_GT(header.GetItem(2)->m_nRight - header.GetItem(2)->m_nLeft, 30);
    EXPECT_EQ(header.GetItem(2)->m_nFormat, 0);
}

TEST_F(HeaderTest, DraggingAnEdgeResizesWithAFloor)
{
    ManualTimerService timers;
    struct Case {
        bool checkBox;
        int least;
    };
    // The width can't be dragged below a floor, which is higher with the check box that column 0
    // has to hold.
    for (const Case& c : {Case{false, 2}, Case{true, 26}}) {
        LXHeaderCtrl header;
        makeHeader(header, {100, 80, 80});
        header.SetCheckFlag(c.checkBox);
        const ui::WindowHandle h = header.GetHwnd();
        Input::send(h, ui::WM_MOUSEMOVE, {98, 15});  // arms tracking
        Input::send(h, ui::WM_LBUTTONDOWN, {98, 15});
        // The drag is applied on the timer, so time moves after each mouse move. The pointer goes
        // ten pixels at a time, so the last width accepted lies at most ten above the floor.
        for (int x = 90; x > -60; x -= 10) {
            Input::send(h, ui::WM_MOUSEMOVE, {x, 15});
            timers.advance(20);
        }
        Input::send(h, ui::WM_LBUTTONUP, {-60, 15});
        const int width = header.GetItem(0)->m_nRight - header.GetItem(0)->m_nLeft;
        EXPECT_GT(width, c.least);
        EXPECT_LE(width, c.least + 10);
        EXPECT_TRUE(parent_.only(LXHeaderCtrl::kColumnClickedMessage).empty());
    }
    // Four pixels into column 2 grabs column 1's right edge: no sort.
    LXHeaderCtrl header;
    makeHeader(header, {100, 80, 80});
    Input::send(header.GetHwnd(), ui::WM_MOUSEMOVE, {185, 15});
    // Column 2 starts at 182, so x 185 is near enough to the edge at 181. Moving 20 to the right
    // takes that edge to 201.
    Input::send(header.GetHwnd(), ui::WM_LBUTTONDOWN, {185, 15});
    Input::send(header.GetHwnd(), ui::WM_MOUSEMOVE, {205, 15});
    timers.advance(20);
    Input::send(header.GetHwnd(), ui::WM_LBUTTONUP, {205, 15});
    EXPECT_EQ(extent(header, 1), std::make_pair(101, 201));
    EXPECT_TRUE(parent_.only(LXHeaderCtrl::kColumnClickedMessage).empty());
}

TEST_F(HeaderTest, ClicksHitColumnsThroughTheOffsetAndTheCheckAllBox)
{
    LXHeaderCtrl header;
    makeHeader(header, {100, 100});
    // The offset is added to x before the search: 60 becomes 110 and 140 becomes 190, both in
    // column 1 (101 to 201), and 20 becomes 70, in column 0.
    header.SetOffset(50);
    for (int x : {60, 140, 20}) {
        Input::send(header.GetHwnd(), ui::WM_LBUTTONDOWN, {x, 15});
        Input::send(header.GetHwnd(), ui::WM_LBUTTONUP, {x, 15});
    }
    const auto clicked = parent_.only(LXHeaderCtrl::kColumnClickedMessage);
    ASSERT_EQ(clicked.size(), 3u);
    EXPECT_EQ(clicked[0].w, 1u);
    EXPECT_EQ(clicked[1].w, 1u);
    EXPECT_EQ(clicked[2].w, 0u);

    LXHeaderCtrl boxed;
    makeHeader(boxed, {100});
    boxed.SetCheckFlag(1);
    // The message carries the new state, so two clicks give 1 and then 0.
    for (int i = 0; i < 2; ++i) {
        Input::send(boxed.GetHwnd(), ui::WM_LBUTTONDOWN, {8, 8});
        Input::send(boxed.GetHwnd(), ui::WM_LBUTTONUP, {8, 8});
    }
    const auto all = parent_.only(LXHeaderCtrl::kCheckAllMessage);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].w, 1u);
    EXPECT_EQ(all[1].w, 0u);
}

TEST_F(HeaderTest, TheArrowPointsTheWayTheRowsAreSorted)
{
    LXHeaderCtrl header;
    makeHeader(header, {100});
    const auto arrowAt = [&](int x, int y) {
        header.Invalidate(false);
        header.updateWindow();
        return Pixels::ofWindow(header.GetHwnd()).at(x, y) == 0x848484u;
    };
    EXPECT_FALSE(arrowAt(50, 2));
    header.GetItem(0)->m_nDirection = 1;  // ascending: up
    EXPECT_TRUE(arrowAt(50, 2));
    EXPECT_FALSE(arrowAt(50, 6));
    header.GetItem(0)->m_nDirection = 0;  // descending: down
    EXPECT_TRUE(arrowAt(50, 6));
    // Pointing down, the arrow has its wide side on top, so a pixel off the centre is coloured at
    // y 2.
    EXPECT_TRUE(arrowAt(46, 2));
}

}  // namespace
