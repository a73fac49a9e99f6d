// The playback programs' small widgets offscreen: the owner-drawn menus'
// table, sizes and drawing, the frame's menu bar and a context menu drawn
// by them, the hover button's states and hover tracking, and the colour
// check box's notices.

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include "lang/CLanguage2.h"
#include "playback/windows/CHoverButton.h"
#include "playback/windows/CXPMenu.h"
#include "rewind3/windows/CColorCheckBox.h"
#include "rewind3/windows/CMainFrame.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "toolkit/Skin.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

// Declared at global scope, outside the unnamed namespace below, so that both names link to the
// program's own definitions. SetUpTestSuite calls them.
void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

using ui::testing::Input;
using ui::testing::Pixels;

// A menu bar of `popups` pop-ups with `items` commands each (IDs 1000 +
// 100 * pop-up + item).
std::unique_ptr<ui::Menu> MakeBar(int popups, int items)
{
    // The IDs stay distinct only while a pop-up has at most 100 items: pop-up 2, item 4 gets 1204,
    // but item 100 of pop-up 0 would get 1100, the first ID of pop-up 1. The bar takes ownership
    // of each pop-up, so callers reach one through getSubMenu.
    auto bar = std::make_unique<ui::Menu>();
    for (int p = 0; p < popups; ++p) {
        auto popup = std::make_unique<ui::Menu>();
        for (int i = 0; i < items; ++i)
            popup->appendMenu(0, static_cast<unsigned>(1000 + 100 * p + i), QStringLiteral("Item %1").arg(i));
        bar->appendMenu(ui::MF_POPUP, 0, QStringLiteral("Menu %1").arg(p), std::move(popup));
    }
    return bar;
}

class PlayerWidgetsTest : public ::testing::Test {
protected:
    // Runs once, before the suite's first test, so the dialogs, resources, language and skin set
    // here are shared by the tests and are not set again between them.
    static void SetUpTestSuite()
    {
        registerRewind3Dialogs();
        registerRewind3Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber);
        SetSkin(2052);
    }
    // The check icon, the measuring DC and the hover cursor are static and would carry over into
    // the next test. The DC matters most: MenuItemSizes passes the address of a local, which is
    // gone once that test returns. The hover button test also counts on no cursor being set when
    // it starts.
    void TearDown() override
    {
        CXPMenu::SetCheckIcon(QImage());
        CXPMenu::SetMeasuringDc(nullptr);
        CHoverButton::SetHoverCursor(std::nullopt);
    }
};

