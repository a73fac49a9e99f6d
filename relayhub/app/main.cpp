// Relayhub: runs the relay server on the address and port stored in its
// database, answers the server's queries from its device table and shows
// the relayed sources. Takes no arguments. Without a display it runs on
// Qt's offscreen platform (QT_QPA_PLATFORM=offscreen); the login then passes
// only by the login dialog's automatic login with a remembered password.

#include <QApplication>

#include "relayhub/app/CVQ_RelayhubApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The frame hides into the tray; the tray menu's exit, SIGTERM or SIGHUP ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    relayhub::CVQ_RelayhubApp theApp;
    return theApp.Run();
}
