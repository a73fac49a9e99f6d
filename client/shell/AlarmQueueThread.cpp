/*
 * Works off the alarm queue in rounds. Each round takes up to kBatch alarms, and HandleAlarm lists
 * each new one, copies its linkage and posts, requests or collects what the linkage asks for.
 * StoreAlarms then writes the collected rows together. Disk work thus comes after the whole round
 * has been listed and signalled.
 */
#include "client/shell/AlarmQueueThread.h"

#include <optional>
#include <string>

#include "client/shell/AlarmMessages.h"
#include "client/shell/AlarmSoundThread.h"
#include "client/shell/ShellClock.h"
#include "devicemodel/TableText.h"
#include "devicemodel/TriggerMap.h"
#include "store/AccessDb.h"
#include "store/StoreSql.h"
#include "ui/Post.h"

namespace client {

namespace store = tarvo::store;

bool InsertAlarmRecord(const AlarmQueueEntry& entry, std::time_t now)
{
    std::string device, user;
    devicemodel::Utf8FromWide(entry.deviceName, device);
    devicemodel::Utf8FromWide(entry.user, user);
    JMutexAutoLock lock(store::AlarmDatabaseLock());
    return store::ExecuteSql(store::AlarmDatabase(), store::sql::kInsertAlarm,
                             {store::DbDate::FromTime(now, store::DbDate::Kind::Day),
                              store::DbDate::FromTime(now, store::DbDate::Kind::TimeOfDay),
                              std::to_string(entry.type), device, user}) == 1;
}

AlarmQueueThread::AlarmQueueThread(const Services& services)
    : m_services(services), m_alarmRows("ALARM", &services.frame)
{
}

AlarmQueueThread::~AlarmQueueThread() { Stop(); }

void AlarmQueueThread::RequestStop()
{
    m_stop = true;
    // Cuts short a wait on an empty queue. Should Take reset the event again, the wait still ends
    // after kCheckMs.
    m_services.queue.Event().Set();
}

void AlarmQueueThread::Stop()
{
    RequestStop();
    Wait(kInfinite);
}

void* AlarmQueueThread::ThreadBody()
{
    ThreadStarted();
    std::vector<AlarmRow> rows;
    while (!m_stop) {
        size_t handled = 0;
        // With 450 new alarms waiting, the rounds handle 200, 200 and 50, each followed by its
        // store.
        for (; handled < kBatch && !m_stop; ++handled) {
            const std::optional<AlarmQueueEntry> entry = m_services.queue.Take();
            if (!entry)
                break;
            HandleAlarm(*entry, rows);
        }
        // Runs even when the stop flag ended the round, so rows already collected are not lost.
        if (!rows.empty()) {
            StoreAlarms(rows);
            rows.clear();
        }
        if (handled == 0)
            m_services.queue.Event().Wait(kCheckMs);
    }
    return nullptr;
}

void AlarmQueueThread::HandleAlarm(const AlarmQueueEntry& entry, std::vector<AlarmRow>& rows)
{
    // The list row comes before the linkage lookup, so an alarm whose linkage has since gone is
    // still listed.
    if (!m_recent.Accept(entry.deviceId, entry.type, entry.tick))
        return;
    m_recentSize = m_recent.Size();
    const std::time_t now = m_services.clock.Now();
    m_services.frame.SendAlarmLine(entry, now);

    devicemodel::TriggerRecord linkage;
    {
        // The record is copied so that the lock is not held while posting or requesting a sound,
        // and a later change to the map cannot affect this alarm.
        JMutexAutoLock lock(m_services.triggers.Lock());
        const devicemodel::TriggerRecord* found = m_services.triggers.FindTrigger(entry.triggerId);
        if (!found)
            return;
        linkage = *found;
    }
    const ui::WindowHandle frame = m_services.frameWindow;
    const ui::WParam device = entry.deviceId;
    if (linkage.TriggerProc & devicemodel::kTriggerMapPrompt)
        ui::post(frame, kMsgAlarmOnMap, device, 0);
    if (linkage.TriggerProc & devicemodel::kTriggerWriteAlarm)
        rows.push_back({entry, now});
    if (linkage.TriggerProc & devicemodel::kTriggerSound)
        m_services.sound.RequestAlarmSound(linkage.SoundFile, linkage.RingTime, linkage.SoundType);
    // A span of 30 s and alarm type 1 travel as 0x1E0001.
    if (linkage.TriggerProc & devicemodel::kTriggerRecord)
        ui::post(frame, kMsgAlarmRecord, device, AlarmRecordParam(linkage.RecSpan, entry.type));
    if (linkage.TriggerProc & devicemodel::kTriggerPopup)
        ui::post(frame, kMsgAlarmPopup, device, 0);
}

void AlarmQueueThread::StoreAlarms(const std::vector<AlarmRow>& rows)
{
    // InsertAlarmRecord takes this lock again for each row, so it must allow re-entry by the same
    // thread.
    JMutexAutoLock lock(store::AlarmDatabaseLock());
    const store::ConnectionHandle& db = store::AlarmDatabase();
    // If BEGIN fails, the rows are still inserted, each on its own.
    const bool transaction = rows.size() > 1 && store::ExecuteSql(db, "BEGIN") == 1;
    size_t stored = 0;
    std::string reason;
    for (const AlarmRow& row : rows) {
        if (InsertAlarmRecord(row.entry, row.now))
            ++stored;
        else
            reason = store::LastDatabaseError();
    }
    // A failed commit undoes the whole batch, so rows counted as stored no longer count.
    if (transaction && store::ExecuteSql(db, "COMMIT") != 1) {
        reason = store::LastDatabaseError();
        store::ExecuteSql(db, "ROLLBACK");
        stored = 0;
    }
    // One failure is reported per lost row: one bad insert among five gives one, a failed commit
    // gives five.
    for (size_t lost = rows.size() - stored; lost > 0; --lost)
        m_alarmRows.Failed(reason);
    if (stored == rows.size())
        m_alarmRows.Succeeded();
}

}  // namespace client