// Follows the table that the owner-drawn menus share with their items: how it is filled, how an
// item finds its entry, what happens when it is full, and how it is filled a second time.
TEST_F(PlayerWidgetsTest, MenuTableHoldsEveryLevelAndStopsAtItsEnd)
{
    CXPMenu xp;
    std::unique_ptr<ui::Menu> bar = MakeBar(3, 5);
    // The table is filled depth first: a bar item, then the commands of its pop-up, then the next
    // bar item. With five commands each, the bar items land on entries 0, 6 and 12.
    xp.MakeOwnerDraw(*bar);
    int used = 0;
    // Adds one for each entry in use, wherever it stands in the table: 3 * (1 + 5) = 18.
    for (const XPMenuItem& entry : xp.Entries())
        used += entry.nID != CXPMenu::kFree;
    EXPECT_EQ(used, 18) << "three bar items and fifteen commands";
    EXPECT_EQ(xp.Entries()[0].nID, CXPMenu::kBarPopup);
    EXPECT_EQ(xp.Entries()[0].strText, QStringLiteral("Menu 0"));
    EXPECT_EQ(xp.Entries()[1].nID, 1000);
    EXPECT_EQ(xp.Entries()[6].nID, CXPMenu::kBarPopup);
    for (unsigned position = 0; position < 3; ++position) {
        const ui::Menu::Item* item = bar->findItem(position, ui::MF_BYPOSITION);
        EXPECT_TRUE(item->flags & ui::MF_OWNERDRAW);
        EXPECT_TRUE(item->flags & ui::MF_POPUP) << "the pop-up stays";
        EXPECT_EQ(item->text, QStringLiteral("Menu %1").arg(position)) << "the bar keeps its titles";
    }
    ui::Menu& first = *bar->getSubMenu(0);
    EXPECT_EQ(first.getMenuItemId(2), 1002u);
    // An item's data is the address of its table entry, which is how measuring and drawing find
    // it. The table must therefore stay where it is while the menu is in use. Command 2 has entry
    // 3, because entry 0 is the bar item.
    EXPECT_EQ(first.getItemData(2, ui::MF_BYPOSITION), reinterpret_cast<std::uintptr_t>(&xp.Entries()[3]));

    // A context menu: separators get 0, nested pop-ups -1; a checked and
    // greyed command keeps its state.
    ui::Menu context;
    context.appendMenu(ui::MF_CHECKED | ui::MF_GRAYED, 7, QStringLiteral("A"));
    context.appendMenu(ui::MF_SEPARATOR);
    auto nested = std::make_unique<ui::Menu>();
    nested->appendMenu(0, 8, QStringLiteral("B"));
    context.appendMenu(ui::MF_POPUP, 0, QStringLiteral("More"), std::move(nested));
    CXPMenu popupMenu;
    // There is no bar entry here, so the first command takes entry 0. The nested pop-up takes
    // entry 2 and its only command follows at 3, the same depth-first order as for a bar.
    popupMenu.MakeSubMenuOwnerDraw(context);
    EXPECT_EQ(popupMenu.Entries()[0].nID, 7);
    EXPECT_EQ(popupMenu.Entries()[1].nID, CXPMenu::kSeparator);
    EXPECT_EQ(popupMenu.Entries()[2].nID, CXPMenu::kPopup);
    EXPECT_EQ(popupMenu.Entries()[3].nID, 8);
    EXPECT_EQ(context.getMenuState(0, ui::MF_BYPOSITION) & (ui::MF_CHECKED | ui::MF_GRAYED),
              ui::MF_CHECKED | ui::MF_GRAYED);
    EXPECT_TRUE(context.getMenuState(1, ui::MF_BYPOSITION) & ui::MF_SEPARATOR);

    // 4 pop-ups of 30: the table's 100 entries end in the fourth pop-up;
    // the rest keeps the menu's own drawing.
    CXPMenu big;
    // This would need 4 * 31 = 124 entries, 24 more than the table has.
    std::unique_ptr<ui::Menu> large = MakeBar(4, 30);
    big.MakeOwnerDraw(*large);
    EXPECT_NE(big.Entries()[99].nID, CXPMenu::kFree);
    ui::Menu& last = *large->getSubMenu(3);
    // Three whole pop-ups use 3 * 31 = 93 entries and the fourth bar item uses entry 93. That
    // leaves entries 94 to 99 for commands 0 to 5, so drawn is 6, which is also the position of
    // the first command without an entry.
    const int drawn = 100 - 1 - 31 * 3;  // the fourth bar item, then its first commands
    EXPECT_TRUE(last.getMenuState(static_cast<unsigned>(drawn - 1), ui::MF_BYPOSITION) & ui::MF_OWNERDRAW);
    EXPECT_FALSE(last.getMenuState(static_cast<unsigned>(drawn), ui::MF_BYPOSITION) & ui::MF_OWNERDRAW);
    // An item without an entry is refused, yet its width is still filled in, so a caller that
    // ignores the result gets a usable size.
    ui::MeasureItemInfo plain{ui::ODT_MENU, 0, 0, 0, 0, last.getItemData(static_cast<unsigned>(drawn), ui::MF_BYPOSITION)};
    EXPECT_FALSE(big.MeasureItem(plain));
    EXPECT_EQ(plain.itemWidth, static_cast<unsigned>(CXPMenu::kNoEntryWidth));

    // Made again (a language change): the table starts from scratch.
    xp.MakeOwnerDraw(*MakeBar(1, 1));
    // One bar item and one command use entries 0 and 1. Entry 2 held command 1001 from the first
    // call, so finding it free shows that the old contents were cleared and not just overwritten
    // from the front.
    EXPECT_EQ(xp.Entries()[2].nID, CXPMenu::kFree);
}

