#include "CMenuEx.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "ToolkitFrame.h"
#include "testing/MessageLog.h"
#include "testing/Pixels.h"

using namespace ui;

namespace {

// One record per item, with the item's current text, ID and kind.
void expectRecordsMatch(const CMenuEx& menu) {
    const Menu* m = menu.GetMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(menu.GetRecordCount(), m->getMenuItemCount());
    for (int i = 0; i < m->getMenuItemCount(); ++i) {
        const Menu::Item& item = m->items()[static_cast<std::size_t>(i)];
        const tagMENUITEM* record = menu.GetRecord(i);
        EXPECT_EQ(tagMENUITEM::fromItemData(item.itemData), record) << i;
        EXPECT_TRUE(item.flags & MF_OWNERDRAW) << i;
        const int id = item.submenu ? -1 : (item.flags & MF_SEPARATOR) ? 0 : static_cast<int>(item.id);
        EXPECT_EQ(record->nID, id) << i;
        if (id != 0) {
            EXPECT_EQ(record->strText, item.text) << i;
        }
        if (item.submenu) {
            EXPECT_EQ(record->pSubMenu->GetMenu(), item.submenu.get()) << i;
        }
    }
}

TEST(CMenuEx, RecordsFollowAppendsDeletesAndNewTexts) {
    toolkit_test::useTestProgram();
    CMenuEx menu;
    EXPECT_FALSE(menu.LoadMenu(999));
    ASSERT_TRUE(menu.LoadMenu(200));
    menu.m_bPopup = true;
    EXPECT_EQ(menu.GetMenu()->getMenuItemCount(), 2);
    CMenuEx* device = menu.GetSubMenu(0);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(device->m_bPopup);
    expectRecordsMatch(*device);  // submenus come owner-drawn with records

    Menu& m = *device->GetMenu();
    struct Step {
        const char* what;
        std::function<void()> change;
        int count;
    };
    const Step steps[] = {
        {"append", [&] { m.appendMenu(MF_STRING, 33199, QStringLiteral("新项目(&N)")); }, 6},
        {"delete a command", [&] { m.deleteMenu(33101, MF_BYCOMMAND); }, 5},
        {"re-text (as a translation does)", [&] { m.findItem(33100, MF_BYCOMMAND)->text = QStringLiteral("Open video"); }, 5},
        {"insert a plain popup", [&] {
             auto sub = std::make_unique<Menu>();
             sub->appendMenu(MF_STRING, 33300, QStringLiteral("子项"));
             m.insertMenu(0, MF_BYPOSITION | MF_POPUP, 0, QStringLiteral("更多"), std::move(sub));
         }, 6},
        {"delete the last", [&] { m.deleteMenu(static_cast<unsigned>(m.getMenuItemCount() - 1), MF_BYPOSITION); }, 5},
        {"add through AddItem", [&] { EXPECT_TRUE(device->AddItem(1, MF_BYPOSITION | MF_STRING, 33400, QStringLiteral("加"))); }, 6},
    };
    for (const Step& s : steps) {
        s.change();
        device->ChangeToOwnerDraw();
        EXPECT_EQ(m.getMenuItemCount(), s.count) << s.what;
        expectRecordsMatch(*device);
    }
    EXPECT_FALSE(device->AddItem(0, MF_STRING, 1, QStringLiteral("by command")));  // MF_BYPOSITION is required
    EXPECT_TRUE(device->GetSubMenu(0)->GetMenu()->items()[0].flags & MF_OWNERDRAW);  // the new popup's items too
}

// Items that a deletion before them moves keep their records, and a popup
// its submenu object, whose menu stays the one the item opens.
TEST(CMenuEx, ItemsMovedByADeletionKeepTheirRecordsAndSubmenus) {
    toolkit_test::useTestProgram();
    CMenuEx menu;
    menu.m_bPopup = true;
    ASSERT_TRUE(menu.LoadMenu(200));
    CMenuEx* device = menu.GetSubMenu(0);
    Menu& m = *device->GetMenu();
    const tagMENUITEM* popupRecord = device->GetRecord(3);
    const tagMENUITEM* lastRecord = device->GetRecord(4);
    CMenuEx* properties = device->GetSubMenu(3);
    ASSERT_NE(properties, nullptr);
    m.deleteMenu(33101, MF_BYCOMMAND);
    device->ChangeToOwnerDraw();
    EXPECT_EQ(device->GetRecordCount(), 4);
    EXPECT_EQ(device->GetRecord(2), popupRecord);
    EXPECT_EQ(device->GetRecord(3), lastRecord);
    EXPECT_EQ(device->GetSubMenu(2), properties);
    EXPECT_EQ(properties->GetMenu(), m.getSubMenu(2));
    EXPECT_EQ(CMenuEx::FromMenu(m.getSubMenu(2)), properties);
    expectRecordsMatch(*device);
}

TEST(CMenuEx, MeasuresCommandsSeparatorsAndPopups) {
    toolkit_test::useTestProgram();
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(200));
    menu.m_bPopup = true;
    CMenuEx* device = menu.GetSubMenu(0);
    // The same text as command and as popup.
    auto sub = std::make_unique<Menu>();
    sub->appendMenu(MF_STRING, 1, QStringLiteral("x"));
    ASSERT_TRUE(device->AddItem(0, MF_BYPOSITION | MF_STRING, 33500, QStringLiteral("同一个")));
    ASSERT_TRUE(device->AddItem(1, MF_BYPOSITION | MF_POPUP, 0, QStringLiteral("同一个"), std::move(sub)));
    auto measure = [&](int position) {
        MeasureItemInfo mi{ODT_MENU, 0, 0, 0, 0, device->GetMenu()->getItemData(static_cast<unsigned>(position), MF_BYPOSITION)};
        EXPECT_TRUE(CMenuEx::MeasureMenuItem(&mi));
        return std::pair<unsigned, unsigned>{mi.itemWidth, mi.itemHeight};
    };
    const auto command = measure(0), popup = measure(1), separator = measure(4);
    EXPECT_EQ(command.second, 22u);
    EXPECT_EQ(popup.second, 22u);
    EXPECT_EQ(popup.first, command.first + 15);
    EXPECT_EQ(separator.second, 10u);
    MeasureItemInfo foreign{ODT_MENU, 0, 0, 0, 0, 0x1234};
    EXPECT_FALSE(CMenuEx::MeasureMenuItem(&foreign));
}

