/*
 * Drives dialogs built from templates 950 to 953 and checks their layout, skin, shadow and child
 * controls. The fixture registers the templates once for the suite and starts the application
 * before each test. A typical test creates a dialog, sends it mouse or window messages, forces a
 * repaint and then reads window rectangles or pixels. Colours have blue in the high byte and red
 * in the low one, so 0x2740D4 is a red. Each dialog is a local of its test and is gone before the
 * application ends.
 */
#include "panekit/LXDialog.h"

#include <gtest/gtest.h>

#include <utility>

#include <QLineEdit>

#include "panekit/LXApp.h"
#include "panekit/LXButton.h"
#include "panekit/LXComboBox.h"
#include "panekit/LXEdit.h"
#include "panekit/LXListBox.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXProgressCtrl.h"
#include "ui/Dialog.h"
#include "ui/Messages.h"
#include "ui/SystemMetrics.h"
#include "ui/WindowRegistry.h"
#include "ui/testing/Input.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

// Declared outside the unnamed namespace; inside it the name would get internal linkage and never
// meet its real definition.
void registerPanekitDialogs();

namespace {

using ui::testing::Input;
using ui::testing::Pixels;

// The framework's application around each test.
class LXDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerPanekitDialogs(); }
    void SetUp() override { app_.InitInstance(nullptr, nullptr, nullptr, 1); }
    void TearDown() override
    {
        // The hook is static and may capture a test's locals by reference, so it must not outlive
        // the test.
        ui::Dialog::setOpenHook({});
        app_.ExitInstance();
    }
    LXApp app_;
};

// A control of a test's own, bound by DoDataExchange().
class Plain : public LXWindow {
public:
    int WindowProc(ui::MsgId, ui::WParam, ui::LParam) override { return 0; }
};

// Binds item 1001 to the member edit, so that control object belongs to the dialog and lasts as
// long as it does.
class BindingDialog : public LXDialog {
public:
    Plain edit;
    void DoDataExchange(LXDataExchange* dx) override { Control(dx, 1001, edit); }
};

TEST_F(LXDialogTest, GrowsByTheCaptionAndPlacesTheBoxes)
{
    LXDialog dlg;
    dlg.SetCaptionHeight(40);
    ASSERT_TRUE(dlg.Create(950, nullptr));
    LXRect r;
    dlg.GetWindowRect(r);
    EXPECT_EQ(r.Width(), 500);
    // The template is 400 high and the caption band is added to that: 440 with a band of 40, 426
    // with the default one.
    EXPECT_EQ(r.Height(), 440);
    EXPECT_EQ(dlg.GetCaptionHeight(), 40);
    const LXRect& close = dlg.GetCloseBox();
    EXPECT_EQ(close.Width(), 60);
    // The boxes line up from the right edge inwards: close, maximise, minimise, each touching the
    // next.
    EXPECT_EQ(close.right, 500 - dlg.GetBorderWidth());
    EXPECT_EQ(close.bottom, dlg.GetBorderWidth() + 26);
    EXPECT_EQ(dlg.GetMaxBox().right, close.left);
    EXPECT_EQ(dlg.GetMinBox().right, dlg.GetMaxBox().left);
    EXPECT_TRUE(dlg.widget()->windowFlags() & Qt::FramelessWindowHint);
    dlg.DestroyWindow();
}

TEST_F(LXDialogTest, DefaultCaptionMinimumAndChildrenBelowIt)
{
    LXDialog dlg;
    ASSERT_TRUE(dlg.Create(950, nullptr));
    LXRect r;
    dlg.GetWindowRect(r);
    EXPECT_EQ(r.Width(), 500);
    EXPECT_EQ(r.Height(), 426);
    ui::MinMaxInfo mmi{};
    dlg.SendMessageW(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LParam>(&mmi));
    EXPECT_EQ(mmi.minTrackSize, (ui::Point{400, 300}));
    // The edit at y 20 of the template is below the band now.
    const ui::Rect edit = ui::windowSnapshot(dlg.getDlgItem(1001)).windowRect;
    // Children move down by the band's height, 20 + 26, or the caption would cover them.
    EXPECT_EQ(edit.top - r.top, 20 + 26);
    // Brushes of the skinned dialog: read-only edits grey, others white.
    ui::MemDc dc(4, 4);
    const auto brushOf = [&](int id) {
        // The message carries the DC and the control's handle and answers with a brush handle.
        // Going through uint32_t first keeps the handle from being sign-extended.
        return ui::brushFromHandle(dlg.SendMessageW(ui::WM_CTLCOLOREDIT, reinterpret_cast<ui::WParam>(&dc),
                                                    static_cast<ui::LParam>(static_cast<std::uint32_t>(dlg.getDlgItem(id)))));
    };
    ASSERT_TRUE(brushOf(1001).has_value());
    EXPECT_EQ(brushOf(1001)->color, 0xFFFFFFu);
    EXPECT_EQ(brushOf(1002)->color, 0xF0F0F0u);
    dlg.DestroyWindow();
}

