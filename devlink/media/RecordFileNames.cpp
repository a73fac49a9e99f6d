/*
 * Builds record paths from a source and a start time, and takes device, channel and start time
 * back out of such names. The readers anchor on the end of the name or on its last parentheses,
 * because the device part is free text that may hold underscores of its own. StampOf only cuts out
 * the six numbers; LocalTime then decides whether they form a date-time, and both NextSecondName
 * and NameStartTime rely on that pair. Unusable input is answered with false, -1 or an empty path.
 */
#include "media/RecordFileNames.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>

#include "NameTables.h"
#include "paths/Paths.h"
#include "profile/Utf8.h"

namespace devlink {

namespace {

constexpr std::string_view kExtension = ".h264";
constexpr size_t kStampLength = 19;  // "yyyy_mm_dd_hh_mm_ss"
constexpr size_t kMaxFileNameBytes = 255;

bool ParseInt(std::string_view text, int& value, size_t maxDigits = 9)
{
    // Nine digits at most, so the number always fits an int. Text such as "12a" fails because
    // parsing must reach the end, and a negative number is refused. The value may already have
    // been overwritten when the result is false.
    if (text.empty() || text.size() > maxDigits)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

bool IsDate(int year, int month, int day)
{
    return std::chrono::year_month_day{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                       std::chrono::day(static_cast<unsigned>(day))}
        .ok();
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    // Only ASCII letters change, so the bytes of multi-byte UTF-8 characters stay intact and the
    // locale plays no part.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// "yyyy_mm_dd_hh_mm_ss"
std::string Stamp(int year, int month, int day, int hour, int minute, int second)
{
    // Six ints of up to 11 characters, five underscores and the terminator need 72 bytes, so
    // nothing is cut.
    char text[80];
    std::snprintf(text, sizeof text, "%02d_%02d_%02d_%02d_%02d_%02d", year, month, day, hour, minute, second);
    return text;
}

// The six numbers of the start time at the end of a record file name: year,
// month, day, hour, minute, second; false when the name ends with none.
bool StampOf(std::string_view fileName, int (&v)[6])
{
    // The length test comes first because the subtractions below would wrap around on a name
    // shorter than 24 bytes.
    if (fileName.size() < kExtension.size() + kStampLength ||
        fileName.substr(fileName.size() - kExtension.size()) != kExtension)
        return false;
    const std::string_view stamp = fileName.substr(fileName.size() - kExtension.size() - kStampLength, kStampLength);
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    size_t pos = 0;
    // Each number must fill its fixed width and be followed by '_', except the seconds, which end
    // the stamp. Ranges are not checked: month 13 passes here.
    for (int i = 0; i < 6; ++i) {
        if (!ParseInt(stamp.substr(pos, static_cast<size_t>(widths[i])), v[i], 4))
            return false;
        pos += static_cast<size_t>(widths[i]);
        if (i < 5 && stamp[pos++] != '_')
            return false;
    }
    return true;
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

}  // namespace

std::string RecordFilePath(char drive, int recordType, const RecordFileSource& source, std::time_t begin)
{
    const auto& folders = tarvo::names::RecordTypeFolderNames;
    // The negative test must precede the casts, which would turn -1 into a huge index.
    if (!IsDriveLetter(drive) || recordType < 0 || static_cast<size_t>(recordType) >= folders.size() ||
        folders[static_cast<size_t>(recordType)].empty())
        return {};
    std::tm t{};
    // The date folder and the stamp both come from this one conversion, so they agree.
    localtime_r(&begin, &t);
    char date[48];
    std::snprintf(date, sizeof date, "%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    // Built first because it is never shortened; its length decides what remains for host and
    // device. Port 554 and channel 1 give 8 + 19 + 5 = 32 bytes.
    const std::string tail = "_" + std::to_string(source.port) + ")_" + std::to_string(source.channel) + "_" +
                             Stamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec) +
                             std::string(kExtension);
    // The host leaves room for "(" and one character of the device name.
    constexpr size_t kMaxCharacterBytes = 4;
    std::string host = source.host.empty() ? std::string() : tarvo::paths::SanitizeComponent(source.host);
    // With a 32-byte tail the host may take 255 - 37 = 218 bytes. The inner minimum keeps the
    // subtraction from wrapping below zero.
    host.resize(tarvo::text::Utf8PrefixLength(
        host, kMaxFileNameBytes - std::min(kMaxFileNameBytes, tail.size() + 1 + kMaxCharacterBytes)));
    std::string device = tarvo::paths::SanitizeComponent(source.device);
    // The device gets what is left: with that tail and a 12-byte host, 255 - 45 = 210 bytes.
    device.resize(tarvo::text::Utf8PrefixLength(device, kMaxFileNameBytes - (tail.size() + 1 + host.size())));
    return std::string(1, drive) + ":\\Record\\" + std::string(folders[static_cast<size_t>(recordType)]) + "\\" +
           date + "\\" + device + "(" + host + tail;
}

bool NextSecondName(std::string_view name, std::string& next)
{
    int v[6];
    if (!StampOf(name, v) || LocalTime(v[0], v[1], v[2], v[3], v[4], v[5]) == -1)
        return false;
    // Counted on the calendar, not through the time zone: the next second
    // of the name's own date and time.
    using namespace std::chrono;
    const sys_days day{year(v[0]) / month(static_cast<unsigned>(v[1])) / static_cast<unsigned>(v[2])};
    // "2023_12_31_23_59_59" becomes "2024_01_01_00_00_00": the carry runs through day, month and
    // year.
    const sys_seconds later = day + hours(v[3]) + minutes(v[4]) + seconds(v[5]) + seconds(1);
    const sys_days laterDay = floor<days>(later);
    const year_month_day ymd(laterDay);
    const hh_mm_ss hms(later - laterDay);
    // A five-digit year would break the fixed stamp width that StampOf depends on.
    if (static_cast<int>(ymd.year()) > 9999)
        return false;
    // Everything before the stamp is kept, so a path stays in its date folder even when the second
    // crosses midnight.
    next.assign(name.substr(0, name.size() - kExtension.size() - kStampLength));
    next += Stamp(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
                  static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(hms.hours().count()),
                  static_cast<int>(hms.minutes().count()), static_cast<int>(hms.seconds().count()));
    next += kExtension;
    return true;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    // Checked beforehand because mktime would normalise 30 February into a March date instead of
    // failing.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || year < 1970 || year > 9999 || !IsDate(year, month, day))
        return -1;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Lets mktime work out whether daylight saving applies on that date; 0 would declare standard
    // time even in summer.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool ParseDateFolderName(std::string_view name, FolderDate& date)
{
    const size_t a = name.find('-');
    if (a == std::string_view::npos)
        return false;
    // Only two dashes are looked for; a third lands in the day text and makes its parsing fail.
    // "2024-3-9" is accepted.
    const size_t b = name.find('-', a + 1);
    if (b == std::string_view::npos)
        return false;
    if (!ParseInt(name.substr(0, a), date.year) || !ParseInt(name.substr(a + 1, b - a - 1), date.month) ||
        !ParseInt(name.substr(b + 1), date.day))
        return false;
    if (date.year < 1970 || date.year > 9999 || date.month < 1 || date.month > 12)
        return false;
    return IsDate(date.year, date.month, date.day);
}

bool GetChannelFromFileName(std::string_view name, int& channel)
{
    // Starting behind the last ')' skips underscores in device and host:
    // "Cam_2(host_554)_3_2024_..." gives 3.
    const size_t close = name.rfind(')');
    if (close == std::string_view::npos)
        return false;
    const size_t first = name.find('_', close);
    if (first == std::string_view::npos)
        return false;
    const size_t second = name.find('_', first + 1);
    if (second == std::string_view::npos)
        return false;
    return ParseInt(name.substr(first + 1, second - first - 1), channel, 8);
}

std::string DeviceMatchKey(std::string_view deviceName)
{
    // Sanitised as in RecordFilePath and lowered as in FileDeviceKey; a change to one side alone
    // would stop files from matching their device.
    return LowerCase(tarvo::paths::SanitizeComponent(deviceName));
}

bool FileDeviceKey(std::string_view fileName, std::string& key)
{
    // The last '(' opens the host part, so "Cam (2)(host_554)_1_..." yields the key "cam (2)".
    const size_t open = fileName.rfind('(');
    if (open == std::string_view::npos)
        return false;
    key = LowerCase(fileName.substr(0, open));
    return true;
}

bool MatchDeviceName(std::string_view fileName, std::string_view deviceName)
{
    std::string key;
    return FileDeviceKey(fileName, key) && key == DeviceMatchKey(deviceName);
}

bool NameStartTime(std::string_view fileName, std::time_t& begin)
{
    int v[6];
    if (!StampOf(fileName, v))
        return false;
    begin = LocalTime(v[0], v[1], v[2], v[3], v[4], v[5]);
    return begin != -1;
}

}  // namespace devlink
