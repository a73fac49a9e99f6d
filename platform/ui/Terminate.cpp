#include "ui/Terminate.h"

#include <QCoreApplication>
#include <QTimer>
#include <csignal>
#include <utility>

#include "ui/Codes.h"
#include "ui/Dispatcher.h"
#include "ui/MessageLoop.h"
#include "ui/Messages.h"
#include "ui/Post.h"
#include "ui/Wnd.h"
#include "ui/src/ModalWaits.h"
#include "ui/src/SignalWork.h"

namespace ui {
namespace {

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

// SIGHUP as SIGTERM, unless the program was started with it ignored.
void TakeHangup()
{
    struct sigaction found {};
    if (::sigaction(SIGHUP, nullptr, &found) != 0 || found.sa_handler == SIG_IGN) return;
    detail::runOnSignal(SIGHUP, &requestTermination);
}

}  // namespace

void onTerminateSignal(std::function<void()> endProgram, Hangup hangup)
{
    Dispatcher::requireGuiThread("onTerminateSignal");
    g_endProgram = std::move(endProgram);
    if (!detail::runOnSignal(SIGTERM, &requestTermination)) return;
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
