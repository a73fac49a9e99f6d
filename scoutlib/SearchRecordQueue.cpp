/*
 * Hands records from one thread to another through a bounded deque. Each method holds the one
 * mutex for its whole body, so the counters and the deque always agree, and a full queue refuses
 * the new record rather than evicting a waiting one.
 */
#include "scoutlib/SearchRecordQueue.h"

#include <algorithm>

#include "log/Log.h"

bool SearchRecordQueue::Push(const DiscoveryRecord& record)
{
    std::lock_guard lock(m_lock);
    if (m_records.size() < m_capacity) {
        m_records.push_back(record);
        m_highWater = std::max(m_highWater, m_records.size());
        return true;
    }
    ++m_dropped;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_lastLog >= std::chrono::seconds(1)) {
        // Reports only the drops since the last line: with 5 logged and 12 dropped in all it says
        // 7.
        Log("Device search: %llu replies dropped, the search dialog's queue of %zu is full",
            static_cast<unsigned long long>(m_dropped - m_droppedLogged), m_capacity);
        m_droppedLogged = m_dropped;
        m_lastLog = now;
    }
    return false;
}

std::optional<DiscoveryRecord> SearchRecordQueue::Pop()
{
    std::lock_guard lock(m_lock);
    if (m_records.empty())
        return std::nullopt;
    const DiscoveryRecord record = m_records.front();
    m_records.pop_front();
    return record;
}

bool SearchRecordQueue::Empty() const
{
    std::lock_guard lock(m_lock);
    return m_records.empty();
}

void SearchRecordQueue::Clear()
{
    std::lock_guard lock(m_lock);
    // The counters stay, so they cover the queue's whole life.
    m_records.clear();
}

std::uint64_t SearchRecordQueue::Dropped() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

std::size_t SearchRecordQueue::HighWater() const
{
    std::lock_guard lock(m_lock);
    return m_highWater;
}
