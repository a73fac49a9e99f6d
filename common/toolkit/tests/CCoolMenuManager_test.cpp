/*
 * Checks how a menu manager gives menu items its own look and takes it back. Some tests call the
 * manager directly on a bare Menu, converting the items with ConvertMenuItems before sending
 * measure, draw, select or key messages. The others open a popup of a TestFrame. There
 * trackPopupMenu does not return until the popup closes, so whatever holds for the open menu must
 * be captured from a zero timer set beforehand and asserted afterwards.
 */
#include "toolkit/CCoolMenuManager.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "toolkit/tests/ToolkitFrame.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using toolkit::testing::TestFrame;

namespace {

constexpr ColorRef kSelFill = rgb(200, 220, 253);
constexpr ColorRef kSelFrame = rgb(49, 106, 197);
constexpr ColorRef kIconColumn = rgb(221, 221, 240);
constexpr ColorRef kItemBack = rgb(247, 247, 252);

// Runs fn inside the popup opened next, then closes the popup.
void duringPopup(std::function<void(QWidget* popup)> fn)
{
    // Must be scheduled before trackPopupMenu is called: that call blocks, and its event loop is
    // what fires the timer. fn is captured by copy because duringPopup has returned by then.
    QTimer::singleShot(0, [fn] {
        const auto levels = openPopupMenus();
        ASSERT_FALSE(levels.empty());
        fn(levels.front());
        // Without this the blocked trackPopupMenu would wait for a choice that nobody makes.
        cancelPopupMenus();
    });
}

TEST(CCoolMenuManager, AcceleratorTextsNameTheKeysNewestFirst)
{
    CCoolMenuManager manager;
    // Command 100 is listed with Ctrl+O first and F2 second, and its text must read "F2, Ctrl+O":
    // the later entry comes first. For command 108 the modifiers appear as Alt, Ctrl, Shift,
    // whatever the order of the flags here.
    const AccelTable table({
        {FVIRTKEY | FCONTROL, 'O', 100},
        {FVIRTKEY, VK_F1 + 1, 100},  // F2, listed after Ctrl+O
        {FVIRTKEY, VK_HOME, 101},
        {FVIRTKEY, VK_END, 102},
        {FVIRTKEY, VK_PRIOR, 103},
        {FVIRTKEY, VK_NEXT, 104},
        {FVIRTKEY, VK_INSERT, 105},
        {FVIRTKEY, VK_DELETE, 106},
        {FVIRTKEY, VK_NUMPAD0 + 7, 107},
        {FVIRTKEY | FALT | FSHIFT | FCONTROL, 'X', 108},
        {0, 'q', 109},  // a character, not a virtual key
        {FVIRTKEY, VK_F1 + 4, 110},
    });
    manager.LoadAccelerators(&table);
    // The flag is the return value and tells whether keys were added, not whether the text
    // changed: "Stale\tCtrl+Z" returns false and still shrinks to "Stale". A tab at the very start
    // is not taken as the start of old keys, so "\tLeading tab" stays whole.
    struct Case {
        QString text;
        unsigned command;
        QString expected;
        bool appended;
    };
    const Case cases[] = {
        {"&Open", 100, "&Open\tF2, Ctrl+O", true},
        {"Home", 101, "Home\tHome", true},
        {"End", 102, "End\tEnd", true},
        {"Up", 103, "Up\tPgUp", true},
        {"Down", 104, "Down\tPgDn", true},
        {"Ins", 105, "Ins\tIns", true},
        {"Del", 106, "Del\tDel", true},
        {"Keypad 7", 107, "Keypad 7\tHome", true},
        {"All", 108, "All\tAlt+Ctrl+Shift+X", true},
        {"Char", 109, "Char\tq", true},
        {"Refresh", 110, "Refresh\tF5", true},
        // Once more: the old keys are cut at the tab first.
        {"&Open\tF2, Ctrl+O", 100, "&Open\tF2, Ctrl+O", true},
        {"Plain", 999, "Plain", false},
        {"Stale\tCtrl+Z", 999, "Stale", false},  // keys that are gone go too
        {"\tLeading tab", 999, "\tLeading tab", false},
    };
    for (const Case& c : cases) {
        // A copy, because AppendAcceleratorText edits its argument in place and the original is
        // still needed for the failure message.
        QString text = c.text;
        EXPECT_EQ(manager.AppendAcceleratorText(text, c.command), c.appended) << c.text.toStdString();
        EXPECT_EQ(text, c.expected) << c.text.toStdString();
    }
    EXPECT_EQ(CCoolMenuManager::ShortKeyName("Num 5"), "Num 5");
    EXPECT_EQ(CCoolMenuManager::ShortKeyName("Home"), "Home");
}

// Opening a popup of the frame turns its items into drawn ones with the
// frame's keys; closing turns them back into text items, with the keys
// behind a tab, never appended twice.
TEST(CCoolMenuManager, PopupsAreDrawnWhileOpenAndPlainTextBetween)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    Menu* file = frame.menuBar.GetMenu()->getSubMenu(0);
    ASSERT_NE(file, nullptr);
    // The second round opens a menu whose texts already carry keys from the first, which is where
    // a double append would show.
    for (int round = 0; round < 2; ++round) {
        std::vector<std::pair<unsigned, bool>> drawnWhileOpen;
        // Flags and records are noted while the popup is open, since both are reset by the time
        // trackPopupMenu returns.
        duringPopup([&](QWidget*) {
            for (const Menu::Item& item : file->items())
                drawnWhileOpen.emplace_back(item.flags, CoolMenuItemData::fromItemData(item.itemData) != nullptr);
        });
        trackPopupMenu(*file, TPM_RETURNCMD, 300, 300, frame.handle());
        // Also proves that the lambda ran. With an empty vector the loop below would pass without
        // checking anything.
        ASSERT_EQ(drawnWhileOpen.size(), 5u);
        for (const auto& [flags, record] : drawnWhileOpen) {
            EXPECT_TRUE(flags & MF_OWNERDRAW);
            EXPECT_TRUE(record);
        }
        EXPECT_EQ(file->getMenuString(32771, MF_BYCOMMAND), QStringLiteral("打开(&O)\tF2, Ctrl+O")) << round;
        EXPECT_EQ(file->getMenuString(57665, MF_BYCOMMAND), QStringLiteral("退出(&X)\tAlt+X")) << round;
        for (const Menu::Item& item : file->items()) {
            EXPECT_FALSE(item.flags & MF_OWNERDRAW) << round;
            EXPECT_EQ(item.itemData, 0u) << round;
        }
        // The list is empty again after closing, so the second round starts from the same state as
        // the first.
        EXPECT_TRUE(frame.menuManager.m_menuList.empty());
    }
    // The frame updated the items first: the command without handler is greyed.
    EXPECT_TRUE(file->getMenuState(32772, MF_BYCOMMAND) & MF_GRAYED);
}

