/*
 * Runs nestable message loops on top of QEventLoop and ends them with a quit event sent through
 * Qt's event queue. The receiver hands the exit code to the innermost entry of the loop stack, or
 * parks it in g_pendingQuit for the next runMessageLoop() when the stack is empty. The same stack
 * tells observePosted() whose observer to call.
 */
#include "ui/MessageLoop.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <optional>
#include <vector>

#include "ui/Clock.h"
#include "ui/Dispatcher.h"
#include "ui/Messages.h"

namespace ui {
namespace {

// Lives in the frame of runMessageLoop() and borrows its observer and event loop, so a pointer to
// it is valid only while it is on the stack.
struct Loop {
    const std::function<void(const Msg&)>* observe;
    QEventLoop* loop;
    std::optional<int> exitCode;
};

std::vector<Loop*>& loops()
{
    static std::vector<Loop*> stack;  // innermost last; GUI thread only
    return stack;
}

// Holds one code: a second quit before the next loop replaces the first.
std::optional<int> g_pendingQuit;  // a WM_QUIT no loop took yet; GUI thread only

const QEvent::Type kQuitType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct QuitEvent : QEvent {
    explicit QuitEvent(int code) : QEvent(kQuitType), exitCode(code) {}
    int exitCode;
};

// Receives WM_QUIT on the GUI thread, in order with the posted messages
// (Qt keeps one queue per thread across receivers).
class QuitReceiver : public QObject {
protected:
    void customEvent(QEvent* e) override
    {
        if (e->type() != kQuitType) return;
        const int code = static_cast<QuitEvent*>(e)->exitCode;
        if (loops().empty()) {
            g_pendingQuit = code;
            return;
        }
        Loop* loop = loops().back();
        if (*loop->observe)
            (*loop->observe)(Msg{WindowHandle::None, WM_QUIT, static_cast<WParam>(code), 0, Clock::current().tickCount(),
                                 Dispatcher::instance().lastCursorPos()});
        // runMessageLoop() re-enters its event loop until this is set, so leaving the QEventLoop
        // alone does not end the message loop.
        loop->exitCode = code;
        loop->loop->exit(code);
    }
};

QuitReceiver& receiver()
{
    static QuitReceiver* r = [] {
        auto* q = new QuitReceiver;  // lives until process exit
        // Qt delivers events in the receiver's thread, so it must belong to the application's
        // thread wherever it was created.
        if (QCoreApplication* app = QCoreApplication::instance()) q->moveToThread(app->thread());
        return q;
    }();
    return *r;
}

}  // namespace

void postQuitMessage(int exitCode)
{
    Dispatcher::requireGuiThread("postQuitMessage");
    QCoreApplication::postEvent(&receiver(), new QuitEvent(exitCode));
}

int runMessageLoop(const std::function<void(const Msg&)>& observe)
{
    Dispatcher::requireGuiThread("runMessageLoop");
    receiver();
    // Taking the code also clears it, so one early quit ends one loop only.
    if (g_pendingQuit) return *std::exchange(g_pendingQuit, std::nullopt);
    QEventLoop qloop;
    Loop loop{&observe, &qloop, std::nullopt};
    loops().push_back(&loop);
    while (!loop.exitCode) qloop.exec(QEventLoop::AllEvents);
    loops().pop_back();
    return *loop.exitCode;
}

namespace detail {

void observePosted(const Msg& msg)
{
    if (loops().empty()) return;
    // An empty observer is allowed and is skipped.
    if (const auto& observe = *loops().back()->observe) observe(msg);
}

}  // namespace detail

}  // namespace ui
