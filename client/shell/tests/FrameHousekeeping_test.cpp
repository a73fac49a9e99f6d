// The frame's housekeeping with doubles of its windows on a temporary
// home: the record disk check, day expiry, scheduled recording on a clock
// the test sets, the record day mark and the load timer.

#include "client/shell/FrameHousekeeping.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include <sys/stat.h>

#include "client/shell/tests/HousekeepingDoubles.h"
#include "client/shell/tests/ShellTestHome.h"
#include "media/RecordFileTimes.h"
#include "media/RecordFileWriter.h"
#include "media/tests/RecordFileKillChild.h"
#include "profile/Profile.h"
#include "support/WaitFor.h"
#include "sys/SysStats.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::FakeDiskSpace;
using testing::PaperCamera;

class HousekeepingTest : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        LocalCfgRecord cfg;
        cfg.RecDrive = u"CDE";
        cfg.DriveReserved = 1;
        settings.Replace(cfg);
        FrameHousekeeping::Options options;
        options.clock = &clock;
        options.space = &space;
        housekeeping = std::make_unique<FrameHousekeeping>(
            FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(), options);
        housekeeping->SetRecordDrive('C');
        frame.record = [](devicemodel::CIDevice* device, int on) { static_cast<PaperCamera*>(device)->recording = on; };
    }
    void TearDown() override
    {
        housekeeping.reset();
        ShellTestHome::TearDown();
    }
    void Update(const std::function<void(LocalCfgRecord&)>& change)
    {
        LocalCfgRecord cfg = settings.Snapshot();
        change(cfg);
        settings.Replace(cfg);
    }
    PaperCamera* AddCamera(uint32_t id, int32_t schedule = 0)
    {
        auto* camera = new PaperCamera(id, schedule);
        devices.Register(camera);
        return camera;
    }

    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle(), {}};
    devicemodel::ScheduleList schedules;
    LocalSettings settings;
    MailQueue mails;
    FakeDiskSpace space;
    testing::RecordingHousekeepingFrame frame;
    std::unique_ptr<FrameHousekeeping> housekeeping;
};

// How often `what` stands in `text`.
size_t Count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

constexpr std::int64_t kMiB = std::int64_t(1) << 20;
constexpr std::int64_t kGiB = std::int64_t(1) << 30;
using Free = std::optional<std::int64_t>;