TEST_F(LXDialogTest, BoundAndAdoptedControls)
{
    int made = 0;
    // Replaces the factory for the class "Edit" to count its calls. The template has two edits,
    // yet made ends at 1 because DoDataExchange() binds 1001 and only 1002 needs an object made.
    LXDialog::RegisterControlClass(QStringLiteral("Edit"), [&](std::uint32_t) {
        ++made;
        return std::make_unique<Plain>();
    });
    BindingDialog dlg;
    ASSERT_TRUE(dlg.Create(950, nullptr));
    EXPECT_EQ(dlg.GetDlgItem(1001), &dlg.edit);
    EXPECT_EQ(ui::Wnd::fromHandle(dlg.getDlgItem(1001)), &dlg.edit);
    EXPECT_NE(dlg.GetDlgItem(1002), nullptr);  // adopted through the table
    EXPECT_EQ(made, 1);
    EXPECT_NE(dynamic_cast<LXStatic*>(dlg.GetDlgItem(1003)), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(4242), nullptr);
    dlg.DestroyWindow();
    // The table is not tied to the dialog, and the counting lambda refers to a local, so an
    // ordinary factory goes back in before the test returns.
    LXDialog::RegisterControlClass(QStringLiteral("Edit"), [](std::uint32_t) { return std::make_unique<LXEdit>(); });
}

TEST_F(LXDialogTest, CloseBoxFillsAndEndsWithCancel)
{
    LXDialog dlg;
    std::optional<ui::ColorRef> hoverFill, pressFill;
    // DoModal() blocks until the dialog ends, so the mouse input has to come from the hook, which
    // runs while the dialog is open. The release inside the close box is what ends it.
    ui::Dialog::setOpenHook([&](ui::Dialog& d) {
        const LXRect box = dlg.GetCloseBox();
        const ui::Point inside{box.left + 2, box.top + 2};  // clear of the glyph
        Input::send(d.handle(), ui::WM_MOUSEMOVE, ui::Point{box.left + 5, box.top + 10});
        // Repaints at once; without this the pixel could still show the state before the move.
        d.updateWindow();
        hoverFill = Pixels::ofClient(d.handle()).at(inside);
        Input::send(d.handle(), ui::WM_LBUTTONDOWN, ui::Point{box.left + 5, box.top + 10}, ui::MK_LBUTTON);
        d.updateWindow();
        pressFill = Pixels::ofClient(d.handle()).at(inside);
        Input::send(d.handle(), ui::WM_LBUTTONUP, ui::Point{box.left + 5, box.top + 10});
    });
    EXPECT_EQ(dlg.DoModal(950, nullptr), ui::IDCANCEL);
    // An optional that was never filled compares unequal, so these checks also fail if the hook
    // did not run.
    EXPECT_EQ(hoverFill, 0x2740D4u);
    EXPECT_EQ(pressFill, 0x152AA6u);
}

TEST_F(LXDialogTest, WithoutMaximiseBoxTheBoxIsDisabledAndNothingZooms)
{
    LXDialog dlg;
    ASSERT_TRUE(dlg.Create(951, nullptr));
    dlg.updateWindow();
    const LXRect box = dlg.GetMaxBox();
    const Pixels p = Pixels::ofClient(dlg.GetHwnd());
    EXPECT_EQ(p.at(box.left + 2, box.top + 2), 0xFFFFFFu);  // white fill
    EXPECT_GT(p.count(box, 0xDEDEDE), 0);                   // grey glyph
    LXRect before;
    dlg.GetWindowRect(before);
    // Both ways to zoom are tried, the double click on the caption and a press and release in the
    // box; neither may change the window.
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONDBLCLK, ui::Point{100, 10});
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONDOWN, ui::Point{box.left + 5, box.top + 5}, ui::MK_LBUTTON);
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONUP, ui::Point{box.left + 5, box.top + 5});
    LXRect after;
    dlg.GetWindowRect(after);
    EXPECT_EQ(after, before);
    EXPECT_FALSE(dlg.IsZoomedIn());
    dlg.DestroyWindow();
}

