// Rewind3: finds a day's recordings and plays them; a record file given on
// the command line ("rewind3 file.h264", as the desktop opens one) plays in
// the pop-up pane. The Client starts it with "-Soft-ID=<device>&CHANNEL=<n>".
// Without a display it runs on Qt's offscreen platform
// (QT_QPA_PLATFORM=offscreen). SIGTERM closes it as its exit command does.

#include <QApplication>

#include "rewind3/windows/CVQPlayerApp.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::onTerminateSignal(&ui::closeMainWindow);
    CVQPlayerApp theApp;
    if (!theApp.InitInstance(argc, argv))
        return 1;
    return theApp.Run();
}
