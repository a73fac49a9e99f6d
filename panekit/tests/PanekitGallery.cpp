// A program that shows Panekit's windows for end-to-end tests. Without
// arguments: a main window with its shadow and a modeless skinned dialog
// beside it. With "controls": the controls page - a tool bar whose last
// items overflow, a combo box, an edit, buttons, a list box and a
// progress bar - which prints what it hears and what opens and closes on
// stdout, one line each. With "lists": a report list of 100,000 rows under
// a header, in pages of 1000 with a page bar, which prints its clicks, its
// page, its scroll position and its top row's value; beside it a list with
// button cells (printing its commands), one with coloured cells, a control
// list and a description table. It runs until its window closes and exits with
// the loop's code.

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstring>

#include "panekit/LXApp.h"
#include "panekit/LXButton.h"
#include "panekit/LXButtonListCtrl.h"
#include "panekit/LXCtrlList.h"
#include "panekit/LXDescribeTable.h"
#include "panekit/LXPagePane.h"
#include "panekit/LXComboBox.h"
#include "panekit/LXDialog.h"
#include "panekit/LXEdit.h"
#include "panekit/LXListBox.h"
#include "panekit/LXListCtrl.h"
#include "panekit/LXMainWindow.h"
#include "panekit/LXProgressCtrl.h"
#include "panekit/LXToolBar.h"
#include "panekit/LXScrollCtrl.h"
#include "panekit/LXToolTip.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"

void registerGalleryDialogs();

namespace {

// Flushes after each line, because stdout to a pipe is buffered in blocks and a waiting test would
// otherwise see the line late.
void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Shown and, for a window of its own, mapped and exposed on the screen:
// drawn, and reached by the pointer.
bool onScreen(const LXWindow* w)
{
    // A null pointer or a window not yet created counts as not on screen, so Watch can ask about
    // pop-ups at any time.
    if (!w || w->GetHwnd() == ui::WindowHandle::None || !w->IsWindowVisible()) return false;
    const QWidget* widget = w->widget();
    const QWindow* window = widget ? widget->windowHandle() : nullptr;
    // Only a top-level widget must also be exposed, since Qt can call it visible before the window
    // system shows it. A child is judged by visibility alone.
    return !window || !widget->isWindow() || window->isExposed();
}

// Says "<page> ready at <x> <y>" with the screen origin of the page's
// client area, once the page is on the screen.
void sayWhenReady(const LXWindow& page, const char* name, bool& said)
{
    // The timers call this at every tick; the caller's flag limits it to a single line and stays
    // false until the page is on the screen.
    if (said || !onScreen(&page)) return;
    said = true;
    // The page's own corner, converted in place. A test adds control offsets to it: after
    // "controls ready at 100 130", the OK button, placed at 10, 110, starts at 110, 240 on the
    // screen.
    LXPoint origin(0, 0);
    page.ClientToScreen(origin);
    char line[64];
    std::snprintf(line, sizeof line, "%s ready at %d %d", name, origin.x, origin.y);
    say(line);
}

// A top-level window that holds its controls as members. WindowProc prints what the controls send
// to it, while pop-ups are polled by Watch from the timer in runControls.
class ControlsPage : public LXWindow {
public:
    int Build()
    {
        if (!LXWindow::Create(0, u"PanekitControls", u"Panekit controls", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN,
                              100, 100, 640, 360, ui::WindowHandle::None))
            return 0;
        // Created with an empty rectangle and placed by MoveWindow once its items are in. Four
        // items 150 wide ask for 600 in a bar of 400, so the last ones overflow.
        bar.Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect(), GetHwnd());
        bar.SetItemSize(LXSize(150, 0));
        bar.SetBkColor(0xDEDEDE);
        const char16_t* names[] = {u"开启", u"停止", u"......退出", u"关于"};
        for (int i = 0; i < 4; ++i) bar.InsertItem(i, names[i], -1, nullptr, LXToolBarItem::ImageText, 0);
        bar.MoveWindow(10, 10, 400, 40);

