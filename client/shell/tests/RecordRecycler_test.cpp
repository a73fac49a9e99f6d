// Recycling on temporary record drives: day folders with sparse record
// files, the sorter and the deleter running as the frame runs them.

#include "client/shell/RecordRecycler.h"

#include <gtest/gtest.h>

#include "client/shell/tests/ShellTestHome.h"
#include "media/RecordFileWriter.h"
#include "support/WaitFor.h"

namespace client {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using tarvo::testsupport::WaitFor;

class RecordRecyclerTest : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        LocalCfgRecord cfg;
        cfg.RecDrive = u"CDE";
        cfg.DelPro = 4;
        cfg.VolumeSize = 20;
        settings.Replace(cfg);
        recycler = std::make_unique<RecordRecycler>(settings, clock, [this] { ++saves; });
        ASSERT_TRUE(recycler->StartSorter());
        ASSERT_TRUE(recycler->StartDeleter());
    }
    void TearDown() override
    {
        recycler.reset();
        ShellTestHome::TearDown();
    }
    void Configure(int delPro, int volumeSize)
    {
        LocalCfgRecord cfg = settings.Snapshot();
        cfg.DelPro = delPro;
        cfg.VolumeSize = volumeSize;
        settings.Replace(cfg);
    }
    // What the disk check's worker lists for the recycler.
    std::vector<RecordDayFolder> Listed() const { return ListRecycledDays(settings.Snapshot().RecDrive); }
    // One recycling as the disk check starts it; waits for the deleter's run.
    void Recycle()
    {
        const std::uint64_t runs = recycler->DeleterRuns();
        recycler->FindOldestRecordDay(Listed());
        ASSERT_TRUE(WaitFor([&] { return recycler->DeleterRuns() > runs && !recycler->SortPending(); }, 20000));
    }

    LocalSettings settings;
    int saves = 0;
    std::unique_ptr<RecordRecycler> recycler;
};

// DelPro 4: the oldest day's files on every drive and record type go in the
// order of their start times until the next one would reach VolumeSize;
// a day folder that ends up empty goes too.
TEST_F(RecordRecyclerTest, OldestFilesFirstUpToTheVolume)
{
    MakeRecordFile('C', "Normal", "2026-05-10", "100000", kGiB);
    MakeRecordFile('C', "Normal", "2026-05-10", "110000", kGiB);
    MakeRecordFile('C', "Normal", "2026-05-10", "120000", kGiB);
    MakeRecordFile('C', "Manual", "2026-05-10", "103000", kGiB);
    MakeRecordFile('D', "Normal", "2026-05-10", "090000", kGiB);
    MakeRecordFile('D', "Alarm", "2026-05-11", "090000", kGiB);
    Configure(4, 3);

    Recycle();
    EXPECT_FALSE(fs::exists(Day('D', "Normal", "2026-05-10"))) << "emptied, removed";
    EXPECT_EQ(FilesBelow(Day('C', "Normal", "2026-05-10")),
              (Strings{"cam(127.0.0.1_554)_1_2026_05_10_11_00_00.h264", "cam(127.0.0.1_554)_1_2026_05_10_12_00_00.h264"}));
    EXPECT_EQ(FilesBelow(Day('C', "Manual", "2026-05-10")).size(), 1u);
    EXPECT_NE(LogText().find("delete will beyond the limit"), std::string::npos);
    EXPECT_NE(LogText().find("Total volume of the delete file  2048 M"), std::string::npos);

    Recycle();  // 10:30 and 11:00
    EXPECT_FALSE(fs::exists(Day('C', "Manual", "2026-05-10")));
    EXPECT_EQ(FilesBelow(Day('C', "Normal", "2026-05-10")).size(), 1u);
    Recycle();  // 12:00, and the day is gone
    EXPECT_FALSE(fs::exists(Day('C', "Normal", "2026-05-10")));
    EXPECT_TRUE(fs::exists(Day('D', "Alarm", "2026-05-11")));
    EXPECT_EQ(saves, 0);
}

// Files of one start time go in the order the sorter found them (drive by
// drive, record type by record type), the second found first and the
// first found last; each deleted file has its line.
TEST_F(RecordRecyclerTest, FilesOfOneStartTimeGoInTheOrderFound)
{
    const fs::path manualC = MakeRecordFile('C', "Manual", "2026-05-10", "100000", kMiB);
    const fs::path normalC = MakeRecordFile('C', "Normal", "2026-05-10", "100000", kMiB);
    const fs::path laterC = MakeRecordFile('C', "Normal", "2026-05-10", "110000", kMiB);
    const fs::path motionD = MakeRecordFile('D', "Motion", "2026-05-10", "100000", kMiB);
    const fs::path alarmD = MakeRecordFile('D', "Alarm", "2026-05-10", "090000", kMiB);

    Recycle();
    Strings deleted;
    std::istringstream log(LogText());
    for (std::string line; std::getline(log, line);)
        if (line.size() > 24 && line.compare(24, 12, "delete file ") == 0) deleted.push_back(line.substr(24));
    Strings expected;
    for (const fs::path& file : {alarmD, normalC, motionD, manualC, laterC})
        expected.push_back("delete file " + file.string() + "   ");
    EXPECT_EQ(deleted, expected);
}

