// The sortable list: header clicks sort by the column's kind, the direction
// alternates across every sortable list of the program, the header shows
// the direction, and rows without a record keep their place.

#include "CSortListCtrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include "testing/MessageLog.h"
#include "ui/controls/ListViewWidget.h"

namespace rewind2 {
namespace {

// Two lists share one parent, so a test can see a sort in one change the direction of the next
// sort in the other. Column 0 keeps the default kind, which compares text; 1 compares decimals and
// 2 integers.
class CSortListCtrlTest : public ::testing::Test {
protected:
    // The direction is static and outlives the fixture, so it depends on the sorts that earlier
    // tests ran. Three header clicks, for instance, leave the next sort descending; one sort of
    // the still empty list flips it back.
    void SetUp() override
    {
        ASSERT_TRUE(parent.create("SortHost", "", ui::WS_VISIBLE, ui::Rect{0, 0, 400, 300}, ui::WindowHandle::None));
        for (CSortListCtrl* list : {&first, &second}) {
            ASSERT_TRUE(list->create(ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, ui::Rect{0, 0, 400, 140},
                                     parent.handle(), 1000));
            list->InsertSortColumn(0, QStringLiteral("Name"), 150);
            list->InsertSortColumn(1, QStringLiteral("Size"), 100);
            list->InsertSortColumn(2, QStringLiteral("Count"), 100);
            list->SetColumnKind(1, CSortListCtrl::kDecimal);
            list->SetColumnKind(2, CSortListCtrl::kInteger);
        }
        // Every test starts with an ascending sort.
        if (!CSortListCtrl::NextSortAscending())
            first.SortByColumn(0);
    }

    // Appending at the current count keeps the rows in the order given, which the case with equal
    // keys relies on. InsertItem also gives each row a record, which insertItem does not.
    static void Fill(CSortListCtrl& list, const std::vector<std::array<QString, 3>>& rows)
    {
        list.deleteAllItems();
        for (const auto& row : rows) {
            const int at = list.InsertItem(list.getItemCount(), row[0]);
            list.setItemText(at, 1, row[1]);
            list.setItemText(at, 2, row[2]);
        }
    }

    // Section positions are in the viewport's coordinates, so the click goes there. The middle of
    // the section is clear of its edges, where a press can start a resize instead of a sort.
    static void ClickHeader(const CSortListCtrl& list, int column)
    {
        QTreeWidget* view = list.listWidget();
        EXPECT_NE(view, nullptr);
        QHeaderView* header = view->header();
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    static QStringList Names(const CSortListCtrl& list)
    {
        QStringList names;
        for (int row = 0; row < list.getItemCount(); ++row)
            names << list.getItemText(row, 0);
        return names;
    }

    // The mask drops the other format bits, so the result can be compared with a single flag; 0
    // means no arrow.
    static unsigned Arrows(const CSortListCtrl& list, int column)
    {
        return list.getColumnFormat(column) & (ui::HDF_SORTUP | ui::HDF_SORTDOWN);
    }

    ui::testing::MessageLog parent;
    CSortListCtrl first;
    CSortListCtrl second;
};

TEST_F(CSortListCtrlTest, ColumnsSortByTheirKind)
{
    struct Case {
        const char* what;
        int column;
        std::vector<std::array<QString, 3>> rows;
        QStringList ascending;
    };
    // As decimals 9.5 precedes 10.5; as text '1' precedes '9'. 16777217 is 2^24 + 1, which a
    // 32-bit float rounds to 16777216, so comparing as float would tie p with q and leave p first.
    // By code unit B is 66, a 97 and b 98.
    const Case cases[] = {
        {"decimal sizes", 1, {{"a", "10.5 MB", ""}, {"b", "9.5 MB", ""}, {"c", "0.2 MB", ""}}, {"c", "b", "a"}},
        {"text sizes", 0, {{"10.5 MB", "", ""}, {"9.5 MB", "", ""}}, {"10.5 MB", "9.5 MB"}},
        {"decimals within a tenth equal, order kept", 1, {{"x", "1.04", ""}, {"y", "1.01", ""}, {"z", "1.00", ""}},
         {"x", "y", "z"}},
        {"integers above 2^24 in order", 2, {{"p", "", "16777217"}, {"q", "", "16777216"}, {"r", "", "-3"}},
         {"r", "q", "p"}},
        {"integers without digits are 0", 2, {{"m", "", "5"}, {"n", "", "none"}}, {"n", "m"}},
        {"text by code units", 0, {{"b", "", ""}, {"B", "", ""}, {"a", "", ""}}, {"B", "a", "b"}},
    };
    for (const Case& c : cases) {
        Fill(first, c.rows);
        ASSERT_TRUE(CSortListCtrl::NextSortAscending()) << c.what;
        first.SortByColumn(c.column);
        EXPECT_EQ(Names(first), c.ascending) << c.what;
        first.SortByColumn(c.column);  // descending; the next case sorts ascending
    }
}

TEST_F(CSortListCtrlTest, HeaderClicksAlternateAcrossListsWithArrows)
{
    Fill(first, {{"b", "", ""}, {"c", "", ""}, {"a", "", ""}});
    Fill(second, {{"y", "", ""}, {"x", "", ""}, {"z", "", ""}});

    ClickHeader(first, 0);
    EXPECT_EQ(Names(first), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Arrows(first, 0), ui::HDF_SORTUP);

    // The next click, on another list, sorts descending.
    ClickHeader(second, 0);
    EXPECT_EQ(Names(second), (QStringList{"z", "y", "x"}));
    EXPECT_EQ(Arrows(second, 0), ui::HDF_SORTDOWN);

    // The arrow moves to the clicked column only.
    ClickHeader(first, 2);
    EXPECT_EQ(Arrows(first, 0), 0u);
    EXPECT_EQ(Arrows(first, 2), ui::HDF_SORTUP);
}

// The bare row sits between b and a and ties with both, although a precedes b. Such equality is
// not transitive, so the expected order depends on which pairs the sort compares, and another
// algorithm could move a to the front.
TEST_F(CSortListCtrlTest, RowsWithoutARecordCompareEqualAndDeletedRowsFreeTheirs)
{
    Fill(first, {{"b", "", ""}, {"a", "", ""}});
    const int bare = first.insertItem(1, QStringLiteral("0 first"));  // no record
    ASSERT_EQ(first.Item(bare), nullptr);
    ASSERT_NE(first.Item(0), nullptr);
    first.SortByColumn(0);
    EXPECT_EQ(Names(first), (QStringList{"b", "0 first", "a"}));

    // The records carry the owner's word through a sort (this one descending).
    first.deleteAllItems();
    for (std::uint32_t i = 0; i < 3; ++i) {
        auto record = std::make_unique<CSortListCtrl::CSortItem>();
        record->data = i;
        first.InsertItem(0, QString::number(i), std::move(record));
    }
    first.SortByColumn(0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(first.Item(row)->data, static_cast<std::uint32_t>(2 - row));
    // Row 1 holds record 1; once it is deleted, the row below moves up and brings its own record,
    // 0, along.
    ASSERT_TRUE(first.deleteItem(1));
    EXPECT_EQ(first.Item(1)->data, 0u);
}

}  // namespace
}  // namespace rewind2
