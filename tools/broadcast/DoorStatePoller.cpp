#include "DoorStatePoller.h"


DoorStatePoller::DoorStatePoller(CVQEvent& dialogEvent, Query query, Report report, unsigned pause_ms)
    : m_event(dialogEvent), m_query(std::move(query)), m_report(std::move(report)), m_pause_ms(pause_ms)
{
    m_stop.Create(1, 0);
}

void DoorStatePoller::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Run(); });
}

void DoorStatePoller::Stop()
{
    m_stop.Set();
    m_event.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void DoorStatePoller::SetTarget(const Target& target)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_target = target;
}

void DoorStatePoller::Run()
{
    while (m_event.Wait(CVQEvent::kInfinite) == 0 && !m_stop.IsSet()) {
        m_event.Reset();
        Target target;
        {
            std::lock_guard<std::mutex> g(m_lock);
            target = m_target;
        }
        int state = -1;
        if (target.id != 0 && !m_query(target.host, target.port, state))
            state = -1;
        if (m_stop.IsSet())
            break;
        m_report(target.id, state);
        // A pause before the next device, cut short by Stop.
        if (m_stop.Wait(m_pause_ms) == 0)
            break;
    }
}
