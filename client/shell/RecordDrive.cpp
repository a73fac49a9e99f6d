/*
 * Converts record days between dates, folder names and packed numbers, and finds or checks their
 * folders on the record drives. ListRecycledDays goes from the drive setting through letters and
 * type names to ListRecordDays, which keeps the entries that ParseRecordDayName accepts.
 * RecordRoots works the other way, from a given path back to its drive. Days read from names and
 * from packed numbers pass the same Valid check.
 */
#include "client/shell/RecordDrive.h"

#include "NameTables.h"
#include "paths/Paths.h"

#include <cstdio>
#include <ctime>

namespace client {

namespace fs = std::filesystem;

namespace {

constexpr int kRecycledTypes = 12;  // record types 0 to 11

bool IsRealFolder(const fs::path& path)
{
    std::error_code ec;
    // symlink_status looks at the link itself, so a link to a folder is not a real folder; a
    // missing path or an error gives false as well.
    return fs::is_directory(fs::symlink_status(path, ec));
}

int DaysIn(int year, int month)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool Valid(const RecordDay& d)
{
    // The month must be tested first, because DaysIn uses it as an index into its table.
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= DaysIn(d.year, d.month);
}

}  // namespace

std::optional<RecordDay> ParseRecordDayName(std::string_view name)
{
    if (name.size() != 10 || name[4] != '-' || name[7] != '-') return std::nullopt;
    const auto number = [&](size_t at, size_t digits) -> int {
        int v = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (name[i] < '0' || name[i] > '9') return -1;
            v = v * 10 + (name[i] - '0');
        }
        return v;
    };
    const RecordDay day{number(0, 4), number(5, 2), number(8, 2)};
    // A non-digit makes its number -1. Valid refuses that for the month and the day but does not
    // check the year's range, so the year is tested here.
    if (day.year < 0 || !Valid(day)) return std::nullopt;
    return day;
}

std::string RecordDayName(const RecordDay& day)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
    return text;
}

RecordDay RecordDayOf(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::time_t StartOfDay(const RecordDay& day)
{
    std::tm local{};
    local.tm_year = day.year - 1900;
    local.tm_mon = day.month - 1;
    local.tm_mday = day.day;
    // With -1 mktime works out itself whether summer time applies on that date; a fixed 0 would
    // put the start of a summer day an hour off.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::uint32_t PackRecordDay(char letter, const RecordDay& day)
{
    // C and 2024-03-15 give 0x43, 44 << 8, 3 << 16 and 15 << 20, together 0xF32C43. The year has 8
    // bits, so only 1980 to 2235 come back unchanged from UnpackRecordDay.
    return static_cast<std::uint8_t>(letter) | static_cast<std::uint32_t>((day.year - 1980) & 0xFF) << 8 |
           static_cast<std::uint32_t>(day.month & 0xF) << 16 | static_cast<std::uint32_t>(day.day & 0x1F) << 20;
}

std::optional<PackedRecordDay> UnpackRecordDay(std::uint32_t packed)
{
    char letter = static_cast<char>(packed & 0xFF);
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    if (letter < 'A' || letter > 'Z') return std::nullopt;
    const RecordDay day{static_cast<int>((packed >> 8) & 0xFF) + 1980, static_cast<int>((packed >> 16) & 0xF),
                        static_cast<int>((packed >> 20) & 0x1F)};
    // The bit fields can hold a month of 0 or 13 to 15 and a day of 0 or one past the month's end.
    // Bits 25 to 31 are ignored.
    if (!Valid(day)) return std::nullopt;
    return PackedRecordDay{letter, day};
}

std::string RecordDriveLetters(const std::u16string& recDrive)
{
    constexpr size_t kRecDriveChars = 128;
    std::string letters;
    for (char16_t c : recDrive.substr(0, kRecDriveChars)) {
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
        // Only A to Z get this far, so the narrowing to char loses nothing. "d:,C;D" gives "DC":
        // the order is that of the setting, not the alphabet.
        if (c >= u'A' && c <= u'Z' && letters.find(static_cast<char>(c)) == std::string::npos)
            letters += static_cast<char>(c);
    }
    return letters;
}

const std::vector<std::string>& RecycledRecordTypes()
{
    // Built on the first call, which the language makes safe among threads; types without a folder
    // name are left out.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> names;
        for (int type = 0; type < kRecycledTypes; ++type)
            if (!tarvo::names::RecordTypeFolderNames[type].empty())
                names.emplace_back(tarvo::names::RecordTypeFolderNames[type]);
        return names;
    }();
    return types;
}

std::vector<RecordDayFolder> ListRecordDays(char letter, std::string_view type)
{
    std::vector<RecordDayFolder> days;
    const fs::path record = tarvo::paths::RecordDriveRoot(letter) / "Record";
    const fs::path folder = record / type;
    // Both levels are checked because opening the type folder would follow a link at either of
    // them.
    if (!IsRealFolder(record) || !IsRealFolder(folder)) return days;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::optional<RecordDay> day = ParseRecordDayName(it->path().filename().string());
        // is_directory follows links, so a link to a folder has to be ruled out separately.
        if (day && it->is_directory(ec) && !it->is_symlink(ec)) days.push_back({letter, *day, it->path()});
    }
    return days;
}

std::vector<RecordDayFolder> ListRecycledDays(const std::u16string& recDrive)
{
    std::vector<RecordDayFolder> days;
    for (char letter : RecordDriveLetters(recDrive))
        for (const std::string& type : RecycledRecordTypes())
            for (RecordDayFolder& folder : ListRecordDays(letter, type)) days.push_back(std::move(folder));
    return days;
}

RecordRoots::RecordRoots()
{
    for (char letter : tarvo::paths::RecordDrives())
        m_records.emplace_back(letter, tarvo::paths::RecordDriveRoot(letter) / "Record");
}

char RecordRoots::Holding(const fs::path& path) const
{
    for (const auto& [letter, record] : m_records) {
        if (!tarvo::paths::IsInside(record, path)) continue;
        if (!IsRealFolder(record)) return 0;
        // Every folder between "Record" and the path must be real.
        const fs::path relative = path.lexically_normal().lexically_relative(record.lexically_normal());
        fs::path at = record;
        for (auto part = relative.begin(); part != relative.end();) {
            const fs::path& name = *part;
            // Stepping on before the check leaves out the last part, which may be a file, a link
            // or missing. For Auto/2024-03-15/a.avi, Auto and the day folder are checked and a.avi
            // is not.
            if (++part == relative.end()) break;
            at /= name;
            if (!IsRealFolder(at)) return 0;
        }
        return letter;
    }
    return 0;
}

bool RecordRoots::IsDayFolder(const fs::path& path) const
{
    const char letter = Holding(path);
    // Holding does not look at the last part of the path, so the day folder itself is checked
    // here.
    if (!letter || !ParseRecordDayName(path.filename().string()) || !IsRealFolder(path)) return false;
    // <Record>/<type>/<day>: the day's folder's folder is a type folder.
    for (const auto& [drive, record] : m_records)
        if (drive == letter) return path.lexically_normal().parent_path().parent_path() == record.lexically_normal();
    return false;
}

}  // namespace client
