#include "toolkit/CMenuBar.h"

#include <gtest/gtest.h>

#include <QTest>

#include "toolkit/tests/ToolkitFrame.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/Pixels.h"

using namespace ui;
using toolkit::testing::PopupDriver;
using toolkit::testing::TestFrame;
using ui::testing::Input;

namespace {

Point centreOf(const Rect& r) { return Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// A point of the bar's title, in the popup's coordinates.
QPoint onTitle(QWidget* popup, const CMenuBar& bar, int index)
{
    const Point p = bar.clientToScreen(centreOf(bar.m_arrItem[static_cast<std::size_t>(index)]->m_rcItem));
    return popup->mapFromGlobal(QPoint(p.x, p.y));
}

MenuHandle submenuOf(const CMenuBar& bar, int index) { return bar.GetMenu()->getSubMenu(index)->handle(); }

class MenuBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolkit::testing::useTestProgram();
        ASSERT_TRUE(frame.build());
        ASSERT_EQ(bar.m_arrItem.size(), 4u);
    }
    void reset()
    {
        bar.UpdateBar(CMenuBar::kNone, -1);
        bar.m_bIgnoreAlt = false;
        frame.log.clear();
        frame.commands.clear();
    }
    TestFrame frame;
    CMenuBar& bar = frame.menuBar;
};

TEST_F(MenuBarTest, TitlesComeFromTheTranslatedMenuWithTheirMnemonics)
{
    const QChar keys[] = {u'F', u'V', u'H', u'L'};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& item = *static_cast<CMenuButton*>(bar.m_arrItem[i].get());
        EXPECT_EQ(item.m_cAccessKey, keys[i]) << i;
        EXPECT_TRUE(item.IsUsable());
        EXPECT_GT(item.m_sizeHorz.cx, 18);
        EXPECT_EQ(item.m_sizeHorz.cy, g_cyMenuFont + 2 * g_cyTextMargin + 1);
    }
    EXPECT_EQ(static_cast<CMenuButton*>(bar.m_arrItem[3].get())->m_nCmdId, 32790);
    EXPECT_EQ(static_cast<CMenuButton*>(bar.m_arrItem[0].get())->m_hSubMenu, bar.GetMenu()->getSubMenu(0));
    EXPECT_EQ(g_fontMenuVert.escapement, -900);
    EXPECT_EQ(g_fontMenuVert.face, "verdana");
    EXPECT_EQ(GuiDrawLayer::s_nStyle, GuiDrawLayer::kStyleFlat);
    // The bar lies along the top of the frame, the tool bar below it.
    EXPECT_EQ(frame.screenToClient(bar.getWindowRect()).top, 0);
    EXPECT_EQ(frame.screenToClient(frame.toolBar.getWindowRect()).top, frame.screenToClient(bar.getWindowRect()).bottom);
}