TEST_F(LXDialogTest, ZoomFillsTheWorkAreaAndRestores)
{
    LXDialog dlg;
    ASSERT_TRUE(dlg.Create(950, nullptr));
    LXRect before;
    dlg.GetWindowRect(before);
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONDBLCLK, ui::Point{100, 10});
    EXPECT_TRUE(dlg.IsZoomedIn());
    LXRect zoomed;
    dlg.GetWindowRect(zoomed);
    EXPECT_EQ(zoomed, LXRect(ui::workArea()));
    // Read after the zoom: the box is placed from the right edge, and that edge has just moved.
    const LXRect box = dlg.GetMaxBox();
    Input::send(dlg.GetHwnd(), ui::WM_MOUSEMOVE, ui::Point{box.left + 5, box.top + 5});
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONDOWN, ui::Point{box.left + 5, box.top + 5}, ui::MK_LBUTTON);
    Input::send(dlg.GetHwnd(), ui::WM_LBUTTONUP, ui::Point{box.left + 5, box.top + 5});
    EXPECT_FALSE(dlg.IsZoomedIn());
    LXRect after;
    dlg.GetWindowRect(after);
    EXPECT_EQ(after, before);
    dlg.DestroyWindow();
}

// The shadow stands around the dialog from its first showing, before the
// dialog ever moves.
TEST_F(LXDialogTest, ShadowStandsAroundTheDialogBeforeItMoves)
{
    LXDialog dlg;
    dlg.ShowShadow(true);
    ASSERT_TRUE(dlg.Create(950, nullptr));
    ASSERT_NE(dlg.GetShadow(), nullptr);
    LXRect r, s;
    dlg.GetWindowRect(r);
    dlg.GetShadow()->GetWindowRect(s);
    EXPECT_EQ(s, LXRect(r.left - 10, r.top - 10, r.right + 10, r.bottom + 10));
    dlg.DestroyWindow();
}

TEST_F(LXDialogTest, ProcNcCalcSizeShrinksByTheThinFrameAndTheBand)
{
    LXDialog dlg;
    ui::NcCalcSizeParams p;
    p.rgrc[0] = ui::Rect{10, 20, 310, 220};
    EXPECT_EQ(dlg.ProcNCCalcSize(ui::WM_NCCALCSIZE, 1, reinterpret_cast<ui::LParam>(&p)), 0);
    // The left, right and bottom edges come in by 1 and the top by 30. The answer goes to the
    // third rectangle.
    EXPECT_EQ(p.rgrc[2], (ui::Rect{11, 50, 309, 219}));
    EXPECT_EQ(p.rgrc[0], (ui::Rect{10, 20, 310, 220}));  // the proposal stays
    EXPECT_EQ(dlg.GetFrameWidth(), 1);
    EXPECT_EQ(dlg.GetFrameHeight(), 1);
    ui::Rect r{0, 0, 100, 100};
    // With a zero WParam the LParam points to a single rectangle, which is changed in place.
    dlg.ProcNCCalcSize(ui::WM_NCCALCSIZE, 0, reinterpret_cast<ui::LParam>(&r));
    EXPECT_EQ(r, (ui::Rect{1, 30, 99, 99}));
    EXPECT_EQ(dlg.ProcNCCalcSize(ui::WM_NCCALCSIZE, 1, 0), 0);
}

TEST_F(LXDialogTest, ShadowFollowsTheDialog)
{
    LXDialog dlg;
    dlg.ShowShadow(true);
    ASSERT_TRUE(dlg.Create(950, nullptr));
    ASSERT_NE(dlg.GetShadow(), nullptr);
    LXRect r, s;
    dlg.GetWindowRect(r);
    dlg.MoveWindow(r.left + 30, r.top + 20, 600, 450);
    dlg.GetShadow()->GetWindowRect(s);
    // The dialog's right edge is at r.left + 30 + 600 and the shadow's margin adds 10, hence 640;
    // downwards 20 + 450 + 10 makes 480.
    EXPECT_EQ(s, LXRect(r.left + 20, r.top + 10, r.left + 640, r.top + 480));
    dlg.DestroyWindow();
}

}  // namespace