TEST_F(PlayerWidgetsTest, MenuItemSizes)
{
    ui::Menu context;
    context.appendMenu(0, 7, QStringLiteral("Play"));
    context.appendMenu(ui::MF_SEPARATOR);
    CXPMenu xp;
    xp.MakeSubMenuOwnerDraw(context);
    std::unique_ptr<ui::Menu> bar = MakeBar(1, 0);
    CXPMenu barMenu;
    barMenu.MakeOwnerDraw(*bar);

    // One pixel is enough, as the DC only measures text and nothing is drawn on it. Expected and
    // actual widths come from the same DC, so the test does not depend on the font in use.
    ui::MemDc measuring(1, 1);
    CXPMenu::SetMeasuringDc(&measuring);
    const int extent = measuring.getTextExtent(QStringLiteral("Play")).cx;
    // A command is its text plus the 25 columns of the gutter. A separator has the gutter's width
    // and one row, and a bar item has no gutter, so its width is the text alone.
    struct Case {
        const CXPMenu* menu;
        std::uintptr_t data;
        unsigned width, height;
    } cases[] = {
        {&xp, context.getItemData(0, ui::MF_BYPOSITION), static_cast<unsigned>(extent + 25), 22},
        {&xp, context.getItemData(1, ui::MF_BYPOSITION), 25, 1},
        {&barMenu, bar->getItemData(0, ui::MF_BYPOSITION),
         static_cast<unsigned>(measuring.getTextExtent(QStringLiteral("Menu 0")).cx), 22},
    };
    for (const Case& c : cases) {
        // Width and height start at 0, so the sizes compared below can only come from MeasureItem.
        ui::MeasureItemInfo mis{ui::ODT_MENU, 0, 0, 0, 0, c.data};
        EXPECT_TRUE(c.menu->MeasureItem(mis));
        EXPECT_EQ(mis.itemWidth, c.width);
        EXPECT_EQ(mis.itemHeight, c.height);
    }
    // The data is that of a valid command entry, so only the control type can be the reason for
    // the refusal.
    ui::MeasureItemInfo button{ui::ODT_BUTTON, 1, 0, 0, 0, cases[0].data};
    EXPECT_FALSE(xp.MeasureItem(button)) << "only menu items";
}

