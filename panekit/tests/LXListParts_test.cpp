// The parts around the report list: the page bar, the button and colour
// lists, the control list and the description table.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <string>

#include "panekit/LXApp.h"
#include "panekit/LXButtonListCtrl.h"
#include "panekit/LXComboBox.h"
#include "panekit/LXCtrlList.h"
#include "panekit/LXDateTable.h"
#include "panekit/LXDateTime.h"
#include "panekit/LXDescribeTable.h"
#include "panekit/LXDropList.h"
#include "panekit/LXEdit.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXPagePane.h"
#include "panekit/LXScrollCtrl.h"
#include "ui/Messages.h"
#include "ui/Screens.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"

namespace {

using ui::testing::Input;
using ui::testing::ManualTimerService;
using ui::testing::MessageLog;
using ui::testing::Pixels;

// Gives every test here a started application, one fixed screen and a visible parent window. The
// parent is a MessageLog, so a test creates its control as a child of it, feeds the control input
// and then reads back what the parent was sent. Controls are locals of the test body and are
// therefore destroyed before TearDown ends the application.
class ListPartsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_.InitInstance(nullptr, nullptr, nullptr, 1);
        // One 800 x 600 screen whose two rectangles are equal, so no result depends on the monitor
        // of the machine running the tests. TearDown hands in an empty list to undo this for later
        // tests.
        ui::setScreensForTesting({ui::ScreenInfo{ui::Rect{0, 0, 800, 600}, ui::Rect{0, 0, 800, 600}, true}});
        ASSERT_TRUE(parent_.create("PartsParent", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 600, 400},
                                   ui::WindowHandle::None));
    }
    void TearDown() override
    {
        ui::setScreensForTesting({});
        app_.ExitInstance();
    }
    LXApp app_;
    MessageLog parent_;
};

// ---- the page bar

class PagePaneTest : public ListPartsTest {
protected:
    // Create reads the rectangle as x, y, width and height: the bar is 400 wide and 24 high at
    // (100, 100) of the parent. An ASSERT in a helper only returns from the helper, so the test
    // body would still carry on after a failure here.
    void makeBar(LXPagePane& bar)
    {
        ASSERT_EQ(bar.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(100, 100, 400, 24),
                             parent_.handle()),
                  1);
    }
    static std::u16string boxText(LXPagePane& bar)
    {
        return std::u16string(static_cast<const char16_t*>(bar.GetPageBox()->m_strText));
    }
};

TEST_F(PagePaneTest, TheGroupIsCentredWithItsGaps)
{
    LXPagePane bar;
    makeBar(bar);
    struct Case {
        int button, left;
    };
    // The group is 20 + 10 + 20 + 10 + 30 (box) + 5 + 30 (label) + 10 + 20 + 10 + 20 = 185 wide.
    // In a bar of 400 it starts at (400 - 185) / 2 = 107, rounded down, and the other edges follow
    // by adding widths and gaps.
    const Case cases[] = {{LXPagePane::FirstButton, 107}, {LXPagePane::PreviousButton, 137}, {LXPagePane::NextButton, 242}, {LXPagePane::LastButton, 272}};
    for (const Case& c : cases) {
        EXPECT_EQ(bar.GetButtonRect(c.button), LXRect(c.left, 2, c.left + 20, 22)) << c.button;
    }
    LXRect box;
    bar.GetPageBox()->GetWindowRect(box, &bar);
    EXPECT_EQ(box.left, 167);
    EXPECT_EQ(box.Width(), 30);
    // "/ 1" lies between the box and "Next".
    bar.updateWindow();
    const Pixels p = Pixels::ofClient(bar.GetHwnd());
    // The searched strip starts just right of the box, which ends at 197, and stops short of
    // "Next" at 242, so the ink found can only be the label. The label starts 5 after the box, at
    // 202.
    const LXRect ink = p.extentOfNot(0xFFFFFF, LXRect(198, 2, 240, 22));
    EXPECT_GE(ink.left, 202);
    EXPECT_LT(ink.right, 242);
    EXPECT_EQ(p.at(0, 12), 0xC8C8C8u);

    // Numbers 0 and 1 are refused with 0 and 2 is accepted with 1. A new caption changes no
    // widths, so the first button stays at 107.
    EXPECT_EQ(bar.SetButtonText(0, u"x"), 0);
    EXPECT_EQ(bar.SetButtonText(1, u"x"), 0);
    EXPECT_EQ(bar.SetButtonText(2, u"Start"), 1);
    EXPECT_EQ(bar.GetButtonRect(LXPagePane::FirstButton).left, 107);
}

