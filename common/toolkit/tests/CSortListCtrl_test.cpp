// The sortable list: each column sorts by its kind, the direction follows
// the list's mode, the header shows it, a row-number column is renumbered,
// and rows without a record keep their place.

#include "toolkit/CSortListCtrl.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>
#include <array>

#include "ui/testing/MessageLog.h"

namespace {

using Kind = CSortListCtrl::SortKind;

TEST(CSortListCtrlCompare, EachKindOrdersItsTexts)
{
    const struct {
        const char* a;
        const char* b;
        Kind kind;
        int order;  // of a against b, ascending
    } cases[] = {
        {"192.168.1.9", "192.168.1.10", Kind::Dotted, -1},
        {"192.168.1.9", "192.168.1.10", Kind::Text, 1},
        {"10.0.0.1", "2.1.0.12", Kind::Dotted, 1},
        {"2.1", "2.1.0.0", Kind::Dotted, 0},  // missing parts are 0
        {"1.2.3", "9.9.9.9", Kind::Dotted, -1},
        {"1.0.0.300", "1.0.0.45", Kind::Dotted, 1},  // no part wraps at 256
        {"2.300.0.0", "3.44.0.0", Kind::Dotted, -1},
        {"300.1.1.1", "44.1.1.1", Kind::Dotted, 1},
        {"1.2.3.4", "1.2.3.4abc", Kind::Dotted, 0},  // the leading numbers only
        {"V1.0.0", "", Kind::Dotted, 0},
        {"99999999999.0", "4294967295.0", Kind::Dotted, 0},  // a part stops at 2^32 - 1
        {"8080", "80", Kind::Integer, 1},
        {"16777217", "16777216", Kind::Integer, 1},
        {"-3", "0", Kind::Integer, -1},
        {"none", "0", Kind::Integer, 0},
        {"554 ", "554", Kind::Integer, 0},
        {"10.5 MB", "9.5 MB", Kind::Decimal, 1},
        {"10.5 MB", "9.5 MB", Kind::CodeUnits, -1},
        {"1.04", "1.01", Kind::Decimal, 0},  // within a tenth
        {"1.09", "1.10", Kind::Decimal, -1},
        {"0.1", "0.0", Kind::Decimal, 1},
        {"B", "a", Kind::CodeUnits, -1},
        {"a", "b", Kind::Text, -1},
        {"same", "same", Kind::Text, 0},
    };
    for (const auto& c : cases) {
        // The comparison promises only a sign, so the result is reduced to -1, 0 or 1 before it is
        // checked: 5 gives 1 - 0 = 1, and -7 gives 0 - 1 = -1.
        const int order = CSortListCtrl::Compare(QString::fromLatin1(c.a), QString::fromLatin1(c.b), c.kind);
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b << " kind " << int(c.kind);
    }
}

// Three lists under one parent, with the same three columns. The alternating turn is static,
// shared by the lists and kept from one test to the next, so SetUp has to bring it back to
// ascending; otherwise a test's result would depend on which tests ran before it.
class CSortListCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(parent.create("SortHost", "", ui::WS_VISIBLE, ui::Rect{0, 0, 400, 300}, ui::WindowHandle::None));
        for (CSortListCtrl* list : {&first, &second, &numbered}) {
            ASSERT_TRUE(list->Create(ui::WS_CHILD | ui::WS_VISIBLE | ui::LVS_REPORT, ui::Rect{0, 0, 400, 140},
                                     parent.handle(), 1000));
            list->InsertSortColumn(0, QStringLiteral("Name"), 150, Kind::CodeUnits);
            list->InsertSortColumn(1, QStringLiteral("Size"), 100, Kind::Decimal);
            list->InsertSortColumn(2, QStringLiteral("Count"), 100, Kind::Integer);
        }
        // Only these two lists take part in the shared turn. `numbered` keeps the mode it was
        // constructed with, where the direction depends on the column clicked.
        first.SetDirection(CSortListCtrl::Direction::Alternating);
        second.SetDirection(CSortListCtrl::Direction::Alternating);
        // Every test starts with an ascending sort.
        if (!CSortListCtrl::NextAlternatingAscending())
            first.SortByColumn(0);
    }

    // Replaces the rows of a list. It goes through `InsertItem`, which gives each row a record; a
    // row added with the lower-case `insertItem` has none and does not take part in the ordering.
    static void Fill(CSortListCtrl& list, const std::vector<std::array<QString, 3>>& rows)
    {
        list.deleteAllItems();
        for (const auto& row : rows) {
            // Inserting at the current count appends, so the rows start in the order of the table.
            // The cases with equal keys depend on that, because they expect the starting order
            // back.
            const int at = list.InsertItem(list.getItemCount(), row[0]);
            list.setItemText(at, 1, row[1]);
            list.setItemText(at, 2, row[2]);
        }
    }

    // Clicks a header section the way a user does, so the path from the mouse to the sort is
    // covered as well. A failed ASSERT in here leaves only this helper; the calling test runs on.
    static void ClickHeader(const CSortListCtrl& list, int column)
    {
        auto* view = dynamic_cast<QTreeWidget*>(list.widget());
        ASSERT_NE(view, nullptr);
        QHeaderView* header = view->header();
        // The middle of the section keeps clear of its borders, where a press would start a resize
        // instead of a click. A section 150 wide at position 0 is hit at x = 75.
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
        // The position is in viewport coordinates, so the click must go to the viewport and not to
        // the header itself.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    }

    static QStringList Column(const CSortListCtrl& list, int column)
    {
        QStringList texts;
        for (int row = 0; row < list.getItemCount(); ++row)
            texts << list.getItemText(row, column);
        return texts;
    }

    // Masks out everything but the two arrow bits, so that alignment and other format bits cannot
    // disturb a comparison. 0 means the column shows no arrow.
    static unsigned Arrows(const CSortListCtrl& list, int column)
    {
        return list.getColumnFormat(column) & (ui::HDF_SORTUP | ui::HDF_SORTDOWN);
    }

    // Declared before the lists, so it is destroyed after them: members go in reverse order, and
    // the lists are children of this window.
    ui::testing::MessageLog parent;
    CSortListCtrl first;
    CSortListCtrl second;
    CSortListCtrl numbered;  // by column, column 0 the row number
};

