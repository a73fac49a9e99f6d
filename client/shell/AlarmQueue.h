#pragma once
// The alarms waiting for the alarm queue thread, and the rule that makes
// repeats of one alarm a single alarm.
//
// A device reports an alarm as often as it likes, so intake is bounded
// twice: an alarm of a device and type within kAlarmRepeatMs of the last
// one queued for them is not queued at all (the alarm queue thread applies
// the same rule to what it takes), and the queue holds at most its capacity;
// what comes beyond is dropped, counted and logged.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"

namespace client {

// Alarm types of an alarm queue entry.
enum AlarmType : int32_t {
    kAlarmMotion = 0,
    kAlarmInput = 1,
    kAlarmVideoLoss = 2,
    kAlarmVideoTamper = 3,
    kAlarmAbnormalReboot = 11,
};

// Alarms of one device and type closer together than this are one alarm.
inline constexpr uint32_t kAlarmRepeatMs = 5000;

struct AlarmQueueEntry {
    static constexpr size_t kUserChars = 62;         // UTF-16 units kept of the user name
    static constexpr size_t kDeviceNameChars = 126;  // and of the device name

    uint32_t tick = 0;  // millisecond tick count when the alarm arrived
    uint32_t deviceId = 0;
    uint32_t triggerId = 0;  // the device's linkage for this alarm
    int32_t stream = 0;      // stream index that reported
    int32_t type = 0;        // AlarmType
    std::u16string user;     // logged in when the alarm arrived
    std::u16string deviceName;
};

// The last accepted alarm of each device and type. Its size is bounded by
// the number of (device, type) pairs. Not locked: one owner.
class RecentAlarmList {
public:
    // True when the alarm is new: no alarm of its device and type was
    // accepted less than kAlarmRepeatMs before `tick`. A new alarm replaces
    // the one kept for its device and type; a repeat changes nothing.
    bool Accept(uint32_t deviceId, int32_t type, uint32_t tick);
    // True when Accept would refuse the alarm.
    bool IsRepeat(uint32_t deviceId, int32_t type, uint32_t tick) const;
    size_t Size() const { return m_last.size(); }
    void Clear() { m_last.clear(); }

private:
    std::map<std::pair<uint32_t, int32_t>, uint32_t> m_last;  // (device, type) -> tick
};

class AlarmQueue {
public:
    static constexpr size_t kDefaultCapacity = 10000;

    explicit AlarmQueue(size_t capacity = kDefaultCapacity);
    AlarmQueue(const AlarmQueue&) = delete;
    AlarmQueue& operator=(const AlarmQueue&) = delete;

    // Appends the entry and sets the event. False when it repeats an alarm
    // queued before (kAlarmRepeatMs) or the queue is full; a full queue
    // counts the drop and logs the first of a run of drops and, once an
    // entry fits again, how many went. Any thread.
    bool Push(AlarmQueueEntry entry);
    // The front entry, taken off the queue. When the queue is empty the
    // event is reset (under the lock, so no push is missed) and nothing
    // returns. Any thread.
    std::optional<AlarmQueueEntry> Take();
    // Set while entries wait; manual reset.
    CVQEvent& Event() { return m_event; }

    size_t Size() const;
    size_t Capacity() const { return m_capacity; }
    // Entries dropped because the queue was full, since construction.
    uint64_t Dropped() const;
    // Frees every entry and forgets the alarms queued before.
    void Clear();

private:
    const size_t m_capacity;
    mutable JMutex m_lock;  // the alarm queue's critical section; guards the members below
    std::deque<AlarmQueueEntry> m_entries;
    RecentAlarmList m_queued;
    uint64_t m_dropped = 0;
    uint64_t m_dropRun = 0;  // drops since the queue last took an entry
    CVQEvent m_event;
};

}  // namespace client