TEST_F(PagePaneTest, PagesAreShownAsSet)
{
    LXPagePane bar;
    makeBar(bar);
    // Both setters return the value they replace, not the new one: a new bar stands at page 1 of
    // 1, so the first calls return 1 and the next ones 5 and 7.
    EXPECT_EQ(bar.SetPage(5), 1);
    EXPECT_EQ(boxText(bar), u"5");
    EXPECT_EQ(bar.SetPage(0), 5);  // no range check
    EXPECT_EQ(bar.GetPage(), 0);
    EXPECT_EQ(bar.SetPageRange(7), 1u);
    EXPECT_EQ(bar.SetPageRange(7), 7u);
    EXPECT_EQ(bar.GetPageRange(), 7u);

    // A long count is shown whole: the label widens and the group with it.
    bar.SetPageRange(1234567);
    ui::ClientDc measure;
    LXDC dc(&measure);
    // The width must be measured in the bar's own font, or the expected gap below would belong to
    // different glyphs.
    dc.SelectObject(*bar.GetFont());
    const int width = dc.GetTextExtent(u"/ 1234567").cx;
    // The label slot is never narrower than 30, as the first test shows. Only a wider text makes
    // the gap depend on the measured width, so the sum below needs this to hold.
    ASSERT_GT(width, 30);
    const LXRect next = bar.GetButtonRect(LXPagePane::NextButton);
    const LXRect previous = bar.GetButtonRect(LXPagePane::PreviousButton);
    // From "Previous" to "Next": gap 10, box 30, gap 5, the text plus one pixel, gap 10. With the
    // one-page label the same stretch is 10 + 30 + 5 + 30 + 10 = 85.
    EXPECT_EQ(next.left - previous.right, 10 + 30 + 5 + width + 1 + 10);
    bar.updateWindow();
    // The label begins 10 + 30 + 5 = 45 right of "Previous". Ink may fall a little short of the
    // measured extent, hence the allowance of 2.
    const LXRect ink = Pixels::ofClient(bar.GetHwnd()).extentOfNot(0xFFFFFF, LXRect(previous.right + 45, 2, next.left, 22));
    EXPECT_GE(ink.Width(), width - 2);
}

TEST_F(PagePaneTest, AReleaseOverTheBarSendsAndOneOutsideOnlyEndsThePress)
{
    LXPagePane bar;
    makeBar(bar);
    bar.SetPage(3);
    // The log keeps growing through the test, so each count below includes the messages of the
    // earlier steps.
    const auto sent = [&] { return parent_.only(LXListCtrl::kNextPageMessage).size(); };

    // (252, 12) is the middle of "Next", which spans 242 to 262. The press alone picks the button;
    // the release only has to be over the bar, not over the same button.
    Input::press(bar.GetHwnd(), {252, 12});
    Input::release(bar.GetHwnd(), {20, 5});  // elsewhere over the bar
    ASSERT_EQ(sent(), 1u);
    // The message carries the page the bar shows, 3, and not the page to go to. Working out the
    // target is left to the receiver.
    EXPECT_EQ(parent_.only(LXListCtrl::kNextPageMessage)[0].w, 3u);

    Input::press(bar.GetHwnd(), {252, 12});
    Input::release(bar.GetHwnd(), {252, -40});  // over the parent, outside the bar
    EXPECT_EQ(sent(), 1u);
    // x = 300 lies right of the last button, which ends at 292. If the release outside had left
    // "Next" pressed, this release over the bar would send its message now.
    Input::click(bar.GetHwnd(), {300, 12});  // no button was pressed any more
    EXPECT_EQ(sent(), 1u);

    // Each button sends its own message.
    struct Case {
        int button;
        ui::MsgId message;
    };
    const Case cases[] = {{LXPagePane::PreviousButton, LXListCtrl::kPreviousPageMessage},
                          {LXPagePane::FirstButton, LXListCtrl::kFirstPageMessage},
                          {LXPagePane::LastButton, LXListCtrl::kLastPageMessage}};
    for (const Case& c : cases) {
        const LXRect r = bar.GetButtonRect(c.button);
        Input::click(bar.GetHwnd(), {r.left + 10, r.top + 10});
        EXPECT_EQ(parent_.only(c.message).size(), 1u) << c.button;
    }
}

TEST_F(PagePaneTest, TheOutlineFollowsThePointerAndGoesWhenItLeaves)
{
    LXPagePane bar;
    makeBar(bar);
    const LXRect next = bar.GetButtonRect(LXPagePane::NextButton);
    Input::move(bar.GetHwnd(), {next.left + 10, next.top + 10});
    Input::move(bar.GetHwnd(), {next.left + 11, next.top + 10});
    bar.updateWindow();
    // The area reaches one pixel beyond the button on the left and top and two on the right and
    // bottom, as its right and bottom edges are exclusive, so an outline drawn around the button
    // is caught too.
    const LXRect around(next.left - 1, next.top - 1, next.right + 2, next.bottom + 2);
    EXPECT_GT(Pixels::ofClient(bar.GetHwnd()).count(around, 0xEB8318), 0);
    // The pointer goes to the parent, so the bar gets no further move of its own and has to notice
    // the leaving to drop the outline.
    Input::move(parent_.handle(), {10, 10});
    bar.updateWindow();
    EXPECT_EQ(Pixels::ofClient(bar.GetHwnd()).count(around, 0xEB8318), 0);
}

