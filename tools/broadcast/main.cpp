// Broadcast: speaks through the computer's microphone to the suite's
// cameras and encoders, and switches their doors, sirens and power outputs.
// Started by the Client; takes no arguments.

#include <QApplication>

#include "tools/broadcast/CVQTriggerApp.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    // SIGTERM closes the window as its close box does.
    ui::onTerminateSignal(&ui::closeMainWindow);
    CVQTriggerApp theApp;
    return theApp.InitInstance();
}
