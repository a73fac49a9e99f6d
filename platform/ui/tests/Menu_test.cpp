#include "ui/Menu.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "testing/MessageLog.h"
#include "testing/PumpUntil.h"
#include "ui/Dc.h"

using namespace ui;
using ui::testing::MessageLog;

namespace {

constexpr ColorRef kNormal = rgb(0, 160, 0);
constexpr ColorRef kSelected = rgb(200, 0, 0);

class OwnerDrawWnd : public MessageLog {
public:
    OwnerDrawWnd() {
        handler = [this](MsgId m, WParam, LParam l, LResult& r) {
            if (m == WM_MEASUREITEM) {
                auto* mi = reinterpret_cast<MeasureItemInfo*>(l);
                mi->itemWidth = 120;
                mi->itemHeight = 30;
                r = 1;
                return true;
            }
            if (m == WM_DRAWITEM) {
                auto* di = reinterpret_cast<DrawItemInfo*>(l);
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

std::unique_ptr<Menu> makeMenu() {
    auto menu = std::make_unique<Menu>();
    menu->appendMenu(MF_OWNERDRAW, 101);
    menu->setItemData(101, MF_BYCOMMAND, 0xABC);
    menu->appendMenu(MF_OWNERDRAW, 102);
    menu->appendMenu(MF_SEPARATOR);
    menu->appendMenu(MF_STRING | MF_GRAYED, 103, "&Disabled");
    menu->appendMenu(MF_STRING, 104, "&Export\tCtrl+E");
    return menu;
}

QRgb pixelOf(QWidget* w, QPoint p) { return w->grab().toImage().pixel(p); }

TEST(Menu, ModelEditsByCommandAndPosition) {
    auto menu = makeMenu();
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 201, "Sub item");
    Menu* subPtr = sub.get();
    menu->insertMenu(0, MF_BYPOSITION | MF_POPUP, 0, "&File", std::move(sub));
    EXPECT_EQ(menu->getMenuItemCount(), 6);
    EXPECT_EQ(menu->getSubMenu(0), subPtr);
    EXPECT_EQ(menu->getMenuItemId(0), 0xFFFFFFFFu);
    EXPECT_EQ(menu->getMenuItemId(3), 0u);  // separator
    EXPECT_EQ(menu->getMenuState(103, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    EXPECT_EQ(menu->enableMenuItem(103, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
    EXPECT_EQ(menu->getMenuState(103, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EXPECT_EQ(menu->checkMenuItem(201, MF_BYCOMMAND | MF_CHECKED), 0);  // found in the submenu
    EXPECT_EQ(subPtr->getMenuState(201, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    EXPECT_TRUE(menu->modifyMenu(104, MF_BYCOMMAND | MF_STRING, 105, "Renamed"));
    EXPECT_EQ(menu->getMenuString(105, MF_BYCOMMAND), "Renamed");
    EXPECT_EQ(menu->getItemData(101, MF_BYCOMMAND), 0xABCu);
    auto taken = menu->removeMenu(0, MF_BYPOSITION);
    EXPECT_EQ(taken.get(), subPtr);
    EXPECT_TRUE(menu->deleteMenu(105, MF_BYCOMMAND));
    EXPECT_EQ(menu->getMenuState(105, MF_BYCOMMAND), 0xFFFFFFFFu);
    EXPECT_EQ(Menu::fromHandle(menu->handle()), menu.get());
}

TEST(Menu, PopupDrawsOwnerDrawnItemsAndReturnsTheChosenCommand) {
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();
    QRgb before = 0, after = 0;
    QTimer::singleShot(0, [&] {
        auto levels = openPopupMenus();
        ASSERT_EQ(levels.size(), 1u);
        QWidget* popup = levels[0];
        before = pixelOf(popup, QPoint(50, 2 + 30 + 15));  // second item
        QTest::mouseMove(popup, QPoint(50, 2 + 30 + 15));
        after = pixelOf(popup, QPoint(50, 2 + 30 + 15));
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(50, 2 + 30 + 15));
    });
    const int chosen = trackPopupMenu(*menu, TPM_RETURNCMD, 50, 60, owner.handle());
    EXPECT_EQ(chosen, 102);
    EXPECT_EQ(QColor(before), QColor(0, 160, 0));
    EXPECT_EQ(QColor(after), QColor(200, 0, 0));
    const auto init = owner.only(WM_INITMENUPOPUP);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].w, menu->handle());
    EXPECT_EQ(owner.only(WM_MEASUREITEM).size(), 2u);
    ASSERT_FALSE(owner.drawn.empty());
    EXPECT_EQ(owner.drawn[0].id, 101u);
    EXPECT_EQ(owner.drawn[0].data, 0xABCu);
    const auto selects = owner.only(WM_MENUSELECT);
    ASSERT_GE(selects.size(), 2u);
    EXPECT_EQ(loWord(selects.front().w), 102);
    EXPECT_EQ(hiWord(selects.back().w), 0xFFFF);
    EXPECT_TRUE(openPopupMenus().empty());
}

TEST(Menu, KeysChooseByMnemonicAndEscapeCancelsAndCommandsArePosted) {
    OwnerDrawWnd owner;
    ASSERT_TRUE(owner.create("T", "", WS_VISIBLE, Rect{0, 0, 200, 200}, WindowHandle::None));
    auto menu = makeMenu();
    QTimer::singleShot(0, [] { QTest::keyClick(openPopupMenus().at(0), Qt::Key_Escape); });
    EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 0, 0, owner.handle()), 0);

    QTimer::singleShot(0, [] { QTest::keyClick(openPopupMenus().at(0), Qt::Key_E); });
    EXPECT_EQ(trackPopupMenu(*menu, 0, 0, 0, owner.handle()), 1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !owner.only(WM_COMMAND).empty(); }));
    EXPECT_EQ(loWord(owner.only(WM_COMMAND)[0].w), 104);

    // The grayed item's mnemonic chooses nothing.
    QTimer::singleShot(0, [] {
        QTest::keyClick(openPopupMenus().at(0), Qt::Key_D);
        QTest::keyClick(openPopupMenus().at(0), Qt::Key_Escape);
    });
    EXPECT_EQ(trackPopupMenu(*menu, TPM_RETURNCMD, 0, 0, owner.handle()), 0);
}

}  // namespace