// The keyboard: Alt and F10 select the first title, letters with Alt open
// their popup, arrows move and wrap, Escape leaves, Space and Down open.
TEST_F(MenuBarTest, KeysSelectMoveAndOpenTitles)
{
    struct Case {
        const char* what;
        std::function<void()> keys;
        int state;                // afterwards
        int current;              // afterwards, in state 1
        std::vector<int> opened;  // titles whose popup opened
    };
    const WindowHandle f = frame.handle();
    const Case cases[] = {
        {"Alt alone", [&] { Input::keyDown(f, Qt::Key_Alt); Input::keyUp(f, Qt::Key_Alt); }, CMenuBar::kButton, 0, {}},
        {"Alt+V opens View",
         // The click presses Alt, the letter, and releases both.
         [&] { Input::key(f, Qt::Key_V, Qt::AltModifier); },
         CMenuBar::kNone,
         -1,
         {1}},
        {"Alt+Q then release",
         // The click presses Alt, the letter, and releases both.
         [&] { Input::key(f, Qt::Key_Q, Qt::AltModifier); },
         CMenuBar::kNone,
         -1,
         {}},
        {"F10", [&] { Input::key(f, Qt::Key_F10); }, CMenuBar::kButton, 0, {}},
        {"Shift+F10 is not the menu", [&] { Input::key(f, Qt::Key_F10, Qt::ShiftModifier); }, CMenuBar::kNone, -1, {}},
        {"F10, Left wraps to the last", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_Left); }, CMenuBar::kButton, 3, {}},
        {"F10, Left, Right wraps back",
         [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_Left); Input::key(f, Qt::Key_Right); },
         CMenuBar::kButton,
         0,
         {}},
        {"F10, Escape", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_Escape); }, CMenuBar::kNone, -1, {}},
        {"F10, F10 leaves", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_F10); }, CMenuBar::kNone, -1, {}},
        {"F10, Right, Down opens View", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_Right); Input::key(f, Qt::Key_Down); }, CMenuBar::kNone, -1, {1}},
        {"F10, Space opens File", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_Space); }, CMenuBar::kNone, -1, {0}},
        {"F10, H opens Help", [&] { Input::key(f, Qt::Key_F10); Input::key(f, Qt::Key_H); }, CMenuBar::kNone, -1, {2}},
    };
    for (const Case& c : cases) {
        reset();
        PopupDriver driver(frame, {[](QWidget* p) { QTest::keyClick(p, Qt::Key_Escape); }});
        c.keys();
        EXPECT_EQ(bar.m_nTrackingState, c.state) << c.what;
        if (c.state == CMenuBar::kButton) {
            EXPECT_EQ(bar.m_nCurIndex, c.current) << c.what;
        }
        std::vector<MenuHandle> expected;
        for (int i : c.opened) expected.push_back(submenuOf(bar, i));
        EXPECT_EQ(driver.opened, expected) << c.what;
        EXPECT_TRUE(openPopupMenus().empty()) << c.what;
    }
}

// In an open popup the left and right arrows move to the neighbouring
// title, wrapping at the ends; a title without popup sends its command.
TEST_F(MenuBarTest, ArrowsInAnOpenPopupMoveToTheNextTitleAndWrap)
{
    reset();
    PopupDriver driver(frame, {
                                  [](QWidget* p) { QTest::keyClick(p, Qt::Key_Right); },
                                  [](QWidget* p) { QTest::keyClick(p, Qt::Key_Right); },
                                  [](QWidget* p) { QTest::keyClick(p, Qt::Key_Left); },
                                  [](QWidget* p) { QTest::keyClick(p, Qt::Key_Left); },
                                  [](QWidget* p) { QTest::keyClick(p, Qt::Key_Left); },  // past the first
                              });
    bar.TrackPopupLoop(0);
    EXPECT_EQ(driver.opened, (std::vector<MenuHandle>{submenuOf(bar, 0), submenuOf(bar, 1), submenuOf(bar, 2),
                                                      submenuOf(bar, 1), submenuOf(bar, 0)}));
    // Left of the first title is the last one, the command "锁定".
    EXPECT_EQ(frame.commands, (std::vector<unsigned>{32790}));
    EXPECT_EQ(bar.m_nTrackingState, CMenuBar::kNone);
    EXPECT_FALSE(frame.only(WM_CANCELMODE).empty());  // popups close through the main window
}

TEST_F(MenuBarTest, TheMouseOpensMovesBetweenAndClosesTitles)
{
    // A click on a title opens its popup; moving to another title opens
    // that one; a click on the open title closes it and leaves it selected.
    reset();
    PopupDriver driver(frame, {
                                  [&](QWidget* p) { QTest::mouseMove(p, onTitle(p, bar, 2)); },
                                  [&](QWidget* p) { QTest::mousePress(p, Qt::LeftButton, {}, onTitle(p, bar, 2)); },
                              });
    Input::click(bar.handle(), centreOf(bar.m_arrItem[0]->m_rcItem));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return driver.done() && openPopupMenus().empty(); }));
    EXPECT_EQ(driver.opened, (std::vector<MenuHandle>{submenuOf(bar, 0), submenuOf(bar, 2)}));
    EXPECT_EQ(bar.m_nTrackingState, CMenuBar::kButton);
    EXPECT_EQ(bar.m_nCurIndex, 2);

    // A title without popup sends its command to the frame, from the bar.
    reset();
    Input::click(bar.handle(), centreOf(bar.m_arrItem[3]->m_rcItem));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !frame.commands.empty(); }));
    EXPECT_EQ(frame.commands, (std::vector<unsigned>{32790}));
    const auto command = frame.only(WM_COMMAND);
    ASSERT_EQ(command.size(), 1u);
    EXPECT_EQ(command[0].l, static_cast<LParam>(toU32(bar.handle())));
    EXPECT_EQ(bar.m_nTrackingState, CMenuBar::kNone);
}