        combo.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 70, 180, 24), GetHwnd());
        // These are edges within the combo box, unlike the x, y, width and height given to Create:
        // 156 to 180 is a square of 24 at the right end. Change it together with the width of 180.
        combo.SetButtonRect(LXRect(156, 0, 180, 24));
        for (const char16_t* t : {u"Camera", u"Recorder", u"Door station"}) combo.AddString(t, 0);

        edit.SetFlag(1);
        edit.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(210, 70, 180, 24), GetHwnd());
        edit.SetText(u"编辑 text");

        ok.Create(0, nullptr, nullptr, ui::WS_VISIBLE, LXRect(10, 110, 90, 28), GetHwnd());
        ok.SetWindowTextW(u"OK");
        check.Create(0, nullptr, nullptr, ui::WS_VISIBLE, LXRect(110, 110, 120, 24), GetHwnd());
        check.SetWindowTextW(u"Check");
        check.SetCheck(1);
        radio.Create(0, nullptr, nullptr, ui::WS_VISIBLE, LXRect(240, 110, 120, 24), GetHwnd());
        radio.SetWindowTextW(u"Radio");

        list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 150, 200, 100), GetHwnd());
        for (int i = 1; i <= 12; ++i) {
            LXString row;
            row.Format(u"Row %d", i);
            list.AddItem(row, static_cast<std::uint32_t>(i));
        }
        progress.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(230, 150, 200, 16), GetHwnd());
        progress.SetRange(100);
        progress.SetPos(60);
        return 1;
    }

    // Says when the pop-ups open and close.
    void Watch()
    {
        // Compares the state now with that of the last tick, so a pop-up that opens and closes
        // again between two ticks prints nothing.
        report(onScreen(combo.GetLBPtr()), comboOpen_, "combo list open", "combo list closed");
        report(onScreen(bar.GetOverflowList()), overflowOpen_, "overflow list open", "overflow list closed");
        report(onScreen(LXToolTip::getInstance()), tipShown_, "tooltip shown", "tooltip hidden");
    }

    int WindowProc(ui::MsgId m, ui::WParam w, ui::LParam) override
    {
        char line[64];
        switch (m) {
        case LXToolBar::kItemClicked:
            std::snprintf(line, sizeof line, "tool bar item %d", static_cast<int>(w));
            say(line);
            return 1;
        case ui::CB_SELECTSTRING:
            std::snprintf(line, sizeof line, "combo pick %d", static_cast<int>(w));
            say(line);
            return 1;
        case ui::WM_LBUTTONDOWN:
            say("page press");
            return 0;
        case ui::WM_PAINT: {
            LXPaintDC dc(this);
            if (dc.GetDC()) dc.FillSolidRect(getClientRect(), 0xF0F0F0);
            return 1;
        }
        case ui::WM_DESTROY:
            ui::postQuitMessage(0);
            return 0;
        default:
            return 0;
        }
    }

    LXToolBar bar;
    LXComboBox combo;
    LXEdit edit;
    LXButton ok;
    LXCheckButton check;
    LXRadioButton radio;
    LXListBox list;
    LXProgressCtrl progress;

private:
    // Prints only on a change. The flags start false, so a pop-up that has never opened gives no
    // closing line.
    static void report(bool now, bool& was, const char* opened, const char* closed)
    {
        if (now != was) say(now ? opened : closed);
        was = now;
    }
    bool comboOpen_ = false, overflowOpen_ = false, tipShown_ = false;
};

int runControls(LXApp& app)
{
    ControlsPage page;
    if (!page.Build()) return 1;
    app.SetMainWindow(&page);
    page.Show(ui::SW_SHOW);
    bool ready = false;
    // The lambda holds references to page and ready. The timer is declared after both and so
    // destroyed first, and cannot fire into a dead page.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        sayWhenReady(page, "controls", ready);
        page.Watch();
    });
    watch.start(50);
    return app.Exec();
}