TEST(CCoolMenuManager, SystemCommandsAndForeignItemsAreLeftAlone)
{
    CCoolMenuManager manager;
    Menu menu;
    // Windows keeps command ids from 0xF000 up for the system menu. 0xF060 lies above that limit
    // and 0xEFFF directly below it, so the pair shows on which side conversion stops.
    menu.appendMenu(MF_STRING, 0xF060, "&Close");
    menu.appendMenu(MF_SEPARATOR);
    menu.appendMenu(MF_STRING, 0xEFFF, "&Mine");
    menu.appendMenu(MF_STRING, 300, "&Foreign");
    // Item data that the manager did not put there marks the item as somebody else's. It must be
    // neither converted nor overwritten.
    menu.setItemData(3, MF_BYPOSITION, 0xABC);
    manager.ConvertMenuItems(&menu, 0, true, true);
    // Expected result by position with the system menu flag set: system command, separator and
    // foreign item stay as they were, and "&Mine" alone is drawn.
    const unsigned drawn[] = {0, 0, MF_OWNERDRAW, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(menu.items()[static_cast<std::size_t>(i)].flags & MF_OWNERDRAW, drawn[i]) << i;
    EXPECT_EQ(menu.getItemData(3, MF_BYPOSITION), 0xABCu);
    // Foreign data is neither measured nor drawn.
    MeasureItemInfo mi{ODT_MENU, 0, 300, 0, 0, 0xABC};
    EXPECT_FALSE(manager.OnMeasureItem(&mi));
    DrawItemInfo di{ODT_MENU, 0, 300, ODA_DRAWENTIRE, 0, WindowHandle::None, nullptr, Rect{}, 0xABC};
    EXPECT_FALSE(manager.OnDrawItem(&di));
    // Outside the system menu a separator is converted too.
    manager.ConvertMenuItems(&menu, 0, false, true);
    EXPECT_TRUE(menu.items()[1].flags & MF_OWNERDRAW);
    // Flags of 0xFFFF with no menu are how Windows reports that a menu has closed. The manager
    // answers by turning its converted items back.
    manager.OnMenuSelect(0, 0xFFFF, 0);
    for (const Menu::Item& item : menu.items()) EXPECT_FALSE(item.flags & MF_OWNERDRAW);
    EXPECT_EQ(menu.getItemData(3, MF_BYPOSITION), 0xABCu);
}

TEST(CCoolMenuManager, MnemonicsExecuteOneItemAndCycleThroughSeveral)
{
    // hilite is the position of the lit item, or -1 for none. expected is packed as WM_MENUCHAR
    // wants it: position in the low word, action in the high word. "&Save" at position 1 gives 1 |
    // (MNC_EXECUTE << 16), while a plain 0 means that nothing matched.
    struct Case {
        std::vector<QString> texts;
        int hilite;
        char16_t key;
        LResult expected;
    };
    // With several matches the search starts after the lit item and wraps. "&Alarm" is 0 and
    // "&All" is 2, so 'a' goes from 0 to 2, from 2 back to 0, and from "&Book" at 1 to 2. Upper
    // and lower case count as the same key.
    const Case cases[] = {
        {{"&Open", "&Save", "E&xit"}, -1, u's', 1 | (MNC_EXECUTE << 16)},
        {{"&Open", "&Save", "E&xit"}, -1, u'X', 2 | (MNC_EXECUTE << 16)},
        {{"&Open", "&Save", "E&xit"}, -1, u'q', 0},
        {{"&Alarm", "&Book", "&All"}, -1, u'a', 0 | (MNC_SELECT << 16)},
        {{"&Alarm", "&Book", "&All"}, 0, u'a', 2 | (MNC_SELECT << 16)},
        {{"&Alarm", "&Book", "&All"}, 2, u'a', 0 | (MNC_SELECT << 16)},
        {{"&Alarm", "&Book", "&All"}, 1, u'A', 2 | (MNC_SELECT << 16)},
        {{"Save&", "View"}, -1, u'v', 0},  // "&" at the end marks nothing
        {{"Save&", "View"}, -1, u'\0', 0},
        {{"A&&B", "&B"}, -1, u'b', 0 | (MNC_SELECT << 16)},  // both texts hold "&B"
        {{"报警(&A)", "全部"}, -1, u'a', 0 | (MNC_EXECUTE << 16)},
    };
    for (const Case& c : cases) {
        CCoolMenuManager manager;
        Menu menu;
        for (const QString& t : c.texts) menu.appendMenu(MF_STRING, 500 + static_cast<unsigned>(menu.getMenuItemCount()), t);
        manager.ConvertMenuItems(&menu, 0, false, true);
        // The highlight is set straight in the item's flags, so no popup has to be open for this
        // test.
        if (c.hilite >= 0) menu.findItem(static_cast<unsigned>(c.hilite), MF_BYPOSITION)->flags |= MF_HILITE;
        EXPECT_EQ(manager.OnMenuChar(c.key, MF_POPUP, &menu), c.expected) << c.texts[0].toStdString() << " " << c.hilite;
    }
}

// Keys typed in an open popup of the frame reach the manager's answer.
TEST(CCoolMenuManager, TypedMnemonicsInTheFramesPopupCycleAndExecute)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    Menu* viewMenu = frame.menuBar.GetMenu()->getSubMenu(1);
    std::vector<int> lit;
    // Position of the first lit item, or -1 if none is lit.
    auto hilite = [&] {
        for (int i = 0; i < viewMenu->getMenuItemCount(); ++i)
            if (viewMenu->getMenuState(static_cast<unsigned>(i), MF_BYPOSITION) & MF_HILITE) return i;
        return -1;
    };
    QTimer::singleShot(0, [&] {
        QWidget* popup = openPopupMenus().at(0);
        // Three presses for two matching items, so that the third shows the wrap: positions 3, 4,
        // then 3 again.
        for (int n = 0; n < 3; ++n) {
            QTest::keyClick(popup, Qt::Key_A);  // two items carry "&A"
            lit.push_back(hilite());
        }
        QTest::keyClick(popup, Qt::Key_4);  // one item: chosen
    });
    // Nothing cancels this popup. The key 4 picks its item, which closes the menu, and
    // TPM_RETURNCMD makes that item's id the return value.
    EXPECT_EQ(trackPopupMenu(*viewMenu, TPM_RETURNCMD, 300, 300, frame.handle()), 32829);
    EXPECT_EQ(lit, (std::vector<int>{3, 4, 3}));
}

