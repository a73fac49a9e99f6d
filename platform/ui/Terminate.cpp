#include "ui/Terminate.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <utility>
#include <sys/socket.h>
#include <unistd.h>

#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Wnd.h"
#include "ui/src/ModalWaits.h"

namespace ui {
namespace {

// The signal handler's only work: one byte into the socket that the GUI
// thread's notifier watches (write() is async-signal-safe).
int g_wake[2] = {-1, -1};

void OnSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

std::function<void()> g_endProgram;  // GUI thread only
bool g_terminating = false;          // GUI thread only

// Runs the program's end once no box or dialog loop but the main window's
// runs any more; their loops return only after the event that ended them.
void EndWhenUnwound()
{
    if (detail::standardDialogsOpen() > 0 || detail::modalDialogsRunning(getMainWnd()) > 0) {
        QTimer::singleShot(10, QCoreApplication::instance(), &EndWhenUnwound);
        return;
    }
    if (auto end = std::exchange(g_endProgram, nullptr)) end();
}

const struct sigaction& EndingAction()
{
    static const struct sigaction action = [] {
        struct sigaction a {};
        a.sa_handler = &OnSignal;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        return a;
    }();
    return action;
}

// SIGHUP as SIGTERM, unless the program was started with it ignored.
void TakeHangup()
{
    struct sigaction found {};
    if (::sigaction(SIGHUP, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    ::sigaction(SIGHUP, &EndingAction(), nullptr);
}

}  // namespace

void onTerminateSignal(std::function<void()> endProgram, Hangup hangup)
{
    Dispatcher::requireGuiThread("onTerminateSignal");
    g_endProgram = std::move(endProgram);
    if (g_wake[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0) return;
        auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char bytes[16];
            while (::read(g_wake[0], bytes, sizeof bytes) > 0) {
            }
            requestTermination();
        });
        ::sigaction(SIGTERM, &EndingAction(), nullptr);
    }
    if (hangup == Hangup::EndsProgram) TakeHangup();
}

bool terminating() { return g_terminating; }

void closeMainWindow()
{
    if (const WindowHandle main = getMainWnd(); main != WindowHandle::None)
        post(main, WM_CLOSE, 0, 0);
    else
        postQuitMessage(0);
}

void requestTermination()
{
    Dispatcher::requireGuiThread("requestTermination");
    if (g_terminating) return;
    g_terminating = true;
    detail::closeStandardDialogs();
    detail::endModalDialogs(IDCANCEL, getMainWnd());
    QTimer::singleShot(0, QCoreApplication::instance(), &EndWhenUnwound);
}

}  // namespace ui