// Clicks and button commands reach WindowProc as messages; scroll position, page and top row are
// polled by Watch, which keeps the last values printed.
class ListsPage : public LXWindow {
public:
    int Build()
    {
        if (!LXWindow::Create(0, u"PanekitLists", u"Panekit lists", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, 60,
                              60, 1170, 600, ui::WindowHandle::None))
            return 0;
        if (!BuildSideLists()) return 0;
        if (!list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 10, 700, 460), GetHwnd())) return 0;
        list.SetCheckFlag(1);
        const char16_t* names[] = {u"名称", u"Number", u"Real", u"Date", u"Time", u"Note"};
        const std::uint8_t types[] = {3, 1, 2, 5, 6, 0};
        for (int i = 0; i < 6; ++i) list.InsertColumn(names[i], 110, 0, types[i], 0);
        // Redrawing stays off while 100,000 rows of six cells go in, and has to be turned on again
        // after the loop.
        list.SetRedraw(0);
        for (int i = 0; i < 100000; ++i) {
            LXString text;
            // Padding to five digits makes text order equal to row order: "Camera 00009" comes
            // before "Camera 00010".
            text.Format(u"Camera %05d", i);
            // The row's index goes in as its value, which Watch reads back with GetItemData.
            // SetItem below takes no row number and fills the row just inserted.
            list.InsertItem(text, 0, static_cast<std::uint32_t>(i));
            // Runs against the row order, from 99999 in row 0 to 0 in the last, so sorting by this
            // column can visibly turn the list round.
            list.SetItem(1, LXString(99999 - i), 0);
            // Row 100 gives 100 % 97 = 3 and 100 % 10 = 0, so "3.0". The texts repeat every 970
            // rows, which gives a sort many equal keys.
            text.Format(u"%d.%d", i % 97, i % 10);
            list.SetItem(2, text, 0);
            // Days stop at 28, so the date exists in whichever month it lands. Row 30 gives
            // "2024/7/3"; without padding, text order differs from date order, as "2024/10/1"
            // comes first as text.
            text.Format(u"2024/%d/%d", 1 + i % 12, 1 + i % 28);
            list.SetItem(3, text, 0);
            text.Format(u"%d:%02d:%02d", i % 24, i % 60, (i * 7) % 60);
            list.SetItem(4, text, 0);
            list.SetItem(5, u"a note far too long for its column, cut with an ellipsis", 0);
        }
        list.SetRedraw(1);
        return 1;
    }

    // The lists beside the big one: buttons, colours, a form and a table.
    int BuildSideLists()
    {
        const auto child = ui::WS_CHILD | ui::WS_VISIBLE;
        if (!buttons.Create(0, nullptr, u"", child, LXRect(720, 10, 430, 150), GetHwnd())) return 0;
        buttons.InsertColumn(u"Camera", 150, 0, 3, 0);
        buttons.InsertColumn(u"Play", 90, 1, 0, 0);
        buttons.InsertColumn(u"Delete", 90, 1, 0, 0);
        // The first argument matches the columns above: Play is column 1, Delete column 2. The
        // second is the command WindowProc prints, so Play in the first row gives "command 5001
        // row 0".
        buttons.AddItemButton(1, 5001, u"Play", nullptr);
        buttons.AddItemButton(2, 5002, u"Delete", nullptr);
        for (int i = 0; i < 8; ++i) {
            LXString text;
            text.Format(u"Camera %d", i + 1);
            buttons.InsertItem(text, 0, static_cast<std::uint32_t>(i));
        }
        if (!colours.Create(0, nullptr, u"", child, LXRect(720, 170, 430, 140), GetHwnd())) return 0;
        colours.InsertColumn(u"Channel", 150, 0, 3, 0);
        colours.InsertColumn(u"State", 120, 1, 3, 0);
        const struct {
            const char16_t* state;
            ui::ColorRef colour;
        } states[] = {{u"Recording", 0x7AD67A}, {u"Alarm", 0x0000FF}, {u"Idle", 0xFFFFFFFF}, {u"Lost", 0x7AC8FF}};
        for (int i = 0; i < 4; ++i) {
            LXString text;
            text.Format(u"Channel %d", i + 1);
            colours.InsertItem(text, 0, 0);
            colours.SetItem(1, states[i].state, states[i].colour, 0);
        }
        if (!form.Create(0, nullptr, u"", child, LXRect(720, 320, 430, 90), GetHwnd())) return 0;
        // The cast is unchecked and holds only while the control code matches the class, so change
        // both together. Null stays null through it and is caught below.
        auto* name = static_cast<LXEdit*>(form.AddCtrl(LX_CONTROL_EDIT, u"Device name", 28));
        auto* kind = static_cast<LXComboBox*>(form.AddCtrl(LX_CONTROL_COMBOBOX, u"Stream", 28));
        form.AddCtrl(LX_CONTROL_LABEL, u"A form of labelled controls", 28);
        if (!name || !kind) return 0;
        name->SetWindowTextW(u"Gate 1");
        kind->AddString(u"Main stream", 0);
        kind->AddString(u"Sub stream", 1);
        kind->SetCurSel(0);
        form.MoveWindow(720, 320, 430, 90);
        if (!table.Create(0, nullptr, u"", child, LXRect(720, 420, 430, 140), GetHwnd())) return 0;
        table.InsertItem(0, u"Record", u"Keeps the streams of the chosen cameras on disk, day and night.", 0);
        table.InsertItem(1, u"Alarm", u"Tells the operator of motion, lost video and inputs, with a sound and a pop-up "
                                      u"window that shows the camera at once.",
                         0);
        table.InsertItem(2, u"Playback", u"Finds recordings by time and plays them back, four at a time.", 0);
        table.InsertItem(3, u"Maps", u"Places cameras on a plan of the site.", 0);
        table.SetRedraw(1);
        return 1;
    }

    // Says where the list is scrolled to and which row is at its top.
    void Watch()
    {
        const LXScrollCtrl* bar = list.GetVScrollCtrl();
        char line[64];
        // Without a scroll bar the position counts as 0, which equals the starting pos_ and prints
        // nothing.
        const int pos = bar ? bar->m_nPos : 0;
        if (pos != pos_) {
            std::snprintf(line, sizeof line, "scroll position %d", pos);
            say(line);
            pos_ = pos;
        }
        const int page = list.GetPageBar() ? list.GetPageBar()->GetPage() : 1;
        if (page != page_) {
            std::snprintf(line, sizeof line, "page %d", page);
            say(line);
            page_ = page;
        }
        // Asks for item 0 whatever the scroll position. It holds 0 in insertion order, so a line
        // appears once another row stands first.
        const auto top = static_cast<long>(list.GetItemData(0));
        if (top != top_) {
            std::snprintf(line, sizeof line, "top row %ld", top);
            say(line);
            top_ = top;
        }
    }

    int WindowProc(ui::MsgId m, ui::WParam w, ui::LParam l) override
    {
        char line[64];
        switch (m) {
        case LXListCtrl::kLeftClickMessage:
            std::snprintf(line, sizeof line, "left click row %d", static_cast<int>(l));
            say(line);
            return 1;
        case ui::WM_COMMAND:
            std::snprintf(line, sizeof line, "command %u row %d", static_cast<unsigned>(w), static_cast<int>(l));
            say(line);
            return 1;
        case ui::WM_PAINT: {
            LXPaintDC dc(this);
            if (dc.GetDC()) dc.FillSolidRect(getClientRect(), 0xF0F0F0);
            return 1;
        }
        case ui::WM_DESTROY:
            ui::postQuitMessage(0);
            return 0;
        default:
            return 0;
        }
    }

    LXListCtrl list;
    LXButtonListCtrl buttons;
    LXColorListCtrl colours;
    LXCtrlList form;
    LXDescribeTable table;