// Each case sorts its column twice, because one sort alone would leave the shared turn at
// descending for the next case. Only the ascending pass is checked. Column 0 names the rows, so it
// shows the resulting order even when another column is the key.
TEST_F(CSortListCtrlTest, ColumnsSortByTheirKind)
{
    struct Case {
        const char* what;
        int column;
        std::vector<std::array<QString, 3>> rows;
        QStringList ascending;
    };
    // The integer case uses 2^24 + 1 against 2^24, which a float cannot tell apart: compared as
    // floats the two would be equal and p would stay before q, while the expected order is r, q,
    // p.
    const Case cases[] = {
        {"decimal sizes", 1, {{"a", "10.5 MB", ""}, {"b", "9.5 MB", ""}, {"c", "0.2 MB", ""}}, {"c", "b", "a"}},
        {"text sizes", 0, {{"10.5 MB", "", ""}, {"9.5 MB", "", ""}}, {"10.5 MB", "9.5 MB"}},
        {"decimals within a tenth equal, order kept", 1, {{"x", "1.04", ""}, {"y", "1.01", ""}, {"z", "1.00", ""}}, {"x", "y", "z"}},
        {"integers above 2^24 in order", 2, {{"p", "", "16777217"}, {"q", "", "16777216"}, {"r", "", "-3"}}, {"r", "q", "p"}},
        {"integers without digits are 0", 2, {{"m", "", "5"}, {"n", "", "none"}}, {"n", "m"}},
        {"text by code units", 0, {{"b", "", ""}, {"B", "", ""}, {"a", "", ""}}, {"B", "a", "b"}},
    };
    for (const Case& c : cases) {
        Fill(first, c.rows);
        ASSERT_TRUE(CSortListCtrl::NextAlternatingAscending()) << c.what;
        first.SortByColumn(c.column);
        EXPECT_EQ(Column(first, 0), c.ascending) << c.what;
        first.SortByColumn(c.column);  // descending; the next case sorts ascending
    }
}

