// Clockset: keeps the clocks of the suite's devices in step with this
// computer's, on demand or every few minutes, from the tray. Takes no
// arguments. Without a display it runs on Qt's offscreen platform.

#include <QApplication>

#include "CVQ_ClocksetApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The window hides into the tray; only the tray menu's Exit ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    CVQ_ClocksetApp theApp;
    return theApp.InitInstance();
}
