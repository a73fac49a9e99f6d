#pragma once
// The layout of the record drives as the housekeeping walks it: each
// record drive letter has a root folder (tarvo::paths::RecordDriveRoot),
// below it "Record/<record type>/<YYYY-MM-DD>/" day folders that hold the
// record files.
//
// Drive contents are outside input: only real folders named by a valid
// date count as days, links are never followed, and nothing outside a
// drive's "Record" folder is ever touched. Any thread.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

struct RecordDay {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;    // 1-31, valid for the month
    auto operator<=>(const RecordDay&) const = default;
};

// The day of a folder name "YYYY-MM-DD" (exactly that: four, two and two
// digits, a real date); nothing for any other name.
std::optional<RecordDay> ParseRecordDayName(std::string_view name);
// "%04d-%02d-%02d".
std::string RecordDayName(const RecordDay& day);
// The local date of `t`.
RecordDay RecordDayOf(std::time_t t);
// 00:00 local time of the day.
std::time_t StartOfDay(const RecordDay& day);

// A day with its drive letter packed into 32 bits: bits 0-7 the letter,
// 8-15 the year - 1980, 16-19 the month, 20-24 the day.
std::uint32_t PackRecordDay(char letter, const RecordDay& day);
struct PackedRecordDay {
    char letter = 0;  // upper case
    RecordDay day;
};
// Nothing when the letter is not A-Z (either case) or the date is invalid.
std::optional<PackedRecordDay> UnpackRecordDay(std::uint32_t packed);

// The record drive letters of a RecDrive setting: its letters A-Z (either
// case) in order, upper case, each once, from its first 128 characters.
std::string RecordDriveLetters(const std::u16string& recDrive);

// The record type folders whose days are recycled and expired: "Auto",
// "Motion", "Io", "Manual", "Normal", "Alarm" (the named types 0 to 11).
const std::vector<std::string>& RecycledRecordTypes();

// One day folder found on a drive.
struct RecordDayFolder {
    char letter = 0;
    RecordDay day;
    std::filesystem::path path;
};

// The day folders of one record type on a drive: the real folders with a
// day name in <root>/Record/<type>, where "Record" and the type folder are
// real folders too. An unreadable or missing folder gives none.
std::vector<RecordDayFolder> ListRecordDays(char letter, std::string_view type);
// The day folders of every recycled record type on every drive of a
// RecDrive setting, drive by drive. It reads the drives: never on the GUI
// thread.
std::vector<RecordDayFolder> ListRecycledDays(const std::u16string& recDrive);

// The "Record" folders of the configured record drives, for checking what
// a queued path may touch. Read once per use; any thread.
class RecordRoots {
public:
    RecordRoots();
    // The letter of the drive whose "Record" folder holds `path` below it
    // with no link among the folders in between (the path itself may be
    // anything); 0 when none does.
    char Holding(const std::filesystem::path& path) const;
    // True for a real folder <Record>/<type>/<YYYY-MM-DD> of a record drive.
    bool IsDayFolder(const std::filesystem::path& path) const;

private:
    std::vector<std::pair<char, std::filesystem::path>> m_records;
};

}  // namespace client