// Releasing the menu and then destroying the object frees every record
// once (the sanitizer builds catch a second free).
TEST(CMenuEx, ReleaseThenDestructionFreesOnce) {
    toolkit_test::useTestProgram();
    const tagMENUITEM* kept = nullptr;
    {
        auto menu = std::make_unique<CMenuEx>();
        ASSERT_TRUE(menu->LoadMenu(200));
        menu->m_bPopup = true;
        kept = menu->GetSubMenu(0)->GetRecord(0);
        ASSERT_NE(tagMENUITEM::fromItemData(reinterpret_cast<std::uintptr_t>(kept)), nullptr);
        const MenuHandle sub = menu->GetSubMenu(0)->GetMenu()->handle();
        menu->ReleaseMenu();
        EXPECT_EQ(menu->GetRecordCount(), 0);
        EXPECT_EQ(menu->GetMenu(), nullptr);
        EXPECT_EQ(Menu::fromHandle(sub), nullptr);
        EXPECT_EQ(tagMENUITEM::fromItemData(reinterpret_cast<std::uintptr_t>(kept)), nullptr);
        menu->ReleaseMenu();
    }
    EXPECT_EQ(tagMENUITEM::fromItemData(reinterpret_cast<std::uintptr_t>(kept)), nullptr);
}

// The owner of a context menu routes measuring and drawing to it.
class ContextOwner : public ui::testing::MessageLog {
public:
    ContextOwner() {
        handler = [](MsgId m, WParam, LParam l, LResult& r) {
            if (m == WM_MEASUREITEM) r = CMenuEx::MeasureMenuItem(reinterpret_cast<MeasureItemInfo*>(l));
            else if (m == WM_DRAWITEM) r = CMenuEx::DrawMenuItem(reinterpret_cast<DrawItemInfo*>(l));
            else return false;
            return true;
        };
    }
};

TEST(CMenuEx, DrawsTheSelectionBoxButNotOnDisabledItems) {
    toolkit_test::useTestProgram();
    ContextOwner owner;
    ASSERT_TRUE(owner.create("ContextOwner", "", WS_VISIBLE, Rect{0, 0, 300, 300}, WindowHandle::None));
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(200));
    menu.m_bPopup = true;
    CMenuEx* device = menu.GetSubMenu(0);
    device->ChangeToOwnerDraw();
    Menu& m = *device->GetMenu();
    m.enableMenuItem(33101, MF_BYCOMMAND | MF_GRAYED);
    m.checkMenuItem(33100, MF_BYCOMMAND | MF_CHECKED);
    QImage onEnabled, onDisabled;
    QTimer::singleShot(0, [&] {
        QWidget* popup = openPopupMenus().at(0);
        QTest::mouseMove(popup, QPoint(80, 2 + 11));
        onEnabled = popup->grab().toImage();
        QTest::mouseMove(popup, QPoint(80, 2 + 22 + 11));
        onDisabled = popup->grab().toImage();
        cancelPopupMenus();
    });
    trackPopupMenu(m, TPM_RETURNCMD, 50, 50, owner.handle());
    const ui::testing::Pixels enabled(onEnabled), disabled(onDisabled);
    const Rect first{2, 2, enabled.width() - 2, 24}, second{2, 24, enabled.width() - 2, 46};
    EXPECT_EQ(enabled.at(first.left, first.top + 8), device->m_crSelFrame);
    EXPECT_GT(enabled.count(first, device->m_crSelFill), 100);
    EXPECT_EQ(disabled.count(second, device->m_crSelFill), 0);
    // The checked item's cell is boxed in the selection colours too.
    EXPECT_EQ(disabled.at(first.left + 1, first.top + 1), device->m_crSelFrame);
    EXPECT_EQ(disabled.at(first.left + 5, first.top + 18), device->m_crSelFill);
    EXPECT_EQ(disabled.at(second.left + 21, second.top + 1), device->m_crIconColumn);  // the column: 22 pixels
    EXPECT_EQ(disabled.at(second.left + 22, second.top + 1), device->m_crBackground);
    // The separator's grey line lies one pixel above its middle.
    const int sepMid = 46 + 5;
    EXPECT_EQ(enabled.at(2 + 40, sepMid - 1), rgb(197, 194, 184));
    EXPECT_EQ(enabled.at(2 + 40, sepMid), device->m_crBackground);
}

}  // namespace
