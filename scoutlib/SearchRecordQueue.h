#pragma once
// The records the device search hands to the search dialog, waiting for
// the dialog's thread: first in, first out, at most `capacity` of them.
// Records that find the queue full are dropped; the drops are counted and
// logged (at most one line a second), so a flood of replies costs no more
// memory than the queue holds. Every member is safe from any thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "discovery/Discovery.h"

class SearchRecordQueue {
public:
    static constexpr std::size_t kCapacity = 4096;

    explicit SearchRecordQueue(std::size_t capacity = kCapacity) : m_capacity(capacity) {}

    // False when the queue is full: the record is dropped.
    bool Push(const DiscoveryRecord& record);
    std::optional<DiscoveryRecord> Pop();
    bool Empty() const;
    void Clear();

    std::uint64_t Dropped() const;
    // The most records the queue has held at once.
    std::size_t HighWater() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_lock;  // guards the members below
    std::deque<DiscoveryRecord> m_records;
    std::size_t m_highWater = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_droppedLogged = 0;
    std::chrono::steady_clock::time_point m_lastLog{};
};
