/*
 * Tests the control wrappers against real Qt widgets in dialogs built from test resources.
 * ControlsDialog stands in as the parent: its windowProc records the notifications, commands and
 * scroll messages it receives, and only() picks them out by message and code. The tests change a
 * control once through its wrapper and once as an operator would, then compare what the parent
 * heard. Records pile up until a test clears `seen`, so an expected count also covers the earlier
 * steps of that test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QSlider>
#include <QTabBar>
#include <QTest>
#include <map>
#include <set>

#include "ui/Dialog.h"
#include "ui/controls/Button.h"
#include "ui/controls/ComboBox.h"
#include "ui/controls/DateTimeCtrl.h"
#include "ui/controls/Edit.h"
#include "ui/controls/IpAddressCtrl.h"
#include "ui/controls/ListCtrl.h"
#include "ui/controls/ProgressCtrl.h"
#include "ui/controls/SliderCtrl.h"
#include "ui/controls/TabCtrl.h"
#include "ui/controls/TreeCtrl.h"
#include "ui/controls/TreeViewWidget.h"
#include "ui/testing/PumpUntil.h"

void registerUiTestDialogs();

using namespace ui;

namespace {

// One message as the parent received it. `list` is filled only for control 1100 and `tree` only
// for control 1101; elsewhere they keep their defaults.
struct Seen {
    MsgId message;
    int code;  // notification or command code, or the scroll code
    int id;
    NmListView list;
    NmTreeView tree;
};

class ControlsDialog : public Dialog {
public:
    ControlsDialog() : Dialog(901) {}
    LResult windowProc(MsgId m, WParam w, LParam l) override
    {
        // Notifications are answered here and do not reach Dialog::windowProc, because the result
        // carries the veto: 1 refuses a tab change or an expansion, 0 lets it go on. Commands and
        // scroll messages are recorded and then handled as usual.
        if (m == WM_NOTIFY) {
            const auto* hdr = reinterpret_cast<const NotifyHeader*>(l);
            Seen s{m, hdr->code, static_cast<int>(hdr->idFrom), {}, {}};
            // Copies the whole structure, as lParam is only a pointer to the sender's data.
            // Whatever control 1100 notifies is read as NmListView, NM_CLICK included, so it has
            // to send that full structure each time.
            if (hdr->idFrom == 1100) s.list = *reinterpret_cast<const NmListView*>(l);
            if (hdr->idFrom == 1101) s.tree = *reinterpret_cast<const NmTreeView*>(l);
            seen.push_back(s);
            if (hdr->code == TCN_SELCHANGING) return vetoTabs ? 1 : 0;
            if (hdr->code == TVN_ITEMEXPANDING) return vetoExpand ? 1 : 0;
            return 0;
        }
        // A command from a control has the control's handle in lParam; one from a menu or an
        // accelerator has 0 there and is left out.
        if (m == WM_COMMAND && l != 0) seen.push_back({m, hiWord(w), loWord(w), {}, {}});
        // The scroll code sits in the low word. `id` receives the high word here, which is no
        // control id.
        if (m == WM_HSCROLL) seen.push_back({m, loWord(w), hiWord(w), {}, {}});
        return Dialog::windowProc(m, w, l);
    }
    std::vector<Seen> only(MsgId m, int code) const
    {
        std::vector<Seen> out;
        for (const Seen& s : seen)
            if (s.message == m && s.code == code) out.push_back(s);
        return out;
    }
    std::vector<Seen> seen;
    bool vetoTabs = false;
    bool vetoExpand = false;
};

// Each test gets a new dialog, while the resources are registered once for the suite. If
// createModeless() fails, the ASSERT in SetUp keeps the test body from running, but TearDown still
// runs.
class ControlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerUiTestDialogs(); }
    void SetUp() override { ASSERT_TRUE(dlg.createModeless()); }
    void TearDown() override { dlg.destroyWindow(); }
    ControlsDialog dlg;
};

// Compares instead of subtracting, because the difference of two LParam values may not fit an int.
// The third parameter is the value given to sortItems() and is not used.
int byData(LParam a, LParam b, LParam) { return a < b ? -1 : a > b ? 1
                                                                   : 0; }

TEST_F(ControlsTest, ListRowsCarryDataSortStablyAndNotifyOnlyTheOperatorsChanges)
{
    ListCtrl list(dlg.getDlgItem(1100));
    ASSERT_TRUE(list.isValid());
    EXPECT_EQ(list.insertColumn(0, "Name", LVCFMT_LEFT, 80), 0);
    EXPECT_EQ(list.insertColumn(1, "Host"), 1);
    const std::pair<const char*, int> rows[] = {{"c", 30}, {"a", 10}, {"b", 20}, {"a2", 10}};
    for (const auto& [text, data] : rows) {
        const int r = list.insertItem(list.getItemCount(), text);
        list.setItemData(r, static_cast<std::uintptr_t>(data));
        list.setItemText(r, 1, QString("h%1").arg(data));
    }
    // The data 30, 10, 20, 10 sort to 10, 10, 20, 30, which gives the rows a, a2, b, c. The second
    // column has to travel with its row, hence h30 in row 3.
    ASSERT_TRUE(list.sortItems(&byData, 0));
    EXPECT_EQ(list.getItemText(0, 0), "a");
    EXPECT_EQ(list.getItemText(1, 0), "a2");  // equal data keep their order
    EXPECT_EQ(list.getItemText(3, 1), "h30");
    EXPECT_EQ(list.getItemData(2), 20u);

    list.setItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    EXPECT_EQ(list.getNextItem(-1, LVNI_SELECTED), 1);
    EXPECT_EQ(list.getSelectedCount(), 1);
    // The selection made by the program two steps above must not have been reported.
    EXPECT_TRUE(dlg.only(WM_NOTIFY, LVN_ITEMCHANGED).empty());

    auto* w = dynamic_cast<ListViewWidget*>(list.widget());
    const QRect r = w->visualItemRect(w->topLevelItem(2));
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, r.center());
    const auto changed = dlg.only(WM_NOTIFY, LVN_ITEMCHANGED);
    ASSERT_FALSE(changed.empty());
    bool row2Selected = false;
    // One click can report several changes, such as row 1 losing the selection and row 2 gaining
    // it, so the test searches for the one it needs. The data 20 shows that the notification names
    // the row as sorted.
    for (const Seen& s : changed)
        if (s.list.iItem == 2 && (s.list.uNewState & LVIS_SELECTED) && s.list.lParam == 20u) row2Selected = true;
    EXPECT_TRUE(row2Selected);
    ASSERT_EQ(dlg.only(WM_NOTIFY, NM_CLICK).size(), 1u);
    EXPECT_EQ(dlg.only(WM_NOTIFY, NM_CLICK)[0].list.iItem, 2);

    EXPECT_TRUE(list.deleteItem(0));
    // Unlike a selection, a deletion by the program is reported, with the row's data, so that the
    // parent can release what belongs to it. Row 0 is "a" with data 10 after the sort.
    ASSERT_EQ(dlg.only(WM_NOTIFY, LVN_DELETEITEM).size(), 1u);
    EXPECT_EQ(dlg.only(WM_NOTIFY, LVN_DELETEITEM)[0].list.lParam, 10u);
    EXPECT_EQ(list.getItemCount(), 3);
}

// The list remembers each row's reported state so that an operator's click
// reports exactly the rows whose state changed; program inserts and deletes
// must keep that memory in line with the rows.
TEST_F(ControlsTest, ListReportsTheRightRowsAfterProgramInsertsAndDeletes)
{
    ListCtrl list(dlg.getDlgItem(1100));
    list.insertColumn(0, "Name", LVCFMT_LEFT, 80);
    for (int i = 0; i < 5; ++i) list.setItemData(list.insertItem(i, QString("r%1").arg(i)), 100u + i);
    auto* w = dynamic_cast<ListViewWidget*>(list.widget());
    // Clicks a row and returns the changes by row data, not by index, since the indexes shift as
    // the test inserts and deletes.
    auto click = [&](int row) {
        dlg.seen.clear();
        QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->topLevelItem(row)).center());
        std::map<std::uintptr_t, std::pair<unsigned, unsigned>> changes;  // row data -> (first old, last new)
        for (const Seen& s : dlg.only(WM_NOTIFY, LVN_ITEMCHANGED)) {
            EXPECT_EQ(list.getItemData(s.list.iItem), s.list.lParam) << "row " << s.list.iItem;
            // Several notifications for one row are folded into one: the first old state stays and
            // only the new state is replaced. Thus 0 to focused, then focused to focused and
            // selected, becomes 0 to both.
            auto [it, first] = changes.try_emplace(s.list.lParam, s.list.uOldState, s.list.uNewState);
            if (!first) it->second.second = s.list.uNewState;  // focus and selection come apart
        }
        return changes;
    };
    const unsigned on = LVIS_SELECTED | LVIS_FOCUSED;
    using Changes = std::map<std::uintptr_t, std::pair<unsigned, unsigned>>;
    EXPECT_EQ(click(3), (Changes{{103u, {0u, on}}}));

    // The rows go from r0 r1 r2 r3 r4 to new r0 r2 r3 r4. The selected r3 moves to 4 with the
    // insertion and back to 3 with the deletion, which the next checks rely on.
    list.setItemData(list.insertItem(0, "new"), 99u);  // rows below move down
    list.deleteItem(2);                                // r1, not selected
    list.setCheck(1, true);                            // a check is no selection
    EXPECT_EQ(list.getNextItem(-1, LVNI_SELECTED), 3);
    // r3 must be named as the row that loses its state although it no longer stands where it did
    // when it was clicked, except by coincidence of the two shifts; the unselected rows between
    // must not appear.
    EXPECT_EQ(click(0), (Changes{{103u, {on, 0u}}, {99u, {0u, on}}}));

    list.deleteItem(0);  // the selected row goes
    EXPECT_EQ(list.getSelectedCount(), 0);
    // The rows are now r0 r2 r3 r4, so index 2 is r3 again. Only two facts are checked: 103 ends
    // selected and focused, and 99, whose row is gone, is not reported.
    const Changes afterSelectedGone = click(2);
    EXPECT_EQ(afterSelectedGone.at(103u).second, on);
    EXPECT_EQ(afterSelectedGone.count(99u), 0u);

    dlg.seen.clear();
    const int rows = list.getItemCount();
    ASSERT_TRUE(list.deleteAllItems());
    const auto deleted = dlg.only(WM_NOTIFY, LVN_DELETEITEM);
    ASSERT_EQ(static_cast<int>(deleted.size()), rows);
    std::set<std::uintptr_t> told;
    for (const Seen& s : deleted) told.insert(s.list.lParam);
    // As many notifications as rows, with four different data values, mean that each row was
    // reported exactly once. r1 and the new row are absent because they were deleted earlier.
    EXPECT_EQ(told, (std::set<std::uintptr_t>{100u, 102u, 103u, 104u}));
    EXPECT_EQ(list.getItemCount(), 0);
    // r3 was selected when the list was emptied, yet its loss of selection is not reported as a
    // change.
    EXPECT_TRUE(dlg.only(WM_NOTIFY, LVN_ITEMCHANGED).empty());

    list.setItemData(list.insertItem(0, "again"), 7u);
    // An old state of 0 shows that nothing remembered from the deleted rows is applied to the new
    // one.
    EXPECT_EQ(click(0), (Changes{{7u, {0u, on}}}));
}

// Rows inserted at once hold what insertItem and setItemText give one by
// one, and the list's memory of states stays in line with them.
TEST_F(ControlsTest, ListInsertsManyRowsAtOnceLikeOneByOne)
{
    ListCtrl list(dlg.getDlgItem(1100));
    list.insertColumn(0, "Name", LVCFMT_LEFT, 80);
    list.insertColumn(1, "Host");
    list.setCheckBoxes(true);
    for (int i = 0; i < 2; ++i) list.setItemData(list.insertItem(i, QString("r%1").arg(i)), 100u + i);
    auto* w = dynamic_cast<ListViewWidget*>(list.widget());
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->topLevelItem(1)).center());

    // Inserts before r1, which the click has just selected. The three rows are longer than the two
    // columns, shorter and empty; the last argument is the image for all of them, and the result
    // is the index of the first.
    EXPECT_EQ(list.insertItems(1, {{"a", "ha", "past the columns"}, {"b"}, {}}, 3), 1);
    const std::vector<std::vector<QString>> cells = {
        {"r0", ""}, {"a", "ha"}, {"b", ""}, {"", ""}, {"r1", ""}};
    ASSERT_EQ(list.getItemCount(), static_cast<int>(cells.size()));
    for (int row = 0; row < list.getItemCount(); ++row) {
        EXPECT_EQ(list.getItemText(row, 0), cells[row][0]) << row;
        EXPECT_EQ(list.getItemText(row, 1), cells[row][1]) << row;
    }
    EXPECT_EQ(list.getItemText(1, 2), "");  // dropped, as setItemText refuses it
    for (int row = 1; row <= 3; ++row) {
        EXPECT_EQ(list.getItemImage(row), 3);
        EXPECT_EQ(list.getItemData(row), 0u);
        EXPECT_FALSE(list.getCheck(row));
        // With check boxes on, a new row has to show state image 1, the unchecked box, and not 0,
        // which would mean no box.
        EXPECT_EQ(list.getItemState(row, LVIS_STATEIMAGEMASK), indexToStateImageMask(1));
    }
    EXPECT_EQ(list.getNextItem(-1, LVNI_SELECTED), 4);  // the selection moved down with its row

    dlg.seen.clear();
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, w->visualItemRect(w->topLevelItem(2)).center());
    std::set<int> changedRows;
    for (const Seen& s : dlg.only(WM_NOTIFY, LVN_ITEMCHANGED)) changedRows.insert(s.list.iItem);
    // Row 4 loses the state that r1 had at index 1 before the insertion. A memory not shifted by
    // three rows would miss it.
    EXPECT_EQ(changedRows, (std::set<int>{2, 4}));
    // The list holds five rows, so position 99 becomes index 5.
    EXPECT_EQ(list.insertItems(99, {{"end"}}), 5);  // past the end: appended
}

// Rows of every length against four columns: each cell where setItemText
// would put it, the missing ones empty, those past the columns dropped.
TEST_F(ControlsTest, ListInsertsRowsOfEveryLengthCellForCell)
{
    ListCtrl list(dlg.getDlgItem(1100));
    for (int c = 0; c < 4; ++c) list.insertColumn(c, QString("c%1").arg(c));
    const std::vector<QStringList> rows = {
        {}, {"a"}, {"a", "b"}, {"", "b", "", "d"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e", "f"}};
    ASSERT_EQ(list.insertItems(0, rows), 0);
    ASSERT_EQ(list.getItemCount(), static_cast<int>(rows.size()));
    // Reads two columns more than exist, so dropped texts would show up if they had been kept.
    // QStringList::value() gives an empty string past the end, which is what a short row must
    // show.
    for (int row = 0; row < list.getItemCount(); ++row)
        for (int c = 0; c < 6; ++c)
            EXPECT_EQ(list.getItemText(row, c), c < 4 ? rows[row].value(c) : QString()) << row << "," << c;
    // Rows made alike keep their own data, image and texts.
    list.setItemData(4, 9u);
    // Rows 4 and 5 have the same first four texts, so a change to row 4 would show in row 5 if the
    // two shared anything.
    list.setItemImage(4, 2);
    list.setItemText(4, 0, "changed");
    EXPECT_EQ(list.getItemData(5), 0u);
    EXPECT_EQ(list.getItemImage(5), 0);
    EXPECT_EQ(list.getItemText(5, 0), "a");
    EXPECT_EQ(list.getItemData(4), 9u);
}

TEST_F(ControlsTest, TreeNavigatesItemsAndReportsSelectionAndExpansion)
{
    TreeCtrl tree(dlg.getDlgItem(1101));
    const TreeItem root = tree.insertItem("Devices");
    const TreeItem cam = tree.insertItem("Camera", root);
    // TVI_FIRST puts this item in front of Camera although it is inserted later, so the sibling
    // order is First, Camera.
    const TreeItem first = tree.insertItem("First", root, TVI_FIRST);
    tree.setItemData(cam, 1230);
    EXPECT_EQ(tree.getRootItem(), root);
    EXPECT_EQ(tree.getChildItem(root), first);
    EXPECT_EQ(tree.getNextSiblingItem(first), cam);
    EXPECT_EQ(tree.getParentItem(cam), root);
    EXPECT_EQ(tree.getCount(), 3);
    EXPECT_EQ(tree.getItemData(cam), 1230u);
    // The value is no pointer to an item, so the tree has to recognise its own items before it
    // reads from one.
    EXPECT_EQ(tree.getItemText(12345), QString());  // not an item of this tree
    tree.expand(root, TVE_EXPAND);
    tree.selectItem(first);
    EXPECT_TRUE(dlg.only(WM_NOTIFY, TVN_SELCHANGED).empty());

    auto* w = dynamic_cast<TreeViewWidget*>(tree.widget());
    // The click has to land on the label itself, so its place is asked from the widget. The item
    // handle is the address of the QTreeWidgetItem, which this cast relies on.
    const QPoint camPoint = w->partsOf(reinterpret_cast<QTreeWidgetItem*>(cam), 0).label.center();
    QTest::mousePress(w->viewport(), Qt::RightButton, {}, camPoint);
    EXPECT_EQ(tree.getSelectedItem(), first);  // a right press does not select
    QTest::mouseRelease(w->viewport(), Qt::RightButton, {}, camPoint);
    EXPECT_EQ(dlg.only(WM_NOTIFY, NM_RCLICK).size(), 1u);
    QTest::mouseClick(w->viewport(), Qt::LeftButton, {}, camPoint);  // on the label
    EXPECT_EQ(tree.getSelectedItem(), cam);
    const auto sel = dlg.only(WM_NOTIFY, TVN_SELCHANGED);
    // `seen` has not been cleared, so a count of 1 also says that the right click and the
    // selection by the program reported no change.
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].tree.itemNew, cam);
    EXPECT_EQ(sel[0].tree.itemOld, first);
    EXPECT_EQ(sel[0].tree.itemNewData, 1230u);
    EXPECT_EQ(sel[0].tree.action, TVC_BYMOUSE);

    dlg.vetoExpand = true;
    // Makes root the item that the key acts on.
    tree.selectItem(root);
    QTest::keyClick(w, Qt::Key_Minus);  // the operator closes the item
    // The notification covers closing as well as opening. The count of 1 also shows that the
    // earlier expand() by the program was not announced; the veto then leaves the item open.
    EXPECT_EQ(dlg.only(WM_NOTIFY, TVN_ITEMEXPANDING).size(), 1u);
    EXPECT_TRUE(reinterpret_cast<QTreeWidgetItem*>(root)->isExpanded());
}

TEST_F(ControlsTest, ComboItemsKeepDataAndProgramSelectionIsSilent)
{
    ComboBox combo(dlg.getDlgItem(1102));
    combo.addString("HTTP");
    combo.addString("HTTPS");
    combo.setItemData(1, 443);
    // The search ignores case but needs the whole text: "https" finds HTTPS at 1 and not HTTP at
    // 0.
    EXPECT_EQ(combo.findStringExact(-1, "https"), 1);
    EXPECT_EQ(combo.findStringExact(-1, "ftp"), -1);
    EXPECT_EQ(combo.setCurSel(1), 1);
    EXPECT_EQ(combo.getItemData(combo.getCurSel()), 443u);
    EXPECT_TRUE(dlg.only(WM_COMMAND, CBN_SELCHANGE).empty());
    // Qt emits activated() for a choice by the user only, so emitting it plays the operator
    // without opening the list.
    emit dlg.control<QComboBox>(1102)->activated(0);
    EXPECT_EQ(dlg.only(WM_COMMAND, CBN_SELCHANGE).size(), 1u);
}

TEST_F(ControlsTest, SliderMovesReportScrollCodes)
{
    SliderCtrl slider(dlg.getDlgItem(1103));
    slider.setRange(0, 10);
    slider.setPos(5);
    EXPECT_TRUE(dlg.seen.empty());
    // Performs one step as a key press on the slider would: the position goes from 5 to 6, and the
    // parent hears the step and then the end of the movement.
    dlg.control<QSlider>(1103)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ASSERT_EQ(dlg.only(WM_HSCROLL, TB_LINEDOWN).size(), 1u);
    EXPECT_EQ(dlg.only(WM_HSCROLL, TB_ENDTRACK).size(), 1u);
    EXPECT_EQ(slider.getPos(), 6);
}

TEST_F(ControlsTest, ProgressKeepsItsPositionInsideTheRangeAndNotifiesNothing)
{
    ProgressCtrl progress(dlg.getDlgItem(1107));
    ASSERT_TRUE(progress.isValid());
    progress.setRange(0, 100);
    EXPECT_EQ(progress.getPos(), 0);
    // The rows depend on their order, since setPos() returns the position before the call: each
    // `previous` is the `now` of the row above. 150 is held at 100 and -5 at 0.
    const struct {
        int set, previous, now;
    } cases[] = {{40, 0, 40}, {100, 40, 100}, {150, 100, 100}, {-5, 100, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(progress.setPos(c.set), c.previous) << c.set;
        EXPECT_EQ(progress.getPos(), c.now) << c.set;
    }
    progress.setRange(10, 20);
    EXPECT_EQ(progress.getRangeMin(), 10);
    EXPECT_EQ(progress.getRangeMax(), 20);
    // The position was 0, below the new range, so it moves up to the minimum of 10.
    EXPECT_EQ(progress.getPos(), 10);
    EXPECT_TRUE(dlg.seen.empty());
}

TEST_F(ControlsTest, TabChangeCanBeVetoedWhileTheOldTabIsCurrent)
{
    TabCtrl tabs(dlg.getDlgItem(1106));
    tabs.insertItem(0, "Live");
    tabs.insertItem(1, "Playback");
    tabs.setCurSel(0);
    auto* bar = dlg.control<QTabBar>(1106);
    dlg.vetoTabs = true;
    // The refused change has to leave the old tab current and send no TCN_SELCHANGE, which follows
    // only a change that took place.
    bar->setCurrentIndex(1);  // as a click does
    EXPECT_EQ(tabs.getCurSel(), 0);
    EXPECT_TRUE(dlg.only(WM_NOTIFY, TCN_SELCHANGE).empty());
    dlg.vetoTabs = false;
    bar->setCurrentIndex(1);
    EXPECT_EQ(tabs.getCurSel(), 1);
    EXPECT_EQ(dlg.only(WM_NOTIFY, TCN_SELCHANGE).size(), 1u);
}

// Ctrl+Tab and Ctrl+Shift+Tab step through the tabs as clicks on them do
// (the parent is asked and hears the change, and may keep the old tab),
// round at the ends, also from a page that lies in the dialog.
TEST_F(ControlsTest, CtrlTabStepsThroughTheTabsAsClicksDo)
{
    TabCtrl tabs(dlg.getDlgItem(1106));
    for (const char* text : {"Local", "Record", "SMTP"}) tabs.insertItem(tabs.getItemCount(), text);
    tabs.setCurSel(0);
    // A local dialog inside the tested one; it is destroyed when the test body ends, before
    // TearDown destroys its parent.
    Dialog page(902);
    ASSERT_TRUE(page.createChild(dlg.handle()));
    page.showWindow(SW_SHOW);
    dlg.widget()->activateWindow();
    // The window system grants activation in its own time, so the test waits for it; without an
    // active window the focus checks below would fail.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return dlg.widget()->isActiveWindow(); }, 60000));
    struct Case {
        QWidget* focus;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool veto;
        int tab;
    };
    const Qt::KeyboardModifiers back = Qt::ControlModifier | Qt::ShiftModifier;
    // The cases run as one chain from tab 0: 1, 2, round to 0, back round to 2, back to 1, and
    // still 1 after the veto. Qt reports Tab with Shift as Key_Backtab.
    const Case cases[] = {
        {dlg.control(1102), Qt::Key_Tab, Qt::ControlModifier, false, 1},
        {dlg.control(1102), Qt::Key_Tab, Qt::ControlModifier, false, 2},
        {dlg.control(1102), Qt::Key_Tab, Qt::ControlModifier, false, 0},  // round
        {dlg.control(1102), Qt::Key_Backtab, back, false, 2},
        {page.control(1002), Qt::Key_Backtab, back, false, 1},  // from the page
        {page.control(1002), Qt::Key_Tab, Qt::ControlModifier, true, 1},
    };
    for (const Case& c : cases) {
        dlg.vetoTabs = c.veto;
        dlg.seen.clear();
        c.focus->setFocus();
        // Sent to the native window instead of a widget, so that Qt itself routes the key to
        // whatever has the focus.
        QTest::keyClick(dlg.widget()->windowHandle(), c.key, c.mods);
        EXPECT_EQ(tabs.getCurSel(), c.tab) << c.key << " to " << c.tab;
        EXPECT_EQ(dlg.only(WM_NOTIFY, TCN_SELCHANGING).size(), 1u);
        EXPECT_EQ(dlg.only(WM_NOTIFY, TCN_SELCHANGE).size(), c.veto ? 0u : 1u);
        EXPECT_EQ(QApplication::focusWidget(), c.focus) << "the focus stays";
    }
}

TEST_F(ControlsTest, IpAddressAndDateTimeRoundTrip)
{
    IpAddressCtrl ip(dlg.getDlgItem(1104));
    EXPECT_TRUE(ip.isBlank());
    ip.setAddress(0xC0A80001);
    std::uint32_t a = 0;
    // The result is the number of filled fields; 0xC0A80001 is 192.168.0.1.
    EXPECT_EQ(ip.getAddress(a), 4);
    EXPECT_EQ(a, 0xC0A80001u);
    EXPECT_TRUE(dlg.only(WM_COMMAND, EN_CHANGE).empty());
    auto* field = dynamic_cast<IpAddressWidget*>(ip.widget())->field(3);
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, "9");
    EXPECT_FALSE(dlg.only(WM_COMMAND, EN_CHANGE).empty());
    ip.getAddress(a);
    EXPECT_EQ(a, 0xC0A80009u);

    // Typed over a filled address as an operator types it, with and without
    // the dots after three digits.
    QApplication::setActiveWindow(dlg.widget()->window());
    for (const char* typed : {"127.0.0.1", "10.200.1.2", "192168.1.10", "1.2.3.4"}) {
        // Fills every field with 1 again, so a field whose old digit is not replaced by the typing
        // shows up in the result.
        ip.setAddress(0x01010101);
        auto* first = dynamic_cast<IpAddressWidget*>(ip.widget())->field(0);
        first->setFocus();
        first->selectAll();
        for (const char* c = typed; *c; ++c) {
            // Asked anew for each key, because the typing itself moves the focus from field to
            // field.
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, *c);
        }
        ip.getAddress(a);
        // Three digits move on to the next field by themselves, so 192168 fills two fields. A dot
        // typed right after such a move must not skip a further field, as in 127.0.0.1.
        const std::string expected = std::string(typed) == "192168.1.10" ? "192.168.1.10" : typed;
        const std::string dotted = std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 0xFF) + "." +
                                   std::to_string((a >> 8) & 0xFF) + "." + std::to_string(a & 0xFF);
        EXPECT_EQ(dotted, expected) << typed;
    }

    DateTimeCtrl when(dlg.getDlgItem(1105));
    const QDateTime t(QDate(2026, 12, 14), QTime(8, 30, 0));
    EXPECT_TRUE(when.setTime(t));
    EXPECT_EQ(when.getTime(), t);
    EXPECT_TRUE(dlg.only(WM_NOTIFY, DTN_DATETIMECHANGE).empty());
}

// Uses a plain dialog with command handlers in place of the recording one, and so registers the
// resources and destroys the window itself.
TEST(EditAndButton, EditTextSendsChangeAndCheckStateDoesNot)
{
    registerUiTestDialogs();
    Dialog dlg(900);
    ASSERT_TRUE(dlg.createModeless());
    int changes = 0;
    dlg.onCommand(EN_CHANGE, 1001, [&] { ++changes; });
    int clicks = 0;
    dlg.onCommand(BN_CLICKED, 1003, [&] { ++clicks; });
    Edit name(dlg.getDlgItem(1001));
    name.setWindowText("camera 1");
    // A text set by the program is reported once, unlike the selections and positions in the tests
    // above.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(name.getWindowText(), "camera 1");
    // Selects the six characters of "camera", so the replacement leaves " 1" standing.
    name.setSel(0, 6);
    name.replaceSel("cam");
    EXPECT_EQ(name.getWindowText(), "cam 1");
    Button relay(dlg.getDlgItem(1003));
    relay.setCheck(1);
    EXPECT_EQ(relay.getCheck(), 1);
    // BN_CLICKED stands for a click by the operator; a check set by the program must not send it.
    EXPECT_EQ(clicks, 0);
    // Destroyed while the counters still exist, since the handlers hold references to them and
    // `dlg`, declared first, outlives them.
    dlg.destroyWindow();
}

}  // namespace