// Hovering lights a title at once; one the mouse has left is plain again
// by the next check, 50 ms later.
TEST_F(MenuBarTest, HoverLightsATitleUntilTheMouseLeaves)
{
    ui::testing::ManualTimerService timers;
    reset();
    const Rect title = bar.m_arrItem[1]->m_rcItem;
    const Point probe{title.left + 3, title.top + 3};
    auto face = [&] { return ui::testing::Pixels::ofClient(bar.handle()).at(probe); };
    EXPECT_EQ(face(), GuiDrawLayer::GetBarColor());
    Input::move(bar.handle(), centreOf(title));
    EXPECT_EQ(face(), GuiDrawLayer::GetHighlightTint());
    const Rect empty = bar.getClientRect();
    Input::move(bar.handle(), Point{empty.right - 5, empty.bottom - 3});  // the bar beyond the titles
    timers.advance(49);
    EXPECT_EQ(face(), GuiDrawLayer::GetHighlightTint());
    timers.advance(1);
    EXPECT_EQ(face(), GuiDrawLayer::GetBarColor());
}

TEST_F(MenuBarTest, PressedTitleIsDrawnByTheBarWithAFrameAndShadow)
{
    bar.UpdateBar(CMenuBar::kPopup, 0);
    const Rect item = bar.m_arrItem[0]->m_rcItem;
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(bar.handle());
    EXPECT_FALSE(static_cast<CMenuButton*>(bar.m_arrItem[0].get())->m_btn.isWindowVisible());
    // The blue gradient inside the frame: blue at the top, white below.
    const ColorRef top = px.at(item.left + 3, item.top + 1);
    EXPECT_EQ(getBValue(top), 255);
    EXPECT_LT(getRValue(top), 160);
    EXPECT_EQ(getRValue(top), getGValue(top));
    EXPECT_GT(getRValue(px.at(item.left + 3, item.bottom - 2)), 230);
    // The shadow right of the frame darkens the bar colour below its first rows.
    const ColorRef shadow = px.at(item.right - 4, item.top + 10);
    EXPECT_LT(getBValue(shadow), getBValue(GuiDrawLayer::GetBarColor()));
    EXPECT_EQ(px.at(item.right - 4, item.top + 1), GuiDrawLayer::GetBarColor());
    bar.UpdateBar(CMenuBar::kHot, 1);
    EXPECT_TRUE(static_cast<CMenuButton*>(bar.m_arrItem[0].get())->m_btn.isWindowVisible());
    const Rect lit = bar.m_arrItem[1]->m_rcItem;
    EXPECT_EQ(ui::testing::Pixels::ofClient(bar.handle()).at(lit.left + 3, lit.top + 3), GuiDrawLayer::GetHighlightTint());
    bar.UpdateBar(CMenuBar::kNone, -1);
}

