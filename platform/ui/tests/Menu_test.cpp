/*
 * Checks the menu model and the popups that track it, mostly by feeding simulated mouse and key
 * input to open popups. Tracking does not return until the menu ends, so each popup test first
 * queues a zero-delay timer; its callback runs while the popup is open, drives it and copies what
 * it sees into locals, which are checked after tracking returns. The owner windows answer measure,
 * draw and mnemonic messages through a handler, and the message log they inherit is then searched
 * by message. Pixel positions throughout rely on a 2 pixel frame and on the item sizes the owners
 * report.
 */
#include "ui/Menu.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ui/CmdUI.h"
#include "ui/Dc.h"
#include "ui/src/PopupMenu.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

// The tests repeat these colours as literals and count pixels with a grey value below 60 as dark.
// The green comes to 160*16/32 = 80 and the red to 200*11/32 = 68, so neither is taken for an
// arrow; a darker fill would be.
constexpr ColorRef kNormal = rgb(0, 160, 0);
constexpr ColorRef kSelected = rgb(200, 0, 0);

// An owner that gives each owner-drawn item the same size and paints it in one flat colour, so a
// single pixel tells whether the item is selected. It also keeps what each draw request carried.
class OwnerDrawWnd : public MessageLog {
public:
    OwnerDrawWnd()
    {
        // The lambda holds this, so a copy of the object would carry a handler that still writes
        // to the first object's list. Returning true with r set answers the message; other
        // messages get false.
        handler = [this](MsgId m, WParam, LParam l, LResult& r) {
            if (m == WM_MEASUREITEM) {
                auto* mi = reinterpret_cast<MeasureItemInfo*>(l);
                // With the 2 pixel frame, a height of 30 puts the first row at y 2 to 31 and the
                // second at 32 to 61; the tests' coordinates depend on it.
                mi->itemWidth = 120;
                mi->itemHeight = 30;
                r = 1;
                return true;
            }
            if (m == WM_DRAWITEM) {
                auto* di = reinterpret_cast<DrawItemInfo*>(l);
                // One entry for each paint, not for each item: every repaint or grab of the popup
                // adds more, so the tests look at the first entry instead of the total.
                drawn.push_back({di->itemId, di->itemState, di->itemData});
                di->dc->fillSolidRect(di->rcItem, (di->itemState & ODS_SELECTED) ? kSelected : kNormal);
                r = 1;
                return true;
            }
            return false;
        };
    }
    struct Drawn {
        unsigned id, state;
        std::uintptr_t data;
    };
    std::vector<Drawn> drawn;
};

// Positions are 0: 101, 1: 102, 2: separator, 3: 103 (grayed), 4: 104. Several tests rely on this
// order and on the mnemonics D and E, so a new item here changes their expected values.
std::unique_ptr<Menu> makeMenu()
{
    auto menu = std::make_unique<Menu>();
    menu->appendMenu(MF_OWNERDRAW, 101);
    // The data goes to 101 alone, so a test can tell that the value reaches the draw request of
    // the right item.
    menu->setItemData(101, MF_BYCOMMAND, 0xABC);
    menu->appendMenu(MF_OWNERDRAW, 102);
    menu->appendMenu(MF_SEPARATOR);
    menu->appendMenu(MF_STRING | MF_GRAYED, 103, "&Disabled");
    menu->appendMenu(MF_STRING, 104, "&Export\tCtrl+E");
    return menu;
}

// Grabbing renders the widget again, which makes the owner draw its items in their present state.
// The point is used directly as an image position, which matches widget coordinates at a device
// pixel ratio of 1.
QRgb pixelOf(QWidget* w, QPoint p) { return w->grab().toImage().pixel(p); }

