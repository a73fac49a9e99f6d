// Rewind3: finds a day's recordings and plays them; a record file given on
// the command line ("rewind3 file.h264", as the desktop opens one) plays in
// the pop-up pane. The Client starts it with "-Soft-ID=<device>&CHANNEL=<n>".
// Without a display it runs on Qt's offscreen platform
// (QT_QPA_PLATFORM=offscreen).

#include <QApplication>

#include "CVQPlayerApp.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    CVQPlayerApp theApp;
    if (!theApp.InitInstance(argc, argv))
        return 1;
    return theApp.Run();
}
