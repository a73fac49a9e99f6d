/*
 * Checks the parsing of request fields, the splitting of times into local day and second, and the
 * searches that find recordings on disk. The search tests write small recordings into a temporary
 * record root, then compare the rows, paths and offsets found with the times they chose. A search
 * adds its rows for one folder index to the caller's vector, so covering all types takes a loop
 * over the indexes. The later tests repeat a search while files and folders change, to show that
 * its results follow the disk.
 */
#include "media/RecordFileNames.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/RequestFields.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

using namespace vault;
using devlink::LocalTime;
using vault::testing::TempRecordRoot;

TEST(RequestFields, ExtractsTextAndNumbers)
{
    struct Case {
        const char* text;
        const char* key;
        const char* end;
        bool found;
        long number;
    } cases[] = {
        {"a?chan1=1001&x", "chan1=", "&", true, 1001},
        {"chan1= -12&", "chan1=", "&", true, -12},
        {"chan1=abc&", "chan1=", "&", true, 0},
        {"chan1=1001", "chan1=", "&", false, 0},
        {"chan2=5&", "chan1=", "&", false, 0},
        {"chan1=12345678901234567890&", "chan1=", "&", false, 0},
        {"chan1=99999999999999999&", "chan1=", "&", true, 2147483647},
        {"replay/11?stime=1", "replay/", "?", true, 11},
    };
    // A number may follow a blank and a sign, and text without digits still counts as found, with
    // 0. Too large a value is cut to 2147483647 at 17 digits, while the 20-digit one is refused.
    for (const auto& c : cases) {
        long n = 0;
        EXPECT_EQ(ExtractNumberField(c.text, c.key, c.end, n), c.found) << c.text;
        // The number is compared only for fields that were found; its value after a failure is not
        // laid down here.
        if (c.found) {
            EXPECT_EQ(n, c.number) << c.text;
        }
    }
    std::string out;
    EXPECT_TRUE(ExtractTextField("action=ipcbaseqry&time=1", "action=", out, "&", 50));
    EXPECT_EQ(out, "ipcbaseqry");
    EXPECT_FALSE(ExtractTextField("action=ipcbaseqry", "action=", out, "&", 50)) << "no '&' after the action";
    // Text of 50 characters is already too long for a limit of 50.
    EXPECT_FALSE(ExtractTextField(("action=" + std::string(50, 'x') + "&").c_str(), "action=", out, "&", 50));
}

// Supplies recordings for the searches. The media lasts one second whatever length a test asks
// for, so an hour's recording costs little to write.
class RecordSearchFiles : public ::testing::Test {
protected:
    TempRecordRoot root{"search"};
    vault::testing::StreamShape media{1, 10, 160, 120, false, 255};

    // A finished recording of `seconds` begun at begin.
    std::string Add(const std::string& folder, const std::string& device, int channel, std::time_t begin,
                    int seconds, bool trailer = true)
    {
        const auto path = root.FilePath(folder, device, channel, begin);
        EXPECT_TRUE(vault::testing::WriteRecording(path, media, trailer));
        // The end that the searches report comes from this modification time: begun at 23:30 with
        // 3600 seconds, the file ends at 00:30 the next day.
        vault::testing::SetModified(path, begin + seconds);
        return path.string();
    }
};

