#include "toolkit/CMenuEx.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include "toolkit/tests/ToolkitFrame.h"
#include "ui/controls/ImageList.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

using namespace ui;

namespace {

// One record per item, with the item's current text, ID and kind.
void expectRecordsMatch(const CMenuEx& menu)
{
    const Menu* m = menu.GetMenu();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(menu.GetRecordCount(), m->getMenuItemCount());
    for (int i = 0; i < m->getMenuItemCount(); ++i) {
        const Menu::Item& item = m->items()[static_cast<std::size_t>(i)];
        const tagMENUITEM* record = menu.GetRecord(i);
        EXPECT_EQ(tagMENUITEM::fromItemData(item.itemData), record) << i;
        EXPECT_TRUE(item.flags & MF_OWNERDRAW) << i;
        const int id = item.submenu ? -1 : (item.flags & MF_SEPARATOR) ? 0
                                                                       : static_cast<int>(item.id);
        EXPECT_EQ(record->nID, id) << i;
        if (id != 0) {
            EXPECT_EQ(record->strText, item.text) << i;
        }
        if (item.submenu) {
            EXPECT_EQ(record->pSubMenu->GetMenu(), item.submenu.get()) << i;
        }
    }
}

TEST(CMenuEx, RecordsFollowAppendsDeletesAndNewTexts)
{
    toolkit::testing::useTestProgram();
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
         },
         6},
        {"delete the last", [&] { m.deleteMenu(static_cast<unsigned>(m.getMenuItemCount() - 1), MF_BYPOSITION); }, 5},
        {"add through AddItem", [&] { EXPECT_TRUE(device->AddItem(1, MF_BYPOSITION | MF_STRING, 33400, QStringLiteral("加"))); }, 6},
    };
    for (const Step& s : steps) {
        s.change();
        device->ChangeToOwnerDraw();
        EXPECT_EQ(m.getMenuItemCount(), s.count) << s.what;
        expectRecordsMatch(*device);
    }
    EXPECT_FALSE(device->AddItem(0, MF_STRING, 1, QStringLiteral("by command")));    // MF_BYPOSITION is required
    EXPECT_TRUE(device->GetSubMenu(0)->GetMenu()->items()[0].flags & MF_OWNERDRAW);  // the new popup's items too
}

