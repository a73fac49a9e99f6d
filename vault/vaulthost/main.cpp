// Vaulthost: publishes the recordings of this computer's record drives on
// the address and port stored in the suite's database. Takes no arguments.
// Without a display it runs on Qt's offscreen platform
// (QT_QPA_PLATFORM=offscreen) and serves until it is ended (SIGTERM or
// SIGHUP, as the tray menu's exit);
// there a start that cannot serve logs why and exits with status 1.

#include <QApplication>

#include "vault/vaulthost/CVaulthostApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window hides into the tray; the tray menu's exit, SIGTERM or SIGHUP ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    CVaulthostApp theApp;
    theApp.InitInstance();
    return theApp.ExitCode();
}