// The turn belongs to neither a list nor a column. Three clicks on two lists go up, down, up; the
// third is ascending because two clicks came before it, not because its column is new.
TEST_F(CSortListCtrlTest, AlternatingClicksTakeTurnsAcrossListsWithArrows)
{
    Fill(first, {{"b", "", ""}, {"c", "", ""}, {"a", "", ""}});
    Fill(second, {{"y", "", ""}, {"x", "", ""}, {"z", "", ""}});

    ClickHeader(first, 0);
    EXPECT_EQ(Column(first, 0), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(Arrows(first, 0), ui::HDF_SORTUP);

    // The next click, on another list, sorts descending.
    ClickHeader(second, 0);
    EXPECT_EQ(Column(second, 0), (QStringList{"z", "y", "x"}));
    EXPECT_EQ(Arrows(second, 0), ui::HDF_SORTDOWN);

    // The arrow moves to the clicked column only.
    ClickHeader(first, 2);
    EXPECT_EQ(Arrows(first, 0), 0u);
    EXPECT_EQ(Arrows(first, 2), ui::HDF_SORTUP);
}

// Here the direction belongs to the list: the same column flips it and another column starts
// ascending. The steps build on each other, so their order matters.
TEST_F(CSortListCtrlTest, ByColumnTogglesOnTheSameColumnAndRenumbers)
{
    // Replaces the kind that SetUp gave column 0. From here on its texts are the row positions and
    // no longer a sort key.
    numbered.SetColumnKind(0, Kind::RowNumber);
    numbered.RestoreWidths({});
    // 2, 3, 1 is neither ascending nor descending, so the first click has to move rows. Size and
    // Count get the same text, so one expected list serves a sort by either column.
    for (const char* size : {"2.0", "3.0", "1.0"})
        numbered.AddRow({QString::number(numbered.getItemCount() + 1), QString::fromLatin1(size), QString::fromLatin1(size)});
    const bool alternating = CSortListCtrl::NextAlternatingAscending();

    const struct {
        int column;
        QStringList sizes;
        unsigned arrow;
    } steps[] = {
        {1, {"1.0", "2.0", "3.0"}, ui::HDF_SORTUP},
        {1, {"3.0", "2.0", "1.0"}, ui::HDF_SORTDOWN},  // the same column again
        {2, {"1.0", "2.0", "3.0"}, ui::HDF_SORTUP},    // another column starts ascending
        {0, {"1.0", "2.0", "3.0"}, ui::HDF_SORTUP},    // the row number sorts nothing
    };
    for (const auto& step : steps) {
        ClickHeader(numbered, step.column);
        EXPECT_EQ(Column(numbered, 1), step.sizes) << step.column;
        // The numbers stay 1, 2, 3 from the top after every sort, although the rest of each row
        // moves.
        EXPECT_EQ(Column(numbered, 0), (QStringList{"1", "2", "3"}));
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(numbered.Row(row)->texts[0], QString::number(row + 1)) << "the copies follow";
        EXPECT_EQ(Arrows(numbered, numbered.Header().SortedColumn()), step.arrow);
    }
    EXPECT_EQ(CSortListCtrl::NextAlternatingAscending(), alternating) << "the other lists' turn is untouched";
    EXPECT_TRUE(numbered.HasRowWithText(1, "3.0"));
    EXPECT_FALSE(numbered.HasRowWithText(1, "4.0"));
}

// A row without a record compares equal to both its neighbours. The list therefore keeps b, "0
// first", a, although "a" would sort before "b" if the two were compared with each other.
TEST_F(CSortListCtrlTest, RowsWithoutARecordCompareEqualAndDeletedRowsFreeTheirs)
{
    Fill(first, {{"b", "", ""}, {"a", "", ""}});
    const int bare = first.insertItem(1, QStringLiteral("0 first"));  // no record
    ASSERT_EQ(first.Row(bare), nullptr);
    ASSERT_NE(first.Row(0), nullptr);
    first.SortByColumn(0);
    EXPECT_EQ(Column(first, 0), (QStringList{"b", "0 first", "a"}));

    // The records carry the owner's word through a sort (this one descending).
    first.deleteAllItems();
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The word is filled in before the record is handed over, because the list owns the record
        // after the move. Inserting at row 0 pushes the earlier rows down, so the list reads 2, 1,
        // 0 from the top.
        auto record = std::make_unique<CSortListCtrl::CSortItem>();
        record->data = i;
        first.InsertItem(0, QString::number(i), std::move(record));
    }
    first.SortByColumn(0);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(first.Row(row)->data, static_cast<std::uint32_t>(2 - row));
    ASSERT_TRUE(first.deleteItem(1));
    // With row 1 gone the last row moves up into its place, still carrying its own word 0.
    EXPECT_EQ(first.Row(1)->data, 0u);
    EXPECT_FALSE(first.HasRowWithText(0, "1")) << "a deleted row's record went with it";
}

}  // namespace