// The local day and time of day agree with localtime_r around changes of
// offset (an hour, half an hour, at midnight) and far from them.
TEST(LocalTimes, AgreeWithTheZoneAroundOffsetChanges)
{
    const char* saved = std::getenv("TZ");
    // Copied because setenv may invalidate the text that getenv returned.
    const std::string before = saved ? saved : "";
    struct Case {
        const char* zone;
        std::time_t around;  // a change of offset in that zone
    } cases[] = {
        {"Europe/Berlin", 1774746000},        // 2026-03-29 01:00 UTC
        {"Europe/Berlin", 1792890000},        // 2026-10-25 01:00 UTC
        {"Australia/Lord_Howe", 1775314800},  // 2026-04-05, half an hour
        {"America/Havana", 1772949600},       // 2026-03-08, at midnight
        {"Asia/Shanghai", 1781000000},
        {"UTC", 0},
    };
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        // Made after tzset, so it starts in the new zone, and kept for the whole range, so one
        // object has to cope with the change of offset.
        LocalTimes times;
        // One second short of ten minutes, the step moves through the seconds of the minute. Two
        // days to either side make 577 times for each case.
        for (std::time_t t = c.around - 2 * 86400; t <= c.around + 2 * 86400; t += 599) {
            std::tm tm{};
            ASSERT_NE(localtime_r(&t, &tm), nullptr);
            int day = 0, seconds = 0;
            ASSERT_TRUE(times.Split(t, day, seconds)) << c.zone << " " << t;
            // The expected day is the local calendar date counted in days from 1970-01-01, which
            // is day 0; tm counts its years from 1900 and its months from 0.
            const int expectedDay = static_cast<int>(
                std::chrono::sys_days(std::chrono::year(tm.tm_year + 1900) / (tm.tm_mon + 1) / tm.tm_mday)
                    .time_since_epoch()
                    .count());
            EXPECT_EQ(day, expectedDay) << c.zone << " " << t;
            // This is the time on the clock, not the time elapsed since midnight: at 03:00 on the
            // day Berlin skips an hour it is 10800, though two hours have passed.
            EXPECT_EQ(seconds, tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) << c.zone << " " << t;
        }
    }
    // TZ belongs to the whole process, and the tests that follow build their local times with it.
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(RecordSearchFiles, DaySearchFindsRecordingsAcrossMidnightAndMonthEnd)
{
    const std::time_t nov30Late = LocalTime(2026, 11, 30, 23, 30, 0);  // runs into December 1st
    const std::time_t dec1Noon = LocalTime(2026, 12, 1, 12, 0, 0);
    const std::time_t dec2 = LocalTime(2026, 12, 2, 1, 0, 0);
    // It begins on the day before the one searched and ends at 00:30 on it, so looking at that
    // day's begin times alone would miss it.
    Add("Normal", "cam", 1, nov30Late, 3600);
    Add("Alarm", "cam", 1, dec1Noon, 600);
    Add("Normal", "cam", 2, dec1Noon, 600);     // other channel
    Add("Normal", "camera", 1, dec1Noon, 600);  // other device
    Add("Normal", "cam", 1, dec2, 600);         // other day

    std::vector<RecordRow> entries;
    LocalTimes times;
    // The device is asked for as "CAM" but recorded as "cam": the name must match without regard
    // to case, yet in full, as "camera" is not wanted.
    for (int folder = 0; folder < kSearchFolderCount; ++folder)
        SearchDayRecords(CurrentRecordFolders(), "CAM", 1001, folder, LocalTime(2026, 12, 1, 0, 0, 0), LocalTime(2026, 12, 1, 23, 59, 59),
                         entries, times);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].type, 9) << "Normal reports 9";
    EXPECT_EQ(entries[0].begin, nov30Late);
    EXPECT_EQ(entries[0].end, nov30Late + 3600);
    // A record id is the begin's second of the day times 100 plus the folder index: 23:30 is
    // 84600, and with 10 for Normal that makes 8460010.
    EXPECT_EQ(entries[0].recordId, (23 * 3600 + 30 * 60) * 100 + 10);
    EXPECT_EQ(entries[1].begin, dec1Noon);
    EXPECT_EQ(entries[1].type, 2) << "Alarm reports 2";
    EXPECT_EQ(entries[1].channelId, 1001);

    std::vector<RecordRow> all;
    for (int folder = 0; folder < kSearchFolderCount; ++folder)
        SearchDayRecords(CurrentRecordFolders(), "cam", 1000, folder, LocalTime(2026, 12, 1, 0, 0, 0), LocalTime(2026, 12, 1, 23, 59, 59), all,
                         times);
    // The two rows from before and the recording of channel 2; "camera" and December 2nd stay out.
    EXPECT_EQ(all.size(), 3u) << "channel number 0 takes every channel";
}

