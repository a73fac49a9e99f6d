#pragma once
// Finding record files on the record drives (layout, names and file times in
// RecordFileNames.h and RecordFileTimes.h). Times are local date-times as
// time_t. Safe from any thread.

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "NameTables.h"

namespace vault {

// Folder indexes 0..11 take part in searches; empty names are skipped.
inline constexpr int kSearchFolderCount = static_cast<int>(tarvo::names::SearchedRecordTypes);
// The type folder name of a record type (16 entries), "" when none.
std::string_view RecordTypeFolder(int index);
// The record type that query rows report for a folder index.
int ReportedRecordType(int folderIndex);

// Local dates and times of times that mostly fall on a few days: the zone's
// offset is looked up once per local day instead of once per time
// (localtime_r serialises its callers on a process-wide lock). A day with a
// change of offset is looked up time by time. One object per request, used
// by one thread.
class LocalTimes {
public:
    // The local day of t (days since 1970-01-01) and its seconds since the
    // local midnight; false when t has no local form.
    bool Split(std::time_t t, int& day, int& secondsOfDay);

private:
    struct Day {
        std::time_t first = 0, last = -1;  // the day's times, offset unchanged
        long offset = 0;                   // seconds east of UTC
    };
    Day m_days[4];
    size_t m_next = 0;  // the day to replace next
};

// A found record file as a record list reports it.
struct RecordRow {
    int32_t type = 0;  // record type as reported
    int32_t channelId = 0;
    int32_t recordId = 0;  // begin's seconds of day * 100 + folder index
    std::time_t begin = 0;
    std::time_t end = 0;
};

// A found record file with its native path, for those who read it.
struct RecordEntry : RecordRow {
    std::string path;
};

// The "Record" folder of every record drive, as the drive table of
// Data/config.ini gives them when called. A request works them out once
// for all its searches.
using RecordFolders = std::vector<std::string>;
RecordFolders CurrentRecordFolders();

// While one lives on a thread, the searches of that thread take each
// folder as they first found it in this pass instead of looking at the disk
// again: the many walks of one query (its channels, its record types) cost
// one look at each folder. A request holds one around its searches.
class SearchPass {
public:
    SearchPass();
    ~SearchPass();
    SearchPass(const SearchPass&) = delete;
    SearchPass& operator=(const SearchPass&) = delete;

    struct Memo;

private:
    std::unique_ptr<Memo> m_memo;
    Memo* m_outer;
};

// Appends the files of the folder index that overlap [windowBegin,
// windowEnd] for the device and channel id (channel number 0: every channel).
// The rows name no file: a record list has no use for the paths, and making
// hundreds of them per query cost more than finding their files.
void SearchDayRecords(const RecordFolders& records, std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                      std::time_t windowEnd, std::vector<RecordRow>& rows, LocalTimes& times);

// The same overlap search for a backup window; entries carry type 9 and
// record id 0; at most `limit` entries in `entries` in all.
void SearchRangeRecords(const RecordFolders& records, std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                        std::time_t windowEnd, std::vector<RecordEntry>& entries, size_t limit);

// The file of the device and channel that covers start; recordId selects the
// folder (recordId mod 100), a negative recordId searches every folder. The
// last file found wins. offset: seconds from the file's begin to start.
bool FindReplayFile(std::string_view device, int channelId, int recordId, std::time_t start, std::string& path,
                    int& offset);

// By begin, then by end.
void SortRecordEntries(std::vector<RecordEntry>& entries);

}  // namespace vault