TEST_F(PagePaneTest, AListsBarTurnsItsPages)
{
    LXListCtrl list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300), parent_.handle()),
              1);
    list.InsertColumn(u"Row", 100, 0, 3, 0);
    list.SetRedraw(0);
    // A page holds 1000 rows, so 2001 rows give pages of 1000, 1000 and 1. The single row on the
    // third page tells a correct page count from one that rounds down. Redrawing is off while the
    // rows go in.
    for (int i = 0; i < 2001; ++i) list.InsertItem(LXString(i), 0, static_cast<std::uint32_t>(i));
    list.SetRedraw(1);
    LXPagePane* bar = list.GetPageBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsWindowVisible());
    LXRect placed;
    bar->GetWindowRect(placed, &list);
    // Unlike the rectangle given to Create, this one holds edges: the bar is 24 high and sits
    // inside the list's one-pixel border at the bottom.
    EXPECT_EQ(placed, LXRect(1, 275, 399, 299));
    EXPECT_EQ(bar->GetPageRange(), 3u);

    const auto press = [&](int button) {
        const LXRect r = bar->GetButtonRect(button);
        Input::click(bar->GetHwnd(), {r.left + 10, r.top + 10});
    };
    // Clicks the top visible row, below border 1 and header 30 and half a 24-pixel row down, and
    // returns its index. The index counts through the whole list, so the top row of page 2 is 1000
    // and not 0.
    const auto firstShown = [&] {
        Input::click(list.GetHwnd(), {50, 31 + 12});
        return list.GetSelectItem();
    };
    press(LXPagePane::NextButton);
    EXPECT_EQ(bar->GetPage(), 2);
    EXPECT_EQ(firstShown(), 1000);
    press(LXPagePane::LastButton);
    EXPECT_EQ(bar->GetPage(), 3);
    EXPECT_EQ(firstShown(), 2000);
    press(LXPagePane::NextButton);  // no fourth page
    EXPECT_EQ(bar->GetPage(), 3);
    press(LXPagePane::PreviousButton);
    EXPECT_EQ(firstShown(), 1000);
    press(LXPagePane::FirstButton);
    EXPECT_EQ(bar->GetPage(), 1);
    EXPECT_EQ(firstShown(), 0);

    // The second argument is a count: rows 1000 to 2000 go and exactly 1000 remain, which fit on
    // one page, so the bar hides.
    list.DeleteItem(1000, 1001);  // paging ends
    EXPECT_FALSE(bar->IsWindowVisible());
}

// ---- the button list

constexpr int kItemsTop = 31;  // border 1, header 30
constexpr int kRow = 24;
// The vertical middle of a row in client coordinates, for an unscrolled list: row 0 is at 43, row
// 2 at 31 + 48 + 12 = 91.
int rowY(int row) { return kItemsTop + row * kRow + kRow / 2; }

class ButtonListTest : public ListPartsTest {
protected:
    // Columns [0, 100] "Name", [101, 181] "Action" with buttons (command
    // 700), [182, ...) "Note"; three rows.
    void makeList(LXButtonListCtrl& list, int noteWidth = 100)
    {
        ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300),
                              parent_.handle()),
                  1);
        list.InsertColumn(u"Name", 100, 0, 3, 0);
        list.InsertColumn(u"Action", 80, 0, 0, 0);
        list.InsertColumn(u"Note", noteWidth, 0, 0, 0);
        // The button goes on after its column exists, because a button for a column that is not
        // there yet is dropped. The rows can follow later: every one of them shows the column's
        // button.
        list.AddItemButton(1, 700, u"Open", nullptr);
        for (int i = 0; i < 3; ++i) list.InsertItem(LXString(i), 0, static_cast<std::uint32_t>(i));
    }
    std::vector<MessageLog::Entry> commands() const { return parent_.only(ui::WM_COMMAND); }
};

TEST_F(ButtonListTest, AButtonClickSendsItsCommandAndTheRow)
{
    LXButtonListCtrl list;
    makeList(list);
    // The command id arrives in w and the row in l, so one id serves the whole column. A click on
    // a button does not select its row, which is why the selection is still -1.
    Input::click(list.GetHwnd(), {140, rowY(2)});
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].w, 700u);
    EXPECT_EQ(commands()[0].l, 2);
    EXPECT_EQ(list.GetSelectItem(), -1);

    // Released outside the list: still sent.
    Input::press(list.GetHwnd(), {140, rowY(1)});
    EXPECT_EQ(list.GetPressedButtonColumn(), 1);
    // (500, 350) is outside the 400 x 300 list but inside the parent. The page bar drops a press
    // that ends outside it; this list does not, so the command goes out with the row that was
    // pressed.
    Input::release(list.GetHwnd(), {500, 350});
    ASSERT_EQ(commands().size(), 2u);
    EXPECT_EQ(commands()[1].l, 1);

    // A plain cell: nothing sent, no click notice either.
    Input::click(list.GetHwnd(), {50, rowY(0)});
    // x = 300 is in "Note", a column without a button; the click before it was in "Name".
    Input::click(list.GetHwnd(), {300, rowY(0)});
    EXPECT_EQ(commands().size(), 2u);
    EXPECT_TRUE(parent_.only(LXListCtrl::kLeftClickMessage).empty());
}

