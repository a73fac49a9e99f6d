#pragma once
// An event that threads wait on: manual reset (stays set until Reset) or
// auto reset (one waiter consumes it). Waits take milliseconds; kInfinite
// waits without limit. Several events can be waited on at once.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class CVQEvent {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;
    static constexpr int kTimeout = -1;  // result of a wait that timed out

    // A new event is auto reset and clear until Create() says otherwise.
    CVQEvent() = default;
    ~CVQEvent();
    CVQEvent(const CVQEvent&) = delete;
    CVQEvent& operator=(const CVQEvent&) = delete;

    // manualReset: nonzero keeps the event set until Reset(); zero lets one
    // waiter consume it. initialState: nonzero creates it set. Always 1.
    int Create(int manualReset, int initialState);

    void Set();
    void Reset();
    bool IsSet() const;

    // 0 when the event was set (an auto-reset event is consumed), kTimeout
    // when timeout_ms passed first.
    int Wait(uint32_t timeout_ms);

    // Waits until any of the events is set. Returns the index of the first
    // set event in the list (consuming it when auto reset), or kTimeout.
    static int WaitAny(std::span<CVQEvent* const> events, uint32_t timeout_ms);

private:
    struct Waiter;
    bool TryConsume();  // caller holds m_lock

    mutable std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_manualReset = false;
    bool m_set = false;
    std::vector<Waiter*> m_waiters;  // multi-waits registered on this event
};
