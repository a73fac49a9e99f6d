// The Tarvo Client: live view, recording, alarms and the configuration of
// the installation's devices. Takes no arguments. Without a display it runs
// on Qt's offscreen platform (QT_QPA_PLATFORM=offscreen).
//
// A crash is not hidden: the signal is written to Log/crash.log of the home
// and to standard error, then the signal's default action ends the process
// with a core dump (as far as the system's limits allow).
//
// For benchmarks, TARVO_VIDEO_SINK_REPORT=1 prints the video sinks' totals
// once a second on standard output (ui/VideoSinkReport.h).

#include <QApplication>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "client/shell/CMainFrame.h"
#include "client/shell/CVQ_OstrelApp.h"
#include "paths/Paths.h"
#include "ui/MessageLoop.h"
#include "ui/Terminate.h"
#include "ui/VideoSinkReport.h"
#include "wirelib/CurlSocket.h"

namespace {

char g_crashLog[4096];

void WriteAll(int fd, const char* text)
{
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n <= 0)
            return;
        text += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Async-signal-safe: open, write, close, then the default action again.
void OnCrash(int signal)
{
    char line[96] = "tarvo-client: crashed on signal ";
    char digits[12];
    int n = 0;
    for (int s = signal; s > 0 && n < 11; s /= 10)
        digits[n++] = static_cast<char>('0' + s % 10);
    std::size_t at = std::strlen(line);
    while (n > 0)
        line[at++] = digits[--n];
    line[at++] = '\n';
    line[at] = '\0';
    WriteAll(STDERR_FILENO, line);
    if (g_crashLog[0] != '\0') {
        const int fd = ::open(g_crashLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd >= 0) {
            WriteAll(fd, line);
            ::close(fd);
        }
    }
    std::signal(signal, SIG_DFL);
    ::raise(signal);
}

void InstallCrashLog()
{
    const std::string path = (tarvo::paths::LogDir() / "crash.log").string();
    if (path.size() < sizeof g_crashLog)
        std::memcpy(g_crashLog, path.c_str(), path.size() + 1);
    struct sigaction action {};
    action.sa_handler = &OnCrash;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaction(s, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    const CurlSocket::Global curl;  // before any thread starts
    QApplication qtApp(argc, argv);
    InstallCrashLog();
    ui::startVideoSinkReport();
    CVQ_OstrelApp theApp;
    // SIGTERM closes as the update launcher does: the exit steps, unasked.
    ui::onTerminateSignal([&theApp] {
        if (CMainFrame* frame = theApp.MainFrame())
            frame->CloseUnasked("Ended by SIGTERM");
        else
            ui::postQuitMessage(0);  // still starting: its loop ends at once
    });
    if (theApp.InitInstance())
        ui::runMessageLoop();
    return theApp.ExitInstance();
}
