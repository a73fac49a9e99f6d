#include "threadkit/JThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

struct JThread::Control {
    std::mutex lock;
    std::condition_variable changed;
    pthread_t thread{};
    bool hasThread = false;  // a pthread exists that is neither joined nor detached
    bool running = false;    // the body has not returned yet
    bool started = false;    // the current body called ThreadStarted()
    int32_t stackBytes = 0;

    // Caller holds lock.
    void JoinIfFinished()
    {
        if (hasThread && !running) {
            pthread_join(thread, nullptr);
            hasThread = false;
        }
    }
};

JThread::JThread() : m_control(std::make_shared<Control>()) {}

JThread::~JThread()
{
    Control& c = *m_control;
    std::unique_lock<std::mutex> g(c.lock);
    if (!c.hasThread)
        return;
    if (pthread_equal(c.thread, pthread_self())) {
        // The body deletes its own object; the thread ends on its own.
        pthread_detach(c.thread);
        c.hasThread = false;
        return;
    }
    // Never free an object whose body may still run: join without limit.
    c.changed.wait(g, [&] { return !c.running; });
    c.JoinIfFinished();
}

void* JThread::Trampoline(void* arg)
{
    auto* block = static_cast<std::pair<JThread*, std::shared_ptr<Control>>*>(arg);
    JThread* self = block->first;
    std::shared_ptr<Control> control = std::move(block->second);
    delete block;

    void* result = self->ThreadBody();  // may delete *self

    std::lock_guard<std::mutex> g(control->lock);
    control->running = false;
    control->changed.notify_all();
    return result;
}

int JThread::Start(bool untilStarted)
{
    // A body may delete its object (and with it m_control) before the wait
    // below ends: the wait keeps the control block alive itself.
    const std::shared_ptr<Control> control = m_control;
    Control& c = *control;
    std::unique_lock<std::mutex> g(c.lock);
    c.JoinIfFinished();
    if (c.hasThread)
        return -1;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (c.stackBytes > 0)
        pthread_attr_setstacksize(&attr, static_cast<size_t>(c.stackBytes));
    c.running = true;
    c.started = false;
    auto* block = new std::pair<JThread*, std::shared_ptr<Control>>(this, m_control);
    const int rc = pthread_create(&c.thread, &attr, &JThread::Trampoline, block);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete block;
        c.running = false;
        return -1;
    }
    c.hasThread = true;
    // Return once the body has announced itself (or already ended).
    if (untilStarted)
        c.changed.wait(g, [&] { return c.started || !c.running; });
    return 0;
}

void JThread::ThreadStarted()
{
    Control& c = *m_control;
    std::lock_guard<std::mutex> g(c.lock);
    c.started = true;
    c.changed.notify_all();
}

int JThread::Wait(uint32_t timeout_ms)
{
    Control& c = *m_control;
    std::unique_lock<std::mutex> g(c.lock);
    if (!c.hasThread)
        return 0;
    if (pthread_equal(c.thread, pthread_self()))
        return -1;
    if (timeout_ms == kInfinite) {
        c.changed.wait(g, [&] { return !c.running; });
    } else if (!c.changed.wait_for(g, std::chrono::milliseconds(timeout_ms), [&] { return !c.running; })) {
        return -1;
    }
    c.JoinIfFinished();
    return 0;
}

bool JThread::IsRunning() const
{
    Control& c = *m_control;
    std::lock_guard<std::mutex> g(c.lock);
    return c.running;
}

void JThread::SetThreadStack(int32_t bytes)
{
    Control& c = *m_control;
    std::lock_guard<std::mutex> g(c.lock);
    c.stackBytes = bytes;
}