TEST_F(PlayerWidgetsTest, MenuItemDrawing)
{
    ui::Menu context;
    context.appendMenu(0, 7, QStringLiteral("Play"));
    context.appendMenu(ui::MF_SEPARATOR);
    CXPMenu xp;
    xp.MakeSubMenuOwnerDraw(context);
    const std::uintptr_t command = context.getItemData(0, ui::MF_BYPOSITION);
    const std::uintptr_t separator = context.getItemData(1, ui::MF_BYPOSITION);

    // Draws one item on a fresh DC and hands the DC back for its pixels to be read. The starting
    // colour 1, 2, 3 is none of the colours expected below, so a spot that was never painted
    // fails. The item ID is 7 even for the separator: the entry is found by the data, not by the
    // ID.
    auto draw = [&](std::uintptr_t data, unsigned state, int height) {
        auto dc = std::make_unique<ui::MemDc>(200, height, ui::rgb(1, 2, 3));
        ui::DrawItemInfo dis{ui::ODT_MENU, 0, 7, ui::ODA_DRAWENTIRE, state, ui::WindowHandle::None, dc.get(),
                             ui::Rect{0, 0, 200, height}, data};
        EXPECT_TRUE(xp.DrawItem(dis));
        return dc;
    };
    // Not selected: 13 gutter bands from grey 253 down to 241, then the
    // item's background.
    auto plain = draw(command, 0, 22);
    // The sampled greys fit 253 - x / 2 in whole numbers: column 3 gives 252, column 21 gives 243
    // and column 24 gives 241. Column 24 is the last of the gutter and column 25 the first of the
    // item's background.
    EXPECT_EQ(plain->getPixel(0, 21), ui::rgb(253, 253, 253));
    EXPECT_EQ(plain->getPixel(3, 21), ui::rgb(252, 252, 252));
    EXPECT_EQ(plain->getPixel(24, 21), ui::rgb(241, 241, 241));
    EXPECT_EQ(plain->getPixel(25, 21), CXPMenu::kItemBackground);
    EXPECT_EQ(plain->getPixel(199, 0), CXPMenu::kItemBackground);
    // Selected: the frame, and the fill inside it.
    auto selected = draw(command, ui::ODS_SELECTED, 22);
    // Opposite corners are read for the frame and again one pixel further in for the fill, which
    // shows that the frame is one pixel wide and reaches all sides of the item.
    EXPECT_EQ(selected->getPixel(0, 0), CXPMenu::kSelectionFrame);
    EXPECT_EQ(selected->getPixel(199, 21), CXPMenu::kSelectionFrame);
    EXPECT_EQ(selected->getPixel(1, 1), CXPMenu::kSelectionFill);
    EXPECT_EQ(selected->getPixel(198, 20), CXPMenu::kSelectionFill);
    // Greyed, checked and highlighted: no frame, the check icon in the
    // gutter, grey text.
    QImage icon(20, 20, QImage::Format_ARGB32);
    icon.fill(QColor(10, 200, 10));
    CXPMenu::SetCheckIcon(icon);
    // Greyed wins over selected: the corner keeps the gutter's first grey where an enabled item
    // would show the frame. The 20-pixel icon covers 1 to 20 in both directions.
    auto greyed = draw(command, ui::ODS_SELECTED | ui::ODS_GRAYED | ui::ODS_CHECKED, 22);
    EXPECT_EQ(greyed->getPixel(0, 0), ui::rgb(253, 253, 253));
    EXPECT_EQ(greyed->getPixel(1, 1), ui::rgb(10, 200, 10));
    EXPECT_EQ(greyed->getPixel(20, 20), ui::rgb(10, 200, 10));
    EXPECT_EQ(greyed->getPixel(21, 21), ui::rgb(243, 243, 243)) << "the icon ends at 21";
    // Text is looked for from column 33 on, to the right of the gutter and the icon, so neither
    // can add to the counts.
    const Pixels text(*greyed->image());
    EXPECT_GT(text.count(ui::Rect{33, 0, 200, 22}, CXPMenu::kDisabledText), 0);
    EXPECT_EQ(text.count(ui::Rect{33, 0, 200, 22}, 0), 0) << "no black text";
    // Without the icon a checked item shows "√" in the gutter.
    CXPMenu::SetCheckIcon(QImage());
    auto mark = draw(command, ui::ODS_CHECKED, 22);
    EXPECT_GT(Pixels(*mark->image()).colours(ui::Rect{8, 0, 25, 22}), 2);
    // The separator: one pixel row, light, grey from 33 on.
    auto line = draw(separator, 0, 1);
    EXPECT_EQ(line->getPixel(0, 0), ui::rgb(253, 253, 253));
    // Columns 25 to 32 lie between the gutter and the line and keep the item background, so the
    // line starts where the text of the commands does.
    EXPECT_EQ(line->getPixel(30, 0), CXPMenu::kItemBackground);
    EXPECT_EQ(line->getPixel(33, 0), CXPMenu::kSeparatorLine);
    EXPECT_EQ(line->getPixel(199, 0), CXPMenu::kSeparatorLine);

    // The value 0x1234 is no address of a table entry. DrawItem has to find that out by comparing
    // it with the table, as reading through it would crash.
    ui::MemDc other(10, 10);
    ui::DrawItemInfo foreign{ui::ODT_MENU, 0, 7, ui::ODA_DRAWENTIRE, 0, ui::WindowHandle::None, &other,
                             ui::Rect{0, 0, 10, 10}, 0x1234};
    EXPECT_FALSE(xp.DrawItem(foreign)) << "an item without an entry is left alone";
}

