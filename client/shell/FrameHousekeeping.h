#pragma once
// The main frame's housekeeping: what its timers 5001 to 5005 run (purge
// of old log and alarm rows, record disk check with drive change and
// recycling, scheduled recording, watchdog heartbeat, load statistics),
// the local settings record's load and save with the system configuration
// dialog's apply steps, and the frame messages 0x46E (mark a record day)
// and 0x4CB (mail failed). The frame owns one, forwards its timers and
// messages to it, and starts and stops the recycler's threads.
//
// Everything here runs on the GUI thread, except what the recycler's
// threads do and the disk check's look at the drives, which the frame runs
// on a worker (Options::diskWorker). The frame's windows are reached
// through IHousekeepingFrame and the device model's services; dates and
// ticks come from the clock, free space from the disk space provider.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sharedwindows/CSysProcess.h"
#include "client/shell/DiskSpace.h"
#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "client/shell/RecordDrive.h"
#include "client/shell/RecordRecycler.h"
#include "client/shell/ShellClock.h"
#include "sharedwindows/WatchdogHeartbeat.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/IMessageBox.h"
#include "devicemodel/IOperationLog.h"
#include "devicemodel/ITextSource.h"
#include "devicemodel/IVideoPaneSet.h"
#include "devicemodel/ScheduleList.h"

namespace client {

// What the housekeeping needs of the main frame's windows. GUI thread.
class IHousekeepingFrame {
public:
    virtual ~IHousekeepingFrame() = default;
    // The modeless error box.
    virtual void ShowErrorBox(const std::u16string& text) = 0;
    // Stops the recording of every recording device.
    virtual void StopRecordingDevices() = 0;
    // Saves the live layout of the panes.
    virtual void SaveLiveLayout() = 0;
    // The monitor watch that follows each disk check (see MonitorWatch).
    virtual void WatchMonitors() = 0;
    // True while the pop-out window is in full-screen mode.
    virtual bool PopOutFullScreen() = 0;
    // Hands the loads to the tool bar's status panel.
    virtual void SetLoadText(int cpuPercent, int networkPercent) = 0;
    // The screen lock's time in minutes (m_nLockTime).
    virtual void SetLockTime(int32_t minutes) = 0;
    virtual void StartWatchdog() = 0;
    virtual void StopWatchdog() = 0;
    // Re-applies the main or sub stream of every pane.
    virtual void ApplyStreamLimit() = 0;
};

// The frame's timers that the housekeeping serves, with their periods.
struct HousekeepingTimer {
    std::uintptr_t id;
    unsigned periodMs;
};
inline constexpr HousekeepingTimer kTimerPurge{5001, 1800000};
inline constexpr HousekeepingTimer kTimerDiskCheck{5002, 4000};
inline constexpr HousekeepingTimer kTimerSchedule{5003, 3000};
inline constexpr HousekeepingTimer kTimerWatchdog{5004, 2000};
inline constexpr HousekeepingTimer kTimerLoad{5005, 1000};

// Frame messages served here.
inline constexpr std::uint32_t kMsgMarkRecordDay = 0x46E;
inline constexpr std::uint32_t kMsgMailFailed = 0x4CB;

// What a record disk check finds on the drives; made on any thread.
struct RecordDiskSurvey {
    struct Drive {
        char letter = 0;
        std::optional<std::int64_t> free;  // bytes; none when the query failed
        int error = 0;                     // errno of a failed query
        bool sameFileSystem = false;       // as the current record drive
    };
    char recordDrive = 0;                  // the current record drive looked at
    std::vector<RecordDayFolder> expired;  // day folders past their days to keep
    std::optional<std::int64_t> free;      // of the current record drive
    int error = 0;                         // errno of a failed query
    // The listed drives in order up to the first with room, looked at when
    // the current one has none.
    std::vector<Drive> drives;
    // What a crash at a file change had left, deleted.
    std::vector<std::string> leftovers;
    // The record days on every record drive, listed when the current drive
    // is short of its reserve and RecProc_Full recycles (2).
    std::vector<RecordDayFolder> recycledDays;
};

class FrameHousekeeping {
public:
    // Runs `examine` where it may wait on the drives and then `apply` on
    // the GUI thread with what it found.
    using DiskWorker =
        std::function<void(std::function<RecordDiskSurvey()> examine, std::function<void(RecordDiskSurvey)> apply)>;