namespace {

TEST_F(LXDialogTest, TemplateControlsBecomeTheFrameworksControls)
{
    LXDialog dlg;
    ASSERT_TRUE(dlg.Create(952, nullptr));
    dlg.Show(ui::SW_SHOW);
    EXPECT_NE(dynamic_cast<LXButton*>(dlg.GetDlgItem(1101)), nullptr);
    EXPECT_EQ(dynamic_cast<LXBoxButton*>(dlg.GetDlgItem(1101)), nullptr);
    EXPECT_NE(dynamic_cast<LXCheckButton*>(dlg.GetDlgItem(1102)), nullptr);
    EXPECT_EQ(dlg.GetDlgItem(1103), nullptr);  // a group box stays as it is
    EXPECT_NE(dynamic_cast<LXRadioButton*>(dlg.GetDlgItem(1104)), nullptr);
    EXPECT_NE(dynamic_cast<LXStatic*>(dlg.GetDlgItem(1105)), nullptr);
    auto* progress = dynamic_cast<LXProgressCtrl*>(dlg.GetDlgItem(1106));
    ASSERT_NE(progress, nullptr);

    // The adopted controls paint themselves.
    progress->SetRange(100);
    progress->SetPos(50);
    progress->updateWindow();
    const Pixels bar = Pixels::ofClient(progress->GetHwnd());
    EXPECT_EQ(bar.extentOf(0xCC7A00), (ui::Rect{0, 0, 100, 16}));  // pixels 0 to 99
    auto* check = dynamic_cast<LXCheckButton*>(dlg.GetDlgItem(1102));
    Input::click(check->GetHwnd(), {5, 10});
    EXPECT_EQ(check->GetCheck(), 1);

    // Template combos give way to the framework's, rows and place kept.
    auto* combo = dynamic_cast<LXComboBox*>(dlg.GetDlgItem(1107));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetLBPtr()->GetCuselString(1) == u"Recorder", 1);
    EXPECT_EQ(combo->GetDlgCtrlID(), 1107);
    EXPECT_EQ(combo->getClientRect().width(), 150);
    // A combo without an editable field has no edit. 1108 has one, and the selected row must reach
    // its text.
    EXPECT_EQ(combo->GetEdit(), nullptr);
    auto* editable = dynamic_cast<LXComboBox*>(dlg.GetDlgItem(1108));
    ASSERT_NE(editable, nullptr);
    ASSERT_NE(editable->GetEdit(), nullptr);
    editable->SendMessageW(ui::CB_SELECTSTRING, 0, 0);
    EXPECT_EQ(editable->GetEdit()->m_strText == u"8080", 1);

    // Edits: skinned standard edits, the read-only one read-only, each
    // with the brush of its kind.
    auto* edit = dynamic_cast<LXEdit*>(dlg.GetDlgItem(1109));
    auto* fixed = dynamic_cast<LXEdit*>(dlg.GetDlgItem(1110));
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(fixed, nullptr);
    // SetReadOnly() returns the previous state, so setting what already holds checks the
    // template's styles without changing them.
    EXPECT_EQ(fixed->SetReadOnly(1), 1);
    EXPECT_EQ(edit->SetReadOnly(0), 0);
    const auto brushOf = [&](const LXEdit* e) {
        ui::MemDc dc(1, 1);
        return dlg.SendMessageW(ui::WM_CTLCOLOREDIT, reinterpret_cast<ui::WParam>(&dc),
                                static_cast<ui::LParam>(static_cast<std::uint32_t>(e->GetHwnd())));
    };
    // The very handles of the application's shared brushes, not merely equal colours.
    EXPECT_EQ(brushOf(edit), LXApp::m_dlg_edit_brush.Handle());
    EXPECT_EQ(brushOf(fixed), LXApp::m_dlg_edit_readonly_brush.Handle());
    fixed->updateWindow();
    const Pixels ro = Pixels::ofClient(fixed->GetHwnd());
    EXPECT_EQ(ro.at(0, 11), 0xC8C8C8u);
    EXPECT_EQ(ro.at(145, 11), 0xF0F0F0u);
    // The click lands right of the text and puts the caret at its end, so "ab" becomes "abc".
    Input::click(edit->GetHwnd(), {100, 11});
    Input::type(edit->GetHwnd(), QStringLiteral("c"));
    LXString typed;
    edit->GetWindowTextW(typed, 64);
    EXPECT_EQ(typed == u"abc", 1);
    edit->updateWindow();
    EXPECT_EQ(Pixels::ofClient(edit->GetHwnd()).at(0, 11), 0xEB8318u);  // focused
    // Moves the focus to the read-only edit, so the key goes there and must be refused.
    Input::click(fixed->GetHwnd(), {100, 11});
    Input::type(fixed->GetHwnd(), QStringLiteral("x"));
    fixed->GetWindowTextW(typed, 64);
    EXPECT_EQ(typed == u"fixed", 1);