TEST_F(ButtonListTest, ButtonsAreHitWhereTheyAreDrawnWhenScrolled)
{
    // Nothing hands this service to the list, so it is set up before the list exists and outlives
    // it. Time then passes only through advance().
    ManualTimerService timers;
    LXButtonListCtrl list;
    // A "Note" of 300 makes the columns about 480 wide in a list of 400, which is what brings up
    // the horizontal bar.
    makeList(list, 300);
    ASSERT_NE(list.GetHScrollCtrl(), nullptr);
    list.SendMessageW(ui::WM_HSCROLL, ui::makeWParam(LXScrollCtrl::ThumbDragged, 40),
                      reinterpret_cast<ui::LParam>(list.GetHScrollCtrl()));
    // A dragged thumb takes effect when its 10 ms timer fires, so time has to pass before the
    // release.
    timers.advance(10);
    list.SendMessageW(ui::WM_HSCROLL, ui::makeWParam(LXScrollCtrl::ThumbReleased, 40),
                      reinterpret_cast<ui::LParam>(list.GetHScrollCtrl()));
    ASSERT_EQ(list.GetHeaderCtrl()->GetOffset(), 40);

    // The button column [101, 181] scrolled by 40 is drawn at [61, 141]. 61 is thus its first
    // pixel, and 59 below still belongs to the column before it.
    Input::press(list.GetHwnd(), {61, rowY(0)});
    EXPECT_EQ(list.GetPressedButtonColumn(), 1);
    list.updateWindow();
    // The pressed button is grey from its left edge, 101 - 40.
    const Pixels p = Pixels::ofClient(list.GetHwnd());
    EXPECT_EQ(p.at(63, kItemsTop + 3), 0x808080u);
    EXPECT_NE(p.at(59, kItemsTop + 3), 0x808080u);
    Input::release(list.GetHwnd(), {61, rowY(0)});
    Input::press(list.GetHwnd(), {59, rowY(0)});
    EXPECT_EQ(list.GetPressedButtonColumn(), -1);
    Input::release(list.GetHwnd(), {59, rowY(0)});
    // Two presses and releases but one command: the one at 59 hit no button.
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(ButtonListTest, TheHoverRowIsOutlinedAndItsButtonLit)
{
    LXButtonListCtrl list;
    makeList(list);
    Input::move(list.GetHwnd(), {140, rowY(1)});
    Input::move(list.GetHwnd(), {141, rowY(1)});
    Input::move(list.GetHwnd(), {142, rowY(1)});
    EXPECT_EQ(list.GetHotButtonColumn(), 1);
    list.updateWindow();
    Pixels p = Pixels::ofClient(list.GetHwnd());
    // The sample points lie near the cells' top left, away from the centred caption. Row 1 starts
    // at 31 + 24 = 55, so its outline is read at 55 and the lit face 3 below.
    EXPECT_EQ(p.at(110, kItemsTop + kRow + 3), 0xC0C0C0u);     // the lit button
    EXPECT_EQ(p.at(50, kItemsTop + kRow), 0xEB8318u);          // the row's outline
    EXPECT_EQ(p.at(50, kItemsTop + 3), 0xFFFFFFu);             // row 0: white
    EXPECT_EQ(p.at(50, kItemsTop + 2 * kRow + 3), 0xFFFFFFu);  // row 2, not selected, no fill
    // Still the same row, but over "Name": the hot column is cleared when the pointer leaves the
    // button, not only when it leaves the row.
    Input::move(list.GetHwnd(), {50, rowY(1)});
    EXPECT_EQ(list.GetHotButtonColumn(), -1);
}

TEST_F(ButtonListTest, ButtonsForAMissingColumnNeverShowAndBadPicturesLeaveText)
{
    QTemporaryDir dir;
    const QString junk = dir.filePath("junk.png");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes start with a PNG signature but no image follows, so a check of the signature alone
    // would accept the file. It is closed before the list reads it, so the content is on disk.
    f.write("\x89PNG\r\n\x1a\n not really a picture");
    f.close();

    LXButtonListCtrl list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300), parent_.handle()),
              1);
    list.InsertColumn(u"Name", 100, 0, 3, 0);
    list.AddItemButton(1, 800, u"Early", nullptr);  // no column 1 yet
    list.InsertColumn(u"Action", 80, 0, 0, 0);
    list.InsertColumn(u"Junk", 80, 0, 0, 0);
    // The path pointer belongs to junk, which is not changed afterwards and outlives the list. As
    // the picture can't be loaded, the button keeps its caption and still works.
    list.AddItemButton(2, 900, u"Text after all", reinterpret_cast<const char16_t*>(junk.utf16()));
    list.InsertItem(u"row", 0, 0);
    // x = 140 is in "Action", which was added after its button was asked for. The early call was
    // not kept for later, so nothing is sent.
    Input::click(list.GetHwnd(), {140, rowY(0)});
    EXPECT_TRUE(commands().empty());
    Input::click(list.GetHwnd(), {220, rowY(0)});
    ASSERT_EQ(commands().size(), 1u);
    EXPECT_EQ(commands()[0].w, 900u);
    // A long caption stays inside its button.
    list.SetItemButtonText(2, u"a caption far too long for any eighty pixel button to hold");
    list.Invalidate(false);
    list.updateWindow();
    const Pixels p = Pixels::ofClient(list.GetHwnd());
    // Column 2 spans [182, 262]. A caption that ran over would put ink into its last pixels, 258
    // to 262, so these must be plain white, while the part to the left must hold more than one
    // colour to prove that the caption is drawn at all.
    EXPECT_EQ(p.solid(LXRect(258, kItemsTop + 2, 263, kItemsTop + 20)), std::optional<ui::ColorRef>(0xFFFFFF));
    EXPECT_GT(p.colours(LXRect(185, kItemsTop + 2, 258, kItemsTop + 20)), 1);
}

// ---- the colour list