TEST(Menu, ModelEditsByCommandAndPosition)
{
    auto menu = makeMenu();
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 201, "Sub item");
    // Ownership moves into the menu on insertion; the raw pointer stays valid because the object
    // itself is not moved, and it serves to check identity later.
    Menu* subPtr = sub.get();
    // Inserting at position 0 shifts the others by one, so the separator moves from 2 to 3 and the
    // count goes from 5 to 6.
    menu->insertMenu(0, MF_BYPOSITION | MF_POPUP, 0, "&File", std::move(sub));
    EXPECT_EQ(menu->getMenuItemCount(), 6);
    EXPECT_EQ(menu->getSubMenu(0), subPtr);
    // An item that opens a submenu has no command, which is reported as 0xFFFFFFFF, while a
    // separator reports 0.
    EXPECT_EQ(menu->getMenuItemId(0), 0xFFFFFFFFu);
    EXPECT_EQ(menu->getMenuItemId(3), 0u);  // separator
    EXPECT_EQ(menu->getMenuState(103, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    // The return value is the state before the call, here still grayed; the new state is read back
    // separately.
    EXPECT_EQ(menu->enableMenuItem(103, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(menu->getMenuState(103, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(menu->checkMenuItem(201, MF_BYCOMMAND | MF_CHECKED), 0);  // found in the submenu
    EXPECT_EQ(subPtr->getMenuState(201, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // The item's id changes along with its text, so from here on it is found as 105 and no longer
    // as 104.
    EXPECT_TRUE(menu->modifyMenu(104, MF_BYCOMMAND | MF_STRING, 105, "Renamed"));
    EXPECT_EQ(menu->getMenuString(105, MF_BYCOMMAND), "Renamed");
    EXPECT_EQ(menu->getItemData(101, MF_BYCOMMAND), 0xABCu);
    // By command, items of submenus are reached too.
    EXPECT_TRUE(menu->insertMenu(201, MF_BYCOMMAND | MF_STRING, 200, "Before"));
    EXPECT_EQ(subPtr->getMenuItemId(0), 200u);
    EXPECT_TRUE(menu->deleteMenu(200, MF_BYCOMMAND));
    EXPECT_EQ(subPtr->getMenuItemCount(), 1);
    // No item has the id 9999, so there is nothing to insert before and the item goes to the end
    // of the outer menu.
    EXPECT_TRUE(menu->insertMenu(9999, MF_BYCOMMAND | MF_STRING, 202, "Appended"));
    EXPECT_EQ(menu->getMenuItemId(menu->getMenuItemCount() - 1), 202u);
    // The result is the removed item's submenu, and a plain command has none. Null therefore does
    // not show that the removal worked; the state lookup that follows does.
    EXPECT_TRUE(menu->removeMenu(202, MF_BYCOMMAND) == nullptr);
    EXPECT_EQ(menu->getMenuState(202, MF_BYCOMMAND), 0xFFFFFFFFu);
    // Removing hands the submenu back to the caller instead of destroying it, unlike deleting. The
    // same object comes back, so subPtr is valid for as long as taken lives.
    auto taken = menu->removeMenu(0, MF_BYPOSITION);
    EXPECT_EQ(taken.get(), subPtr);
    EXPECT_TRUE(menu->deleteMenu(105, MF_BYCOMMAND));
    EXPECT_EQ(menu->getMenuState(105, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_EQ(Menu::fromHandle(menu->handle()), menu.get());
}

TEST(Menu, PopupDrawsOwnerDrawnItemsAndReturnsTheChosenCommand)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();
    QRgb before = 0, after = 0;
    // Queued before tracking starts, since nothing after the tracking call runs until the popup
    // has closed. Capturing locals by reference works because the callback runs before that call
    // returns.
    QTimer::singleShot(0, [&] {
        auto levels = openPopupMenus();
        ASSERT_EQ(levels.size(), 1u);
        QWidget* popup = levels[0];
        // y = 2 + 30 + 15 = 47: the frame, the first row, then half of the second row, which is
        // item 102.
        before = pixelOf(popup, QPoint(50, 2 + 30 + 15));  // second item
        // Moving onto the item selects it, so the next grab makes the owner paint it red; the
        // click then chooses it and ends the tracking.
        QTest::mouseMove(popup, QPoint(50, 2 + 30 + 15));
        after = pixelOf(popup, QPoint(50, 2 + 30 + 15));
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(50, 2 + 30 + 15));
    });
    const int chosen = trackPopupMenu(*menu, TPM_RETURNCMD, 50, 60, owner.handle());
    EXPECT_EQ(chosen, 102);
    // Building a QColor from a QRgb ignores alpha, so just the red, green and blue parts are
    // compared.
    EXPECT_EQ(QColor(before), QColor(0, 160, 0));
    EXPECT_EQ(QColor(after), QColor(200, 0, 0));
    const auto init = owner.only(WM_INITMENUPOPUP);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].w, menu->handle());
    // One request for each of the two owner-drawn items: sizes are asked for once, however often
    // the popup is painted.
    EXPECT_EQ(owner.only(WM_MEASUREITEM).size(), 2u);
    ASSERT_FALSE(owner.drawn.empty());
    EXPECT_EQ(owner.drawn[0].id, 101u);
    EXPECT_EQ(owner.drawn[0].data, 0xABCu);
    const auto selects = owner.only(WM_MENUSELECT);
    ASSERT_GE(selects.size(), 2u);
    // The first selection comes from the mouse reaching item 102. The last message has 0xFFFF in
    // its high word, which tells the owner that the menu has closed.
    EXPECT_EQ(loWord(selects.front().w), 102);
    EXPECT_EQ(hiWord(selects.back().w), 0xFFFF);
    EXPECT_TRUE(openPopupMenus().empty());
}

// An owner-drawn item that opens a submenu still shows the menu's arrow at
// its right end, over what the owner drew, and right of the width the owner
// measured (its text), with room for the text's own indent.
TEST(Menu, OwnerDrawnSubmenuItemsShowTheArrow)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    menu.appendMenu(MF_OWNERDRAW, 101);
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 201, "Inner");
    // The owner fills this item's whole rectangle with green too, so dark pixels in its row can
    // only come from what is drawn after the owner.
    menu.appendMenu(MF_OWNERDRAW | MF_POPUP, 0, QString(), std::move(sub));
    QImage shot;
    QTimer::singleShot(0, [&] {
        // The picture has to be taken before the cancel, which closes the popup and lets the
        // tracking call return.
        shot = openPopupMenus().at(0)->grab().toImage();
        cancelPopupMenus();
    });
    trackPopupMenu(menu, TPM_RETURNCMD, 50, 60, owner.handle());
    ASSERT_FALSE(shot.isNull());
    // Counts dark pixels in the last 12 columns inside the frame, over one 30 pixel row starting
    // at top. The owner's green has a grey value of 80 and is not counted.
    auto darkAtRightEnd = [&](int top) {
        int n = 0;
        for (int y = top; y < top + 30; ++y)
            for (int x = shot.width() - 2 - 12; x < shot.width() - 2; ++x) n += qGray(shot.pixel(x, y)) < 60;
        return n;
    };
    EXPECT_EQ(darkAtRightEnd(2), 0);   // the command: the owner's green only
    EXPECT_GT(darkAtRightEnd(32), 3);  // the submenu: the arrow
    // Finds the leftmost dark column of the second row. Starting from the image's width means a
    // row without dark pixels would pass the comparison below, so the count above has to show that
    // an arrow is there.
    int arrowLeft = shot.width();
    for (int y = 32; y < 62; ++y)
        for (int x = 2; x < shot.width() - 2; ++x)
            if (qGray(shot.pixel(x, y)) < 60) arrowLeft = std::min(arrowLeft, x);
    // The limit is x = 130: 2 for the frame, 120 measured by the owner and 8 for the indent.
    EXPECT_GE(arrowLeft, 2 + 120 + 8) << "the arrow keeps clear of the 120 pixels measured and an indent of 8";
}

// Each owner-drawn item gets a context as new as the one its owner
// measured with: what one item's drawing selects or applies never reaches
// the next, whose text would come out in another font (the popup's) and
// run past the width measured.
TEST(Menu, EachOwnerDrawnItemDrawsInTheFontItWasMeasuredIn)
{
    MessageLog owner;
    const QString text = QStringLiteral("Device settings");
    std::vector<int> extents;
    owner.handler = [&](MsgId m, WParam, LParam l, LResult& r) {
        if (m == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MeasureItemInfo*>(l);
            // A context made just for this call, in its default font; the last check measures the
            // same way, so both widths come from the same font.
            mi->itemWidth = static_cast<unsigned>(ClientDc().getTextExtent(text).cx);
            mi->itemHeight = 22;
            r = 1;
            return true;
        }
        if (m == WM_DRAWITEM) {
            auto* di = reinterpret_cast<DrawItemInfo*>(l);
            // Measured before this item changes anything, so the width shows the font the context
            // arrived with.
            extents.push_back(di->dc->getTextExtent(text).cx);
            // Leaves the context in a changed state, the kind of change that must end with this
            // item. The test itself compares widths alone.
            di->dc->setTextColor(rgb(200, 0, 0));
            r = 1;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    // The popup takes its owner's font, larger than the measuring one.
    QFont large = owner.widget()->font();
    // This has to be set before tracking, when the popup takes the font over. At 30 pixels the
    // text is wide enough for a leaked popup font to show up in the extents.
    large.setPixelSize(30);
    owner.widget()->setFont(large);
    Menu menu;
    for (unsigned id = 101; id <= 103; ++id) menu.appendMenu(MF_OWNERDRAW, id);
    QTimer::singleShot(0, [&] {
        (void)openPopupMenus().at(0)->grab();
        cancelPopupMenus();
    });
    trackPopupMenu(menu, TPM_RETURNCMD, 50, 60, owner.handle());
    // Each of the three items is drawn at least once; repaints may add more, hence the lower bound
    // and a check of each recorded width.
    ASSERT_GE(extents.size(), 3u);
    for (const int extent : extents) EXPECT_EQ(extent, ClientDc().getTextExtent(text).cx);
}

TEST(Menu, KeysChooseByMnemonicAndEscapeCancelsAndCommandsArePosted)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();
    // Escape ends the menu without a choice, which the caller sees as 0.
    QTimer::singleShot(0, [] { QTest::keyClick(openPopupMenus().at(0), Qt::Key_Escape); });
    EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 0, 0, owner.handle()), 0);

    QTimer::singleShot(0, [] { QTest::keyClick(openPopupMenus().at(0), Qt::Key_E); });
    // Without TPM_RETURNCMD the result is 1 for success, not the command. The command is posted to
    // the owner, so events must be pumped before the log shows it.
    EXPECT_EQ(trackPopupMenu(*menu, 0, 0, 0, owner.handle()), 1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !owner.only(WM_COMMAND).empty(); }));
    EXPECT_EQ(loWord(owner.only(WM_COMMAND)[0].w), 104);

    // The grayed item's mnemonic chooses nothing.
    QTimer::singleShot(0, [] {
        // D belongs to the grayed "&Disabled", so the popup stays open and the Escape that follows
        // still finds it. The result 0 shows that 103 was not chosen.
        QTest::keyClick(openPopupMenus().at(0), Qt::Key_D);
        QTest::keyClick(openPopupMenus().at(0), Qt::Key_Escape);
    });
    EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 0, 0, owner.handle()), 0);
}