TEST_F(HousekeepingTest, DiskCheck)
{
    struct Case {
        const char* what;
        Free c, d, e;
        int recProcFull;
        int field28;
        char drive;     // the record drive afterwards
        bool diskFull;  // afterwards (it starts set)
        Strings calls;  // record, stoprecording and errorbox calls
        size_t mails;
        bool dayQueued;                       // the old day on C was queued for deletion
        std::uint64_t sameFileSystemAsC = 0;  // a letter on C's file system
    };
    const Strings restart{"record 10 0 0 0", "record 10 1 0 0"};
    const std::string lost = "errorbox .................Current disk \"C\" is lost,try using another disk to record!";
    const Case cases[] = {
        {"room on the current drive", 5 * kGiB, 5 * kGiB, 5 * kGiB, 2, 16, 'C', false, {}, 0, false},
        {"above the reserve by less than 200 MiB: mail", 1100 * kMiB, 0, 0, 2, 16, 'C', false, {}, 1, false},
        {"the same without the disk mail bit", 1100 * kMiB, 0, 0, 2, 0x2F, 'C', false, {}, 0, false},
        {"below the reserve: to the first drive with room", 500 * kMiB, 5 * kGiB, 9 * kGiB, 2, 16, 'D', false, restart, 0, false},
        {"exactly the reserve is no room", 500 * kMiB, kGiB, 2 * kGiB, 2, 16, 'E', false, restart, 0, false},
        {"an unreadable drive is passed over", 500 * kMiB, std::nullopt, 5 * kGiB, 2, 16, 'E', false, restart, 0, false},
        {"a lost drive is shown and left", std::nullopt, 5 * kGiB, 0, 2, 16, 'D', false, {lost, restart[0], restart[1]}, 0, false},
        {"a letter on the same file system is no way out", 500 * kMiB, 5 * kGiB, 0, 1, 16, 'C', true, {"stoprecording"}, 0, false, 'D'},
        {"no room: stop recording", 500 * kMiB, 0, 0, 1, 16, 'C', true, {"stoprecording"}, 0, false},
        {"no room: recycle the oldest day", 500 * kMiB, 0, std::nullopt, 2, 16, 'C', true, {}, 0, true},
        {"no room: nothing else", 500 * kMiB, 0, 0, 0, 16, 'C', true, {}, 0, false},
    };
    AddCamera(10)->recording = 1;
    MakeRecordFile('C', "Normal", "2026-05-01", "100000", kMiB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Update([&](LocalCfgRecord& cfg) {
            cfg.RecProc_Full = c.recProcFull;
            cfg.Field28 = c.field28;
            cfg.DelPro = 3;
        });
        space.free = {{'C', c.c}, {'D', c.d}, {'E', c.e}};
        space.fileSystem.clear();
        if (c.sameFileSystemAsC) space.fileSystem = {{'C', 1}, {static_cast<char>(c.sameFileSystemAsC), 1}};
        housekeeping = std::make_unique<FrameHousekeeping>(
            FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(),
            FrameHousekeeping::Options{&clock, &space, {}, {}});
        housekeeping->SetRecordDrive('C');
        {
            // It starts set: only a check that finds room clears it.
            Update([](LocalCfgRecord& cfg) { cfg.RecProc_Full = 1; });
            space.free = {{'C', 0}, {'D', 0}, {'E', 0}};
            housekeeping->CheckRecordDisk();
            ASSERT_TRUE(housekeeping->DiskFull());
            Update([&](LocalCfgRecord& cfg) { cfg.RecProc_Full = c.recProcFull; });
            space.free = {{'C', c.c}, {'D', c.d}, {'E', c.e}};
        }
        frame.calls.clear();
        mails.Clear();
        ClearRecordQueue();

        housekeeping->CheckRecordDisk();
        EXPECT_EQ(housekeeping->RecordDrive(), c.drive);
        EXPECT_EQ(housekeeping->DiskFull(), c.diskFull);
        Strings calls;
        for (const std::string& call : frame.calls)
            if (call.rfind("record", 0) == 0 || call == "stoprecording" || call.rfind("errorbox", 0) == 0)
                calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(mails.Size(), c.mails);
        EXPECT_EQ(QueuedPaths() == Strings{Day('C', "Normal", "2026-05-01").string()}, c.dayQueued);
    }
    EXPECT_NE(LogText().find("Change record disk from C to D"), std::string::npos);
    EXPECT_NE(LogText().find("Disk C Free space is = 500"), std::string::npos);
}