// The frame's menu bar is owner-drawn; its pop-up opens with 22-pixel
// items and 1-pixel separators and the check icon for checked items.
TEST_F(PlayerWidgetsTest, FrameMenuIsDrawnByTheOwnerDrawnMenu)
{
    // The process ID in the name keeps test programs that run at the same time out of each other's
    // folder.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() / ("rewind3_widgets_" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    ::setenv("TARVO_HOME", home.c_str(), 1);
    playback::RewindSettings settings{home};
    std::string captureFolder;
    // The settings and the capture folder are declared before the frame, so they are destroyed
    // after it.
    CMainFrame frame{settings, captureFolder};
    ASSERT_TRUE(frame.Create(QStringLiteral("Rewind3")));
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    ui::Menu& bar = *frame.MenuBar().GetMenu();
    EXPECT_EQ(frame.XPMenu().Entries()[0].nID, CXPMenu::kBarPopup);
    EXPECT_TRUE(bar.getMenuState(0, ui::MF_BYPOSITION) & ui::MF_OWNERDRAW);
    EXPECT_FALSE(CXPMenu::CheckIcon().isNull()) << "icon 137";
    ui::Menu& system = *bar.getSubMenu(0);

    QSize size;
    QImage shot;
    // Queued before the menu opens, because trackPopupMenu runs its own event loop and returns
    // only when the menu has closed. The timer fires inside that loop, takes the size and the
    // picture, and then closes the menu so that the call below can return.
    QTimer::singleShot(0, [&] {
        const auto levels = ui::openPopupMenus();
        ASSERT_EQ(levels.size(), 1u);
        size = levels[0]->size();
        shot = levels[0]->grab().toImage();
        ui::cancelPopupMenus();
    });
    system.checkMenuItem(playback::kCmdTopmost, ui::MF_BYCOMMAND | ui::MF_CHECKED);
    ui::trackPopupMenu(system, ui::TPM_RETURNCMD | ui::TPM_NONOTIFY, 10, 10, frame.handle());
    // Four commands, one pop-up, two separators, and the popup's borders.
    EXPECT_EQ(size.height(), 5 * 22 + 2 * 1 + 4);
    ASSERT_FALSE(shot.isNull());
    const Pixels pixels(shot);
    // The popup's border is 2 pixels, so 2 is added to each coordinate within the items. Row 11 is
    // the middle of the first item, and row 23 is the second row of the second item, which starts
    // at 22.
    EXPECT_EQ(pixels.at(2, 2 + 11), ui::rgb(253, 253, 253)) << "the gutter's first band";
    EXPECT_EQ(pixels.at(2 + 24, 2 + 23), ui::rgb(241, 241, 241)) << "the second item's last band";
    EXPECT_GT(pixels.colours(ui::Rect{3, 3, 23, 23}), 2) << "the check icon of the topmost item";
    // The window goes before its home folder is deleted, so the frame does not close on a folder
    // that is no longer there.
    frame.destroyWindow();
    std::filesystem::remove_all(home);
}