// Clicks the keys on the innermost open popup, while one is open.
void keysToPopup(std::initializer_list<Qt::Key> keys)
{
    for (Qt::Key k : keys) {
        // Asked again before each key, because the key before may have opened a submenu or closed
        // the menu. The last popup in the list is the innermost.
        const std::vector<QWidget*> open = openPopupMenus();
        if (open.empty()) return;
        QTest::keyClick(open.back(), k);
    }
}

TEST(Menu, ArrowKeysStartAtTheEndsAndKeysOpenSubmenusOnTheirFirstItem)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();  // 101, 102, separator, 103 (grayed), 104
    const struct {
        const char* what;
        std::initializer_list<Qt::Key> keys;
        // Up from nothing goes to the last item, 104. Three times Up goes 104, 103, 102: the
        // grayed item does take the highlight, while the separator is passed over.
        unsigned chosen;
    } ends[] = {{"Up from nothing", {Qt::Key_Up, Qt::Key_Return}, 104},
                {"Down from nothing", {Qt::Key_Down, Qt::Key_Return}, 101},
                {"Up over the separator", {Qt::Key_Up, Qt::Key_Up, Qt::Key_Up, Qt::Key_Return}, 102}};
    for (const auto& c : ends) {
        SCOPED_TRACE(c.what);
        // Capturing the loop variable by reference is sound because the callback runs before the
        // tracking call, and so this pass of the loop, is over.
        QTimer::singleShot(0, [&] { keysToPopup(c.keys); });
        EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 0, 0, owner.handle()), c.chosen);
    }

    // A submenu opened by key highlights its first item that is not a
    // separator; an empty one highlights nothing.
    Menu outer;
    auto startsWithSeparator = std::make_unique<Menu>();
    startsWithSeparator->appendMenu(MF_SEPARATOR);
    startsWithSeparator->appendMenu(MF_STRING, 201, "&First");
    outer.appendMenu(MF_STRING | MF_POPUP, 0, "&Sub", std::move(startsWithSeparator));
    auto empty = std::make_unique<Menu>();
    // Read before the submenu is moved into the outer menu, since the pointer is empty afterwards.
    const LParam emptyHandle = static_cast<LParam>(empty->handle());
    outer.appendMenu(MF_STRING | MF_POPUP, 0, "&Empty", std::move(empty));
    // Down highlights "&Sub", Right opens it on 201 past the separator, and Return chooses it. The
    // two Escapes are not sent once the menu has closed; they end the tracking if Return chose
    // nothing.
    QTimer::singleShot(0, [] { keysToPopup({Qt::Key_Down, Qt::Key_Right, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Escape}); });
    EXPECT_EQ(trackPopupMenu(outer, TPM_RETURNCMD, 0, 0, owner.handle()), 201);
    // Drops the first run's selections, so the check below sees just the run with the empty
    // submenu.
    owner.entries.clear();
    QTimer::singleShot(0, [] {
        // Two Downs reach "&Empty" and Right opens it; Down, Up and Return then find no item to
        // act on. The Escapes leave the two open levels, and the result is 0.
        keysToPopup({Qt::Key_Down, Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Up, Qt::Key_Return});
        keysToPopup({Qt::Key_Escape, Qt::Key_Escape});
    });
    EXPECT_EQ(trackPopupMenu(outer, TPM_RETURNCMD, 0, 0, owner.handle()), 0);
    // The message's l carries the handle of the menu the item belongs to, so the empty submenu's
    // handle would mean something in it was highlighted.
    for (const auto& e : owner.only(WM_MENUSELECT)) EXPECT_NE(e.l, emptyHandle) << "an item of the empty submenu";
}

