#pragma once
// Base class of every worker thread of the suite.
//
// Stop protocol used by every owner: set the subclass's stop flag, wake what
// the body waits on (signal its event, shutdown() its socket), then Wait().
// A thread object is never destroyed while its body may still run: the
// destructor of JThread joins without limit if the body has not returned, so
// a subclass must stop its body in its own destructor before its members go.

#include <cstdint>
#include <memory>
#include <pthread.h>

class JThread {
public:
    // Wait() argument meaning "no limit".
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    JThread();
    virtual ~JThread();
    JThread(const JThread&) = delete;
    JThread& operator=(const JThread&) = delete;

    // Runs on the new thread. Every body calls ThreadStarted() first.
    virtual void* ThreadBody() = 0;

    // Starts the body on a new thread and, unless `untilStarted` is false,
    // waits until the body has called ThreadStarted(). 0 when it started; -1
    // when a body still runs, or the system refused to create the thread.
    // A server that starts a thread per connection passes false, so that
    // accepting never waits for the new thread to be scheduled.
    int Start(bool untilStarted = true);

    // Called by the body first; tells Start() the thread is up.
    void ThreadStarted();

    // Blocks until the body has returned or timeout_ms has passed
    // (kInfinite: no limit). 0 when the body has returned (or never
    // started), -1 on time-out. Safe to call from several threads; called
    // from the thread itself it returns -1 at once.
    int Wait(uint32_t timeout_ms);

    // True from Start() until the body has returned.
    bool IsRunning() const;

    // Stack size in bytes for the next Start(); 0 or less keeps the default.
    void SetThreadStack(int32_t bytes);

private:
    // Shared with the running thread, so that a body may delete its own
    // object: the thread then finishes on this block alone.
    struct Control;
    static void* Trampoline(void* arg);

    std::shared_ptr<Control> m_control;
};
