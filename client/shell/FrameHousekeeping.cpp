/*
 * Timer ticks and device callbacks drive the upkeep of recordings, disks, logs and local settings.
 * OnTimer sends each known timer id to its task. The disk check has two halves: SurveyRecordDisks
 * collects its findings without touching members, so it can run on a worker, and ApplyDiskSurvey
 * then acts on them and changes the state. That state is chiefly m_recordDrive, m_diskFull and
 * m_failedRecordings: OnRecordFailed fills the map, CheckScheduledRecording skips the devices in
 * it, and the disk check empties it when there is room. The service pointers can be null and are
 * tested before use.
 */
#include "client/shell/FrameHousekeeping.h"

#include "devicemodel/TableText.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "store/CommonHelpers.h"

#include <cerrno>
#include <cstdio>

namespace client {

namespace {

// String IDs of the Client's string table.
constexpr int kTextDbFailed = 235;        // database operation failed
constexpr int kTextDiskLost = 343;        // "...Current disk ""%c"" is lost,try using another disk to record!"
constexpr int kTextMailFailed = 349;      // sending mail failed
constexpr int kTextRecordFailed = 391;    // the recording of "%s" failed, record disk "%c" cannot be written
constexpr int kTextRecyclingToday = 392;  // record disk "%c" is full, only today's recordings are left
constexpr int kTextChange = 155;          // "修改 "
constexpr int kTextLocalConfig = 136;     // "本地配置"
constexpr int kMailLocalConfig = 2;       // mail event bit of a local configuration change

// Passed tests with a strict "more than", so the day scan falls on the first disk check later than
// 60 s after the previous scan.
constexpr std::uint32_t kDayScanMs = 60000;
// Shared by the low space mail and the failed recording warning, which each keep their own last
// tick.
constexpr std::uint32_t kLowSpaceWarningMs = 120000;
// A margin on top of the reserve, not an absolute amount: with 5 GiB reserved the warning range is
// 5120 to 5319 MiB free.
constexpr std::int64_t kLowSpaceMiB = 200;
constexpr const char* kDiskMailSubject = "The record disk will be fulled!";

// Rounds down, so one byte less than 16 MiB gives 15 and already counts as below kRecordRoomMiB.
constexpr std::int64_t MiB(std::int64_t bytes) { return bytes >> 20; }

// The text with its first "%s" and "%c" filled in.
std::u16string Filled(std::u16string text, const std::u16string& name, char letter)
{
    // A text without the placeholder passes through unchanged, so the empty string that Text gives
    // without a text source stays empty.
    if (const size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    if (const size_t at = text.find(u"%c"); at != std::u16string::npos)
        text.replace(at, 2, 1, static_cast<char16_t>(letter));
    return text;
}

// Returns by value; a c_str() taken from the result inside a log call stays valid until that full
// expression ends.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    devicemodel::Utf8FromWide(text, out);
    return out;
}

// "DELETE ... WHERE DATE || ' ' || TIME < ?" with the point in time
// `days` days before now.
int PurgeRows(const tarvo::store::ConnectionHandle& conn, const char* table, std::time_t now, int32_t days)
{
    // The limit is a moment, not a midnight: 30 days means exactly 2592000 seconds before now. The
    // cast widens the day count before the multiplication.
    const std::time_t cutoff = now - static_cast<std::time_t>(days) * 86400;
    // SQL cannot bind a table name as a parameter, so it is joined into the text; callers pass
    // literals. The comparison is between strings and follows time only as long as both sides have
    // the same fixed-width, year-first form.
    const std::string sql = std::string("DELETE FROM [") + table + "] WHERE [DATE] || ' ' || [TIME] < ?";
    return tarvo::store::ExecuteSql(conn, sql,
                                    {tarvo::store::DbDate::FromTime(cutoff, tarvo::store::DbDate::Kind::DateTime)});
}

}  // namespace

// The clock and space pointers are dereferenced here, so they must not be null and must outlive
// this object. The recycler's callback holds `this`, which is one reason the object must stay at
// its address.
FrameHousekeeping::FrameHousekeeping(Parts parts, Services services, Options options)
    : m_parts(parts),
      m_services(services),
      m_clock(*options.clock),
      m_space(*options.space),
      m_diskWorker(std::move(options.diskWorker)),
      m_recycler(parts.settings, *options.clock, [this] { SaveLocalConfig(); }),
      m_heartbeat(options.watchdogProgram) {}

std::u16string FrameHousekeeping::Text(int id) const
{
    return m_services.texts ? m_services.texts->TranslateString(id) : std::u16string();
}

// Unsigned subtraction keeps the result right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
// is 32 ms. An empty `since` counts as passed, which is how a reset forces the next run.
bool FrameHousekeeping::Passed(std::optional<std::uint32_t> since, std::uint32_t now, std::uint32_t ms)
{
    return !since || now - *since > ms;
}

// ---- Local settings.

void FrameHousekeeping::LoadLocalConfig()
{
    LocalCfgRecord cfg;
    // The qualifier picks the free function; the member of the same name would hide it.
    if (client::LoadLocalConfig(tarvo::store::SystemDatabase(), cfg) == LocalCfgSource::kFailed &&
        m_services.messages)
        m_services.messages->ShowMessage(Text(kTextDbFailed));
    // Runs after a failed load too, so the settings then hold whatever the load left in cfg.
    m_parts.settings.Replace(cfg);
    if (m_services.frame) m_services.frame->SetLockTime(cfg.LockTime);
    const std::string letters = RecordDriveLetters(cfg.RecDrive);
    // With no drive listed, the letter stays as it was.
    if (!letters.empty()) m_recordDrive = letters.front();
}

bool FrameHousekeeping::SaveLocalConfig()
{
    // Writes the shared settings, not an argument, so a caller must put its changes there first.
    // The recycler saves through this method as well.
    if (client::SaveLocalConfig(tarvo::store::SystemDatabase(), m_parts.settings.Snapshot())) return true;
    if (m_services.messages) m_services.messages->ShowMessage(Text(kTextDbFailed));
    return false;
}

void FrameHousekeeping::ApplySystemConfig(const LocalCfgRecord& edited)
{
    // Needed twice: to roll back after a failed save, and to find which settings changed further
    // down.
    const LocalCfgRecord before = m_parts.settings.Snapshot();
    m_parts.settings.Replace(edited);
    if (!SaveLocalConfig()) {
        m_parts.settings.Replace(before);  // the operator was told; nothing of the edit holds
        return;
    }
    if (m_services.frame) m_services.frame->SetLockTime(edited.LockTime);

    if (m_services.log) {
        devicemodel::OperationLogRecord entry;
        entry.time = m_clock.Now();
        entry.user = m_services.log->LoggedInUser();
        entry.operation = Text(kTextChange);
        entry.detail = Text(kTextChange) + u" " + Text(kTextLocalConfig);
        m_services.log->WriteOperationLog(entry, kMailLocalConfig);
    }

    if (edited.AutoRun)
        tarvo::store::SetAutoStart();
    else
        tarvo::store::RemoveAutoStart();

    if (m_services.frame) {
        if (edited.StartWatchDog)
            m_services.frame->StartWatchdog();
        else
            m_services.frame->StopWatchdog();
        // With ConnectBothStreams off, the streams are re-applied at every OK. With it on, that
        // happens only when the grid limit changed or the option has just been turned on.
        if (!edited.ConnectBothStreams || edited.PriStreamGridLimit != before.PriStreamGridLimit ||
            edited.ConnectBothStreams != before.ConnectBothStreams)
            m_services.frame->ApplyStreamLimit();
    }

    // An empty time makes Passed true, so the next check that gets as far as the scan does not
    // wait out the minute.
    if (edited.RecSaveOfDay != before.RecSaveOfDay) m_lastDayScan.reset();

    const std::string letters = RecordDriveLetters(edited.RecDrive);
    // A current drive that is still listed is kept even if it is no longer the first. A letter of
    // 0, none chosen yet, is never found and so takes the first.
    if (!letters.empty() && letters.find(m_recordDrive) == std::string::npos) {
        m_recordDrive = letters.front();
        RestartRecordings();
    }
}

// ---- Timers.

bool FrameHousekeeping::OnTimer(std::uintptr_t id)
{
    if (id == kTimerPurge.id) {
        PurgeOldLogs();
        if (m_services.frame) m_services.frame->SaveLiveLayout();
    } else if (id == kTimerDiskCheck.id) {
        CheckRecordDisk();
        // Runs even when CheckRecordDisk returned early because a check was under way or a sort
        // was pending.
        if (m_services.frame) m_services.frame->WatchMonitors();
    } else if (id == kTimerSchedule.id) {
        CheckScheduledRecording();
    } else if (id == kTimerWatchdog.id) {
        SendHeartbeat();
    } else if (id == kTimerLoad.id) {
        UpdateLoad();
    } else {
        return false;
    }
    return true;
}

void FrameHousekeeping::PurgeOldLogs()
{
    const LocalCfgRecord cfg = m_parts.settings.Snapshot();
    const std::time_t now = m_clock.Now();
    // 0 keeps every row, and so does a negative count (which would purge
    // rows of days to come).
    if (cfg.OpLogReserved > 0) PurgeRows(tarvo::store::SystemDatabase(), "LOG", now, cfg.OpLogReserved);
    if (cfg.AlarmLogReserved > 0) {
        {
            // The inner block ends the lock before the compaction, so CompactAlarmDatabase is not
            // entered with it held.
            JMutexAutoLock lock(tarvo::store::AlarmDatabaseLock());
            PurgeRows(tarvo::store::AlarmDatabase(), "ALARM", now, cfg.AlarmLogReserved);
        }
        tarvo::store::CompactAlarmDatabase();
    }
}

void FrameHousekeeping::CheckRecordDisk()
{
    if (m_diskCheckRunning) return;
    // Leaves before m_lastDayScan is stamped, so a day scan that is due is not lost but waits for
    // a later check.
    if (m_recycler.SortPending()) {
        Log("SortFileInForemosting");
        return;
    }
    const LocalCfgRecord cfg = m_parts.settings.Snapshot();
    const std::uint32_t tick = m_clock.TickCount();
    const bool scanDays = Passed(m_lastDayScan, tick, kDayScanMs);
    if (scanDays) m_lastDayScan = tick;
    // Captures copies and the disk space pointer but not `this`, so settings and members may
    // change on the GUI thread while the drives are being read.
    auto examine = [space = &m_space, cfg, drive = m_recordDrive, scanDays, writeFailed = !m_failedRecordings.empty(),
                    now = m_clock.Now()] { return SurveyRecordDisks(*space, cfg, drive, scanDays, writeFailed, now); };
    // Uses `this`, so it must run on the GUI thread and while this object lives. It gets the same
    // cfg the survey used, which keeps findings and decisions consistent.
    auto apply = [this, cfg, tick](const RecordDiskSurvey& survey) {
        m_diskCheckRunning = false;
        ApplyDiskSurvey(cfg, tick, survey);
    };
    // Must be set before the work starts: without a worker, apply clears it within this call, and
    // setting it afterwards would block every later check.
    m_diskCheckRunning = true;
    if (m_diskWorker) m_diskWorker(std::move(examine), std::move(apply));
    else apply(examine());
}

bool FrameHousekeeping::ShortOfRoom(const LocalCfgRecord& cfg, std::int64_t freeBytes)
{
    // The reserve is in GiB: 5 becomes 5120 MiB, so 5119 MiB free is short. With a reserve of 0
    // only the 16 MiB minimum counts.
    return MiB(freeBytes) < static_cast<std::int64_t>(cfg.DriveReserved) * 1024 || MiB(freeBytes) < kRecordRoomMiB;
}

RecordDiskSurvey FrameHousekeeping::SurveyRecordDisks(IDiskSpace& space, const LocalCfgRecord& cfg, char recordDrive,
                                                      bool scanDays, bool writeFailed, std::time_t now)
{
    RecordDiskSurvey survey;
    // Lets ApplyDiskSurvey notice that the record drive changed in the meantime.
    survey.recordDrive = recordDrive;
    // At every check: a Client started again just after a crash finds the
    // crash's empty file too young at its first.
    survey.leftovers = RecordRecycler::RemoveCrashLeftovers(cfg, now);
    // The record days, listed once for both uses below.
    std::optional<std::vector<RecordDayFolder>> days;
    if (scanDays && cfg.RecSaveOfDay > 0) {
        days = ListRecycledDays(cfg.RecDrive);
        for (const RecordDayFolder& folder : *days) {
            const std::time_t start = StartOfDay(folder.day);
            // Skips a day that has no valid start time and a day that lies in the future.
            if (start == -1 || now <= start) continue;
            // Whole days since the folder's midnight, rounded down. With 7 days to keep, a folder
            // of 1 March gives 7 throughout 8 March and stays; on 9 March it gives 8 and expires.
            if ((now - start) / 86400 > cfg.RecSaveOfDay) survey.expired.push_back(folder);
        }
    }

    survey.free = space.FreeBytes(recordDrive);
    // Read at once, before another call can overwrite errno.
    if (!survey.free) survey.error = errno;
    const bool shortOfRoom = !survey.free || ShortOfRoom(cfg, *survey.free);
    // On this return `drives` stays empty, so ChangeRecordDrive finds nothing to move to.
    if (!shortOfRoom && !writeFailed) return survey;
    // Reuses the list of the day scan if there was one. Moving it is fine because `days` is not
    // read again.
    if (shortOfRoom && cfg.RecProc_Full == 2)
        survey.recycledDays = days ? std::move(*days) : ListRecycledDays(cfg.RecDrive);

    // A letter on the current drive's file system shares its free space: no
    // way out.
    const std::optional<std::uint64_t> current = space.FileSystem(recordDrive);
    for (char letter : RecordDriveLetters(cfg.RecDrive)) {
        RecordDiskSurvey::Drive drive;
        drive.letter = letter;
        drive.free = space.FreeBytes(letter);
        if (!drive.free) drive.error = errno;
        else drive.sameFileSystem = current && space.FileSystem(letter) == current;
        survey.drives.push_back(drive);
        // The same test as in ChangeRecordDrive, and the two must stay alike. Whole GiB must
        // exceed the reserve: with 5 reserved, 5.9 GiB is refused and 6 accepted. A drive is left
        // only below 5 GiB, so a newly taken one is not given up at once. Later drives are not
        // queried.
        if (drive.free && !drive.sameFileSystem && (*drive.free >> 30) > cfg.DriveReserved) break;
    }
    return survey;
}

void FrameHousekeeping::ApplyDiskSurvey(const LocalCfgRecord& cfg, std::uint32_t tick, const RecordDiskSurvey& survey)
{
    for (const std::string& path : survey.leftovers) Log("delete empty record file %s", path.c_str());
    for (const RecordDayFolder& folder : survey.expired) m_recycler.QueueDayFolder(folder);
    // The record drive changed while the drives were looked at: the next
    // check looks at the new one.
    if (survey.recordDrive != m_recordDrive) return;

    const std::int64_t reservedMiB = static_cast<std::int64_t>(cfg.DriveReserved) * 1024;
    const std::optional<std::int64_t>& free = survey.free;
    // A failed query and a short drive both go on to the drive change below; the other two
    // branches deal with the check completely and return.
    if (!free) {
        Log("Get disk space failed! error:%d ", survey.error);
        if (m_services.frame) m_services.frame->ShowErrorBox(Filled(Text(kTextDiskLost), {}, m_recordDrive));
    } else if (ShortOfRoom(cfg, *free)) {
        // Also with no reserve: a drive without the room a recording needs
        // to start again is full.
        Log("Disk %c Free space is = %lld", m_recordDrive, static_cast<long long>(MiB(*free)));
    } else if (!m_failedRecordings.empty() && ChangeRecordDrive(cfg, survey)) {
        // A drive that failed a write is full whatever it says it has: the
        // next drive with room takes the recordings that failed.
        for (const RecordDiskSurvey::Drive& drive : survey.drives)
            if (drive.letter == m_recordDrive) RestartFailedRecordings(cfg, drive.free);
        return;
    } else {
        // Has to come before RestartFailedRecordings, which does nothing while the flag is set.
        m_diskFull = false;
        if (MiB(*free) - reservedMiB < kLowSpaceMiB && Passed(m_lastLowSpaceWarning, tick, kLowSpaceWarningMs)) {
            char text[64];
            std::snprintf(text, sizeof text, "Disk %c Free space < 200MB", m_recordDrive);
            if (cfg.Field28 & LocalCfgRecord::kMailDiskFull) QueueDiskMail(text);
            // Stamped even when the mail bit is off, so turning the bit on can take up to two
            // minutes to show.
            m_lastLowSpaceWarning = tick;
        }
        NoteRecyclingToday(false, cfg);
        RestartFailedRecordings(cfg, free);
        return;
    }

    // Reached only when the current drive is short of room or could not be queried.
    if (ChangeRecordDrive(cfg, survey)) {
        for (const RecordDiskSurvey::Drive& drive : survey.drives)
            if (drive.letter == m_recordDrive) RestartFailedRecordings(cfg, drive.free);
        return;
    }
    if (cfg.RecProc_Full == 1) {
        // Repeated at every check while the shortage lasts, so a recording started in between is
        // stopped again.
        if (m_services.frame) m_services.frame->StopRecordingDevices();
        m_diskFull = true;
    } else if (cfg.RecProc_Full == 2) {
        NoteRecyclingToday(m_recycler.FindOldestRecordDay(survey.recycledDays) == RecordRecycler::Recycling::kToday, cfg);
    }
    // After a stop in mode 1 this does nothing, because m_diskFull is set. In the other modes
    // recordings may resume below the reserve, given 16 MiB.
    RestartFailedRecordings(cfg, free);
}

void FrameHousekeeping::NoteRecyclingToday(bool today, const LocalCfgRecord& cfg)
{
    // Acts only on a change, so the operator is told once and not at every check.
    if (today == m_recyclingToday) return;
    m_recyclingToday = today;
    if (!today) {
        Log("Disk %c: today's recordings are no longer recycled", m_recordDrive);
        return;
    }
    Log("Disk %c has no room: only today's recordings are left to recycle", m_recordDrive);
    if (m_services.frame) m_services.frame->ShowErrorBox(Filled(Text(kTextRecyclingToday), {}, m_recordDrive));
    if (cfg.Field28 & LocalCfgRecord::kMailDiskFull) {
        char text[96];
        std::snprintf(text, sizeof text, "Disk %c is full: only today's recordings are left to recycle", m_recordDrive);
        QueueDiskMail(text);
    }
}

void FrameHousekeeping::RestartFailedRecordings(const LocalCfgRecord& cfg, std::optional<std::int64_t> free)
{
    if (m_failedRecordings.empty() || !free || !m_services.panes || m_diskFull) return;
    const std::int64_t reservedMiB = static_cast<std::int64_t>(cfg.DriveReserved) * 1024;
    if (MiB(*free) < kRecordRoomMiB || (cfg.RecProc_Full == 1 && MiB(*free) < reservedMiB)) return;
    // Emptied before the loop, so that a failure reported during a restart goes into a fresh map
    // and does not disturb this iteration. The clear() is there because a moved-from map has no
    // specified content.
    const std::map<std::uint32_t, bool> failed = std::move(m_failedRecordings);
    m_failedRecordings.clear();
    // Allows a new warning, though WarnRecordFailed still holds it back until two minutes after
    // the last one.
    m_failureWarned = false;
    for (const auto& [id, scheduled] : failed) {
        devicemodel::CIDevice* device = m_parts.devices.Find(id);
        if (!device || device->IsRecording()) continue;  // gone, or started by hand meanwhile
        Log("Record restarts on disk %c. device:%s", m_recordDrive, Utf8(device->GetName()).c_str());
        m_services.panes->RecordDevice(device, 1, 1, scheduled ? 1 : 0);
    }
}

void FrameHousekeeping::OnRecordFailed(devicemodel::CIDevice& device, bool alarm)
{
    const std::u16string name = device.GetName();
    if (alarm) {
        Log("Alarm record failed! device:%s", Utf8(name).c_str());
    } else {
        Log("Record failed! device:%s disk:%c", Utf8(name).c_str(), m_recordDrive);
        if (device.IsRecording() && m_services.panes) {
            // Entered before the stop below, while the schedule flag still tells who started the
            // recording. An alarm failure never gets here, so it is only logged and reported.
            m_failedRecordings[device.GetID()] = device.IsInRecordSchedule() != 0;
            // No longer recording; the connection stays for the restart.
            device.SetKeepConnection(1);
            m_services.panes->RecordDevice(&device, 0, 1, 0);
            device.SetKeepConnection(0);
        }
    }
    WarnRecordFailed(name);
}

void FrameHousekeeping::WarnRecordFailed(const std::u16string& device)
{
    const std::uint32_t tick = m_clock.TickCount();
    // Two gates. After a warning at 0 s and a restart at 10 s, a failure at 12 s stays silent
    // because of the interval; it leaves m_failureWarned false, so a failure after 120 s warns
    // again.
    if (m_failureWarned || !Passed(m_lastFailureWarning, tick, kLowSpaceWarningMs)) return;
    m_failureWarned = true;
    m_lastFailureWarning = tick;
    if (m_services.frame) m_services.frame->ShowErrorBox(Filled(Text(kTextRecordFailed), device, m_recordDrive));
    if (m_parts.settings.Snapshot().Field28 & LocalCfgRecord::kMailDiskFull) {
        char text[160];
        // A long device name is cut to fit the buffer; snprintf still ends the text with a null.
        std::snprintf(text, sizeof text, "Recording of %s failed: disk %c cannot be written", Utf8(device).c_str(),
                      m_recordDrive);
        QueueDiskMail(text);
    }
}

bool FrameHousekeeping::ChangeRecordDrive(const LocalCfgRecord& cfg, const RecordDiskSurvey& survey)
{
    // Works on the survey alone and queries no drive, so it does not wait on a disk on the GUI
    // thread.
    for (const RecordDiskSurvey::Drive& drive : survey.drives) {
        if (!drive.free) {
            Log("Get disk space of %c failed! error:%d ", drive.letter, drive.error);
            continue;
        }
        if (drive.sameFileSystem) continue;
        if ((*drive.free >> 30) <= cfg.DriveReserved) continue;
        const char old = m_recordDrive;
        m_recordDrive = drive.letter;
        // The new letter is set first, since recordings restart on the current drive. This reaches
        // only devices still recording; the callers restart the failed ones afterwards.
        RestartRecordings();
        m_diskFull = false;
        Log("Change record disk from %c to %c", old, drive.letter);
        return true;
    }
    return false;
}

void FrameHousekeeping::RestartRecordings()
{
    if (!m_services.panes) return;
    for (const auto& [id, device] : m_parts.devices.Devices()) {
        // Idle devices are skipped, as the stop and start pair would otherwise begin a recording
        // nobody asked for.
        if (!device->IsRecording()) continue;
        m_services.panes->RecordDevice(device.get(), 0, 0, 0);
        m_services.panes->RecordDevice(device.get(), 1, 0, 0);
    }
}

// Does not look at the mail bit in Field28; callers test it first.
void FrameHousekeeping::QueueDiskMail(const std::string& text) { m_parts.mails.Push({kDiskMailSubject, text}); }

bool FrameHousekeeping::IsInRecordSchedule(int32_t scheduleId) const
{
    return m_parts.schedules.IsInRecordSchedule(scheduleId, LocalTime(m_clock.Now()));
}

void FrameHousekeeping::CheckScheduledRecording()
{
    if (!m_services.panes) return;
    for (const auto& [id, entry] : m_parts.devices.Devices()) {
        devicemodel::CIDevice* device = entry.get();
        const int32_t schedule = device->GetRecScheduleID();
        if (schedule != 0 && IsInRecordSchedule(schedule)) {
            // A failed recording is left to the disk check; without this test it would be started
            // every 3 s on a drive that cannot take it.
            if (!device->IsRecording() && !RecordingFailed(device->GetID())) {
                m_services.panes->RecordDevice(device, 1, 1, 1);
                // Marks the recording as the schedule's own. The stop branch below requires this
                // mark, which is why a recording started by hand runs on.
                device->SetInRecordSchedule(1);
            }
        } else if (device->IsRecording() && device->IsInRecordSchedule()) {
            // Also reached when the device's schedule was removed (id 0) during a scheduled
            // recording, which then ends.
            device->SetInRecordSchedule(0);
            m_services.panes->RecordDevice(device, 0, 1, 1);
        }
    }
}

void FrameHousekeeping::SendHeartbeat()
{
    // The setting is read at every tick, so a change takes effect at the next one.
    if (m_parts.settings.Snapshot().StartWatchDog) m_heartbeat.Post(sharedwindows::WatchdogHeartbeat::kAlive);
}

void FrameHousekeeping::UpdateLoad()
{
    if (!m_services.frame || m_services.frame->PopOutFullScreen()) return;
    // Start at zero so that the panel gets defined numbers even if a call leaves its output
    // untouched.
    int cpu = 0, network = 0;
    m_load.GetCpuLoad(&cpu);
    m_load.GetNetworkRate(&network);
    m_services.frame->SetLoadText(cpu, network);
}

// ---- Frame messages.

std::intptr_t FrameHousekeeping::OnMarkRecordDay(std::uintptr_t wParam, std::intptr_t lParam)
{
    const std::optional<PackedRecordDay> mark = UnpackRecordDay(static_cast<std::uint32_t>(wParam));
    if (!mark) return 0;
    const std::filesystem::path file =
        tarvo::paths::RecordDriveRoot(mark->letter) / "Record" / "Normal" / "record_info.ini";
    const std::string section = RecordDayName(mark->day);
    // A null key removes the whole section, not just the one entry.
    const bool written = lParam == 1 ? WritePrivateProfileString(section.c_str(), nullptr, nullptr, file)
                                     : WritePrivateProfileString(section.c_str(), "delete dir", "1", file);
    return written ? 1 : 0;
}

std::intptr_t FrameHousekeeping::OnMailFailed()
{
    if (m_services.frame) m_services.frame->ShowErrorBox(Text(kTextMailFailed));
    return 0;
}

}  // namespace client