// The owner's side of owner-drawn mnemonics, as a menu manager answers
// WM_MENUCHAR: the items whose text (kept by the owner) has the letter; one
// is executed, several are selected in turn after the highlighted one.
class MnemonicOwner : public MessageLog {
public:
    MnemonicOwner()
    {
        handler = [this](MsgId m, WParam w, LParam l, LResult& r) {
            if (m == WM_MEASUREITEM) {
                auto* mi = reinterpret_cast<MeasureItemInfo*>(l);
                mi->itemWidth = 100;
                mi->itemHeight = 20;
                r = 1;
                return true;
            }
            if (m != WM_MENUCHAR) return false;
            const Menu* menu = Menu::fromHandle(static_cast<MenuHandle>(l));
            // Builds the marker to search for, such as "&A" for a typed 'a'. Both sides are in
            // upper case, so the case of the key and of the text does not matter.
            const QString key = QStringLiteral("&") + QChar(loWord(w)).toUpper();
            std::vector<int> matches;
            int hilite = -1;
            // If the handle gives no menu, the loop does not run and the answer stays 0.
            for (int i = 0; menu && i < menu->getMenuItemCount(); ++i) {
                const Menu::Item& item = menu->items()[static_cast<std::size_t>(i)];
                if (item.flags & MF_HILITE) hilite = i;
                const bool drawn = (item.flags & MF_OWNERDRAW) != 0;
                // The item's data is an index into texts, and at() throws if it is out of range.
                // Plain items are skipped before the lookup, so their data need not be an index.
                if (drawn && texts.at(item.itemData).toUpper().contains(key)) matches.push_back(i);
            }
            r = 0;
            // The answer packs the item's position in the low word and the action in the high
            // word. With no match it stays 0, and the message still counts as answered.
            if (matches.size() == 1) r = matches[0] | (MNC_EXECUTE << 16);
            if (matches.size() > 1) {
                // Takes the first match after the highlight and wraps to the front. With matches 0
                // and 2, a highlight of -1 (none) gives 0, 0 gives 2, and 2 gives 0 again.
                auto next = std::find_if(matches.begin(), matches.end(), [&](int i) { return i > hilite; });
                r = (next == matches.end() ? matches.front() : *next) | (MNC_SELECT << 16);
            }
            return true;
        };
    }
    // Texts by item data, to be filled before the popup is tracked.
    std::vector<QString> texts;
};

