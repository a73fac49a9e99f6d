/*
 * Runs a loop on a thread of its own, one round each time the event is found set: it copies the
 * target, runs the query with the lock free and reports under the lock. Thread and poller share
 * one heap block, which lets the thread outlive the poller. SetTarget must come before the event
 * is set, or the round asks the old target.
 */
#include "tools/broadcast/DoorStatePoller.h"


DoorStatePoller::DoorStatePoller(CVQEvent& dialogEvent, Query query, Report report, unsigned pause_ms)
    : m_event(dialogEvent), m_shared(std::make_shared<Shared>())
{
    m_shared->query = std::move(query);
    m_shared->report = std::move(report);
    m_shared->pause_ms = pause_ms;
    m_shared->stop.Create(1, 0);
}

void DoorStatePoller::Start()
{
    if (!m_thread.joinable())
        m_thread = std::thread([shared = m_shared, &event = m_event] { Run(shared, event); });
}

void DoorStatePoller::Stop()
{
    bool querying = false;
    {
        std::lock_guard<std::mutex> g(m_shared->lock);
        // Setting stopping and reading querying under one lock leaves no gap: the thread either
        // sees the stop or is known to be in a query.
        m_shared->stopping = true;
        querying = m_shared->querying;
    }
    m_shared->stop.Set();
    m_event.Set();
    if (!m_thread.joinable())
        return;
    if (querying)
        m_thread.detach();
    else
        m_thread.join();
}

void DoorStatePoller::SetTarget(const Target& target)
{
    std::lock_guard<std::mutex> g(m_shared->lock);
    m_shared->target = target;
}

void DoorStatePoller::Run(const std::shared_ptr<Shared>& shared, CVQEvent& event)
{
    Shared& s = *shared;
    while (event.Wait(CVQEvent::kInfinite) == 0) {
        Target target;
        {
            std::lock_guard<std::mutex> g(s.lock);
            if (s.stopping)
                return;
            // Cleared before the target is copied, so a later Set starts another round.
            event.Reset();
            target = s.target;
            s.querying = true;
        }
        int state = -1;
        // ID 0 skips the query and reports -1.
        if (target.id != 0 && !s.query(target.host, target.port, state))
            state = -1;
        {
            // A poller that stopped meanwhile may be gone: nothing of it,
            // nor the dialog's event, is touched any more.
            std::lock_guard<std::mutex> g(s.lock);
            s.querying = false;
            if (s.stopping)
                return;
            s.report(target.id, state);
        }
        // A pause before the next device, cut short by Stop.
        if (s.stop.Wait(s.pause_ms) == 0)
            return;
    }
}
