/*
 * Passes alarms from the feeding side to the alarm queue thread, first in, first out. Push tests
 * for a repeat, then for room, and only then records and appends the entry. Entries, repeat list
 * and drop counters change under one lock.
 */
#include "client/shell/AlarmQueue.h"

#include "log/Log.h"

namespace client {

bool RecentAlarmList::Accept(uint32_t deviceId, int32_t type, uint32_t tick)
{
    // The window runs from the last accepted alarm: of ticks 0, 3000 and 6000 the second is
    // refused and the third accepted.
    if (IsRepeat(deviceId, type, tick))
        return false;
    m_last[{deviceId, type}] = tick;
    return true;
}

bool RecentAlarmList::IsRepeat(uint32_t deviceId, int32_t type, uint32_t tick) const
{
    const auto it = m_last.find({deviceId, type});
    // The tick count wraps; the difference of two ticks does not.
    return it != m_last.end() && static_cast<uint32_t>(tick - it->second) < kAlarmRepeatMs;
}

AlarmQueue::AlarmQueue(size_t capacity) : m_capacity(capacity)
{
    m_event.Create(1, 0);
}

bool AlarmQueue::Push(AlarmQueueEntry entry)
{
    JMutexAutoLock lock(m_lock);
    if (m_queued.IsRepeat(entry.deviceId, entry.type, entry.tick))
        return false;
    if (m_entries.size() >= m_capacity) {
        ++m_dropped;
        if (m_dropRun++ == 0)
            Log("alarm queue full (%zu alarms): alarms are dropped, the first of device %u", m_entries.size(),
                entry.deviceId);
        return false;
    }
    // Recorded only once there is room; otherwise a dropped alarm would make the next one of its
    // device and type look like a repeat.
    m_queued.Accept(entry.deviceId, entry.type, entry.tick);
    if (m_dropRun > 0) {
        Log("alarm queue: %llu alarms were dropped while it was full", static_cast<unsigned long long>(m_dropRun));
        m_dropRun = 0;
    }
    m_entries.push_back(std::move(entry));
    m_event.Set();
    return true;
}

std::optional<AlarmQueueEntry> AlarmQueue::Take()
{
    JMutexAutoLock lock(m_lock);
    if (m_entries.empty()) {
        m_event.Reset();
        return std::nullopt;
    }
    AlarmQueueEntry entry = std::move(m_entries.front());
    m_entries.pop_front();
    return entry;
}

size_t AlarmQueue::Size() const
{
    JMutexAutoLock lock(m_lock);
    return m_entries.size();
}

uint64_t AlarmQueue::Dropped() const
{
    JMutexAutoLock lock(m_lock);
    return m_dropped;
}

void AlarmQueue::Clear()
{
    JMutexAutoLock lock(m_lock);
    m_entries.clear();
    m_queued.Clear();
    m_event.Reset();
}

}  // namespace client
