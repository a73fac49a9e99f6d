/*
 * Passes messages to the host one at a time under a single lock. Post first empties the backlog
 * from the front and tries the new message only when nothing older is left, so a refused message
 * is not overtaken. The callback runs with m_lock held, so it must not call back into this object.
 */
#include "castlib/Notifier.h"

#include "log/Log.h"
#include "winpost/WindowPost.h"

namespace castlib {

Notifier& Notifier::Instance()
{
    static Notifier instance;
    return instance;
}

void Notifier::SetCallback(TransmitNotifyCallback callback)
{
    std::lock_guard lock(m_lock);
    m_callback = callback;
}

void Notifier::SetWindow(uint32_t window)
{
    std::lock_guard lock(m_lock);
    m_window = window;
}

bool Notifier::Deliver(const Message& m)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        bool ok = m_callback ? m_callback(m.message, m.wParam, m.lParam) != 0
                             : tarvo::PostWindowMessage(m_window, m.message, m.wParam, m.lParam);
        if (ok)
            return true;
    }
    return false;
}

void Notifier::Post(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    std::lock_guard lock(m_lock);
    while (!m_held.empty() && Deliver(m_held.front()))
        m_held.pop_front();
    Message m{message, wParam, lParam};
    if (m_held.empty() && Deliver(m))
        return;
    // With 4096 messages held, the oldest gives way and the new one joins at the back, so the size
    // stays at 4096.
    if (m_held.size() >= kMaxHeld) {
        const Message& lost = m_held.front();
        Log("castlib: notification %u (%lu, %ld) lost: the host took none of the last %zu",
            lost.message, static_cast<unsigned long>(lost.wParam), static_cast<long>(lost.lParam),
            kMaxHeld);
        m_held.pop_front();
    }
    m_held.push_back(m);
}

size_t Notifier::Held() const
{
    std::lock_guard lock(m_lock);
    return m_held.size();
}

}  // namespace castlib
