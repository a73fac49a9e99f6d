/*
 * Tests a list view that shades alternate rows, sorts by text on header clicks and keeps a record
 * for each row. Host puts the list with two columns inside a message-logging parent; tests fill
 * it, click its header and read back texts, arrows, pixels and record counts. The sort direction
 * lives in the static s_bSortFlag, which outlasts a single view, so the sorting tests reset it
 * before their first click.
 */
#include "toolkit/CListViewEx.h"

#include <gtest/gtest.h>

#include <QHeaderView>

#include "ui/controls/ListViewWidget.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

using namespace ui;

namespace {

// The parent is declared before the list, so the list is destroyed first, while its parent still
// exists.
struct Host {
    ui::testing::MessageLog parent;
    CListViewEx list;
    Host()
    {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(parent.create("ListHost", "", WS_VISIBLE, Rect{0, 0, 400, 300}, WindowHandle::None));
        EXPECT_TRUE(list.Create(CListViewEx::kDefaultStyle, Rect{0, 0, 400, 300}, parent.handle(), 20007));
        list.insertColumn(0, "名称", LVCFMT_LEFT, 120);
        list.insertColumn(1, "地址", LVCFMT_LEFT, 120);
    }
    void add(const QString& a, const QString& b)
    {
        const int row = list.InsertItem(list.getItemCount());
        list.setItemText(row, 0, a);
        list.setItemText(row, 1, b);
    }
    std::vector<QString> column0() const
    {
        std::vector<QString> out;
        for (int r = 0; r < list.getItemCount(); ++r) out.push_back(list.getItemText(r, 0));
        return out;
    }
    // Emitting the header's own signal needs no mouse position or column geometry.
    void clickHeader(int column) { emit list.listWidget()->header()->sectionClicked(column); }
};

TEST(CListViewEx, ANewViewShowsGridLinesWholeRowsAndShadedRows)
{
    Host host;
    EXPECT_EQ(host.list.getExtendedStyle() & 0x421u, 0x421u);
    for (int i = 0; i < 4; ++i) host.add(QString::number(i), "x");
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(host.list.handle());
    Rect r0, r1;
    ASSERT_TRUE(host.list.getItemRect(0, r0, LVIR_BOUNDS));
    ASSERT_TRUE(host.list.getItemRect(1, r1, LVIR_BOUNDS));
    // Offset 200 falls in the second column (120 to 239), clear of its short left-aligned text, so
    // the pixel shows the row's background.
    EXPECT_EQ(px.at(r0.left + 200, r0.top + r0.height() / 2), CListViewEx::kEvenRow);
    EXPECT_EQ(px.at(r1.left + 200, r1.top + r1.height() / 2), CListViewEx::kOddRow);
    EXPECT_EQ(px.at(r1.left + 60, r1.top + 2), CListViewEx::kOddRow);  // the first column too
}

TEST(CListViewEx, ClicksSortDescendingThenAscendingByTextOnly)
{
    Host host;
    CListViewEx::s_bSortFlag = false;
    for (const char* t : {"9", "10", "b", "A", "a"}) host.add(QString::fromLatin1(t), QStringLiteral("-"));
    struct Step {
        int column;
        std::vector<QString> order;
        unsigned arrow;
    };
    // Texts compare by character: "10" ranks below "9" because '1' < '9', and "A" (65) below "a"
    // (97). The flag starts false, so three clicks sort down, up, down, though the third hits
    // another column.
    const Step steps[] = {
        {0, {"b", "a", "A", "9", "10"}, HDF_SORTDOWN},
        {0, {"10", "9", "A", "a", "b"}, HDF_SORTUP},
        {1, {"10", "9", "A", "a", "b"}, HDF_SORTDOWN},  // equal texts keep their order; the alternation goes on
    };
    for (const Step& s : steps) {
        host.clickHeader(s.column);
        EXPECT_EQ(host.column0(), s.order) << s.column;
        EXPECT_EQ(host.list.getColumnFormat(s.column) & (HDF_SORTUP | HDF_SORTDOWN), s.arrow);
        EXPECT_EQ(host.list.getColumnFormat(1 - s.column) & (HDF_SORTUP | HDF_SORTDOWN), 0u);
    }
    // The records carry the owner's values through the sorts.
    ASSERT_TRUE(host.list.SetItemData(0, 77));
    EXPECT_EQ(host.list.GetSortItem(0)->userData, 77u);
    // Row 0 holds "10" in column 0; "-" is its text in column 1, the column sorted last.
    EXPECT_EQ(host.list.GetItemText(0), "-");
    EXPECT_FALSE(host.list.SetItemData(99, 1));
}

// A derived view that sorts a column itself: only the arrow moves.
class OwnSortView : public CListViewEx {
public:
    void OnColumnClick(NmListView* nm, LResult* result) override
    {
        *result = 1;
        // The result must be 1 before the base handler runs, since that value makes it skip the
        // sort.
        CListViewEx::OnColumnClick(nm, result);
    }
};

TEST(CListViewEx, ADerivedResultOfOneOnlyMovesTheArrow)
{
    ui::testing::MessageLog parent;
    ASSERT_TRUE(parent.create("ListHost", "", WS_VISIBLE, Rect{0, 0, 300, 200}, WindowHandle::None));
    OwnSortView view;
    ASSERT_TRUE(view.Create(CListViewEx::kDefaultStyle, Rect{0, 0, 300, 200}, parent.handle(), 1));
    view.insertColumn(0, "A");
    for (const char* t : {"1", "3", "2"}) view.setItemText(view.InsertItem(view.getItemCount()), 0, QString::fromLatin1(t));
    CListViewEx::s_bSortFlag = false;
    emit view.listWidget()->header()->sectionClicked(0);
    // A descending sort would give 3, 2, 1; finding 1 and 3 on top shows the rows stayed put,
    // while the flag still flipped.
    EXPECT_EQ(view.getItemText(0, 0), "1");
    EXPECT_EQ(view.getItemText(1, 0), "3");
    EXPECT_EQ(view.getColumnFormat(0) & HDF_SORTDOWN, HDF_SORTDOWN);
    EXPECT_TRUE(CListViewEx::s_bSortFlag);
}

TEST(CListViewEx, DeletingRowsFreesTheirRecords)
{
    Host host;
    int told = 0;  // LVN_DELETEITEM seen by the owner
    host.parent.handler = [&](MsgId m, WParam, LParam l, LResult&) {
        // The code is checked first because l points to a NotifyHeader only for WM_NOTIFY.
        if (m == WM_NOTIFY && reinterpret_cast<NotifyHeader*>(l)->code == LVN_DELETEITEM) ++told;
        return false;
    };
    for (int i = 0; i < 5; ++i) host.add(QString::number(i), "x");
    EXPECT_EQ(host.list.GetRecordCount(), 5u);
    host.list.deleteItem(2);
    EXPECT_EQ(host.list.GetRecordCount(), 4u);
    host.list.deleteAllItems();
    EXPECT_EQ(host.list.GetRecordCount(), 0u);
    // One notice comes from deleteItem and four from deleteAllItems.
    EXPECT_EQ(told, 5);  // the owner hears of each row
}

}  // namespace