TEST_F(ListPartsTest, ColourListCellsTakeTheirOwnBackgrounds)
{
    LXColorListCtrl list;
    ASSERT_EQ(list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 400, 300), parent_.handle()),
              1);
    list.InsertColumn(u"A", 100, 0, 3, 0);
    list.InsertColumn(u"B", 80, 0, 3, 0);
    for (int i = 0; i < 5; ++i) list.InsertItem(LXString(i), 0, 0);
    // Setters return 1 when the cell exists and 0 when it does not: there are columns 0 and 1 and
    // rows 0 to 4, so column 2 and row 9 are refused and nothing changes.
    EXPECT_EQ(list.SetItemBkColor(3, 1, 0x0000FF), 1);
    EXPECT_EQ(list.SetItemBkColor(3, 2, 0x0000FF), 0);
    EXPECT_EQ(list.SetItemBkColor(9, 1, 0x0000FF), 0);
    EXPECT_EQ(list.SetItem(4, 0, u"four", 0x00FF00, 7), 1);
    EXPECT_EQ(list.SetItem(0, 5, u"x", 0, 0), 0);
    EXPECT_EQ(list.SetItem(1, nullptr, 0x123456, 3), 1);  // the row inserted last
    // The overload without a row wrote to row 4, the last one inserted, and took a null text
    // without complaint.
    EXPECT_EQ(list.GetSubItemData(4, 1), 3u);
    Input::click(list.GetHwnd(), {50, rowY(2)});
    list.updateWindow();
    Pixels p = Pixels::ofClient(list.GetHwnd());
    // x = 105 is just inside column 1, which starts at 101, and left of most text, so the pixel
    // shows the cell's background.
    EXPECT_EQ(p.at(105, rowY(3)), 0x0000FFu);
    EXPECT_EQ(p.at(105, rowY(1)), 0xFFFFFFu);               // no alternation
    EXPECT_EQ(p.at(150, kItemsTop + 2 * kRow), 0xCC7A00u);  // the selected row's outline
    EXPECT_EQ(p.at(150, kItemsTop + 2 * kRow + 5), 0xFFFFFFu);
    // 0xFFFFFFFF takes the cell's own colour away again, and the cell is drawn white like its
    // neighbours.
    list.SetItemBkColor(3, 1, 0xFFFFFFFF);
    list.Invalidate(false);
    list.updateWindow();
    EXPECT_EQ(Pixels::ofClient(list.GetHwnd()).at(105, rowY(3)), 0xFFFFFFu);

    // No limit on rows.
    const std::uint32_t limit = LXListCtrl::m_nMaxItemCount;
    // The limit is static and shared by all lists, so it is saved and put back at the end. The
    // checks in between are EXPECTs, since a failing ASSERT would leave the test with the limit
    // still at 3.
    LXListCtrl::m_nMaxItemCount = 3;
    // InsertItem returns the new row count, here 5 + 1 = 6, even though the limit is 3. The plain
    // list next to it, which needs no window for this, answers -1 once it is full.
    EXPECT_EQ(list.InsertItem(u"more", 0, 0), 6);
    LXListCtrl plain;
    for (int i = 0; i < 4; ++i) plain.InsertItem(u"", 0, 0);
    EXPECT_EQ(plain.InsertItem(u"", 0, 0), -1);
    LXListCtrl::m_nMaxItemCount = limit;
}

// ---- the control list

TEST_F(ListPartsTest, ControlListStacksItsEntries)
{
    LXCtrlList form;
    ASSERT_EQ(form.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 300, 200), parent_.handle()),
              1);
    // AddCtrl returns the new control under a common base type; the cast checks that it is of the
    // expected kind and gives null otherwise.
    auto* edit = dynamic_cast<LXEdit*>(form.AddCtrl(LX_CONTROL_EDIT, u"Name", 24));
    EXPECT_EQ(form.AddCtrl(static_cast<LX_CONTROL_TYPE>(7), u"Refused", 24), nullptr);
    auto* combo = dynamic_cast<LXComboBox*>(form.AddCtrl(LX_CONTROL_COMBOBOX, u"Kind", 30));
    // A null result has two meanings: the type was refused, as above, or the entry is a lone label
    // with no control to return. The label does count as an entry, which makes four in all.
    EXPECT_EQ(form.AddCtrl(LX_CONTROL_LABEL2, u"Only a label", 24), nullptr);
    auto* last = dynamic_cast<LXEdit*>(form.AddCtrl(LX_CONTROL_EDIT, u"Note", 24));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(combo, nullptr);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(form.GetItemCount(), 4);
    const int ids[] = {0, 2, 3, 4};  // the refused call used up 1
    for (int i = 0; i < 4; ++i) EXPECT_EQ(form.GetItem(i)->m_nID, ids[i]);

    form.MoveWindow(0, 0, 300, 200);
    form.MoveWindow(0, 0, 300, 201);  // a size change lays the entries out
    struct Case {
        LXWindow* control;
        LXRect placed;
    };
    // Controls fill the right part, from 200 to the form's width of 300. The tops are running sums
    // of the heights: 0, 24, 24 + 30 = 54 for the label without a control, and 54 + 24 = 78.
    const Case cases[] = {{edit, LXRect(200, 0, 300, 24)}, {combo, LXRect(200, 24, 300, 54)}, {last, LXRect(200, 78, 300, 102)}};
    for (const Case& c : cases) {
        LXRect r;
        c.control->GetWindowRect(r, &form);
        EXPECT_EQ(r, c.placed);
    }
    form.updateWindow();
    const Pixels p = Pixels::ofClient(form.GetHwnd());
    EXPECT_GT(p.colours(LXRect(0, 54, 199, 78)), 1);  // the lone label is drawn
    // The entries end at 102, so the form is blank at 150.
    EXPECT_EQ(p.at(190, 150), 0xFFFFFFu);
}