// A radio item shows the shared radio mark, so redrawing the mark changes
// every radio item; a plain checked item keeps its tick.
TEST(Menu, RadioItemsShowTheSharedMark)
{
    MessageLog owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    menu.appendMenu(MF_STRING, 301, "One");
    menu.appendMenu(MF_STRING, 302, "Two");
    CmdUI(301, 0, &menu).setRadio(true);
    CmdUI(302, 1, &menu).setCheck(1);
    // Setting a radio item sets the check flag as well as the radio flag; a plain check leaves the
    // radio flag clear.
    EXPECT_EQ(menu.getMenuState(0, MF_BYPOSITION) & (MF_CHECKED | MF_RADIOCHECK), MF_CHECKED | MF_RADIOCHECK);
    EXPECT_EQ(menu.getMenuState(1, MF_BYPOSITION) & MF_RADIOCHECK, 0u);
    QImage& mark = menuRadioCheckMark();
    ASSERT_FALSE(mark.isNull());
    // QImage shares its pixels until one copy is written to, so filling the mark below detaches it
    // and this copy keeps the old picture.
    const QImage saved = mark;
    mark.fill(Qt::white);
    mark.setPixel(0, 0, qRgb(0, 0, 0));  // one dark pixel in the top-left corner
    auto darkIn = [](const QImage& img, QRect r) {
        int n = 0;
        // QRect's right and bottom are the last column and row inside it, hence <= in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    // No count can be -1, so a callback that never ran cannot pass for a result.
    int radioDark = -1, tickDark = -1;
    QTimer::singleShot(0, [&] {
        QWidget* popup = openPopupMenus().at(0);
        const QImage img = popup->grab().toImage();
        // Covers x 6 to 25 and y 2 to 23. Rows here are 22 high, so moving the cell down by 22
        // covers the second item's mark.
        const QRect cell(2 + 4, 2, 20, 22);  // the mark's column of the first item
        radioDark = darkIn(img, cell);
        tickDark = darkIn(img, cell.translated(0, 22));
        cancelPopupMenus();
    });
    trackPopupMenu(menu, TPM_RETURNCMD, 10, 10, owner.handle());
    // The mark is shared by the whole program, so it is put back before the checks, and later
    // menus draw the usual one.
    mark = saved;
    EXPECT_EQ(radioDark, 1);  // just the mark's one pixel
    EXPECT_GT(tickDark, 3);   // the tick
    CmdUI(301, 0, &menu).setRadio(false);
    EXPECT_EQ(menu.getMenuState(0, MF_BYPOSITION) & (MF_CHECKED | MF_RADIOCHECK), 0u);
}

TEST(Menu, OwnerDrawnItemsWithOneMnemonicCycleThroughMenuChar)
{
    MnemonicOwner owner;
    owner.texts = {"&Alpha", "&Bravo", "&Apple"};
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    for (unsigned i = 0; i < 3; ++i) {
        menu.appendMenu(MF_OWNERDRAW, 201 + i);
        // Each item's data is its index in the owner's texts, which is how the owner finds its
        // letter.
        menu.setItemData(i, MF_BYPOSITION, i);
    }
    // Collects each highlighted position instead of stopping at the first, so an old highlight
    // left behind would show up too.
    auto highlighted = [&] {
        std::vector<int> lit;
        for (int i = 0; i < menu.getMenuItemCount(); ++i)
            if (menu.getMenuState(static_cast<unsigned>(i), MF_BYPOSITION) & MF_HILITE) lit.push_back(i);
        return lit;
    };
    std::vector<std::vector<int>> seen;
    QTimer::singleShot(0, [&] {
        QWidget* popup = openPopupMenus().at(0);
        for (int n = 0; n < 3; ++n) {
            QTest::keyClick(popup, Qt::Key_A);
            seen.push_back(highlighted());
        }
        // B matches one item, so it is executed at once: position 1, command 201 + 1 = 202. This
        // also ends the tracking.
        QTest::keyClick(popup, Qt::Key_B);
    });
    EXPECT_EQ(trackPopupMenu(menu, TPM_RETURNCMD, 10, 10, owner.handle()), 202);
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0}, {2}, {0}}));
    EXPECT_TRUE(highlighted().empty());  // the state goes with the popup
    const auto chars = owner.only(WM_MENUCHAR);
    // Three presses of A and one of B, each put to the owner because no plain item exists to match
    // them.
    ASSERT_EQ(chars.size(), 4u);
    EXPECT_EQ(loWord(chars[0].w), 'a');
    // The high word tells the kind of menu, here a popup; l holds the handle of the menu that got
    // the key.
    EXPECT_EQ(hiWord(chars[0].w), MF_POPUP);
    EXPECT_EQ(static_cast<MenuHandle>(chars[0].l), menu.handle());
}

