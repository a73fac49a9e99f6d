#pragma once
// The file server's one timer thread for its three kinds of one-shot timers
// per connection: dead connection, session and speed wait.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace httpserver {

class ServerTimers {
public:
    enum Kind { kDeadConnectionTimer = 0,
                kSessionTimer = 1,
                kSpeedTimer = 2 };
    using Clock = std::chrono::steady_clock;

    // The timers of one connection; its fields belong to ServerTimers and are
    // guarded by its mutex.
    struct Slots {
        std::multimap<Clock::time_point, std::pair<Slots*, Kind>>::iterator entry[3];
        bool armed[3] = {false, false, false};
    };
    // Runs on the timer thread, without the timers' mutex, for a timer that
    // fell due. A connection's timers may be scheduled from it.
    using Callback = std::function<void(Slots*, Kind)>;

    explicit ServerTimers(Callback callback);
    ~ServerTimers();
    ServerTimers(const ServerTimers&) = delete;
    ServerTimers& operator=(const ServerTimers&) = delete;

    // False when the thread cannot be started.
    bool Start();
    // Ends the thread after the callback it runs; pending timers never fire.
    void Stop();

    // Arms (or re-arms) the timer `kind` of `slots` to fall due in `delayMs`.
    void Schedule(Slots& slots, Kind kind, std::uint32_t delayMs);
    bool IsArmed(Slots& slots, Kind kind);
    void Cancel(Slots& slots, Kind kind);
    // Cancels every timer of `slots` and waits until a callback running for
    // them has returned (unless called from that callback).
    void CancelAll(Slots& slots);

private:
    void Run();
    void EraseLocked(Slots& slots, Kind kind);

    Callback m_callback;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_callbackDone;
    std::multimap<Clock::time_point, std::pair<Slots*, Kind>> m_due;  // guarded by m_mutex
    Slots* m_running = nullptr;                                       // guarded by m_mutex
    bool m_stopping = false;                                          // guarded by m_mutex
    std::thread m_thread;
};

}  // namespace httpserver