// ---- the description table

class DescribeTableTest : public ListPartsTest {
protected:
    void makeTable(LXDescribeTable& table, int width, int height)
    {
        ASSERT_EQ(table.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, width, height),
                               parent_.handle()),
                  1);
    }
    // The height a row should have: 20 of padding, two text lines, and one more line for each full
    // text width the description fills. A text 500 wide in a width of 200 with lines of 12 gives
    // 20 + 2 * 12 + 24 = 68. A width of zero or less adds no lines, which also avoids dividing by
    // zero.
    static int expectedHeight(const LXDescribeTableItem& item, int textWidth)
    {
        return 20 + (textWidth > 0 ? item.m_nTextWidth / textWidth : 0) * item.m_nTextHeight + 2 * item.m_nTextHeight;
    }
};

TEST_F(DescribeTableTest, RowsAreAsTallAsTheirDescriptions)
{
    LXDescribeTable table;
    makeTable(table, 300, 400);
    const std::u16string longText(60, u'w');
    // InsertItem returns the new row count, or 0 for a negative index. An index past the end
    // appends and an index in use pushes rows down, so by their data the rows become 1, then 1 2,
    // then 3 1 2.
    EXPECT_EQ(table.InsertItem(-1, u"none", u"", 0), 0);
    EXPECT_EQ(table.InsertItem(0, u"ab", longText.c_str(), 1), 1);
    EXPECT_EQ(table.InsertItem(5, u"c", u"short", 2), 2);
    EXPECT_EQ(table.InsertItem(0, u"first", u"first row", 3), 3);
    EXPECT_EQ(table.GetItem(0)->m_dwData, 3u);
    EXPECT_EQ(table.GetItem(2)->m_dwData, 2u);
    table.SetRedraw(1);
    // What is left for the description after the two border pixels, the name column with its 20 of
    // padding, and another 16.
    const int textWidth = 300 - 2 - table.GetNameColumnWidth() - 20 - 16;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.GetItem(i)->m_nHeight, expectedHeight(*table.GetItem(i), textWidth));
    EXPECT_GT(table.GetItem(1)->m_nHeight, table.GetItem(2)->m_nHeight);  // the long one wraps

    // Too narrow for any text: one line a row.
    table.MoveWindow(0, 0, 40, 400);
    // With a name column of at least 30 the text width is 40 - 2 - 30 - 20 - 16 = -28 or less, so
    // only the fixed part of the height remains.
    EXPECT_EQ(table.GetItem(1)->m_nHeight, 20 + 2 * table.GetItem(1)->m_nTextHeight);
}

TEST_F(DescribeTableTest, TheNameColumnWidensToTheWidestNameOnly)
{
    LXDescribeTable table;
    makeTable(table, 300, 200);
    // 30 is the least width: an empty table has it and a one-letter name does not change it. After
    // that the column only grows, so a shorter name added later leaves it as wide as the longest
    // needed.
    EXPECT_EQ(table.GetNameColumnWidth(), 30);
    table.InsertItem(0, u"x", u"", 0);
    EXPECT_EQ(table.GetNameColumnWidth(), 30);
    table.InsertItem(0, u"a fairly long name", u"", 0);
    const int wide = table.GetNameColumnWidth();
    EXPECT_GT(wide, 40);
    table.InsertItem(0, u"short", u"", 0);
    EXPECT_EQ(table.GetNameColumnWidth(), wide);
}