TEST(Menu, PlainItemsMatchTheirOwnMnemonics)
{
    MnemonicOwner owner;
    owner.texts = {"&Copy"};
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    menu.appendMenu(MF_STRING, 301, "&Save");
    menu.appendMenu(MF_STRING, 302, "Sa&ve as");
    menu.appendMenu(MF_STRING, 303, "&Send");
    menu.appendMenu(MF_OWNERDRAW, 304);
    menu.setItemData(304, MF_BYCOMMAND, 0);
    struct Case {
        std::vector<Qt::Key> keys;
        int chosen;
        std::size_t menuChars;
    };
    // S matches 301 and 303: two presses end on 303, three wrap back to 301. The owner is asked
    // just when no plain item has the letter, so C and Z count one message each and the others
    // none.
    const Case cases[] = {
        {{Qt::Key_V}, 302, 0},                             // one item: chosen at once
        {{Qt::Key_S, Qt::Key_S, Qt::Key_Return}, 303, 0},  // two: selected in turn
        {{Qt::Key_S, Qt::Key_S, Qt::Key_S, Qt::Key_Return}, 301, 0},
        {{Qt::Key_C}, 304, 1},  // the owner-drawn item's letter is the owner's
        {{Qt::Key_Z, Qt::Key_Escape}, 0, 1},
    };
    for (const Case& c : cases) {
        // The message counts are expected for each case alone, so the log starts empty every time.
        owner.entries.clear();
        QTimer::singleShot(0, [&] {
            // The popups are looked up for each key, as a mnemonic with one match closes the menu
            // before the list of keys may be done.
            for (Qt::Key k : c.keys)
                if (!openPopupMenus().empty()) QTest::keyClick(openPopupMenus().back(), k);
        });
        EXPECT_EQ(trackPopupMenu(menu, TPM_RETURNCMD, 10, 10, owner.handle()), c.chosen) << c.keys.size();
        EXPECT_EQ(owner.only(WM_MENUCHAR).size(), c.menuChars) << c.chosen;
    }
}

