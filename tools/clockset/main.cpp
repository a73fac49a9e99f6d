// Clockset: keeps the clocks of the suite's devices in step with this
// computer's, on demand or every few minutes, from the tray. Takes no
// arguments. Without a display it runs on Qt's offscreen platform.

#include <QApplication>

#include "tools/clockset/CVQ_ClocksetApp.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    // The window hides into the tray; the tray menu's Exit or SIGTERM ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    CVQ_ClocksetApp theApp;
    return theApp.InitInstance();
}