private:
    // These describe the list as Build leaves it: first page, unscrolled, row 0 on top. Watch
    // therefore stays silent until something changes.
    int page_ = 1;
    int pos_ = 0;
    long top_ = 0;
};

// Build inserts all rows before the page is shown, so the ready line also means that the list is
// full.
int runLists(LXApp& app)
{
    ListsPage page;
    if (!page.Build()) return 1;
    app.SetMainWindow(&page);
    page.Show(ui::SW_SHOW);
    bool ready = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        sayWhenReady(page, "lists", ready);
        page.Watch();
    });
    watch.start(50);
    return app.Exec();
}

// The dialog is declared after the main window, so it is destroyed first, while its parent still
// exists.
int runWindows(LXApp& app)
{
    LXMainWindow main;
    main.ShowShadow(true);
    if (!main.Create()) return 1;
    main.SetWindowTextW(u"Panekit gallery");
    app.SetMainWindow(&main);
    main.Show(ui::SW_SHOW);
    LXDialog dialog;
    dialog.ShowShadow(true);
    dialog.ModifyStyle(0, ui::WS_THICKFRAME);
    if (!dialog.Create(950, &main)) return 1;
    // Here 950 is the left edge, not the dialog number used above.
    dialog.MoveWindow(950, 150, 300, 250);
    return app.Exec();
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    registerGalleryDialogs();
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    // Modes match exactly, case included. Another word, like no argument at all, opens the main
    // window with the dialog.
    const char* mode = argc > 1 ? argv[1] : "";
    const int code = std::strcmp(mode, "controls") == 0 ? runControls(app)
                     : std::strcmp(mode, "lists") == 0  ? runLists(app)
                                                        : runWindows(app);
    // The page or windows were locals of the run function, so they are already destroyed when the
    // application is closed down.
    app.ExitInstance();
    return code;
}
