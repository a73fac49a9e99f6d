// Fwpush: serves the firmware folder over its own HTTP server and keeps
// its window in the tray. "fwpush hide" starts with the window hidden.
// SIGTERM ends it as the tray menu's exit does.

#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstring>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CMainFrame.h"
#include "CWebServerApp.h"
#include "ui/Post.h"
#include "ui/Wnd.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
    const char byte = 1;
    (void)!::write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The frame hides into the tray; only the exit command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    const bool hide = argc == 2 && strcasecmp(argv[1], "hide") == 0;

    // SIGTERM becomes the exit command on the GUI thread.
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe);
    QSocketNotifier notifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [] {
        char byte;
        (void)!::read(g_signalPipe[0], &byte, 1);
        ui::post(ui::getMainWnd(), ui::WM_COMMAND, fwpush::CMainFrame::kExitProgram, 0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    ::sigaction(SIGTERM, &action, nullptr);

    fwpush::CWebServerApp theApp;
    return theApp.Run(hide);
}