    struct Parts {
        devicemodel::DeviceMap& devices;
        devicemodel::ScheduleList& schedules;
        LocalSettings& settings;
        MailQueue& mails;
    };
    struct Services {
        IHousekeepingFrame* frame = nullptr;
        devicemodel::IVideoPaneSet* panes = nullptr;
        devicemodel::IOperationLog* log = nullptr;
        devicemodel::ITextSource* texts = nullptr;
        devicemodel::IMessageBox* messages = nullptr;
    };
    struct Options {
        IShellClock* clock = &SystemShellClock();
        IDiskSpace* space = &RecordDriveSpace();
        std::filesystem::path watchdogProgram = sharedwindows::WatchdogProgram();
        // None: the check looks at the drives on the caller's thread.
        DiskWorker diskWorker;
    };

    FrameHousekeeping(Parts parts, Services services, Options options);
    FrameHousekeeping(const FrameHousekeeping&) = delete;
    FrameHousekeeping& operator=(const FrameHousekeeping&) = delete;

    // ---- Local settings (the frame's m_localCfg in Parts::settings).
    // Loads the record (string 235 when the table cannot be read), hands
    // the lock time to the frame and takes the first record drive as the
    // current one.
    void LoadLocalConfig();
    // Saves the record; false (string 235 shown) when that fails.
    bool SaveLocalConfig();
    // After the system configuration dialog's OK, with its working record:
    // takes it, saves it (a failed save, shown and logged, keeps the record
    // as it was and ends here), sets the lock time, logs the change (mail bit 2),
    // applies autostart and the watchdog, re-applies the streams when their
    // choice changed, expires day folders at the next disk check when the
    // days to keep changed, and moves recording to the first record drive
    // when the current one is no longer listed.
    void ApplySystemConfig(const LocalCfgRecord& edited);

    // ---- Timers.
    // Runs the timer's work; false for a timer that is not one of these.
    bool OnTimer(std::uintptr_t id);
    // 5001: deletes [LOG] and [ALARM] rows older than their days to keep (a
    // count of 0 or below keeps them all), then compacts the alarm database.
    void PurgeOldLogs();
    // 5002: deletes what a crash at a file change left (see
    // RecordRecycler::RemoveCrashLeftovers), expires old day folders (at
    // most once a minute), watches the current record drive's free space,
    // and when it is short of room (below the reserve, or below
    // kRecordRoomMiB whatever the reserve) moves recording to a drive with
    // room, or, when none has, stops recording or recycles the oldest day
    // (telling the operator when only today's recordings are left). A drive
    // on which recordings failed counts as full while another has room:
    // the failed recordings start again there.
    // The drives are looked at on the disk worker and the outcome applied
    // when that is over; a check while one is under way does nothing.
    void CheckRecordDisk();
    bool DiskCheckRunning() const { return m_diskCheckRunning; }
    // Stops and starts every recording again, on the current record drive.
    void RestartRecordings();
    void QueueDiskMail(const std::string& text);
    // 5003: starts and stops the recordings of devices with a week schedule.
    // It stops only recordings it started: a recording started by hand runs
    // on outside the schedule. A recording that failed waits for room.
    void CheckScheduledRecording();

    // ---- Failed recordings.
    // Devlink ended a recording of the device because a write failed (a full
    // or lost disk; alarm: its alarm record). It is logged and the operator
    // is told (the error box, and the disk mail when its bit is set), once
    // until the failed recordings run again and at most every two minutes.
    // A normal record no longer counts as recording; it starts again at the
    // first disk check that finds room on the record drive (kRecordRoomMiB,
    // and the reserve when RecProc_Full stops recording on a full disk), or
    // moves to another drive with it. The schedule leaves it alone meanwhile.
    void OnRecordFailed(devicemodel::CIDevice& device, bool alarm);
    // Free space on the record drive below which a failed recording is not
    // started again (it would fail at once).
    static constexpr std::int64_t kRecordRoomMiB = 16;
    bool RecordingFailed(std::uint32_t deviceId) const { return m_failedRecordings.count(deviceId) != 0; }
    bool IsInRecordSchedule(int32_t scheduleId) const;
    // 5004: the heartbeat, while StartWatchDog is set.
    void SendHeartbeat();
    // 5005: the loads to the tool bar, unless the pop-out is full screen.
    void UpdateLoad();

