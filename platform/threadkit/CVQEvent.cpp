/*
 * Implements the event as a flag under a mutex, with a condition variable for single waits and a
 * list of registered waiters for WaitAny. Set() takes the event's lock and then each waiter's
 * lock, so WaitAny must never take an event's lock while it holds its own waiter's.
 */
#include "threadkit/CVQEvent.h"

#include <algorithm>
#include <chrono>

// A thread inside WaitAny registers one of these with every event it waits
// on; Set() on any of them wakes it.
struct CVQEvent::Waiter {
    std::mutex lock;
    std::condition_variable cond;
    bool woken = false;  // guarded by lock

    void Wake()
    {
        std::lock_guard<std::mutex> g(lock);
        woken = true;
        cond.notify_one();
    }
};

CVQEvent::~CVQEvent() = default;

int CVQEvent::Create(int manualReset, int initialState)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_manualReset = manualReset != 0;
    m_set = initialState != 0;
    return 1;
}

void CVQEvent::Set()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_set = true;
    if (m_manualReset)
        m_cond.notify_all();
    else
        m_cond.notify_one();
    // Done under m_lock: a Waiter lives on the stack of WaitAny, which needs this same lock to
    // unregister it before returning.
    for (Waiter* w : m_waiters)
        w->Wake();
}

void CVQEvent::Reset()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_set = false;
}

bool CVQEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_set;
}

bool CVQEvent::TryConsume()
{
    if (!m_set)
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

int CVQEvent::Wait(uint32_t timeout_ms)
{
    std::unique_lock<std::mutex> g(m_lock);
    if (timeout_ms == kInfinite) {
        m_cond.wait(g, [this] { return m_set; });
    } else if (!m_cond.wait_for(g, std::chrono::milliseconds(timeout_ms), [this] { return m_set; })) {
        return kTimeout;
    }
    // Still under the lock that saw the event set, so no other thread can consume it in between.
    TryConsume();
    return 0;
}

int CVQEvent::WaitAny(std::span<CVQEvent* const> events, uint32_t timeout_ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Waiter waiter;
    // Registering comes before the first scan, so a Set() from here on reaches the waiter.
    for (CVQEvent* e : events) {
        std::lock_guard<std::mutex> g(e->m_lock);
        e->m_waiters.push_back(&waiter);
    }

    int result = kTimeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(waiter.lock);
            // Cleared before the scan, not after it, or a Set() made during the scan would be
            // forgotten.
            waiter.woken = false;
        }
        // Stops at the first set event, so later ones stay unconsumed. Another thread may have
        // consumed the event that woke this one; then the loop sleeps again until the same
        // deadline.
        for (size_t i = 0; i < events.size() && result == kTimeout; ++i) {
            std::lock_guard<std::mutex> g(events[i]->m_lock);
            if (events[i]->TryConsume())
                result = static_cast<int>(i);
        }
        if (result != kTimeout)
            break;
        // A Set() between the scan and here has set woken, so it is not lost.
        std::unique_lock<std::mutex> g(waiter.lock);
        if (timeout_ms == kInfinite) {
            waiter.cond.wait(g, [&] { return waiter.woken; });
        } else if (!waiter.cond.wait_until(g, deadline, [&] { return waiter.woken; })) {
            break;
        }
    }

    // Removes every entry of this waiter, including repeats when an event is listed twice.
    for (CVQEvent* e : events) {
        std::lock_guard<std::mutex> g(e->m_lock);
        auto& ws = e->m_waiters;
        ws.erase(std::remove(ws.begin(), ws.end(), &waiter), ws.end());
    }
    return result;
}