TEST_F(DescribeTableTest, TallRowsScrollTenStepsANotch)
{
    ManualTimerService timers;
    LXDescribeTable table;
    // 302 less the two border pixels leaves 300 for the rows, the number used in the sums below.
    makeTable(table, 300, 302);
    for (int i = 0; i < 20; ++i) table.InsertItem(i, LXString(i), u"a description", static_cast<std::uint32_t>(i));
    table.SetRedraw(1);
    int total = 0;
    for (int i = 0; i < table.GetItemCount(); ++i) total += table.GetItem(i)->m_nHeight;
    // The offset counts steps of 20 pixels. At least 12 steps of overflow keep the ten-step notch
    // below from being cut short at the end of the range.
    ASSERT_GT(total, 300 + 20 * 12);
    LXScrollCtrl* bar = table.GetScrollCtrl();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->IsWindowVisible());
    // With rows of 44, for example, the total is 880 and the range 580 / 20 + 1 = 30. The extra
    // step brings the last partial step into view.
    EXPECT_EQ(bar->m_nMax, (total - 300) / 20 + 1);

    // Three notches in one message still scroll ten steps: the sign of the wheel value counts, not
    // its size. The scroll runs on timer 1, which has to stop when the ten steps are done.
    table.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120 * 3), ui::makeLParam(10, 10));
    timers.advance(1000);
    EXPECT_EQ(table.GetScrollOffset(), 10);
    EXPECT_EQ(bar->m_nPos, 10);
    EXPECT_FALSE(timers.isRunning(table.GetHwnd(), 1));
    table.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, 120), ui::makeLParam(10, 10));
    // After 60 ms three of the ten steps are done, 10 to 7, so the movement is gradual; the next
    // advance finishes it.
    timers.advance(60);
    EXPECT_EQ(table.GetScrollOffset(), 7);
    timers.advance(1000);
    EXPECT_EQ(table.GetScrollOffset(), 0);
    // A line step carries the target position, 4, with the code and takes effect at once, with no
    // timer in between.
    table.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(LXScrollCtrl::LineDown, 4),
                       reinterpret_cast<ui::LParam>(bar));
    EXPECT_EQ(table.GetScrollOffset(), 4);

    // A dragged thumb lands at most every 10 ms, also once a notch has
    // broken into a drag.
    const auto drag = [&](unsigned code, int pos) {
        table.SendMessageW(ui::WM_VSCROLL, ui::makeWParam(static_cast<int>(code), pos), reinterpret_cast<ui::LParam>(bar));
    };
    drag(LXScrollCtrl::ThumbDragged, 6);
    // The drag is only noted at first: the table stays at 4 until the 10 ms timer has fired.
    EXPECT_EQ(table.GetScrollOffset(), 4);
    timers.advance(10);
    EXPECT_EQ(table.GetScrollOffset(), 6);
    table.SendMessageW(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120), ui::makeLParam(10, 10));
    timers.advance(1000);
    // No exact number here: 6 + 10 = 16 may lie beyond the range, which is only sure to reach 13.
    EXPECT_GT(table.GetScrollOffset(), 6);
    drag(LXScrollCtrl::ThumbDragged, 2);
    timers.advance(10);
    EXPECT_EQ(table.GetScrollOffset(), 2);
    drag(LXScrollCtrl::ThumbDragged, 3);
    // The release applies its position at once, without waiting for the pending drag, and stops
    // timer 2, so no late tick can move the table.
    drag(LXScrollCtrl::ThumbReleased, 3);
    EXPECT_EQ(table.GetScrollOffset(), 3);
    EXPECT_FALSE(timers.isRunning(table.GetHwnd(), 2));

    // Rows that fit need no bar.
    table.MoveWindow(0, 0, 300, total + 2);
    EXPECT_FALSE(bar->IsWindowVisible());
    EXPECT_EQ(table.GetScrollOffset(), 0);
    table.updateWindow();
    const Pixels p = Pixels::ofClient(table.GetHwnd());
    // The vertical line stands after the border pixel, the name column and its 20 of padding. The
    // horizontal one is read just right of it, directly below row 0.
    const int separator = 1 + table.GetNameColumnWidth() + 20;
    EXPECT_EQ(p.at(separator, 10), 0xC8C8C8u);
    EXPECT_EQ(p.at(separator + 3, table.GetItem(0)->m_nHeight + 1), 0xC8C8C8u);
}

// ---- the month calendar

class DateTableTest : public ListPartsTest {
protected:
    void makeTable(LXDateTable& table)
    {
        ASSERT_EQ(table.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(0, 0, 352, 300),
                               parent_.handle()),
                  1);
    }
    // The dates of the six weeks, row by row.
    static std::vector<std::uint32_t> dates(LXDateTable& table)
    {
        // Room for the longest month. GetAllDateItems fills in only the days of the month shown,
        // leaving out the other cells of the grid, and returns how many there are.
        LXDateTableSubItem* cells[31] = {};
        const int n = table.GetAllDateItems(cells);
        std::vector<std::uint32_t> out;
        for (int i = 0; i < n; ++i) out.push_back(cells[i]->m_nDate);
        return out;
    }
    // A point in a cell of the grid: 352 less the borders makes columns of 350 / 7 = 50, so column
    // 3 is hit at 1 + 150 + 25 = 176. It lies 5 below the top of the row.
    static LXPoint cellPoint(const LXDateTable& table, int row, int column)
    {
        const int width = (352 - 2) / 7;
        return LXPoint(1 + column * width + width / 2, table.GetGridTop() + row * table.GetRowHeight() + 5);
    }
    std::vector<MessageLog::Entry> months() const { return parent_.only(LXDateTable::kMonthChangedMessage); }
};

