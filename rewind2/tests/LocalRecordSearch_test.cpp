/*
 * Runs ScanLocalRecords over small folder trees built in a temporary suite home, and once through
 * RecordSearch, which adds the notices to the view. File() lays down a record whose name carries
 * channel and begin time and whose last write stands for its end. Query() gives a base request
 * that the cases then narrow or widen. Scan() gathers the batches handed to the callback into one
 * list, and Names() reduces that list to file names without changing its order, so the comparisons
 * check the order of the walk too.
 */
#include "rewind2/LocalRecordSearch.h"
#include "rewind2/RecordSearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <sstream>

#include "paths/Paths.h"
#include "rewind2/tests/ViewEventsRecorder.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace rewind2 {
namespace {

namespace fs = std::filesystem;

// Goes through the process's own time zone, as the begin times in the file names are read as local
// time. Expected values therefore agree with the scan in whichever zone the tests run.
std::time_t Local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value lets mktime work out daylight saving for the date. Zero would claim
    // standard time and put summer dates an hour off.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// A suite home whose drive table names drives C, D and E in a temporary
// folder; empty record files named as the recorder names them.
class Drives : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test runs at the same time out of each other's folders.
        m_home = fs::temp_directory_path() / ("rewind2_local_" + std::to_string(::getpid()));
        // A run that was killed may have left a folder under the same id; its files would show up
        // in the lists.
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        for (char letter : {'C', 'D', 'E'}) {
            fs::create_directories(Drive(letter));
            // A failed assertion here keeps the test body from running, so no test scans with an
            // incomplete drive table.
            ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot(letter, Drive(letter)));
        }
    }
    void TearDown() override { fs::remove_all(m_home); }

    fs::path Drive(char letter) const { return m_home / (std::string("drive_") + letter); }

    // Record/<type>/<date>/<name>, last written a minute after the name's time.
    fs::path File(char drive, const std::string& type, const std::string& date, const std::string& name,
                  std::time_t lastWrite)
    {
        const fs::path folder = Drive(drive) / "Record" / type / date;
        fs::create_directories(folder);
        const fs::path path = folder / name;
        // Writes six bytes, the size that EntriesCarryTheFileAndItsTimes expects. The temporary
        // stream closes at the end of this statement, before the times are set.
        std::ofstream(path) << "record";
        // Access and modification time get the same value. They have to be set after the last
        // write, which would otherwise move the modification time to now.
        const timespec times[2] = {{lastWrite, 0}, {lastWrite, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // A query of 2026-12-14 from 09:00:00 to 18:00:00 over drives C to E.
    static LocalSearchRecord Query()
    {
        // Fields not set here keep their defaults, which filter nothing by type, channel or device
        // name, as the first case of the query test shows.
        LocalSearchRecord q;
        q.firstDrive = 'C';
        q.lastDrive = 'E';
        q.start = recordserver::OleDateFrom({2026, 12, 14, 9, 0, 0});
        q.end = recordserver::OleDateFrom({2026, 12, 14, 18, 0, 0});
        return q;
    }

    // Drops the folders, so a case can name its files briefly. The same file name in two folders
    // could not be told apart, which is why the test files differ in name.
    static std::vector<std::string> Names(const std::vector<recordserver::RECORDFILEINFO>& entries)
    {
        std::vector<std::string> names;
        for (const auto& e : entries)
            names.push_back(fs::path(e.path).filename().string());
        return names;
    }

    // The callback takes the batches by value and moves the entries out. All of them are in the
    // list when ScanLocalRecords returns, so no waiting is needed. The result is dropped, as the
    // cancel flag stays false here.
    static std::vector<recordserver::RECORDFILEINFO> Scan(const LocalSearchRecord& query, std::size_t cap = recordserver::kMaxListEntries)
    {
        std::atomic<bool> cancel{false};
        std::vector<recordserver::RECORDFILEINFO> got;
        ScanLocalRecords(
            query, cancel, [&](std::vector<recordserver::RECORDFILEINFO> batch) {
                for (auto& e : batch)
                    got.push_back(std::move(e));
            },
            cap);
        return got;
    }

    fs::path m_home;
};

TEST_F(Drives, QueriesFindTheFilesTheyAskFor)
{
    const std::time_t ten = Local(2026, 12, 14, 10, 0, 0);
    File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264", ten + 60);
    // Starts exactly at the query's end and is last written after it, yet is listed: the end is
    // inclusive and is held against the begin time.
    File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_4_2026_12_14_18_00_00.h264", Local(2026, 12, 14, 18, 5, 0));
    // The last write at 10:00:00 lies inside the query, but the name says 08:59:59, one second
    // before the start. The begin time decides, so this file is left out.
    File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_3_2026_12_14_08_59_59.h264", ten);
    File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_1_2026_12_14_10_30_00.avi", ten + 1900);
    File('D', "Manual", "2026-12-14", "NoParen_1_2026_12_14_10_00_00.h264", ten + 60);
    // Has an x where the channel number belongs.
    File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_x.h264", ten + 60);
    File('D', "Alarm", "2026-12-14", "Cam(10.0.0.5_554)_12_2026_12_14_11_00_00.h264", ten + 3660);
    File('D', "Motion", "2026-12-14", "Other(10.0.0.6_554)_2_2026_12_14_12_00_00.h264", ten + 7260);
    File('D', "Io", "2026-12-14", "Cam(10.0.0.5_554)_5_2026_12_14_10_30_00.h264", ten + 1860);
    // The file name is a good one in this and the next line; only the date folder keeps the file
    // out.
    File('D', "Auto", "2026-02-30", "Cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264", ten + 60);
    File('D', "Auto", "notadate", "Cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264", ten + 60);
    // Contains "Cam" without being equal to it, which tells the exact name search from the
    // contained one.
    File('C', "Auto", "2026-12-14", "MyCam(10.0.0.7_554)_1_2026_12_14_10_00_00.h264", ten + 60);
    File('E', "Normal", "2026-12-14", "Cam(10.0.0.5_554)_2_2026_12_14_10_00_00.h264", ten + 60);
    File('E', "Manual", "2026-12-13", "Cam(10.0.0.5_554)_1_2026_12_13_10_00_00.h264", ten - 86400 + 60);
    // A folder whose name ends like a record's. It appears in none of the expected lists.
    fs::create_directories(Drive('E') / "Record" / "Manual" / "2026-12-14" / "Cam(1.1.1.1_1)_1_dir.h264");

    const std::string cam1 = "Cam(10.0.0.5_554)_1_2026_12_14_10_00_00.h264";
    const std::string cam4 = "Cam(10.0.0.5_554)_4_2026_12_14_18_00_00.h264";
    const std::string cam12 = "Cam(10.0.0.5_554)_12_2026_12_14_11_00_00.h264";
    const std::string other = "Other(10.0.0.6_554)_2_2026_12_14_12_00_00.h264";
    const std::string mycam = "MyCam(10.0.0.7_554)_1_2026_12_14_10_00_00.h264";
    const std::string cam3 = "Cam(10.0.0.5_554)_3_2026_12_14_08_59_59.h264";
    const std::string prev = "Cam(10.0.0.5_554)_1_2026_12_13_10_00_00.h264";
    const std::string io = "Cam(10.0.0.5_554)_5_2026_12_14_10_30_00.h264";
    const std::string normal = "Cam(10.0.0.5_554)_2_2026_12_14_10_00_00.h264";
    struct Case {
        const char* what;
        // Changes one aspect of the base query. The times are OLE dates, which count in days, so
        // start -= 1 moves the start to 09:00:00 on the 13th and brings in the file of 10:00:00
        // that day as well as the one of 08:59:59 on the 14th.
        std::function<void(LocalSearchRecord&)> change;
        // In the order of the walk: drive first, then type folder, then name. In the first case
        // drive C gives mycam, drive D gives Motion, Io, Manual and Alarm in turn, and drive E
        // comes last.
        std::vector<std::string> names;
    } cases[] = {
        {"everything: drive by drive, folders in the order of the suite's folder table; 30 February, a file before "
         "the start, one without ')' or channel are not listed; one at the end time is",
         [](LocalSearchRecord&) {},
         {mycam, other, io, cam1, cam4, cam12, normal}},
        {"normal records: Auto, Manual and Normal", [](LocalSearchRecord& q) { q.recordType = 1; }, {mycam, cam1, cam4, normal}},
        {"alarm records: Motion, Io and Alarm", [](LocalSearchRecord& q) { q.recordType = 2; }, {other, io, cam12}},
        {"an unknown record type finds nothing", [](LocalSearchRecord& q) { q.recordType = 5; }, {}},
        {"channel 12 is the whole number", [](LocalSearchRecord& q) { q.channel = 12; }, {cam12}},
        {"exact device name without regard to case", [](LocalSearchRecord& q) { q.deviceName = "CAM"; }, {io, cam1, cam4, cam12, normal}},
        {"the beginning of a name is no exact match", [](LocalSearchRecord& q) { q.deviceName = "Ca"; }, {}},
        {"contained device name", [](LocalSearchRecord& q) {
             q.deviceName = "cam";
             // Exact matching is the default, as the case "Ca" shows by finding nothing. Here the
             // match has to be loosened for MyCam to appear.
             q.exactName = 0;
         },
         {mycam, io, cam1, cam4, cam12, normal}},
        {"drive D alone", [](LocalSearchRecord& q) { q.firstDrive = q.lastDrive = 'd'; }, {other, io, cam1, cam4, cam12}},
        {"drives A to C", [](LocalSearchRecord& q) {
             q.firstDrive = 'A';
             q.lastDrive = 'C';
         },
         {mycam}},
        {"the day before too", [](LocalSearchRecord& q) { q.start -= 1; }, {mycam, other, io, cam1, cam3, cam4, cam12, prev, normal}},
        {"an invalid start takes every earlier file", [](LocalSearchRecord& q) { q.startStatus = 1; }, {mycam, other, io, cam1, cam3, cam4, cam12, prev, normal}},
        {"an invalid end takes nothing", [](LocalSearchRecord& q) { q.endStatus = 1; }, {}},
    };
    for (const Case& c : cases) {
        // A fresh query for each case, so that no change carries over to the next.
        LocalSearchRecord q = Query();
        c.change(q);
        const auto entries = Scan(q);
        EXPECT_EQ(Names(entries), c.names) << c.what;
    }
}

TEST_F(Drives, EntriesCarryTheFileAndItsTimes)
{
    const std::time_t begin = Local(2026, 12, 14, 10, 0, 0);
    const fs::path normal = File('D', "Auto", "2026-12-14", "Cam(10.0.0.5_554)_7_2026_12_14_10_00_00.h264", begin + 90);
    const fs::path alarm = File('D', "Motion", "2026-12-14", "Cam(10.0.0.5_554)_2_2026_12_14_10_00_00.h264", begin + 30);
    const fs::path input = File('D', "Io", "2026-12-14", "Cam(10.0.0.5_554)_3_2026_12_14_10_00_00.h264", begin + 40);
    const fs::path plain = File('D', "Normal", "2026-12-14", "Cam(10.0.0.5_554)_4_2026_12_14_10_00_00.h264", begin + 50);
    // Empty, as a crash at a file change leaves it: no entry.
    fs::resize_file(File('D', "Normal", "2026-12-14", "Cam(10.0.0.5_554)_4_2026_12_14_10_01_00.h264", begin + 60), 0);
    const auto entries = Scan(Query());
    // Has to stop the test on a mismatch, as the lines below index the list up to 3.
    ASSERT_EQ(entries.size(), 4u);
    // The values are path, record type, origin, channel, begin, end and size. Type is 1 for the
    // Auto and Normal folders and 2 for Motion and Io; origin 0 is a local file. The end is the
    // last write: 10:00:00 plus 90 seconds gives 10:01:30.
    EXPECT_EQ(entries[0], (recordserver::RECORDFILEINFO{normal.string(), 1, 0, 7, begin, begin + 90, 6}));
    EXPECT_EQ(entries[1], (recordserver::RECORDFILEINFO{alarm.string(), 2, 0, 2, begin, begin + 30, 6}));
    EXPECT_EQ(entries[2], (recordserver::RECORDFILEINFO{input.string(), 2, 0, 3, begin, begin + 40, 6}));
    EXPECT_EQ(entries[3], (recordserver::RECORDFILEINFO{plain.string(), 1, 0, 4, begin, begin + 50, 6}));
}

TEST_F(Drives, CancelAndCapStopTheWalk)
{
    // Seconds run from 10 to 29, so the twenty names are distinct and keep two digits.
    for (int i = 0; i < 20; ++i)
        File('D', "Manual", "2026-12-14", "Cam(10.0.0.5_554)_1_2026_12_14_10_00_" + std::to_string(10 + i) + ".h264",
             Local(2026, 12, 14, 10, 1, 0));
    EXPECT_EQ(Scan(Query(), 5).size(), 5u) << "capped";

    // A flag set beforehand ends the walk before an entry is handed over, and the result is false.
    std::atomic<bool> cancel{true};
    std::size_t count = 0;
    EXPECT_FALSE(ScanLocalRecords(Query(), cancel, [&](std::vector<recordserver::RECORDFILEINFO> b) { count += b.size(); }));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(cancel) << "a cancel is used up when seen";

    // Through the view's search slot: a stop before the start does not
    // reach the search; a stop during it still ends with 1328.
    testing::ViewEventsRecorder events;
    // Declared after the recorder it reports to, so it is destroyed first.
    RecordSearch search(events);
    search.StopQuery();
    LocalSearchRecord q = Query();
    q.deviceName = "Cam";
    events.HoldSearchStarts();  // the first search runs until released
    // The held search keeps the slot taken, so the second start is refused for certain. Without
    // the hold, twenty small files could be finished before the second call.
    EXPECT_EQ(search.StartLocalSearch(q), 1);
    EXPECT_EQ(search.StartLocalSearch(q), 0) << "one search at a time";
    events.ReleaseSearchStarts();
    ASSERT_TRUE(events.WaitFor("1328"));
    // The slot may still be taken for a moment after 1328 has arrived, and the start further down
    // would then be refused.
    while (search.IsSearching())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"1327 Cam", "1328"}));
    // All twenty files also show that the stop before the start was not kept for this search.
    EXPECT_EQ(events.Entries().size(), 20u);

    events.Clear();
    ASSERT_EQ(search.StartLocalSearch(q), 1);
    // This stop races with the scan and may come before, during or after it. Only the closing 1328
    // is certain, so the count below is just an upper limit.
    search.StopQuery();
    ASSERT_TRUE(events.WaitFor("1328"));
    search.Close();
    EXPECT_EQ(events.Calls().back(), "1328");
    EXPECT_LE(events.Entries().size(), 20u);
}

