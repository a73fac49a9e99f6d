#include "ui/src/SignalWork.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <map>
#include <set>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace ui::detail {
namespace {

// The handler's only work: the signal's number into the socket that the
// GUI thread's notifier watches (write() is async-signal-safe).
int g_wake[2] = {-1, -1};
std::map<int, std::function<void()>> g_work;  // GUI thread only

void OnSignal(int signal)
{
    const int saved = errno;
    const auto byte = static_cast<unsigned char>(signal);
    (void)!::write(g_wake[1], &byte, 1);
    errno = saved;
}

void RunWaiting()
{
    std::set<int> came;
    unsigned char bytes[16];
    for (ssize_t n; (n = ::read(g_wake[0], bytes, sizeof bytes)) > 0;)
        came.insert(bytes, bytes + n);
    for (const int signal : came)
        if (const auto it = g_work.find(signal); it != g_work.end() && it->second) it->second();
}

}  // namespace

bool runOnSignal(int signal, std::function<void()> work)
{
    if (g_wake[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_wake) != 0) return false;
        // The notifier once the application's event loop can run it; what
        // comes before waits in the socket.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [] {
                auto* notifier = new QSocketNotifier(g_wake[0], QSocketNotifier::Read, QCoreApplication::instance());
                QObject::connect(notifier, &QSocketNotifier::activated, &RunWaiting);
            },
            Qt::QueuedConnection);
    }
    g_work[signal] = std::move(work);
    struct sigaction action {};
    action.sa_handler = &OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
    return true;
}

}  // namespace ui::detail
