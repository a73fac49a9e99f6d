/*
 * Counts the requests and holds the worker in Honour while the count is above zero. Each granted
 * Request needs one Release; a refused one needs none, as it has taken its count back itself.
 */
#include "client/shell/PauseHandshake.h"

namespace client {

bool PauseHandshake::Request(std::chrono::milliseconds limit, std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    ++m_requests;
    if (m_changed.wait_for(lock, stop, limit, [&] { return m_paused || m_stopped; })) return true;
    --m_requests;
    m_changed.notify_all();
    return false;
}

bool PauseHandshake::Request(std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    ++m_requests;
    if (m_changed.wait(lock, stop, [&] { return m_paused || m_stopped; })) return true;
    --m_requests;
    m_changed.notify_all();
    return false;
}

void PauseHandshake::Release()
{
    std::lock_guard lock(m_lock);
    if (m_requests > 0) --m_requests;
    m_changed.notify_all();
}

bool PauseHandshake::Requested() const
{
    std::lock_guard lock(m_lock);
    return m_requests > 0;
}

void PauseHandshake::Honour()
{
    std::unique_lock lock(m_lock);
    if (m_requests == 0) return;
    m_paused = true;
    m_changed.notify_all();
    // A request made after the last Release but before the worker wakes finds m_paused still true
    // and is granted at once; testing the count again under the lock keeps the worker here.
    m_changed.wait(lock, [&] { return m_requests == 0 || m_stopped; });
    m_paused = false;
}

void PauseHandshake::Stop()
{
    std::lock_guard lock(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

void PauseHandshake::Restart()
{
    std::lock_guard lock(m_lock);
    m_stopped = false;
}

}  // namespace client
