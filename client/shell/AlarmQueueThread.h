#pragma once
// The alarm queue thread: takes each alarm off the alarm queue and does
// what the device's linkage says. A repeat of an alarm of the same device
// and type within kAlarmRepeatMs is dropped; every other alarm gets its row
// in the alarm list, and its linkage (read under the linkage lock) decides
// the rest, in this order: bit 0x1 posts kMsgAlarmOnMap, 0x2 stores the
// alarm in [ALARM], 0x4 requests the alarm sound, 0x8 posts
// kMsgAlarmRecord, 0x10 posts kMsgAlarmPopup (to the frame window, through
// the window layer's post).
//
// Rows of [ALARM] cost a disk sync each when stored one by one, so the
// thread takes what has queued up (at most kBatch alarms), handles each,
// and stores the rows they ask for together in one transaction: a burst of
// alarms is listed at once and stored in a few syncs instead of thousands.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <vector>

#include "client/shell/AlarmQueue.h"
#include "client/shell/StoreFailure.h"
#include "threadkit/JThread.h"
#include "ui/UiTypes.h"

namespace devicemodel {
class TriggerMap;
}  // namespace devicemodel

namespace client {

class AlarmSoundThread;
class IShellClock;

// What the alarm queue thread needs of the main frame. Any thread.
class IAlarmFrame : public IStoreFailureNotice {
public:
    // The alarm list gets the entry's row (AddAlarmLine with `now`). Called
    // on the alarm queue thread: the frame hands the entry to its GUI thread
    // (the window layer's sendTimeout) and returns; no widget is touched on
    // the calling thread.
    virtual void SendAlarmLine(const AlarmQueueEntry& entry, std::time_t now) = 0;
};

// Stores the alarm as a row of [ALARM] in the alarm database: DATE and TIME
// the local date and time of `now`, TYPE the alarm type in decimal, DEVICE
// and USER the entry's names, all as bound parameters, under the alarm
// database's lock. False when the database is not open or the insert fails
// (the reason in tarvo::store::LastDatabaseError()). Any thread.
bool InsertAlarmRecord(const AlarmQueueEntry& entry, std::time_t now);

class AlarmQueueThread : public JThread {
public:
    // The stop flag is checked at least this often.
    static constexpr uint32_t kCheckMs = 100;
    // Alarms handled before their rows are stored.
    static constexpr size_t kBatch = 200;

    struct Services {
        AlarmQueue& queue;
        devicemodel::TriggerMap& triggers;
        AlarmSoundThread& sound;
        IAlarmFrame& frame;
        const IShellClock& clock;
        ui::WindowHandle frameWindow;  // where the messages go
    };

    explicit AlarmQueueThread(const Services& services);
    // Stops the body first (Stop).
    ~AlarmQueueThread() override;

    // Sets the stop flag and wakes the body, which ends after the alarm it
    // handles. Any thread.
    void RequestStop();
    // RequestStop, then waits for the body's end. Any thread but the body's.
    // The body may be waiting for the GUI thread to take a row: the GUI
    // thread serves sends until IsRunning() is false (the window layer's
    // waitServingSends) before it calls this.
    void Stop();

    // Alarms of the recent list (bounded by device and type pairs).
    size_t RecentAlarms() const { return m_recentSize; }

private:
    struct AlarmRow {
        AlarmQueueEntry entry;
        std::time_t now;
    };

    void* ThreadBody() override;
    // Lists the alarm and acts on its linkage; a row to store is added to `rows`.
    void HandleAlarm(const AlarmQueueEntry& entry, std::vector<AlarmRow>& rows);
    // Stores the rows, more than one in a transaction, under the alarm
    // database's lock.
    void StoreAlarms(const std::vector<AlarmRow>& rows);

    Services m_services;
    std::atomic<bool> m_stop{false};
    RecentAlarmList m_recent;  // the body's own
    std::atomic<size_t> m_recentSize{0};
    InsertFailureReport m_alarmRows;
};

}  // namespace client