// The drives are looked at where the disk worker runs the look, and the
// outcome applies once that is over: a check meanwhile starts nothing, and
// an outcome for a record drive changed meanwhile applies nothing (the
// next check looks at the new drive).
TEST_F(HousekeepingTest, TheDiskWorkerLooksAtTheDrivesOneCheckAtATime)
{
    std::function<RecordDiskSurvey()> examine;
    std::function<void(RecordDiskSurvey)> apply;
    int looks = 0;
    FrameHousekeeping::Options options;
    options.clock = &clock;
    options.space = &space;
    options.diskWorker = [&](std::function<RecordDiskSurvey()> look, std::function<void(RecordDiskSurvey)> then) {
        ++looks;
        examine = std::move(look);
        apply = std::move(then);
    };
    housekeeping = std::make_unique<FrameHousekeeping>(
        FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(), options);
    housekeeping->SetRecordDrive('C');
    AddCamera(10)->recording = 1;
    space.free = {{'C', std::nullopt}, {'D', 5 * kGiB}};
    frame.calls.clear();

    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(housekeeping->DiskCheckRunning());
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(looks, 1);
    const RecordDiskSurvey survey = examine();
    EXPECT_TRUE(frame.calls.empty()) << "applied before the look was over";
    apply(survey);
    EXPECT_FALSE(housekeeping->DiskCheckRunning());
    EXPECT_EQ(housekeeping->RecordDrive(), 'D');
    EXPECT_EQ(frame.calls, (Strings{"errorbox .................Current disk \"C\" is lost,try using another disk to record!",
                                    "record 10 0 0 0", "record 10 1 0 0"}));

    space.free = {{'D', std::nullopt}, {'C', 5 * kGiB}};
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(looks, 2);
    const RecordDiskSurvey late = examine();
    housekeeping->SetRecordDrive('E');
    frame.calls.clear();
    apply(late);
    EXPECT_TRUE(frame.calls.empty());
    EXPECT_EQ(housekeeping->RecordDrive(), 'E');
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(looks, 3);
}

// The low-space mail goes at most every two minutes.
TEST_F(HousekeepingTest, LowSpaceMailAtMostEveryTwoMinutes)
{
    space.free = {{'C', 1100 * kMiB}};
    struct Step {
        std::uint32_t after_ms;
        size_t mails;
    } steps[] = {{0, 1}, {4000, 1}, {60000, 1}, {60000, 2}, {120000, 2}, {1, 3}};
    for (const Step& s : steps) {
        clock.Advance(s.after_ms);
        housekeeping->CheckRecordDisk();
        EXPECT_EQ(mails.Size(), s.mails) << "at " << clock.tick;
    }
    const auto mail = mails.Pop();
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->subject, "The record disk will be fulled!");
    EXPECT_EQ(mail->body, "Disk C Free space < 200MB");
}

// Day folders older than RecSaveOfDay days go, at most once a minute; 0
// keeps them, and so is every folder that is not a day of a recycled type.
TEST_F(HousekeepingTest, DayExpiry)
{
    space.free = {{'C', 5 * kGiB}};
    for (const char* day : {"2026-05-12", "2026-05-09", "2026-05-08", "2026-04-30"})
        MakeRecordFile('C', "Normal", day, "100000", kMiB);
    MakeRecordFile('D', "Alarm", "2026-05-01", "100000", kMiB);
    MakeRecordFile('D', "AbnormalReboot", "2026-01-01", "100000", kMiB);
    MakeFile(Drive('C') / "Record" / "Normal" / "notadate" / "x.h264", kMiB);
    MakeFile(Drive('C') / "Record" / "Normal" / "2026-02-30" / "x.h264", kMiB);

    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(QueuedPaths().empty()) << "RecSaveOfDay 0";

    Update([](LocalCfgRecord& cfg) { cfg.RecSaveOfDay = 3; });
    clock.Advance(60001);
    housekeeping->CheckRecordDisk();
    Strings queued = QueuedPaths();
    std::sort(queued.begin(), queued.end());
    EXPECT_EQ(queued, (Strings{Day('C', "Normal", "2026-04-30").string(), Day('C', "Normal", "2026-05-08").string(),
                               Day('D', "Alarm", "2026-05-01").string()}));
    ClearRecordQueue();
    clock.Advance(59000);
    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(QueuedPaths().empty()) << "within the minute";
    clock.Advance(1001);
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(QueuedPaths().size(), 3u);
}

// While the sorter has a run to do, the check does nothing at all.
TEST_F(HousekeepingTest, PendingSortHoldsTheCheck)
{
    Update([](LocalCfgRecord& cfg) {
        cfg.DelPro = 4;
        cfg.RecProc_Full = 2;
    });
    MakeRecordFile('C', "Normal", "2026-05-01", "100000", kMiB);
    housekeeping->Recycler().FindOldestRecordDay(ListRecycledDays(settings.Snapshot().RecDrive));  // no sorter runs in this test
    ASSERT_TRUE(housekeeping->Recycler().SortPending());
    frame.calls.clear();
    housekeeping->CheckRecordDisk();  // C is lost, but nothing shows
    EXPECT_TRUE(frame.calls.empty());
    EXPECT_NE(LogText().find("SortFileInForemosting"), std::string::npos);
}