// What is not a recording of an old day stays: a folder whose name is no
// date (though it sorts first), a date-named link to a folder elsewhere, a
// file being recorded, and paths queued outside the record folders.
TEST_F(RecordRecyclerTest, OnlyRecordDaysGoAndNeverAFileBeingRecorded)
{
    for (int delPro : {3, 4}) {
        SCOPED_TRACE(delPro);
        Configure(delPro, 20);
        const fs::path junk = Day('C', "Normal", "1990-junk") / "x.h264";
        MakeFile(junk, kMiB);
        const fs::path outside = m_root / "outside";
        MakeFile(outside / "keep.h264", kMiB);
        fs::create_directory_symlink(outside, Day('C', "Normal", "1991-01-01"));
        const fs::path old = MakeRecordFile('C', "Normal", "2026-05-10", "100000", kMiB);
        const fs::path recording = MakeRecordFile('C', "Normal", "2026-05-10", "110000", 0);
        devlink::RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(recording.string()));
        // Queued by someone else: a path outside the drives and one through
        // a link below a record folder.
        {
            tarvo::store::RecordFileQueueEntry entry;
            entry.kind = tarvo::store::RecordFileQueueEntry::kFile;
            JMutexAutoLock lock(tarvo::store::RecordFileQueueLock());
            for (const fs::path& p : {outside / "keep.h264", Day('C', "Normal", "1991-01-01") / "keep.h264"}) {
                entry.path = p.string();
                tarvo::store::RecordFileQueuePush(entry);
            }
        }

        Recycle();
        EXPECT_FALSE(fs::exists(old));
        EXPECT_TRUE(fs::exists(recording));
        EXPECT_TRUE(fs::exists(junk));
        EXPECT_TRUE(fs::exists(outside / "keep.h264"));
        EXPECT_TRUE(fs::is_symlink(Day('C', "Normal", "1991-01-01")));
        // A whole day stays with the recording in it; a file run skips it.
        EXPECT_NE(LogText().find(delPro == 3 ? "2026-05-10 failed" : "11_00_00.h264 skipped: it is being recorded"),
                  std::string::npos)
            << LogText();
        EXPECT_NE(LogText().find("refused: not in a record folder"), std::string::npos);

        // The recording ends: the next run takes it and the day.
        writer.Close();
        Recycle();
        EXPECT_FALSE(fs::exists(Day('C', "Normal", "2026-05-10")));
        EXPECT_TRUE(fs::exists(junk));
        fs::remove_all(Drive('C') / "Record");
        fs::remove_all(outside);
    }
}

// A day that a hung recording holds (its only file locked) stops no
// rotation: the next check goes on with the next day, one day a check as
// ever, and the held day goes once its file is released.
TEST_F(RecordRecyclerTest, AHeldDayIsPassedOver)
{
    for (int delPro : {3, 4}) {
        SCOPED_TRACE(delPro);
        Configure(delPro, 20);
        const fs::path held = MakeRecordFile('C', "Normal", "2026-05-09", "100000", 0);
        MakeRecordFile('D', "Alarm", "2026-05-10", "100000", kMiB);
        const fs::path later = MakeRecordFile('C', "Normal", "2026-05-11", "100000", kMiB);
        devlink::RecordFileWriter writer;
        ASSERT_TRUE(writer.Open(held.string()));

        Recycle();
        Recycle();
        EXPECT_TRUE(fs::exists(held));
        EXPECT_FALSE(fs::exists(Day('D', "Alarm", "2026-05-10")));
        EXPECT_TRUE(fs::exists(later));
        Recycle();
        EXPECT_FALSE(fs::exists(later));
        EXPECT_TRUE(fs::exists(held));

        writer.Close();
        Recycle();
        EXPECT_FALSE(fs::exists(Day('C', "Normal", "2026-05-09")));
        fs::remove_all(Drive('C') / "Record");
        fs::remove_all(Drive('D') / "Record");
    }
}

// DelPro 3 takes a day before today whole, but today's recordings file by
// file with at most 20 GiB a run, and saves that limit.
TEST_F(RecordRecyclerTest, WholeDaysBeforeTodayFilesOfToday)
{
    Configure(3, 1);
    MakeRecordFile('C', "Normal", "2026-05-11", "100000", kGiB);
    MakeRecordFile('C', "Normal", "2026-05-11", "110000", kGiB);
    MakeRecordFile('D', "Motion", "2026-05-11", "100000", kGiB);
    Recycle();
    EXPECT_FALSE(fs::exists(Day('C', "Normal", "2026-05-11")));
    EXPECT_FALSE(fs::exists(Day('D', "Motion", "2026-05-11")));
    EXPECT_EQ(settings.Snapshot().VolumeSize, 1);

    for (int i = 0; i < 25; ++i)
        MakeRecordFile('C', "Normal", "2026-05-12", "0" + std::to_string(i / 10) + std::to_string(i % 10) + "00", kGiB);
    Recycle();
    EXPECT_EQ(settings.Snapshot().VolumeSize, 20);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(FilesBelow(Day('C', "Normal", "2026-05-12")).size(), 6u) << "19 GiB went, the 20th would reach 20";
}