// Items that a deletion before them moves keep their records, and a popup
// its submenu object, whose menu stays the one the item opens.
TEST(CMenuEx, ItemsMovedByADeletionKeepTheirRecordsAndSubmenus)
{
    toolkit::testing::useTestProgram();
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

TEST(CMenuEx, MeasuresCommandsSeparatorsAndPopups)
{
    toolkit::testing::useTestProgram();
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

// A translation that makes a text wider than the loaded one: the item is
// measured with the same room beside its text as a loaded item has, so the
// text drawn from the icon column on fits the menu.
int textWidthOf(const QString& text) { return ClientDc().getTextExtent(text).cx; }

TEST(CMenuEx, AWiderTranslationKeepsTheRoomBesideTheText)
{
    toolkit::testing::useTestProgram();
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(200));
    menu.m_bPopup = true;
    CMenuEx* device = menu.GetSubMenu(0);
    Menu& m = *device->GetMenu();
    const auto width = [&](unsigned position) {
        MeasureItemInfo mi{ODT_MENU, 0, 0, 0, 0, m.getItemData(position, MF_BYPOSITION)};
        EXPECT_TRUE(CMenuEx::MeasureMenuItem(&mi));
        return static_cast<int>(mi.itemWidth);
    };
    const int loaded = width(0) - textWidthOf(m.items()[0].text);
    const QString longer = QStringLiteral("Open the video of every camera of the group");
    m.findItem(0, MF_BYPOSITION)->text = longer;
    m.findItem(3, MF_BYPOSITION)->text = longer;  // a popup
    device->ChangeToOwnerDraw();
    EXPECT_EQ(width(0) - textWidthOf(longer), loaded);
    EXPECT_EQ(width(3) - textWidthOf(longer), loaded + 15);
}

// Releasing the menu and then destroying the object frees every record
// once (the sanitizer builds catch a second free).
TEST(CMenuEx, ReleaseThenDestructionFreesOnce)
{
    toolkit::testing::useTestProgram();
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
    ContextOwner()
    {
        handler = [](MsgId m, WParam, LParam l, LResult& r) {
            if (m == WM_MEASUREITEM) r = CMenuEx::MeasureMenuItem(reinterpret_cast<MeasureItemInfo*>(l));
            else if (m == WM_DRAWITEM) r = CMenuEx::DrawMenuItem(reinterpret_cast<DrawItemInfo*>(l));
            else return false;
            return true;
        };
    }
};

TEST(CMenuEx, DrawsTheSelectionBoxButNotOnDisabledItems)
{
    toolkit::testing::useTestProgram();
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

// A list of one size x size image in colour, its top-left pixel masked out.
std::unique_ptr<ImageList> solidList(QSize size, ColorRef colour)
{
    auto list = std::make_unique<ImageList>();
    EXPECT_TRUE(list->create(size.width(), size.height(), ILC_COLOR32 | ILC_MASK));
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(getRValue(colour), getGValue(colour), getBValue(colour)));
    image.setPixelColor(0, 0, Qt::magenta);
    EXPECT_EQ(list->add(image, rgb(255, 0, 255)), 0);
    return list;
}

// The icon cell takes the size of the first list lent (normal, disabled,
// hot), both for items made after lending and for items refreshed by
// ChangeToOwnerDraw; separators keep their height.
TEST(CMenuEx, MeasuresTheIconCellByTheFirstLentList)
{
    toolkit::testing::useTestProgram();
    struct Case {
        const char* what;
        QSize normal, disabled, hot;  // empty: not lent
        unsigned addX, addY;
    };
    const Case cases[] = {
        {"none lent", {}, {}, {}, 20, 20},
        {"normal 16 x 16", {16, 16}, {}, {}, 16, 16},
        {"only hot", {}, {}, {24, 18}, 24, 18},
        {"disabled before hot", {}, {12, 14}, {24, 18}, 12, 14},
        {"normal before the others", {16, 16}, {12, 14}, {24, 18}, 16, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<ImageList> normal, disabled, hot;  // lent lists outlive the menu
        CMenuEx menu;
        ASSERT_TRUE(menu.LoadMenu(200));
        menu.m_bPopup = true;
        CMenuEx* device = menu.GetSubMenu(0);
        if (!c.normal.isEmpty()) device->m_pImageList = (normal = solidList(c.normal, 0)).get();
        if (!c.disabled.isEmpty()) device->m_pDisabledImageList = (disabled = solidList(c.disabled, 0)).get();
        if (!c.hot.isEmpty()) device->m_pHotImageList = (hot = solidList(c.hot, 0)).get();
        ASSERT_TRUE(device->AddItem(5, MF_BYPOSITION | MF_STRING, 33104, QStringLiteral("刷新")));
        auto expectMeasure = [&](int position, unsigned width, unsigned height) {
            MeasureItemInfo mi{ODT_MENU, 0, 0, 0, 0, device->GetMenu()->getItemData(static_cast<unsigned>(position), MF_BYPOSITION)};
            ASSERT_TRUE(CMenuEx::MeasureMenuItem(&mi)) << position;
            EXPECT_EQ(mi.itemWidth, width) << position;
            EXPECT_EQ(mi.itemHeight, height) << position;
        };
        expectMeasure(5, static_cast<unsigned>(device->GetRecord(5)->cx) + c.addX, 2 + c.addY);  // made after lending
        device->ChangeToOwnerDraw();
        expectMeasure(0, static_cast<unsigned>(device->GetRecord(0)->cx) + c.addX, 2 + c.addY);
        expectMeasure(3, static_cast<unsigned>(device->GetRecord(3)->cx) + c.addX, 2 + c.addY);  // a popup
        expectMeasure(2, 0, 10);
    }
}

// An item with an image shows it in the icon cell from the disabled list
// when grayed, the hot list when selected, else the normal list; a list
// not lent falls back to the next rule. Masked pixels stay as they were.
TEST(CMenuEx, DrawsTheItemImageFromTheListItsStateAsks)
{
    toolkit::testing::useTestProgram();
    const ColorRef red = rgb(220, 0, 0), green = rgb(0, 200, 0), blue = rgb(0, 0, 230);
    const auto normal = solidList({16, 16}, red), disabled = solidList({16, 16}, green), hot = solidList({16, 16}, blue);
    CMenuEx probe;
    const ColorRef column = probe.m_crIconColumn, fill = probe.m_crSelFill;
    struct Case {
        const char* what;
        int image;
        unsigned state;
        bool lendNormal, lendDisabled, lendHot;
        ColorRef cell;   // inside the image
        ColorRef under;  // at the masked corner
    };
    const Case cases[] = {
        {"no image", -1, 0, true, true, true, column, column},
        {"normal", 0, 0, true, true, true, red, column},
        {"selected", 0, ODS_SELECTED, true, true, true, blue, fill},
        {"selected, no hot list", 0, ODS_SELECTED, true, true, false, red, fill},
        {"grayed", 0, ODS_GRAYED, true, true, true, green, column},
        {"grayed, no disabled list", 0, ODS_GRAYED, true, false, false, red, column},
        {"grayed and selected", 0, ODS_GRAYED | ODS_SELECTED, true, true, true, green, column},
        {"grayed and selected, only a hot list", 0, ODS_GRAYED | ODS_SELECTED, true, false, true, blue, column},
        {"no normal list", 0, 0, false, true, true, column, column},
        {"an image the list lacks", 3, 0, true, true, true, column, column},
        {"checked shows the mark, not the image", 0, ODS_CHECKED, true, true, true, fill, probe.m_crSelFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMenuEx menu;
        ASSERT_TRUE(menu.LoadMenu(200));
        menu.m_bPopup = true;
        CMenuEx* device = menu.GetSubMenu(0);
        device->m_pImageList = c.lendNormal ? normal.get() : nullptr;
        device->m_pDisabledImageList = c.lendDisabled ? disabled.get() : nullptr;
        device->m_pHotImageList = c.lendHot ? hot.get() : nullptr;
        device->ChangeToOwnerDraw();
        device->m_arrItems[0]->nImage = c.image;
        MemDc dc(200, 22);
        DrawItemInfo di{ODT_MENU, 0, 0, 0, c.state, WindowHandle::None, &dc, Rect{0, 0, 200, 22},
                        device->GetMenu()->getItemData(0, MF_BYPOSITION)};
        device->DrawItem(&di);
        EXPECT_EQ(dc.getPixel(1 + 3, 1 + 14), c.cell);
        EXPECT_EQ(dc.getPixel(1, 1), c.under);
        // The next cases draw from the same lists: take them back before the
        // release would empty them.
        device->m_pImageList = device->m_pDisabledImageList = device->m_pHotImageList = nullptr;
    }
}

// Releasing a menu empties the lists it was lent and ends the loan, so the
// destructor's release touches no list that is gone by then.
TEST(CMenuEx, ReleaseEmptiesTheLentLists)
{
    toolkit::testing::useTestProgram();
    const auto normal = solidList({16, 16}, 0), disabled = solidList({16, 16}, 0), hot = solidList({16, 16}, 0);
    CMenuEx menu;
    ASSERT_TRUE(menu.LoadMenu(200));
    menu.m_bPopup = true;
    CMenuEx* device = menu.GetSubMenu(0);
    device->m_pImageList = normal.get();
    device->m_pDisabledImageList = disabled.get();
    device->m_pHotImageList = hot.get();
    menu.ReleaseMenu();  // the submenu object goes with its record
    for (const ImageList* list : {normal.get(), disabled.get(), hot.get()}) {
        EXPECT_EQ(list->getImageCount(), 0);
        EXPECT_TRUE(list->isValid());
    }

    ASSERT_TRUE(menu.LoadMenu(200));
    {
        ImageList shortLived = *solidList({16, 16}, 0);
        menu.m_pImageList = &shortLived;
        menu.ReleaseMenu();
        EXPECT_EQ(shortLived.getImageCount(), 0);
        EXPECT_EQ(menu.m_pImageList, nullptr);
    }
}  // the destructor releases again (the sanitizer builds catch a list touched after its end)

}  // namespace