// The schedule starts recordings in its quarter hours and stops only those
// it started; recordings started by hand run on outside it.
TEST_F(HousekeepingTest, ScheduledRecording)
{
    devicemodel::WeekScheduleRecord week;
    week.ID = 7;
    for (int cell = 40; cell < 44; ++cell) week.cells[1][cell] = devicemodel::WeekScheduleRecord::kRecord;  // Monday 10:00-11:00
    schedules.Records().push_back(week);
    PaperCamera* scheduled = AddCamera(10, 7);
    PaperCamera* byHand = AddCamera(20, 7);
    PaperCamera* unscheduled = AddCamera(30);
    PaperCamera* leftover = AddCamera(40);  // its schedule was removed while it recorded
    PaperCamera* unknownSchedule = AddCamera(50, 99);
    leftover->recording = 1;
    leftover->SetInRecordSchedule(1);
    unscheduled->recording = 1;

    clock.SetLocal(2026, 5, 11, 9, 59);  // a Monday
    housekeeping->CheckScheduledRecording();
    EXPECT_EQ(frame.Calls("record"), Strings{"record 40 0 1 1"});
    EXPECT_EQ(leftover->IsInRecordSchedule(), 0);

    frame.calls.clear();
    byHand->recording = 1;  // the operator starts it before the schedule
    clock.SetLocal(2026, 5, 11, 10, 0);
    EXPECT_TRUE(housekeeping->IsInRecordSchedule(7));
    EXPECT_FALSE(housekeeping->IsInRecordSchedule(99));
    housekeeping->CheckScheduledRecording();
    housekeeping->CheckScheduledRecording();
    EXPECT_EQ(frame.Calls("record"), Strings{"record 10 1 1 1"});
    EXPECT_EQ(scheduled->IsInRecordSchedule(), 1);
    EXPECT_EQ(byHand->IsInRecordSchedule(), 0);

    frame.calls.clear();
    clock.SetLocal(2026, 5, 11, 11, 0);
    housekeeping->CheckScheduledRecording();
    EXPECT_EQ(frame.Calls("record"), Strings{"record 10 0 1 1"});
    EXPECT_EQ(scheduled->recording, 0);
    EXPECT_EQ(byHand->recording, 1);
    EXPECT_EQ(unscheduled->recording, 1);
    EXPECT_EQ(unknownSchedule->recording, 0);

    frame.calls.clear();
    clock.SetLocal(2026, 5, 12, 10, 30);  // Tuesday: no cell
    housekeeping->CheckScheduledRecording();
    EXPECT_TRUE(frame.Calls("record").empty());
}