// The run's limit counts in 64 bits, and one file goes in every run even
// when it alone is larger than the limit or the limit is 0.
TEST_F(RecordRecyclerTest, EveryRunDeletesAtLeastOneFile)
{
    struct Case {
        const char* what;
        int volumeSize;
        std::vector<std::uint64_t> sizes;  // oldest first
        size_t left;
    } cases[] = {
        {"an oversized oldest file goes alone", 1, {3 * kGiB, 100 * kMiB, 100 * kMiB}, 2},
        {"VolumeSize 0: one file a run", 0, {kMiB, kMiB, kMiB}, 2},
        {"5 GiB counts 5 GiB", 6, {5 * kGiB, 2 * kGiB}, 1},
        {"below the limit all go", 6, {2 * kGiB, 2 * kGiB, kGiB}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Configure(4, c.volumeSize);
        for (size_t i = 0; i < c.sizes.size(); ++i)
            MakeRecordFile('E', "Io", "2026-05-01", "1000" + std::to_string(10 + i), c.sizes[i]);
        Recycle();
        EXPECT_EQ(FilesBelow(Day('E', "Io", "2026-05-01")).size(), c.left);
        fs::remove_all(Drive('E') / "Record");
    }
}

// Today the oldest day (a small drive, or one filled by other data): what
// every camera wrote last stays. The clock says 10:00, files last one
// minute (RecPacket 1). Camera A writes its 09:59 file and closed its 09:58
// one a minute ago; camera B stopped at 08:01; camera C's file 09:58:30
// closed 30 s ago in another record type's folder; a crash left D an empty
// file. Runs go on as the disk checks start them: nothing more goes, and a
// run that deletes nothing logs nothing.
TEST_F(RecordRecyclerTest, TodayTheOldestDayKeepsWhatEveryCameraWroteLast)
{
    LocalCfgRecord cfg = settings.Snapshot();
    cfg.RecPacket = 1;
    settings.Replace(cfg);
    std::vector<fs::path> gone;
    for (const char* start : {"094000", "095000", "095600"})
        gone.push_back(MakeRecordFile('C', "Normal", "2026-05-12", start, kMiB, "A", 60));
    const fs::path aClosed = MakeRecordFile('C', "Normal", "2026-05-12", "095800", kMiB, "A", 60);
    const fs::path aWriting = MakeRecordFile('C', "Normal", "2026-05-12", "095900", kMiB, "A", 60);
    gone.push_back(MakeRecordFile('C', "Normal", "2026-05-12", "080000", kMiB, "B", 60));
    const fs::path bLast = MakeRecordFile('C', "Normal", "2026-05-12", "080100", kMiB, "B", 60);
    const fs::path cRecent = MakeRecordFile('D', "Manual", "2026-05-12", "095830", kMiB, "C", 60);
    gone.push_back(MakeRecordFile('D', "Manual", "2026-05-12", "095900", 0, "D"));  // crash at a file change
    devlink::RecordFileWriter writer;
    ASSERT_TRUE(writer.Open(aWriting.string()));  // holds it as a recording does

    EXPECT_EQ(recycler->FindOldestRecordDay(Listed()), RecordRecycler::Recycling::kToday);
    ASSERT_TRUE(WaitFor([&] { return recycler->DeleterRuns() > 0 && !recycler->SortPending(); }, 20000));
    for (const fs::path& file : gone)
        EXPECT_FALSE(fs::exists(file)) << file;
    for (const fs::path& file : {aClosed, aWriting, bLast, cRecent})
        EXPECT_TRUE(fs::exists(file)) << file;

    const std::string before = LogText();
    for (int check = 0; check < 3; ++check)
        Recycle();
    for (const fs::path& file : {aClosed, aWriting, bLast, cRecent})
        EXPECT_TRUE(fs::exists(file)) << file;
    EXPECT_EQ(LogText(), before);
    writer.Close();
}

// A day after today, or none at all, starts nothing; a lost drive is
// passed over. The recycler reads no drive itself: a day it is not given
// is not there for it.
TEST_F(RecordRecyclerTest, NothingToRecycle)
{
    EXPECT_EQ(recycler->FindOldestRecordDay(Listed()), RecordRecycler::Recycling::kNothing);
    MakeRecordFile('C', "Normal", "2026-05-13", "100000", kMiB);
    EXPECT_EQ(recycler->FindOldestRecordDay(Listed()), RecordRecycler::Recycling::kNothing);
    EXPECT_FALSE(recycler->SortPending());
    EXPECT_TRUE(QueuedPaths().empty());

    const fs::path kept = MakeRecordFile('C', "Normal", "2026-05-11", "100000", kMiB);
    EXPECT_EQ(recycler->FindOldestRecordDay({}), RecordRecycler::Recycling::kNothing);
    fs::remove_all(Drive('D'));
    Recycle();
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(fs::exists(Day('C', "Normal", "2026-05-13")));
}

}  // namespace
}  // namespace client
