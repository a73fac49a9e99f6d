// A program that shows Panekit's windows for end-to-end tests. Without
// arguments: a main window with its shadow and a modeless skinned dialog
// beside it. With "controls": the controls page - a tool bar whose last
// items overflow, a combo box, an edit, buttons, a list box and a
// progress bar - which prints what it hears and what opens and closes on
// stdout, one line each. With "lists": a report list of 100,000 rows under
// a header, in pages of 1000, which prints its clicks, its scroll position
// and its top row's value. It runs until its window closes and exits with
// the loop's code.

#include <QApplication>
#include <QFont>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "panekit/LXApp.h"
#include "panekit/LXButton.h"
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

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class ControlsPage : public LXWindow {
public:
    int Build() {
        if (!LXWindow::Create(0, u"PanekitControls", u"Panekit controls", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN,
                              100, 100, 640, 360, ui::WindowHandle::None))
            return 0;
        bar.Create(0, nullptr, nullptr, ui::WS_CHILD | ui::WS_VISIBLE, LXRect(), GetHwnd());
        bar.SetItemSize(LXSize(150, 0));
        bar.SetBkColor(0xDEDEDE);
        const char16_t* names[] = {u"开启", u"停止", u"......退出", u"关于"};
        for (int i = 0; i < 4; ++i) bar.InsertItem(i, names[i], -1, nullptr, LXToolBarItem::ImageText, 0);
        bar.MoveWindow(10, 10, 400, 40);

        combo.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 70, 180, 24), GetHwnd());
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
    void Watch() {
        const auto visible = [](const LXWindow* w) { return w && w->GetHwnd() != ui::WindowHandle::None && w->IsWindowVisible(); };
        report(visible(combo.GetLBPtr()), comboOpen_, "combo list open", "combo list closed");
        report(visible(bar.GetOverflowList()), overflowOpen_, "overflow list open", "overflow list closed");
        report(visible(LXToolTip::getInstance()), tipShown_, "tooltip shown", "tooltip hidden");
    }

    int WindowProc(ui::MsgId m, ui::WParam w, ui::LParam) override {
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
    static void report(bool now, bool& was, const char* opened, const char* closed) {
        if (now != was) say(now ? opened : closed);
        was = now;
    }
    bool comboOpen_ = false, overflowOpen_ = false, tipShown_ = false;
};

int runControls(LXApp& app) {
    ControlsPage page;
    if (!page.Build()) return 1;
    app.SetMainWindow(&page);
    page.Show(ui::SW_SHOW);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { page.Watch(); });
    watch.start(50);
    LXPoint origin(0, 0);
    page.ClientToScreen(origin);
    char line[64];
    std::snprintf(line, sizeof line, "controls ready at %d %d", origin.x, origin.y);
    say(line);
    return app.Exec();
}

class ListsPage : public LXWindow {
public:
    int Build() {
        if (!LXWindow::Create(0, u"PanekitLists", u"Panekit lists", ui::WS_OVERLAPPEDWINDOW | ui::WS_CLIPCHILDREN, 100,
                              100, 720, 480, ui::WindowHandle::None))
            return 0;
        if (!list.Create(0, nullptr, u"", ui::WS_CHILD | ui::WS_VISIBLE, LXRect(10, 10, 700, 460), GetHwnd())) return 0;
        list.SetCheckFlag(1);
        const char16_t* names[] = {u"名称", u"Number", u"Real", u"Date", u"Time", u"Note"};
        const std::uint8_t types[] = {3, 1, 2, 5, 6, 0};
        for (int i = 0; i < 6; ++i) list.InsertColumn(names[i], 110, 0, types[i], 0);
        list.SetRedraw(0);
        for (int i = 0; i < 100000; ++i) {
            LXString text;
            text.Format(u"Camera %05d", i);
            list.InsertItem(text, 0, static_cast<std::uint32_t>(i));
            list.SetItem(1, LXString(99999 - i), 0);
            text.Format(u"%d.%d", i % 97, i % 10);
            list.SetItem(2, text, 0);
            text.Format(u"2024/%d/%d", 1 + i % 12, 1 + i % 28);
            list.SetItem(3, text, 0);
            text.Format(u"%d:%02d:%02d", i % 24, i % 60, (i * 7) % 60);
            list.SetItem(4, text, 0);
            list.SetItem(5, u"a note far too long for its column, cut with an ellipsis", 0);
        }
        list.SetRedraw(1);
        return 1;
    }

    // Says where the list is scrolled to and which row is at its top.
    void Watch() {
        const LXScrollCtrl* bar = list.GetVScrollCtrl();
        char line[64];
        const int pos = bar ? bar->m_nPos : 0;
        if (pos != pos_) {
            std::snprintf(line, sizeof line, "scroll position %d", pos);
            say(line);
            pos_ = pos;
        }
        const auto top = static_cast<long>(list.GetItemData(0));
        if (top != top_) {
            std::snprintf(line, sizeof line, "top row %ld", top);
            say(line);
            top_ = top;
        }
    }

    int WindowProc(ui::MsgId m, ui::WParam, ui::LParam l) override {
        char line[64];
        switch (m) {
        case LXListCtrl::kLeftClickMessage:
            std::snprintf(line, sizeof line, "left click row %d", static_cast<int>(l));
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

private:
    int pos_ = 0;
    long top_ = 0;
};

int runLists(LXApp& app) {
    ListsPage page;
    if (!page.Build()) return 1;
    app.SetMainWindow(&page);
    page.Show(ui::SW_SHOW);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] { page.Watch(); });
    watch.start(50);
    LXPoint origin(0, 0);
    page.ClientToScreen(origin);
    char line[64];
    std::snprintf(line, sizeof line, "lists ready at %d %d", origin.x, origin.y);
    say(line);
    return app.Exec();
}

int runWindows(LXApp& app) {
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
    dialog.MoveWindow(950, 150, 300, 250);
    return app.Exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    registerGalleryDialogs();
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    const char* mode = argc > 1 ? argv[1] : "";
    const int code = std::strcmp(mode, "controls") == 0 ? runControls(app)
                     : std::strcmp(mode, "lists") == 0  ? runLists(app)
                                                        : runWindows(app);
    app.ExitInstance();
    return code;
}