// A recorder killed at a file change: the next file had been made and
// nothing written into it. The lists of the playback programs pass it over
// (RecordFileTimes), and the Client's disk check deletes it once it is over
// 10 s old, also when the Client started again at once (as its watchdog
// starts it) and its first checks found it younger; a file a recording has
// just made, or is writing, stays.
TEST_F(HousekeepingTest, ACrashAtAFileChangeLeavesNoEmptyRecordFile)
{
    const fs::path today = Day('C', "Normal", "2026-05-12");
    fs::create_directories(today);
    const fs::path crashed = today / "cam(127.0.0.1_554)_1_2026_05_12_09_59_00.h264";
    {
        devlink::testing::RecordFileKillChild child(RECORD_FILE_KILL_CHILD, crashed.string());
        std::uint32_t first = 0;
        ASSERT_TRUE(child.Started() && child.NextReport(first));  // it has made the file and taken a frame
        ASSERT_TRUE(child.Kill());
    }
    ASSERT_EQ(fs::file_size(crashed), 0u);
    const auto writtenAt = [](const fs::path& file, std::time_t when) {
        const timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    const std::time_t now = clock.Now();
    writtenAt(crashed, now - 2);  // the Client starts 2 s after the crash
    const fs::path writing = today / "cam(127.0.0.1_554)_2_2026_05_12_09_59_00.h264";
    devlink::RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(writing.string()));
    writtenAt(writing, now - 60);
    const fs::path made = today / "cam(127.0.0.1_554)_3_2026_05_12_10_00_00.h264";
    MakeFile(made, 0);
    writtenAt(made, now);
    const fs::path whole = MakeRecordFile('C', "Normal", "2026-05-12", "095800", kMiB, "cam", 60);
    std::time_t begin = 0, end = 0;
    EXPECT_FALSE(devlink::RecordFileTimes(crashed.string(), crashed.filename().string(), now, begin, end));
    EXPECT_TRUE(devlink::RecordFileTimes(whole.string(), whole.filename().string(), now, begin, end));
    space.free = {{'C', 5 * kGiB}};

    housekeeping->CheckRecordDisk();
    for (const fs::path& file : {crashed, writing, made, whole})
        EXPECT_TRUE(fs::exists(file)) << file;  // 2 s old: as a recording may have just made it
    for (int check = 0; check < 3; ++check) {   // 4 s apart
        clock.Advance(4000);
        housekeeping->CheckRecordDisk();
    }
    for (const fs::path& file : {crashed, made})
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : {writing, whole})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(Count(LogText(), "delete empty record file " + crashed.string()), 1u);
    writer.Close();
}

// A drive below its reserve whose oldest recordings are today's: the
// operator is told once (error box, disk mail), the log says when it comes
// and when it goes, not at every check.
TEST_F(HousekeepingTest, RecyclingTodaysRecordingsIsToldOnce)
{
    Update([](LocalCfgRecord& cfg) {
        cfg.RecProc_Full = 2;
        cfg.DelPro = 4;
        cfg.Field28 = LocalCfgRecord::kMailDiskFull;
    });
    ASSERT_TRUE(housekeeping->Recycler().StartSorter());
    ASSERT_TRUE(housekeeping->Recycler().StartDeleter());
    MakeRecordFile('C', "Normal", "2026-05-12", "080000", kMiB, "A", 60);
    MakeRecordFile('C', "Normal", "2026-05-12", "080100", kMiB, "A", 60);
    space.free = {{'C', 500 * kMiB}, {'D', 0}, {'E', 0}};
    const std::string told = "errorbox Only today's recordings are left on \"C\"";
    const auto check = [&] {
        ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return !housekeeping->Recycler().SortPending(); }, 20000));
        housekeeping->CheckRecordDisk();
    };
    for (int n = 0; n < 3; ++n) check();
    EXPECT_EQ(frame.Calls("errorbox"), Strings{told});
    ASSERT_EQ(mails.Size(), 1u);
    EXPECT_EQ(mails.Pop()->body, "Disk C is full: only today's recordings are left to recycle");
    EXPECT_EQ(Count(LogText(), "only today's recordings are left to recycle"), 1u);

    space.free['C'] = 5 * kGiB;
    check();
    check();
    EXPECT_EQ(Count(LogText(), "today's recordings are no longer recycled"), 1u);
    space.free['C'] = 500 * kMiB;
    check();
    EXPECT_EQ(frame.Calls("errorbox"), (Strings{told, told}));
}