TEST_F(RecordSearchFiles, ReplayFileAndOffsetAcrossMonthEnd)
{
    const std::time_t begin = LocalTime(2026, 11, 30, 23, 30, 0);
    const std::string path = Add("Normal", "cam", 1, begin, 3600);
    std::string found;
    int offset = -1;
    // The id carries a time of day but no date, so the search must find out that 23:30 belongs to
    // the day before the requested time.
    const int rid = (23 * 3600 + 30 * 60) * 100 + 10;
    ASSERT_TRUE(FindReplayFile("cam", 1001, rid, LocalTime(2026, 12, 1, 0, 10, 0), found, offset));
    EXPECT_EQ(found, path);
    // From 23:30 to 00:10 is 40 minutes, so replay starts 2400 seconds into the file.
    EXPECT_EQ(offset, 40 * 60);
    EXPECT_TRUE(FindReplayFile("cam", 1001, -1, LocalTime(2026, 12, 1, 0, 10, 0), found, offset)) << "every folder";
    // Replacing 10 by 11 keeps the begin time and changes only the folder index, to Alarm.
    EXPECT_FALSE(FindReplayFile("cam", 1001, rid - 10 + 11, LocalTime(2026, 12, 1, 0, 10, 0), found, offset))
        << "Alarm folder holds nothing";
    EXPECT_FALSE(FindReplayFile("cam", 1001, rid + 2, LocalTime(2026, 12, 1, 0, 10, 0), found, offset)) << "index 12";
    EXPECT_FALSE(FindReplayFile("cam", 1001, rid, LocalTime(2026, 12, 1, 1, 0, 1), found, offset)) << "after its end";
}

// The files are added out of order, and the one of the 15th has the earliest time of day, so
// sorting without the date would put it first.
TEST_F(RecordSearchFiles, RangeSearchSortsByFullDateAndTime)
{
    const std::time_t d14late = LocalTime(2026, 12, 14, 23, 0, 0);
    const std::time_t d15early = LocalTime(2026, 12, 15, 1, 0, 0);
    const std::time_t d14noon = LocalTime(2026, 12, 14, 12, 0, 0);
    Add("Normal", "cam", 1, d15early, 600);
    Add("Manual", "cam", 1, d14late, 600);
    const std::string noon = Add("Normal", "cam", 1, d14noon, 600);
    std::vector<RecordEntry> entries;
    for (int folder = 0; folder < kSearchFolderCount; ++folder)
        SearchRangeRecords(CurrentRecordFolders(), "cam", 1001, folder, d14noon, d15early + 300, entries, 100);
    ASSERT_EQ(entries.size(), 3u);
    SortRecordEntries(entries);
    EXPECT_EQ(entries[0].begin, d14noon);
    EXPECT_EQ(entries[0].path, noon);
    EXPECT_EQ(entries[1].begin, d14late);
    EXPECT_EQ(entries[2].begin, d15early);
    for (const auto& e : entries) {
        // Manual and Normal entries alike carry type 9 and id 0, so the path is what identifies
        // the file.
        EXPECT_EQ(e.type, 9);
        EXPECT_EQ(e.recordId, 0);
    }
    std::vector<RecordEntry> limited;
    // Two files in Normal match, but the last argument stops the search at one.
    SearchRangeRecords(CurrentRecordFolders(), "cam", 1001, 10, d14noon, d15early + 300, limited, 1);
    EXPECT_EQ(limited.size(), 1u);
}

TEST_F(RecordSearchFiles, RepeatedSearchesSeeNewFilesAndGrowingOnes)
{
    const std::time_t now = std::time(nullptr);
    const std::time_t dayBegin = now - 3600;
    const auto search = [&] {
        std::vector<RecordRow> entries;
        LocalTimes times;
        // The window reaches back 25 hours, so recordings made minutes ago are inside it even when
        // the test runs just after midnight.
        SearchDayRecords(CurrentRecordFolders(), "cam", 1001, 10, dayBegin - 86400, now + 3600, entries, times);
        return entries;
    };
    Add("Normal", "cam", 1, now - 600, 60);
    ASSERT_EQ(search().size(), 1u);
    // Written without a trailer, like a recording whose writer has not finished it.
    const std::string live = Add("Normal", "cam", 1, now - 300, 30, false);
    const auto isLive = [&](const RecordRow& e) { return e.begin == now - 300; };
    vault::testing::SetModified(live, now - 200);  // a writer that died
    auto entries = search();
    ASSERT_EQ(entries.size(), 2u) << "a file added since the last search";
    for (const auto& e : entries) {
        // Picked by begin time, so the test does not depend on the order of the rows.
        if (isLive(e)) {
            EXPECT_EQ(e.end, now - 200);
        }
    }
    vault::testing::SetModified(live, now - 100);  // it was written to again
    entries = search();
    for (const auto& e : entries) {
        if (isLive(e)) {
            EXPECT_EQ(e.end, now - 100) << "the end of a file without trailer is read again";
        }
    }
    std::filesystem::remove(live);
    EXPECT_EQ(search().size(), 1u) << "a removed file is gone";
}