TEST_F(Drives, TenThousandFilesAsFindListsThem)
{
    const fs::path folder = Drive('E') / "Record" / "Alarm" / "2026-12-14";
    fs::create_directories(folder);
    const std::time_t t = Local(2026, 12, 14, 12, 0, 0);
    for (int i = 0; i < 10000; ++i) {
        // The index in the device name makes the paths unique. Channels run from 1 to 16 and start
        // again: index 15 gives 16, index 16 gives 1.
        const fs::path path = folder / ("Cam" + std::to_string(i) + "(10.0.0.5_554)_" + std::to_string(i % 16 + 1) +
                                        "_2026_12_14_10_00_00.h264");
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "r", 1), 1);  // an empty file is no record
        // Set after the write through the same descriptor, since the write itself updates the
        // modification time.
        const timespec times[2] = {{t, 0}, {t, 0}};
        ::futimens(fd, times);
        ::close(fd);
    }
    const fs::path listing = m_home / "find.txt";
    tarvo::testsupport::Redirect toListing;
    toListing.out = listing;
    // The find program gives a second opinion on the tree that shares no code with the scan.
    ASSERT_EQ(tarvo::testsupport::RunProgram({"find", Drive('E').string(), "-name", "*.h264", "-type", "f"}, toListing),
              0);
    std::vector<std::string> expected;
    std::istringstream lines(tarvo::testsupport::ReadText(listing));
    for (std::string line; std::getline(lines, line);)
        expected.push_back(line);
    // find prints names in directory order, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());

    std::vector<std::string> found;
    for (const auto& e : Scan(Query()))
        found.push_back(e.path);
    std::sort(found.begin(), found.end());
    // Checked apart from the comparison, as two lists lacking the same files would still be equal.
    EXPECT_EQ(found.size(), 10000u);
    EXPECT_EQ(found, expected);
}

}  // namespace
}  // namespace rewind2
