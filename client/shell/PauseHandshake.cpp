#include "client/shell/PauseHandshake.h"

namespace client {

bool PauseHandshake::Request(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_lock);
    m_requested = true;
    if (m_changed.wait_for(lock, limit, [&] { return m_paused || m_stopped; })) return true;
    m_requested = false;
    m_changed.notify_all();
    return false;
}

void PauseHandshake::Release() {
    std::lock_guard lock(m_lock);
    m_requested = false;
    m_changed.notify_all();
}

bool PauseHandshake::Requested() const {
    std::lock_guard lock(m_lock);
    return m_requested;
}

void PauseHandshake::Honour() {
    std::unique_lock lock(m_lock);
    if (!m_requested) return;
    m_paused = true;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return !m_requested || m_stopped; });
    m_paused = false;
}

void PauseHandshake::Stop() {
    std::lock_guard lock(m_lock);
    m_stopped = true;
    m_changed.notify_all();
}

void PauseHandshake::Restart() {
    std::lock_guard lock(m_lock);
    m_stopped = false;
}

}  // namespace client