// The steps build on each other: the button needs its picture strip before states can be told
// apart by colour, and each block leaves the button unlatched, enabled and not hovered for the
// next.
TEST_F(PlayerWidgetsTest, HoverButtonStatesAndTracking)
{
    ui::testing::MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 100}, ui::WindowHandle::None));
    CHoverButton button;
    ASSERT_TRUE(button.Create(QString(), ui::WS_VISIBLE, ui::Rect{10, 10, 20, 20}, parent.handle(), 77));
    EXPECT_FALSE(button.LoadBitmap(QImage()));
    EXPECT_EQ(button.getClientRect().width(), 10) << "a null picture changes nothing";

    // Four states of 38 x 24, each filled with its own colour; the last
    // column of each is magenta, transparent.
    const ui::ColorRef colours[4] = {ui::rgb(200, 0, 0), ui::rgb(0, 200, 0), ui::rgb(0, 0, 200), ui::rgb(90, 90, 90)};
    // The strip is 4 * 38 = 152 pixels wide, with the states side by side in the order normal,
    // hover, pressed, disabled. The pixel at 5, 5 of the button therefore tells which state was
    // painted.
    QImage strip(152, 24, QImage::Format_RGB32);
    for (int s = 0; s < 4; ++s) {
        for (int x = 0; x < 38; ++x) {
            for (int y = 0; y < 24; ++y)
                strip.setPixelColor(s * 38 + x, y, x == 37 ? QColor(255, 0, 255) : ui::toQColor(colours[s]));
        }
    }
    ASSERT_TRUE(button.LoadBitmap(strip));
    // The button takes the size of one state, a quarter of the strip, in place of the 10 x 10 it
    // was created with.
    EXPECT_EQ(button.getClientRect().width(), 38);
    EXPECT_EQ(button.getClientRect().height(), 24);

    // The cases fix the precedence: latched beats everything, even disabled, and pressed beats
    // hover. The state holds the flags of a draw request, while latched and hover are kept by the
    // button itself.
    struct Case {
        unsigned state;
        bool latched, hover;
        int image;
    } cases[] = {
        {0, false, false, CHoverButton::kNormal},
        {0, false, true, CHoverButton::kHover},
        {ui::ODS_SELECTED, false, true, CHoverButton::kPressed},
        {0, true, false, CHoverButton::kPressed},
        {ui::ODS_DISABLED, false, false, CHoverButton::kDisabled},
        {ui::ODS_DISABLED, true, false, CHoverButton::kPressed},
    };
    // Hover lasts from one case to the next, so each case sends either a move or a leave to set it
    // afresh.
    for (const Case& c : cases) {
        button.m_bLatched = c.latched;
        if (c.hover)
            button.sendMessage(ui::WM_MOUSEMOVE, 0, 0);
        else
            button.sendMessage(ui::WM_MOUSELEAVE, 0, 0);
        EXPECT_EQ(button.StateImage(c.state), c.image) << c.state << c.latched << c.hover;
    }
    button.m_bLatched = false;
    button.sendMessage(ui::WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(Pixels::ofClient(button.handle()).at(5, 5), colours[0]);
    button.m_bLatched = true;
    // The latch is a plain member and assigning it repaints nothing, so the button has to be
    // invalidated by hand.
    button.invalidate();
    EXPECT_EQ(Pixels::ofClient(button.handle()).at(5, 5), colours[2]) << "latched shows the pressed picture";
    // The latch must be released first, as a latched button shows the pressed picture even when
    // disabled.
    button.m_bLatched = false;
    button.enableWindow(false);
    EXPECT_EQ(Pixels::ofClient(button.handle()).at(5, 5), colours[3]);
    button.enableWindow(true);

    // Onto the button, out and back: one mouse-leave request each time in,
    // and the hover picture each time.
    for (int round = 0; round < 2; ++round) {
        // The point shifts by one pixel in the second round, so that it is a new position. The
        // leave has cleared both hover and tracking, and the next move must set both again, or the
        // button would miss the following leave.
        Input::move(button.handle(), ui::Point{5 + round, 5});
        EXPECT_TRUE(button.IsHover());
        EXPECT_TRUE(button.IsTracking());
        EXPECT_EQ(Pixels::ofClient(button.handle()).at(5, 5), colours[1]) << round;
        button.sendMessage(ui::WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(button.IsHover());
        EXPECT_FALSE(button.IsTracking());
    }

    // The tooltip (made by the first relayed input): nothing for null, one
    // tool with ID 1 whose text follows.
    button.SetToolTipText(nullptr);
    ASSERT_NE(button.ToolTip(), nullptr);
    EXPECT_EQ(button.ToolTip()->getToolCount(), 0);
    const QString first = QStringLiteral("Play");
    const QString second = QStringLiteral("Pause");
    button.SetToolTipText(&first);
    // The second text replaces the first on the same tool. Adding a tool for each call would make
    // the count 2.
    button.SetToolTipText(&second);
    ASSERT_NE(button.ToolTip(), nullptr);
    EXPECT_EQ(button.ToolTip()->getToolCount(), 1);
    EXPECT_EQ(button.ToolTip()->getToolInfo(button.handle(), CHoverButton::kToolId)->text, second);

    // The hover cursor answers WM_SETCURSOR once it is set.
    EXPECT_EQ(button.sendMessage(ui::WM_SETCURSOR, 0, 0), 0);
    CHoverButton::SetHoverCursor(ui::Cursor(Qt::PointingHandCursor));
    EXPECT_EQ(button.sendMessage(ui::WM_SETCURSOR, 0, 0), 1);
    button.destroyWindow();
    parent.destroyWindow();
}

// Two clicks take the box to checked and back, and the parent must hear of both changes, in order.
TEST_F(PlayerWidgetsTest, ColourCheckBoxPostsItsStateToItsParent)
{
    ui::testing::MessageLog parent;
    ASSERT_TRUE(parent.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 200, 60}, ui::WindowHandle::None));
    CColorCheckBox box;
    // The box is a static control, and such a control receives mouse clicks only with SS_NOTIFY.
    ASSERT_TRUE(box.create("Static", "Alarm", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY,
                           ui::Rect{0, 0, 100, 20}, parent.handle(), 1300));
    Input::click(box.handle(), ui::Point{4, 4});
    Input::click(box.handle(), ui::Point{4, 4});
    // The notices are posted and not sent, so they reach the parent only once the message loop
    // runs.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return parent.only(CColorCheckBox::WM_TYPE_CHECKED).size() >= 2; }));
    const auto posted = parent.only(CColorCheckBox::WM_TYPE_CHECKED);
    // The first parameter is the control ID given at creation, by which a parent can tell several
    // boxes apart. The second is the new state: 1 after the first click, 0 after the second.
    EXPECT_EQ(posted[0].w, 1300u);
    EXPECT_EQ(posted[0].l, 1);
    EXPECT_EQ(posted[1].l, 0);
    EXPECT_FALSE(box.IsChecked());
    box.destroyWindow();
    parent.destroyWindow();
}

}  // namespace
