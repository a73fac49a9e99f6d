// Fwpush: serves the firmware folder over its own HTTP server and keeps
// its window in the tray. "fwpush hide" starts with the window hidden.
// SIGTERM or SIGHUP ends it as the tray menu's exit does, after cancelling
// the recorder upgrades that run (the exit command refuses while they do).

#include <QApplication>
#include <strings.h>

#include "fwpush/app/CMainFrame.h"
#include "fwpush/app/CWebServerApp.h"
#include "ui/MessageLoop.h"
#include "ui/Terminate.h"
#include "wirelib/CurlSocket.h"

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication app(argc, argv);
    // The frame hides into the tray; only the exit command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool hide = argc == 2 && strcasecmp(argv[1], "hide") == 0;

    fwpush::CWebServerApp theApp;
    ui::onTerminateSignal(
        [&theApp] {
            if (fwpush::CMainFrame* frame = theApp.Frame())
                frame->Terminate();
            else
                ui::postQuitMessage(0);  // still starting: its loop ends at once
        },
        ui::Hangup::EndsProgram);
    return theApp.Run(hide);
}
