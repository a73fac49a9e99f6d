#pragma once
// Finding record files on the record drives. Layout of every drive root:
//   Record/<type folder>/<year-month-day>/<device>(<host>_<port>)_<channel>_<yyyy_mm_dd_hh_mm_ss>.h264
// Nothing is cached: each call walks the folders again. Times are local
// date-times as time_t. Safe from any thread.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace vault {

// Folder indexes 0..11 take part in searches; empty names are skipped.
inline constexpr int kSearchFolderCount = 12;
// The type folder name of a record type (16 entries), "" when none.
std::string_view RecordTypeFolder(int index);
// The record type that query rows report for a folder index.
int ReportedRecordType(int folderIndex);

struct RecordEntry {
    std::string path;     // native path of the record file
    int32_t type = 0;     // record type as reported
    int32_t channelId = 0;
    int32_t recordId = 0; // begin's seconds of day * 100 + folder index
    std::time_t begin = 0;
    std::time_t end = 0;
};

struct FolderDate {
    int year = 0, month = 0, day = 0;
};

// "year-month-day" in decimal, each part at most 9 digits. False when the
// name has another form or the numbers form no date.
bool ParseDateFolderName(std::string_view name, FolderDate& date);

// The decimal number between the first two '_' after the last ')'.
bool GetChannelFromFileName(std::string_view name, int& channel);

// True when the part of the file name before its last '(' equals the device
// name as the recorder sanitised it for the path, without regard to ASCII case.
bool MatchDeviceName(std::string_view fileName, std::string_view deviceName);

// Seconds that a file without index trailer must have been left unwritten
// before it counts as finished (its writer died); default 10. For tests.
void SetRecordingGraceSeconds(int seconds);

// Begin and end of one record file: the begin is the start time in the file
// name (the file's birth time when the name has none, or when it lies after
// the end); the end is the last-write time, or now while the file is still
// being recorded. False when the file cannot be examined.
bool RecordFileTimes(const std::string& path, std::string_view fileName, std::time_t now, std::time_t& begin,
                     std::time_t& end);

// Appends the files of the folder index that overlap [windowBegin,
// windowEnd] for the device and channel id (channel number 0: every channel).
void SearchDayRecords(std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                      std::time_t windowEnd, std::vector<RecordEntry>& entries);

// The same overlap search for a backup window; entries carry type 9 and
// record id 0; at most `limit` entries in `entries` in all.
void SearchRangeRecords(std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                        std::time_t windowEnd, std::vector<RecordEntry>& entries, size_t limit);

// The file of the device and channel that covers start; recordId selects the
// folder (recordId mod 100), a negative recordId searches every folder. The
// last file found wins. offset: seconds from the file's begin to start.
bool FindReplayFile(std::string_view device, int channelId, int recordId, std::time_t start, std::string& path,
                    int& offset);

// By begin, then by end.
void SortRecordEntries(std::vector<RecordEntry>& entries);

// mktime of a local date-time; -1 when the numbers form no date-time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace vault
