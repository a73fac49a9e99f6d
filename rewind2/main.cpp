// Rewind2: plays record files in one or four players, finds them on the
// record drives and lists a record server's files.
//   rewind2 [-Soft [device]] [file.h264 ...]
// The Client starts it with "-Soft" and a device name to preselect. Without
// a display it runs on Qt's offscreen platform (QT_QPA_PLATFORM=offscreen).
// SIGTERM closes it as its exit command does.

#include <QApplication>

#include "rewind2/windows/CVQPlayerApp.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    ui::onTerminateSignal(&ui::closeMainWindow);
    rewind2::CVQPlayerApp theApp;
    if (!theApp.InitInstance(argc, argv))
        return 1;
    const int code = theApp.Run();
    theApp.ExitInstance();
    return code;
}