// A file or date folder made just after a search, in the same stamp of its
// folder's modification time (a clock tick), is found by the next search.
TEST_F(RecordSearchFiles, EntriesMadeInTheStampOfAListingAreFound)
{
    struct Case {
        const char* what;
        const char* folder;
        int folderIndex;
        std::time_t first, second;
        // The folder whose content changes is the one to stamp: a new file changes its date
        // folder, a new date folder the type folder above it.
        bool typeFolderStamp;  // else the date folder's
    } cases[] = {
        {"a file", "Normal", 10, LocalTime(2026, 12, 1, 10, 0, 0), LocalTime(2026, 12, 1, 11, 0, 0), false},
        {"a date folder", "Alarm", 11, LocalTime(2026, 12, 1, 10, 0, 0), LocalTime(2026, 12, 2, 10, 0, 0), true},
    };
    for (const auto& c : cases) {
        const auto search = [&] {
            std::vector<RecordRow> entries;
            LocalTimes times;
            SearchDayRecords(CurrentRecordFolders(), "cam", 1001, c.folderIndex, LocalTime(2026, 12, 1, 0, 0, 0),
                             LocalTime(2026, 12, 2, 23, 59, 59), entries, times);
            return entries.size();
        };
        const auto dateFolder = std::filesystem::path(Add(c.folder, "cam", 1, c.first, 60)).parent_path();
        const auto stamped = c.typeFolderStamp ? dateFolder.parent_path() : dateFolder;
        // The folder's stamp is not yet past when the search lists it, as
        // when the folder changed within the tick of the listing (a minute
        // ahead, so that no pause of a busy machine lets it pass).
        timespec stamp[2]{};
        ::clock_gettime(CLOCK_REALTIME, &stamp[0]);
        stamp[0].tv_sec += 60;
        stamp[1] = stamp[0];
        // Set before the first search, so the listing is made under exactly this stamp.
        ASSERT_EQ(::utimensat(AT_FDCWD, stamped.c_str(), stamp, 0), 0);
        ASSERT_EQ(search(), 1u) << c.what;
        Add(c.folder, "cam", 1, c.second, 60);
        // Adding the recording changed the folder's time. Putting the old stamp back makes it look
        // unchanged, so a search that trusted an equal stamp would still report one file.
        ASSERT_EQ(::utimensat(AT_FDCWD, stamped.c_str(), stamp, 0), 0);
        EXPECT_EQ(search(), 2u) << c.what;
    }
}

// Type and date folders that appear between searches are found; within a
// search pass each folder is looked at once, and the pass's end lets the
// next search see what changed meanwhile.
TEST_F(RecordSearchFiles, NewFoldersAreFoundAndAPassLooksOnce)
{
    const std::time_t now = std::time(nullptr);
    const auto search = [&](int folder) {
        std::vector<RecordRow> entries;
        LocalTimes times;
        SearchDayRecords(CurrentRecordFolders(), "cam", 1001, folder, now - 2 * 86400, now + 3600, entries, times);
        return entries.size();
    };
    constexpr int kAlarm = 11;
    // Searched before the folder exists, so that a remembered "missing" would show in the next
    // check.
    EXPECT_EQ(search(kAlarm), 0u);
    Add("Alarm", "cam", 1, now - 600, 60);
    EXPECT_EQ(search(kAlarm), 1u) << "a type folder made since the last search";
    // Exactly 24 hours before the first recording, so it needs a date folder of its own.
    Add("Alarm", "cam", 1, now - 86400 - 600, 60);
    EXPECT_EQ(search(kAlarm), 2u) << "a date folder made since the last search";
    {
        // The pass lasts as long as this object, so it needs a name and a block; the searches
        // after the closing brace are outside it.
        const SearchPass pass;
        EXPECT_EQ(search(kAlarm), 2u);
        Add("Alarm", "cam", 1, now - 300, 60);
        EXPECT_EQ(search(kAlarm), 2u) << "the pass has looked at the folder";
        // This first look finds no Normal folder, and the pass holds to that answer after the
        // folder is made.
        EXPECT_EQ(search(10), 0u);
        Add("Normal", "cam", 1, now - 300, 60);
        EXPECT_EQ(search(10), 0u) << "nor is a folder missing at the pass's first look made later";
    }
    // The two earlier recordings and the one added during the pass.
    EXPECT_EQ(search(kAlarm), 3u);
    EXPECT_EQ(search(10), 1u);
}

}  // namespace
