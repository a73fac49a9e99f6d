/*
 * Brings messages to window procedures on the GUI thread. A posted message travels as a Qt event
 * through customEvent() and deliverPosted() into send(), which looks up the procedure and calls
 * it. A send from another thread becomes a Call in calls_, run by runQueuedCalls() while the
 * sender sleeps on the Call's own condition variable. mutex_ guards that queue; current_, cursor_
 * and time_ have no lock and belong to the GUI thread.
 */
#include "ui/Dispatcher.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "ui/Clock.h"
#include "ui/MessageLoop.h"
#include "ui/ModalLoop.h"
#include "ui/WindowRegistry.h"
#include "ui/src/FrameIdle.h"
#include "winpost/WindowPost.h"

namespace ui {
namespace {

const QEvent::Type kPostedType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kWakeType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct PostedEvent : QEvent {
    PostedEvent(WindowHandle h, MsgId m, WParam w, LParam l, DropFn d)
        : QEvent(kPostedType), hwnd(h), message(m), wParam(w), lParam(l), onDrop(std::move(d)) {}
    ~PostedEvent() override
    {
        // An event that Qt discards (application shutting down) frees its payload too.
        if (onDrop) onDrop();
    }
    WindowHandle hwnd;
    MsgId message;
    WParam wParam;
    LParam lParam;
    DropFn onDrop;
};

bool postThroughDispatcher(WindowHandle h, MsgId m, WParam w, LParam l, DropFn onDrop)
{
    return Dispatcher::instance().post(h, m, w, l, std::move(onDrop));
}

// The poster of the suite's shared libraries (they carry no payloads).
bool postForLibraries(std::uint32_t h, std::uint32_t m, std::uintptr_t w, std::intptr_t l)
{
    return Dispatcher::instance().post(handleFromU32(h), m, w, l, {});
}

}  // namespace

// One call waiting for the GUI thread, shared by the sender and the queue so that it outlives
// whichever lets go first. Its state goes from Pending to Running to Done, or from Pending to
// Cancelled; both ways out of Pending are a compare-exchange, so only one side can win.
struct Dispatcher::Call {
    enum State { Pending,
                 Running,
                 Done,
                 Cancelled };
    std::function<LResult()> fn;
    std::atomic<int> state{Pending};
    LResult result = 0;
    std::mutex mutex;
    std::condition_variable done;
};

Dispatcher::Dispatcher() = default;

Dispatcher& Dispatcher::instance()
{
    static Dispatcher* dispatcher = [] {
        auto* d = new Dispatcher;  // lives until process exit
        // Qt runs customEvent() on the thread an object belongs to, so a dispatcher first asked
        // for on another thread has to move to the application's.
        if (QCoreApplication* app = QCoreApplication::instance()) d->moveToThread(app->thread());
        installPostFunction(&postThroughDispatcher);
        tarvo::SetWindowPoster(&postForLibraries);
        return d;
    }();
    return *dispatcher;
}

bool Dispatcher::isGuiThread()
{
    // Asked for every message: once known, the GUI thread is recognised by
    // its id alone.
    static std::atomic<std::thread::id> known{};
    const std::thread::id me = std::this_thread::get_id();
    if (me == known.load(std::memory_order_relaxed)) return true;
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return false;
    known.store(me, std::memory_order_relaxed);
    return true;
}

void Dispatcher::requireGuiThread(const char* what)
{
    // Without an application there is no GUI thread to compare with, so the check passes.
    if (isGuiThread() || !QCoreApplication::instance()) return;
    std::fprintf(stderr, "ui: %s called outside the GUI thread\n", what);
    std::fflush(stderr);
    std::abort();
}

Point getCursorPos()
{
    Dispatcher::requireGuiThread("getCursorPos");
    const QPoint p = QCursor::pos();
    // Noting the fresh position makes the messages that follow carry it too.
    Dispatcher::instance().noteCursorPos(Point{p.x(), p.y()});
    return Point{p.x(), p.y()};
}

void setCursorPos(Point screen)
{
    Dispatcher::requireGuiThread("setCursorPos");
    QCursor::setPos(screen.x, screen.y);
    Dispatcher::instance().noteCursorPos(screen);
}

Msg Dispatcher::exchangeCurrentMessage(const Msg& m)
{
    Msg prev = current_;
    current_ = m;
    return prev;
}

bool Dispatcher::post(WindowHandle h, MsgId m, WParam w, LParam l, DropFn onDrop)
{
    // On false onDrop has not been called, so the payload stays with the caller. On true the event
    // holds it, and the window is checked again at delivery because it may be destroyed in
    // between.
    if (!WindowRegistry::instance().isWindow(h)) return false;
    QCoreApplication::postEvent(this, new PostedEvent(h, m, w, l, std::move(onDrop)));
    return true;
}

LResult Dispatcher::send(WindowHandle h, MsgId m, WParam w, LParam l)
{
    requireGuiThread("send");
    WindowRegistry& registry = WindowRegistry::instance();
    const WndProc* proc = registry.procForCall(h);
    if (!proc) return 0;
    const WindowRegistry::CallScope call(registry);
    // Field by field: a whole new Msg copied in would stall the processor
    // on every message (its stores cannot feed the wide load of the copy).
    const Msg prev = current_;
    current_.hwnd = h;
    current_.message = m;
    current_.wParam = w;
    current_.lParam = l;
    current_.timeMs = time_;
    current_.pt = cursor_;
    const LResult r = (*proc)(h, m, w, l);
    // Each nesting level keeps its own prev, so a procedure that sends another message finds its
    // own message current again afterwards.
    current_ = prev;
    return r;
}

void Dispatcher::deliverPosted(WindowHandle h, MsgId m, WParam w, LParam l, DropFn& onDrop)
{
    if (!WindowRegistry::instance().isWindow(h)) return;  // dropped: the event's destructor frees
    const Msg msg{h, m, w, l, Clock::current().tickCount(), cursor_};
    detail::observePosted(msg);
    if (offerToModalLoop(msg)) return;  // eaten: freed the same way
    // onDrop refers to the event's own member, so clearing it keeps the destructor from freeing
    // the payload a second time.
    onDrop = nullptr;                   // delivered: the receiver owns the payload
    time_ = Clock::current().tickCount();
    send(h, m, w, l);
    frameIdle::request();
}

bool Dispatcher::sendTimeout(WindowHandle h, MsgId m, WParam w, LParam l, LResult* result, unsigned timeout_ms)
{
    // Queued from the GUI thread, the call would wait for the very thread that has to run it; so
    // it runs at once and the time-out does not apply.
    if (isGuiThread()) {
        if (!WindowRegistry::instance().isWindow(h)) return false;
        const LResult r = send(h, m, w, l);
        if (result) *result = r;
        return true;
    }
    if (!WindowRegistry::instance().isWindow(h)) return false;
    auto call = std::make_shared<Call>();
    // The arguments are captured by value, as a withdrawn call may stay in the queue after this
    // function has returned. If the window dies before the call runs, send() gives 0 and the
    // caller still gets true.
    call->fn = [this, h, m, w, l] { return send(h, m, w, l); };
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    // Two wake-ups for two situations: the condition variable reaches a GUI thread blocked in
    // waitServingSends(), the event one that is running its event loop. Whichever comes second
    // finds the queue empty and does nothing.
    queued_.notify_all();
    QCoreApplication::postEvent(this, new QEvent(kWakeType));

    std::unique_lock lock(call->mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    if (!call->done.wait_until(lock, deadline, [&] { return call->state.load() == Call::Done; })) {
        int expected = Call::Pending;
        // The exchange fails when the call has already started or ended. With a time-out of 5000
        // ms, a procedure that starts at 4990 and takes 300 is waited for until about 5290, and
        // the result is true.
        if (call->state.compare_exchange_strong(expected, Call::Cancelled)) {
            std::fprintf(stderr, "ui: send of message 0x%x to window %u timed out after %u ms\n", m, toU32(h),
                         timeout_ms);
            return false;
        }
        call->done.wait(lock, [&] { return call->state.load() == Call::Done; });
    }
    if (result) *result = call->result;
    return true;
}

void Dispatcher::invokeOnGui(const std::function<void()>& fn)
{
    if (isGuiThread()) {
        fn();
        return;
    }
    auto call = std::make_shared<Call>();
    // Capturing fn by reference is enough here, because this function does not return before the
    // call is Done.
    call->fn = [&fn] {
        fn();
        return LResult{0};
    };
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(call);
    }
    queued_.notify_all();
    QCoreApplication::postEvent(this, new QEvent(kWakeType));
    std::unique_lock lock(call->mutex);
    call->done.wait(lock, [&] { return call->state.load() == Call::Done; });
}

void Dispatcher::runQueuedCalls()
{
    for (;;) {
        std::shared_ptr<Call> call;
        {
            std::lock_guard lock(mutex_);
            if (calls_.empty()) return;
            // Calls are taken one at a time and run with mutex_ released, so a procedure may
            // itself get back here, and other threads can queue more meanwhile.
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        int expected = Call::Pending;
        if (!call->state.compare_exchange_strong(expected, Call::Running)) continue;  // withdrawn
        const LResult r = call->fn();
        {
            // Done is stored under the mutex the sender holds while testing it; otherwise the
            // notification could fall between its test and its sleep and be lost.
            std::lock_guard lock(call->mutex);
            call->result = r;
            call->state.store(Call::Done);
        }
        call->done.notify_all();
    }
}

bool Dispatcher::waitServingSends(const std::function<bool()>& pred, unsigned timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // Calls run before the test, since one of them may be what makes pred() true. Even with a
        // time-out of 0 the queue is served once.
        runQueuedCalls();
        if (pred()) return true;
        std::unique_lock lock(mutex_);
        if (std::chrono::steady_clock::now() >= deadline) return pred();
        // Short slices: pred() may change without anything being queued.
        queued_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                           [&] { return !calls_.empty(); });
    }
}

void Dispatcher::customEvent(QEvent* e)
{
    if (e->type() == kPostedType) {
        // The registered type number is unique in the process, which makes the cast valid. Qt
        // deletes the event after this handler, and that frees a payload nobody took.
        auto* p = static_cast<PostedEvent*>(e);
        deliverPosted(p->hwnd, p->message, p->wParam, p->lParam, p->onDrop);
    } else if (e->type() == kWakeType) {
        runQueuedCalls();
    }
}

}  // namespace ui