// What a popup of the frame shows: the icon column, the item colour, the
// selection box, the embossed disabled item without a box, and a separator
// of half a menu line.
TEST(CCoolMenuManager, DrawnItemsShowTheFlatLook)
{
    toolkit::testing::useTestProgram();
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    Menu* file = frame.menuBar.GetMenu()->getSubMenu(0);
    // The popup stacks the measured items from y = 2, x = 2.
    std::vector<Rect> rows;
    QImage plain, onOpen, onSaveAs;
    duringPopup([&](QWidget* popup) {
        int y = 2;
        for (const Menu::Item& item : file->items()) {
            // Measured while the popup is open, because the item data that OnMeasureItem needs is
            // gone after closing. Adding up the heights rebuilds the rows as the popup stacked
            // them.
            MeasureItemInfo mi{ODT_MENU, 0, item.id, 0, 0, item.itemData};
            frame.menuManager.OnMeasureItem(&mi);
            rows.push_back(Rect{2, y, popup->width() - 2, y + static_cast<int>(mi.itemHeight)});
            y += static_cast<int>(mi.itemHeight);
        }
        // Has to come before the first mouse move, as it is the reference picture with no item
        // selected.
        plain = popup->grab().toImage();
        QTest::mouseMove(popup, QPoint(60, rows[0].top + 5));
        onOpen = popup->grab().toImage();
        QTest::mouseMove(popup, QPoint(60, rows[1].top + 5));
        onSaveAs = popup->grab().toImage();
    });
    trackPopupMenu(*file, TPM_RETURNCMD, 300, 300, frame.handle());
    ASSERT_EQ(rows.size(), 5u);
    const ui::testing::Pixels before(plain), open(onOpen), saveAs(onSaveAs);
    const Rect openRow = rows[0], saveRow = rows[1], sepRow = rows[2];
    // The icon cell is 20 wide and the column goes 4 further: offset 23 from the row's left is its
    // last pixel and offset 24 already has the item colour.
    EXPECT_EQ(before.at(openRow.left + 3, openRow.top + 2), kIconColumn);
    EXPECT_EQ(before.at(openRow.left + 20 + 3, openRow.top + 2), kIconColumn);  // column and 4 more
    EXPECT_EQ(before.at(openRow.left + 20 + 4, openRow.top + 2), kItemBack);
    EXPECT_EQ(before.count(openRow, kSelFill), 0);
    // Under the mouse: a filled, framed box.
    EXPECT_GT(open.count(openRow, kSelFill), openRow.width() * 10);
    EXPECT_EQ(open.at(openRow.left, openRow.top + 5), kSelFrame);
    EXPECT_EQ(open.at(openRow.right - 1, openRow.top + 5), kSelFrame);
    // The greyed "另存为": under the mouse no box; its text embossed (a white
    // copy beside the grey one) while it is not selected.
    EXPECT_EQ(saveAs.count(saveRow, kSelFill), 0);
    // The item background is (247, 247, 252) and fails the test on red and green, so what gets
    // counted here is the white copy of the embossed text.
    auto whitish = [](const ui::testing::Pixels& p, const Rect& r) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const ColorRef c = p.at(x, y);
                n += getRValue(c) > 250 && getGValue(c) > 250 && getBValue(c) > 250;
            }
        return n;
    };
    EXPECT_GT(whitish(before, saveRow), 10);
    EXPECT_EQ(whitish(before, openRow), 0);
    // The separator is half a menu line with an etched line from 9 pixels
    // right of the icon cell.
    EXPECT_EQ(sepRow.height(), getSystemMetrics(SM_CYMENU) / 2);
    const int mid = sepRow.top + sepRow.height() / 2;
    // The etched line starts at offset 29: offset 28 must still be background, and offset 31 must
    // not.
    EXPECT_EQ(before.at(sepRow.left + 20 + 9 - 1, mid), kItemBack);
    EXPECT_NE(before.at(sepRow.left + 20 + 9 + 2, mid), kItemBack);
}