TEST_F(MenuBarTest, RowsWrapAndASideBarStacksItsTitles)
{
    int total = 0;
    for (const auto& item : bar.m_arrItem) total += item->m_sizeHorz.cx;
    const int w0 = bar.m_arrItem[0]->m_sizeHorz.cx, w1 = bar.m_arrItem[1]->m_sizeHorz.cx;
    struct Case {
        int width;
        int rows;
        std::vector<bool> wraps;
    };
    const Case cases[] = {
        {total, 1, {false, false, false, false}},
        {total - 1, 2, {false, false, true, false}},  // the third title would leave no room for the fourth
        {w0, 4, {true, true, true, false}},
        {0, 4, {true, true, true, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bar.WrapItems(4, c.width), c.rows) << c.width;
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(bar.m_arrItem[i]->IsWrap(), c.wraps[i]) << c.width << " " << i;
    }
    // Fitted to a height, a floating bar places its titles in rows.
    const Size two = bar.calcDynamicLayout(2 * bar.m_arrItem[0]->m_sizeHorz.cy + 10, LM_LENGTHY | LM_COMMIT);
    int rowCount = 1;
    for (const auto& item : bar.m_arrItem) {
        EXPECT_TRUE(item->IsHorizontal());
        rowCount += item->IsWrap() ? 1 : 0;
    }
    EXPECT_EQ(rowCount, 2);
    EXPECT_EQ(bar.m_arrItem[2]->m_rcItem.top, bar.m_arrItem[0]->m_rcItem.bottom);  // in rows, not stacked
    EXPECT_LT(bar.m_nMRUWidth, total);                                             // the committed width is kept
    EXPECT_GT(two.cx, bar.m_nMRUWidth);
    // Docked at a side: one title under the other, g_cyMenu wide.
    const Size side = bar.calcFixedLayout(false, false);
    int y = 0;
    for (const auto& item : bar.m_arrItem) {
        EXPECT_FALSE(item->IsHorizontal());
        EXPECT_EQ(item->m_rcItem.left, 0);
        EXPECT_EQ(item->m_rcItem.top, y);
        EXPECT_EQ(item->m_rcItem.width(), item->m_sizeHorz.cy);
        y += item->m_rcItem.height();
    }
    EXPECT_GE(side.cx, g_cyMenu + 3);
    // A narrow frame wraps the docked bar into rows.
    frame.moveWindow(Rect{100, 100, 100 + w0 + w1 + 40, 500});
    frame.recalcLayout();
    const Size docked = bar.calcFixedLayout(true, true);
    EXPECT_GT(docked.cy, 2 * bar.m_arrItem[0]->m_sizeHorz.cy);
    EXPECT_GT(bar.m_arrItem[3]->m_rcItem.top, bar.m_arrItem[0]->m_rcItem.top);
}

TEST_F(MenuBarTest, TheBottomEdgeOfATitleBelongsToIt)
{
    const Rect r = bar.m_arrItem[1]->m_rcItem;
    struct Case {
        Point p;
        int index;
    };
    const Case cases[] = {
        {Point{r.left, r.top}, 1},
        {Point{r.left, r.bottom}, 1},  // the bottom edge
        {Point{r.left, r.bottom + 1}, -1},
        {Point{r.right - 1, r.top}, 1},
        {Point{-5, r.top}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(bar.HitTestOnTrack(c.p), c.index) << c.p.x << "," << c.p.y;
}

// Translations are outside input: a title is kept as a 512-character
// buffer keeps it, and an "&" at the end or past the bound marks nothing.
TEST(MenuBarHostile, LongAndOddTitlesAreBoundedAndMarkNothing)
{
    toolkit::testing::useTestProgram(1041);
    TestFrame frame;
    ASSERT_TRUE(frame.build());
    CMenuBar& bar = frame.menuBar;
    const auto& first = *static_cast<CMenuButton*>(bar.m_arrItem[0].get());
    const auto& second = *static_cast<CMenuButton*>(bar.m_arrItem[1].get());
    EXPECT_EQ(first.m_strText.size(), 511);
    EXPECT_TRUE(first.m_cAccessKey.isNull());
    EXPECT_EQ(second.m_strText, "View&");
    EXPECT_TRUE(second.m_cAccessKey.isNull());
    EXPECT_EQ(static_cast<CMenuButton*>(bar.m_arrItem[2].get())->m_cAccessKey, QChar(u'H'));
    // Alt+V opens nothing; the long texts go through the menu manager bounded.
    {
        PopupDriver none(frame, {[](QWidget* p) { QTest::keyClick(p, Qt::Key_Escape); }});
        Input::key(frame.handle(), Qt::Key_V, Qt::AltModifier);
        EXPECT_TRUE(none.opened.empty());
    }
    Menu* file = bar.GetMenu()->getSubMenu(0);
    qsizetype recordLength = 0;
    PopupDriver driver(frame, {[&](QWidget* p) {
                           const auto* record = CoolMenuItemData::fromItemData(file->getItemData(0, MF_BYPOSITION));
                           recordLength = record ? record->text.size() : -1;
                           QTest::keyClick(p, Qt::Key_Escape);
                       }});
    bar.TrackPopupLoop(0);
    EXPECT_EQ(recordLength, 511 + QStringLiteral("\tF2, Ctrl+O").size());
    EXPECT_EQ(file->getMenuString(0, MF_BYPOSITION).size(), 255);  // restored through a 256-character buffer
    CLanguage2::instance()->SetLang(CLanguage2::kDefaultLang);
}

}  // namespace