    // The list box: the framework's, its own frame, rows kept in order.
    auto* list = dynamic_cast<LXListBox*>(dlg.GetDlgItem(1111));
    ASSERT_NE(list, nullptr);
    const std::uint32_t listStyle = ui::WindowRegistry::instance().style(list->GetHwnd());
    // The template's border and sorting are dropped: the control paints its own frame, and rows
    // stay as they were added.
    EXPECT_FALSE(listStyle & (ui::WS_BORDER | ui::LBS_SORT));
    EXPECT_TRUE(listStyle & ui::WS_CLIPCHILDREN);
    for (const char16_t* row : {u"b", u"a", u"c", u"d", u"e"}) list->AddItem(row, 0);
    EXPECT_EQ(list->GetItemCount(), 5);
    ASSERT_NE(list->GetScrollCtrl(), nullptr);  // five rows of 16 pixels do not fit
    // Rows are 16 pixels high, so y 20 lies in the second row and y 5 in the first.
    Input::click(list->GetHwnd(), {20, 20});
    list->updateWindow();
    const Pixels rows = Pixels::ofClient(list->GetHwnd());
    EXPECT_EQ(rows.at(3, 20), 0xFF9933u);  // the second row, highlighted
    EXPECT_EQ(rows.at(3, 5), 0xFFFFFFu);
    // Its own one-pixel frame at every edge, nothing of the template's.
    LXRect client;
    list->GetClientRect(client);
    const int w = client.Width(), h = client.Height();
    // One point per edge. The first lies in the highlighted row, so the frame must show over the
    // highlight as well.
    for (const auto& [x, y] : {std::pair{0, 20}, {w / 2, 0}, {w / 2, h - 1}, {w - 1, h / 2}})
        EXPECT_EQ(rows.at(x, y), 0xC8C8C8u) << x << "," << y;
    EXPECT_EQ(rows.at(1, 40), 0xFFFFFFu);
    dlg.DestroyWindow();
}

TEST_F(LXDialogTest, TemplateListViewsBecomeReportListsWithAHeader)
{
    LXDialog dlg;
    ASSERT_TRUE(dlg.Create(953, nullptr));
    dlg.Show(ui::SW_SHOW);
    auto* list = dynamic_cast<LXListCtrl*>(dlg.GetDlgItem(1120));
    ASSERT_NE(list, nullptr);
    LXHeaderCtrl* header = list->GetHeaderCtrl();
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->getParent(), list->GetHwnd());
    EXPECT_EQ(LXRect(header->getWindowRect()).Width(), 298);
    EXPECT_TRUE(header->IsWindowVisible());
    list->InsertColumn(u"Name", 100, 0, 3, 0);
    for (const char16_t* row : {u"b", u"a"}) list->InsertItem(row, 0, 0);
    // A click on the column's header sorts the rows, so "a" comes to the top although "b" was
    // added first.
    Input::click(header->GetHwnd(), {50, 15});
    EXPECT_EQ(std::u16string(list->GetItemText(0, 0)), u"a");
    // 31 pixels of header, one row of 24 and half of the next: the middle of the second row.
    Input::click(list->GetHwnd(), {50, 31 + 24 + 12});
    EXPECT_EQ(list->GetSelectItem(), 1);
    list->updateWindow();
    // x 150 is past the column's 100 pixels, so the highlight must run on beyond the column.
    EXPECT_EQ(Pixels::ofClient(list->GetHwnd()).at(150, 31 + 24 + 12), 0xFF9933u);
    dlg.DestroyWindow();
}

}  // namespace
