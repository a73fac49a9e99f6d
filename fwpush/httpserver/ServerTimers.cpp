/*
 * Keeps armed timers in a multimap ordered by due time, which one thread works through from the
 * front. Each connection's slots hold iterators into that map, valid only while the matching armed
 * flag is set; the mutex guards both and is released around the callback.
 */
#include "fwpush/httpserver/ServerTimers.h"

#include <system_error>

namespace httpserver {

ServerTimers::ServerTimers(Callback callback) : m_callback(std::move(callback)) {}

ServerTimers::~ServerTimers() { Stop(); }

bool ServerTimers::Start()
{
    std::lock_guard lock(m_mutex);
    m_stopping = false;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ServerTimers::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // Joined without the mutex, which Run needs to leave its wait.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard lock(m_mutex);
    for (auto& [due, entry] : m_due) entry.first->armed[entry.second] = false;
    m_due.clear();
}

void ServerTimers::EraseLocked(Slots& slots, Kind kind)
{
    if (!slots.armed[kind]) return;
    m_due.erase(slots.entry[kind]);
    slots.armed[kind] = false;
}

void ServerTimers::Schedule(Slots& slots, Kind kind, std::uint32_t delayMs)
{
    bool first;
    {
        std::lock_guard lock(m_mutex);
        EraseLocked(slots, kind);
        auto due = Clock::now() + std::chrono::milliseconds(delayMs);
        slots.entry[kind] = m_due.emplace(due, std::make_pair(&slots, kind));
        slots.armed[kind] = true;
        first = slots.entry[kind] == m_due.begin();
    }
    // Only a new earliest timer shortens the thread's sleep.
    if (first) m_wake.notify_one();
}

bool ServerTimers::IsArmed(Slots& slots, Kind kind)
{
    std::lock_guard lock(m_mutex);
    return slots.armed[kind];
}

void ServerTimers::Cancel(Slots& slots, Kind kind)
{
    std::lock_guard lock(m_mutex);
    EraseLocked(slots, kind);
}

void ServerTimers::CancelAll(Slots& slots)
{
    std::unique_lock lock(m_mutex);
    for (int k = 0; k < 3; ++k) EraseLocked(slots, static_cast<Kind>(k));
    // On the timer thread the running callback may be the caller itself, and waiting for it would
    // never end.
    if (std::this_thread::get_id() == m_thread.get_id()) return;
    m_callbackDone.wait(lock, [&] { return m_running != &slots; });
}

void ServerTimers::Run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_due.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto first = m_due.begin();
        // A copy: the entry may go while the wait has the mutex released.
        const Clock::time_point due = first->first;
        if (due > Clock::now()) {
            // Back to the top after any wake: the earliest entry may have changed.
            m_wake.wait_until(lock, due);
            continue;
        }
        auto [slots, kind] = first->second;
        m_due.erase(first);
        // Disarmed before the callback, so that it can schedule the same kind again without
        // touching the erased entry.
        slots->armed[kind] = false;
        m_running = slots;
        lock.unlock();
        m_callback(slots, kind);
        lock.lock();
        m_running = nullptr;
        m_callbackDone.notify_all();
    }
}

}  // namespace httpserver