TEST_F(DateTableTest, MonthsFillTheirWeeks)
{
    LXDateTable table;
    makeTable(table);
    struct Case {
        unsigned year, month;
        int days;
        int lastRowFirstColumn;  // where the last day sits: row * 7 + column
    };
    // Weeks start on Sunday. August 2026 starts on a Saturday, column 6, so the 31st is cell 6 +
    // 30 = 36, row 5 and column 1: a month that needs all six rows. February 2026 fills exactly
    // four.
    const Case cases[] = {{2026, 2, 28, 3 * 7 + 6}, {2026, 8, 31, 5 * 7 + 1}, {2024, 2, 29, 4 * 7 + 4}};
    for (const Case& c : cases) {
        table.SetDate(c.year, c.month, 1);
        const std::vector<std::uint32_t> d = dates(table);
        ASSERT_EQ(static_cast<int>(d.size()), c.days) << c.month;
        EXPECT_EQ(d.front(), c.year * 10000 + c.month * 100 + 1);
        EXPECT_EQ(d.back(), c.year * 10000 + c.month * 100 + static_cast<unsigned>(c.days));
        ASSERT_FALSE(months().empty());
        // The notice packs the month as a date with day 0: February 2026 arrives as 20260200.
        EXPECT_EQ(months().back().l, static_cast<ui::LParam>(c.year * 10000 + c.month * 100));
        // A press on the last day's cell reports it.
        const LXPoint at = cellPoint(table, c.lastRowFirstColumn / 7, c.lastRowFirstColumn % 7);
        Input::click(table.GetHwnd(), {at.x, at.y});
        const auto clicks = parent_.only(LXDateTable::kCellClickedMessage);
        ASSERT_FALSE(clicks.empty());
        // The click notice carries a pointer to the cell's item, so it is read while the table is
        // alive and still shows this month.
        EXPECT_EQ(reinterpret_cast<const LXDateTableSubItem*>(clicks.back().l)->m_nDate, d.back());
    }
    // February 2026 starts on a Sunday; its fifth and sixth weeks are outside it.
    table.SetDate(2026, 2, 1);
    // Row 4, column 3 is cell 31, past the 28 days. The click is reported all the same, with date
    // 0, so a receiver has to check the date before using it.
    const LXPoint outside = cellPoint(table, 4, 3);
    Input::click(table.GetHwnd(), {outside.x, outside.y});
    EXPECT_EQ(reinterpret_cast<const LXDateTableSubItem*>(parent_.only(LXDateTable::kCellClickedMessage).back().l)->m_nDate,
              0u);
    EXPECT_EQ(table.SetDateData(2026, 2, 14, 77), 1);
    // A date outside the month shown is accepted too, and it must not end up on the 14th of
    // February: cells[13] still holds 77.
    EXPECT_EQ(table.SetDateData(2026, 3, 14, 78), 1);
    LXDateTableSubItem* cells[31] = {};
    table.GetAllDateItems(cells);
    EXPECT_EQ(cells[13]->m_dwData, 77u);
    EXPECT_EQ(table.GetAllDateItems(nullptr), 0);
}

TEST_F(DateTableTest, ArrowsTurnMonthsAcrossYearsAndTodayIsTinted)
{
    LXDateTable table;
    makeTable(table);
    table.SetDate(2025, 12, 24);
    const LXRect next = table.GetNextButtonRect();
    Input::click(table.GetHwnd(), {next.left + 5, next.top + 5});
    // December 2025 turns to January 2026, sent as 20260100. The two steps back pass December and
    // end at 20251100, so the year changes in both directions.
    EXPECT_EQ(months().back().l, 2026 * 10000 + 100);
    const LXRect previous = table.GetPreviousButtonRect();
    Input::click(table.GetHwnd(), {previous.left + 5, previous.top + 5});
    Input::click(table.GetHwnd(), {previous.left + 5, previous.top + 5});
    EXPECT_EQ(months().back().l, 2025 * 10000 + 1100);

    // A date of zeros selects the current month.
    table.SetDate(0, 0, 0);
    LXDateTime now;
    LXDateTime::GetLocalTime(&now);
    EXPECT_EQ(table.GetYear(), now.GetYear());
    EXPECT_EQ(table.GetMonth(), now.GetMonth());
    const int first = LXDateTime::GetStartDayOfWeekByYearAndMonth(static_cast<int>(now.GetYear()),
                                                                  static_cast<int>(now.GetMonth()));
    // The cell of today: the column of the 1st plus the days since then. The 31st of a month
    // starting in column 6 is cell 36.
    const int place = first + static_cast<int>(now.GetDay()) - 1;
    const LXPoint today = cellPoint(table, place / 7, place % 7);
    table.updateWindow();
    // cellPoint is 5 below the cell's top, so this is 5 above its bottom and 15 left of its
    // middle, a spot meant to show the tint and not the day number.
    EXPECT_EQ(Pixels::ofClient(table.GetHwnd()).at(today.x - 15, today.y + table.GetRowHeight() - 10), 0xFFC87Au);
}

TEST_F(DateTableTest, TheTitleDropsDownTheYears)
{
    LXDateTable table;
    makeTable(table);
    table.SetDate(2024, 6, 1);
    const LXRect title = table.GetTitleRect();
    Input::click(table.GetHwnd(), {title.left + title.Width() / 2, title.top + 10});
    LXDropList* years = table.GetYearList();
    ASSERT_NE(years, nullptr);
    EXPECT_TRUE(years->IsWindowVisible());
    ASSERT_EQ(years->GetItemCount(), 20);
    // The list starts ten years before the year shown, so its 20 rows run from 2014 to 2033 and
    // row 5 is 2019. Picking a year keeps the month: the notice is 20190600.
    EXPECT_EQ(years->GetItemData(0), 2014u);
    table.SendMessageW(ui::CB_SELECTSTRING, 5, 0);  // what the list sends for its sixth row
    EXPECT_EQ(months().back().l, 2019 * 10000 + 600);
    Input::click(table.GetHwnd(), {title.left + title.Width() / 2, title.top + 10});
    // A second click closes it (the open list's grab takes the press).
    EXPECT_TRUE(table.GetYearList() == nullptr || !table.GetYearList()->IsWindowVisible());
}

}  // namespace