TEST(Menu, InputFilterSeesScreenPointsAndAnEatenPressKeepsThePopupOpen)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();
    std::vector<Msg> seen;
    bool eat = true;
    // Returning true eats the message, so the popup does not act on it. Moves and key releases
    // pass even while eat is set, which lets the mouse place the highlight.
    setMenuInputFilter([&](const Msg& m) {
        seen.push_back(m);
        return eat && (m.message == WM_LBUTTONDOWN || m.message == WM_KEYDOWN);
    });
    std::size_t openAfterEatenPress = 0;
    int lit = -2;
    QTimer::singleShot(0, [&] {
        QWidget* popup = openPopupMenus().at(0);
        QTest::mouseMove(popup, QPoint(20, 15));
        // With the popup at (50, 60), this point is (20, 20) on the screen.
        QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(-30, -40));  // outside, eaten
        openAfterEatenPress = openPopupMenus().size();
        QTest::keyClick(popup, Qt::Key_Down);  // eaten: the highlight stays where the mouse put it
        lit = static_cast<PopupMenu*>(popup)->highlight();
        eat = false;
        QTest::mousePress(popup, Qt::LeftButton, {}, QPoint(-30, -40));  // outside: the menu ends
    });
    EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 50, 60, owner.handle()), 0);
    // The filter refers to this test's locals and stays installed until replaced, so it has to be
    // removed before they go.
    setMenuInputFilter({});
    EXPECT_EQ(openAfterEatenPress, 1u);
    EXPECT_EQ(lit, 0);
    EXPECT_TRUE(openPopupMenus().empty());
    const auto move = std::find_if(seen.begin(), seen.end(), [](const Msg& m) { return m.message == WM_MOUSEMOVE; });
    ASSERT_NE(move, seen.end());
    // The popup's corner (50, 60) plus the point (20, 15) inside it.
    EXPECT_EQ(move->pt, (Point{70, 75}));  // screen points
    EXPECT_EQ(pointFromLParam(move->lParam), (Point{70, 75}));
    std::vector<Msg> others;
    // Moves are left out because the test does not fix how many arrive; the order of the rest is
    // checked exactly.
    std::copy_if(seen.begin(), seen.end(), std::back_inserter(others),
                 [](const Msg& m) { return m.message != WM_MOUSEMOVE; });
    std::vector<MsgId> messages;
    for (const Msg& m : others) messages.push_back(m.message);
    // The second press is listed although it was not eaten: the filter sees input before the popup
    // does. Presses are sent without releases, so no button-up appears.
    ASSERT_EQ(messages, (std::vector<MsgId>{WM_LBUTTONDOWN, WM_KEYDOWN, WM_KEYUP, WM_LBUTTONDOWN}));
    EXPECT_EQ(others[0].pt, (Point{20, 20}));
    EXPECT_EQ(pointFromLParam(others[0].lParam), (Point{20, 20}));
    // The message names the owner window, although the input went to the popup.
    EXPECT_EQ(others[0].hwnd, owner.handle());
    EXPECT_EQ(others[1].wParam, static_cast<WParam>(VK_DOWN));
}