// A record drive that fills: Devlink ends each recording whose write fails.
// The operator is told once (with the disk mail), the recordings no longer
// count as running and the schedule does not start them into the full
// disk; the first disk check that finds room starts them again, each as it
// ran (by hand or by the schedule). Once they run, a failure tells again,
// two minutes after the last word at the earliest.
TEST_F(HousekeepingTest, AFailedRecordingIsToldAndStartsAgainOnceTheDiskHasRoom)
{
    Update([](LocalCfgRecord& cfg) {
        cfg.DriveReserved = 0;
        cfg.Field28 = LocalCfgRecord::kMailDiskFull;
        cfg.RecProc_Full = 2;
    });
    devicemodel::WeekScheduleRecord week;
    week.ID = 7;
    for (auto& day : week.cells) day.fill(devicemodel::WeekScheduleRecord::kRecord);
    schedules.Records().push_back(week);
    PaperCamera* byHand = AddCamera(10);
    PaperCamera* scheduled = AddCamera(20, 7);
    byHand->SetName(u"Gate");
    scheduled->SetName(u"Yard");
    byHand->recording = 1;
    housekeeping->CheckScheduledRecording();
    ASSERT_EQ(scheduled->recording, 1);
    space.free = {{'C', 0}, {'D', 0}, {'E', 0}};  // full, yet not below a reserve of 0
    frame.calls.clear();

    housekeeping->OnRecordFailed(*byHand, false);
    housekeeping->OnRecordFailed(*scheduled, false);
    EXPECT_EQ(frame.calls, (Strings{"record 10 0 1 0", "errorbox Recording of \"Gate\" failed on \"C\"", "record 20 0 1 0"}));
    EXPECT_EQ(byHand->recording + scheduled->recording, 0);
    ASSERT_EQ(mails.Size(), 1u);
    EXPECT_EQ(mails.Pop()->body, "Recording of Gate failed: disk C cannot be written");
    EXPECT_NE(LogText().find("Record failed! device:Yard disk:C"), std::string::npos);

    // Neither the schedule nor a check of the full disk starts them.
    frame.calls.clear();
    for (int check = 0; check < 3; ++check) {
        clock.Advance(4000);
        housekeeping->CheckScheduledRecording();
        housekeeping->CheckRecordDisk();
    }
    EXPECT_TRUE(frame.Calls("record").empty());
    EXPECT_TRUE(housekeeping->RecordingFailed(10) && housekeeping->RecordingFailed(20));
    space.free['C'] = (FrameHousekeeping::kRecordRoomMiB - 1) * kMiB;
    housekeeping->CheckRecordDisk();
    EXPECT_TRUE(frame.Calls("record").empty());

    // 24 MiB free again.
    space.free['C'] = 24 * kMiB;
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(frame.Calls("record"), (Strings{"record 10 1 1 0", "record 20 1 1 1"}));
    EXPECT_EQ(byHand->recording + scheduled->recording, 2);
    EXPECT_FALSE(housekeeping->RecordingFailed(10) || housekeeping->RecordingFailed(20));
    EXPECT_NE(LogText().find("Record restarts on disk C. device:Gate"), std::string::npos);
    frame.calls.clear();
    housekeeping->CheckScheduledRecording();
    EXPECT_TRUE(frame.Calls("record").empty());

    // Failing again: told again, but not within two minutes of the last word.
    housekeeping->OnRecordFailed(*byHand, false);
    EXPECT_TRUE(frame.Calls("errorbox").empty());
    byHand->recording = 1;
    clock.Advance(120001);
    housekeeping->OnRecordFailed(*byHand, false);
    EXPECT_EQ(frame.Calls("errorbox"), Strings{"errorbox Recording of \"Gate\" failed on \"C\""});

    // An alarm record that fails is told; the normal recording goes on.
    frame.calls.clear();
    scheduled->recording = 1;
    housekeeping->OnRecordFailed(*scheduled, true);
    EXPECT_TRUE(frame.Calls("record").empty());
    EXPECT_FALSE(housekeeping->RecordingFailed(20));
    EXPECT_NE(LogText().find("Alarm record failed! device:Yard"), std::string::npos);
}