    // ---- Frame messages.
    // 0x46E: wParam packs a record drive and a day (see PackRecordDay); the
    // day's section "YYYY-MM-DD" of Record/Normal/record_info.ini on that
    // drive gets "delete dir" = "1", or with lParam 1 is removed. 1 when
    // done, 0 for a wParam that names no drive or day, or a failed write.
    std::intptr_t OnMarkRecordDay(std::uintptr_t wParam, std::intptr_t lParam);
    // 0x4CB: string 349 in the error box.
    std::intptr_t OnMailFailed();

    // The panes that record (RestartRecordings, scheduled recording); the
    // frame hands them in once they exist and takes them back as it goes.
    void SetPaneSet(devicemodel::IVideoPaneSet* panes) { m_services.panes = panes; }

    char RecordDrive() const { return m_recordDrive; }
    void SetRecordDrive(char letter) { m_recordDrive = letter; }
    bool DiskFull() const { return m_diskFull; }
    RecordRecycler& Recycler() { return m_recycler; }
    // The clocks of the housekeeping, which also name record files.
    IShellClock& Clock() const { return m_clock; }

private:
    std::u16string Text(int id) const;
    // The check's look at the drives. Any thread.
    // writeFailed: recordings failed on the record drive and wait for room.
    static RecordDiskSurvey SurveyRecordDisks(IDiskSpace& space, const LocalCfgRecord& cfg, char recordDrive,
                                              bool scanDays, bool writeFailed, std::time_t now);
    // A drive with freeBytes free has no room to record: below the reserve,
    // or below kRecordRoomMiB whatever the reserve.
    static bool ShortOfRoom(const LocalCfgRecord& cfg, std::int64_t freeBytes);
    void ApplyDiskSurvey(const LocalCfgRecord& cfg, std::uint32_t tick, const RecordDiskSurvey& survey);
    // Moves recording to the first surveyed drive with more than
    // DriveReserved GiB free; false when no drive has room.
    bool ChangeRecordDrive(const LocalCfgRecord& cfg, const RecordDiskSurvey& survey);
    // Starts the failed recordings again when the record drive has `free`
    // bytes of room for them.
    void RestartFailedRecordings(const LocalCfgRecord& cfg, std::optional<std::int64_t> free);
    // The error box and the mail of a failed recording.
    void WarnRecordFailed(const std::u16string& device);
    // Whether recycling has only today's recordings left: the operator is
    // told (error box, disk mail) when it comes to that, and the log says
    // when it comes and goes.
    void NoteRecyclingToday(bool today, const LocalCfgRecord& cfg);
    static bool Passed(std::optional<std::uint32_t> since, std::uint32_t now, std::uint32_t ms);

    Parts m_parts;
    Services m_services;
    IShellClock& m_clock;
    IDiskSpace& m_space;
    DiskWorker m_diskWorker;
    bool m_diskCheckRunning = false;
    RecordRecycler m_recycler;
    sharedwindows::WatchdogHeartbeat m_heartbeat;
    sharedwindows::CSysProcess m_load;
    char m_recordDrive = 0;                              // m_cRecordDrive
    bool m_diskFull = false;                             // m_bDiskFull
    std::optional<std::uint32_t> m_lastDayScan;          // none: scan at the next check
    std::optional<std::uint32_t> m_lastLowSpaceWarning;  // none: warn at the next check
    // The devices whose recording failed, with whether the schedule had
    // started it; until they start again.
    std::map<std::uint32_t, bool> m_failedRecordings;
    bool m_failureWarned = false;  // since the failed recordings last started again
    bool m_recyclingToday = false;
    std::optional<std::uint32_t> m_lastFailureWarning;
};

}  // namespace client