TEST(Menu, TheMouseReachesOuterLevelsWhileASubmenuIsOpen)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 401, "Inner");
    menu.appendMenu(MF_POPUP, 0, "&More", std::move(sub));
    menu.appendMenu(MF_STRING, 402, "Outer");
    std::size_t levelsWithSubmenu = 0, levelsAfter = 0;
    bool sameSubmenu = false;
    QTimer::singleShot(0, [&] {
        auto* top = static_cast<PopupMenu*>(openPopupMenus().at(0));
        // Resting on the item is enough to open its submenu, without a click.
        QTest::mouseMove(top, top->itemRect(0).center());
        levelsWithSubmenu = openPopupMenus().size();
        // Input now arrives at the submenu, also where the outer level lies.
        QWidget* inner = openPopupMenus().back();
        // The same item of the outer level, expressed in the submenu's coordinates by way of the
        // screen. The offset (3, 1) makes it a different point from before, so it is a real move.
        QTest::mouseMove(inner, inner->mapFromGlobal(top->mapToGlobal(top->itemRect(0).center() + QPoint(3, 1))));
        sameSubmenu = openPopupMenus().size() == 2 && openPopupMenus().back() == inner;
        const QPoint outer = inner->mapFromGlobal(top->mapToGlobal(top->itemRect(1).center()));
        // Reaching the next outer item closes the submenu, so inner must not be used after this;
        // the click goes to the outer level.
        QTest::mouseMove(inner, outer);
        levelsAfter = openPopupMenus().size();
        QTest::mouseClick(top, Qt::LeftButton, {}, top->itemRect(1).center());
    });
    EXPECT_EQ(trackPopupMenu(menu, TPM_RETURNCMD, 10, 10, owner.handle()), 402);
    EXPECT_EQ(levelsWithSubmenu, 2u);
    EXPECT_TRUE(sameSubmenu);  // moving on its item keeps the open submenu
    // One message for each level opened. A submenu closed and opened again on the way would add a
    // third.
    EXPECT_EQ(owner.only(WM_INITMENUPOPUP).size(), 2u);
    EXPECT_EQ(levelsAfter, 1u);
}

TEST(Menu, PopupsKeepToTheScreen)
{
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    Menu menu;
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 501, "Inner item");
    menu.appendMenu(MF_POPUP, 0, "&More", std::move(sub));
    menu.appendMenu(MF_STRING, 502, "Second");
    menu.appendMenu(MF_STRING, 503, "Third");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect's bottom right is the last pixel inside the area, so a popup touching the edge has
    // right() equal to corner.x().
    const QPoint corner = area.bottomRight();
    const Rect title{100, corner.y() - 30, 160, corner.y() - 8};  // a menu bar's title near the bottom
    struct Case {
        const char* what;
        QPoint at;
        const Rect* exclude;
        std::function<void(const QRect& popup)> check;
    };
    const Case cases[] = {
        {"fits", QPoint(10, 20), nullptr, [](const QRect& r) { EXPECT_EQ(r.topLeft(), QPoint(10, 20)); }},
        {"right edge", QPoint(corner.x() - 5, 20), nullptr,
         [&](const QRect& r) {
             EXPECT_EQ(r.right(), corner.x());
             EXPECT_EQ(r.top(), 20);
         }},
        {"bottom edge: above the point", QPoint(30, corner.y() - 5), nullptr,
         [&](const QRect& r) {
             // The point is at corner.y() - 5 and the popup ends on the row just above it.
             EXPECT_EQ(r.bottom(), corner.y() - 6);
             EXPECT_EQ(r.left(), 30);
         }},
        {"bottom edge: above the excluded title", QPoint(100, corner.y() - 10), &title,
         [&](const QRect& r) { EXPECT_EQ(r.bottom(), title.top - 1); }},
    };
    for (const Case& c : cases) {
        QRect placed;
        QTimer::singleShot(0, [&] {
            // Read while the popup is open; the check runs after tracking has returned.
            placed = openPopupMenus().at(0)->geometry();
            cancelPopupMenus();
        });
        trackPopupMenu(menu, TPM_RETURNCMD, c.at.x(), c.at.y(), owner.handle(), c.exclude);
        SCOPED_TRACE(c.what);
        c.check(placed);
    }

    // A submenu without room on the right opens on the left of its parent.
    QRect top, inner;
    QTimer::singleShot(0, [&] {
        auto* level = static_cast<PopupMenu*>(openPopupMenus().at(0));
        QTest::mouseMove(level, level->itemRect(0).center());
        top = level->geometry();
        inner = openPopupMenus().back()->geometry();
        cancelPopupMenus();
    });
    // Right alignment puts the popup's right side at the point, and leaves no room there for the
    // submenu.
    trackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTALIGN, corner.x(), 20, owner.handle());
    // The popup ends one column before the point, and the submenu likewise ends one column before
    // its parent, so the two touch without overlapping.
    EXPECT_EQ(top.right(), corner.x() - 1);
    EXPECT_EQ(inner.right(), top.left() - 1);
}

}  // namespace