// A recording that fails on a full disk with RecProc_Full 1 (stop on a
// full disk) waits for the reserve; one on a drive without room goes to
// the next drive that has it, with every other recording.
TEST_F(HousekeepingTest, AFailedRecordingWaitsForTheReserveOrMovesToAnotherDrive)
{
    PaperCamera* camera = AddCamera(10);
    camera->recording = 1;
    Update([](LocalCfgRecord& cfg) { cfg.RecProc_Full = 1; });
    space.free = {{'C', 500 * kMiB}, {'D', 0}, {'E', 0}};
    housekeeping->OnRecordFailed(*camera, false);
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(camera->recording, 0);
    EXPECT_TRUE(housekeeping->RecordingFailed(10));

    frame.calls.clear();
    space.free['E'] = 5 * kGiB;
    housekeeping->CheckRecordDisk();
    EXPECT_EQ(housekeeping->RecordDrive(), 'E');
    EXPECT_EQ(frame.Calls("record"), Strings{"record 10 1 1 0"});
    EXPECT_EQ(camera->recording, 1);
}

// 0x46E marks and unmarks a day in record_info.ini of the packed drive;
// 0x4CB shows string 349.
TEST_F(HousekeepingTest, RecordDayMarkAndMailFailure)
{
    const std::uintptr_t may12 = 'C' | (2006 - 1980) << 8 | 5 << 16 | 12 << 20;
    const fs::path info = Drive('C') / "Record" / "Normal" / "record_info.ini";
    EXPECT_EQ(housekeeping->OnMarkRecordDay(may12, 0), 1);
    EXPECT_EQ(GetPrivateProfileString("2006-05-12", "delete dir", "", info), "1");
    EXPECT_EQ(housekeeping->OnMarkRecordDay(may12 + (1 << 20), 0), 1);
    EXPECT_EQ(housekeeping->OnMarkRecordDay(may12, 1), 1);
    EXPECT_EQ(GetPrivateProfileString("2006-05-12", "delete dir", "gone", info), "gone");
    EXPECT_EQ(GetPrivateProfileString("2006-05-13", "delete dir", "", info), "1");

    for (std::uintptr_t bad : {std::uintptr_t('1' | 26 << 8 | 5 << 16 | 12 << 20), may12 - (5 << 16) + (13 << 16),
                               may12 - (12 << 20), may12 - (12 << 20) + (31 << 20) - (5 << 16) + (4 << 16)})
        EXPECT_EQ(housekeeping->OnMarkRecordDay(bad, 0), 0) << std::hex << bad;

    housekeeping->OnMailFailed();
    EXPECT_EQ(frame.calls.back(), "errorbox 。。。。。。。。。发送邮件失败");
}

TEST_F(HousekeepingTest, TimersRunTheirWork)
{
    const fs::path fixture = m_root / "sys";
    fs::create_directories(fixture / "proc/net");
    std::ofstream(fixture / "proc/stat") << "cpu 30 0 10 60 0 0 0 0\n";
    std::ofstream(fixture / "proc/net/dev") << "Inter-|\n face |\n";
    tarvo::sys::SetRoot(fixture);
    space.free = {{'C', 5 * kGiB}};

    struct Case {
        std::uintptr_t id;
        bool handled;
        Strings calls;
    } cases[] = {
        {5001, true, {"savelayout"}},
        {5002, true, {"watchmonitors"}},
        {5003, true, {}},
        {5004, true, {}},
        {5005, true, {"load 40 0"}},
        {5006, false, {}},
    };
    for (const Case& c : cases) {
        frame.calls.clear();
        EXPECT_EQ(housekeeping->OnTimer(c.id), c.handled) << c.id;
        EXPECT_EQ(frame.calls, c.calls) << c.id;
    }
    frame.popOutFullScreen = true;
    frame.calls.clear();
    housekeeping->OnTimer(5005);
    EXPECT_TRUE(frame.calls.empty());
    tarvo::sys::SetRoot({});
}

}  // namespace
}  // namespace client
