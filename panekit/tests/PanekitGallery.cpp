// A program that shows Panekit's skinned windows for end-to-end tests: a
// main window with its shadow and a modeless skinned dialog beside it.
// It runs until the main window closes and exits with the loop's code.

#include <QApplication>
#include <QFont>

#include "panekit/LXApp.h"
#include "panekit/LXDialog.h"
#include "panekit/LXMainWindow.h"

void registerGalleryDialogs();

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("WenQuanYi Micro Hei"), 9));
    registerGalleryDialogs();
    LXApp app;
    app.InitInstance(nullptr, nullptr, nullptr, 1);
    int code = 1;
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
        dialog.MoveWindow(950, 150, 300, 250);
        code = app.Exec();
    }
    app.ExitInstance();
    return code;
}