TEST(CCoolMenuManager, MeasuresSeparatorsAtHalfAMenuLine)
{
    CCoolMenuManager manager;
    Menu menu;
    menu.appendMenu(MF_SEPARATOR);
    menu.appendMenu(MF_STRING, 7, "Text");
    manager.ConvertMenuItems(&menu, 0, false, true);
    MeasureItemInfo sep{ODT_MENU, 0, 0, 0, 0, menu.getItemData(0, MF_BYPOSITION)};
    ASSERT_TRUE(manager.OnMeasureItem(&sep));
    EXPECT_EQ(sep.itemHeight, static_cast<unsigned>(getSystemMetrics(SM_CYMENU) / 2));
    // A separator asks for no width, leaving the popup's width to the text items.
    EXPECT_EQ(sep.itemWidth, 0u);
    MeasureItemInfo text{ODT_MENU, 0, 7, 0, 0, menu.getItemData(1, MF_BYPOSITION)};
    ASSERT_TRUE(manager.OnMeasureItem(&text));
    EXPECT_EQ(text.itemHeight, static_cast<unsigned>(getSystemMetrics(SM_CYMENU) + 2));
    // The same valid record under another control type must be refused: the type counts, not just
    // the data.
    MeasureItemInfo other{ODT_BUTTON, 0, 7, 0, 0, menu.getItemData(1, MF_BYPOSITION)};
    EXPECT_FALSE(manager.OnMeasureItem(&other));
}

TEST(CCoolMenuManager, TheRadioMarkBecomesASmallCentredDot)
{
    // Nothing is called on the manager afterwards. Its construction is the one step that comes
    // before the shared mark is read.
    const CCoolMenuManager manager;
    const QImage& mark = menuRadioCheckMark();
    const int w = mark.width(), h = mark.height();
    int dark = 0;
    // Starts out null, and uniting a null QRect with another gives that other one, so the box
    // grows from the first dark pixel.
    QRect box;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (qGray(mark.pixel(x, y)) < 128) {
                ++dark;
                box |= QRect(x, y, 1, 1);
            }
    // The side is 4 for an even size and 5 for an odd one: 16 gives 16 - 2 * 6 = 4, and 13 gives
    // 13 - 2 * 4 = 5.
    EXPECT_EQ(box, QRect(w / 2 - 2, h / 2 - 2, w - 2 * (w / 2 - 2), h - 2 * (h / 2 - 2)));
    // Twelve is a 4 by 4 square without its corners, the least that still counts as a round dot.
    EXPECT_GE(dark, 12);
}

}  // namespace
