#include "RecordSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "paths/Paths.h"

namespace vault {

namespace {

constexpr std::array<std::string_view, 16> kTypeFolders = {
    "", "Auto", "Motion", "", "", "", "", "Io", "", "Manual", "Normal", "Alarm", "", "", "", "AbnormalReboot"};

std::atomic<int> g_graceSeconds{10};

bool ParseInt(std::string_view text, int& value, size_t maxDigits = 9)
{
    if (text.empty() || text.size() > maxDigits)
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && value >= 0;
}

int DayNumber(int year, int month, int day)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                    std::chrono::day(static_cast<unsigned>(day)))
        .time_since_epoch()
        .count();
}

int LocalDayNumber(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    return DayNumber(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

int SecondsOfDay(std::time_t t)
{
    std::tm tm{};
    if (!localtime_r(&t, &tm))
        return 0;
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasIndexTrailer(int fd, off_t size)
{
    char tail[8];
    return size >= 8 && ::pread(fd, tail, sizeof tail, size - 8) == 8 && std::memcmp(tail, "ENDINDEX", 8) == 0;
}

// The start time "yyyy_mm_dd_hh_mm_ss" before ".h264" at the end of the name.
bool NameStartTime(std::string_view name, std::time_t& begin)
{
    constexpr std::string_view ext = ".h264";
    if (name.size() < ext.size() + 19 || name.substr(name.size() - ext.size()) != ext)
        return false;
    const std::string_view stamp = name.substr(name.size() - ext.size() - 19, 19);
    int v[6];
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    size_t pos = 0;
    for (int i = 0; i < 6; ++i) {
        if (!ParseInt(stamp.substr(pos, static_cast<size_t>(widths[i])), v[i], 4))
            return false;
        pos += static_cast<size_t>(widths[i]);
        if (i < 5 && stamp[pos++] != '_')
            return false;
    }
    begin = LocalTime(v[0], v[1], v[2], v[3], v[4], v[5]);
    return begin != -1;
}

std::string LowerCase(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = Lower(c);
    return out;
}

struct FileHit {
    std::string path;
    std::time_t begin;
    std::time_t end;
};

// What a date folder holds, read once per change of the folder: files are
// added or removed only by creating or deleting them, which changes the
// folder's modification time. A file with an index trailer is finished and
// its times stay; a file without one may still grow, so its times are read
// again on every use.
struct ListedFile {
    std::string name;
    std::string device;  // the name's part before its last '(', in lower case
    int channel = 0;
    bool trailer = false;
    std::time_t begin = 0;
    std::time_t end = 0;
};
struct FolderListing {
    int64_t folderMtimeNs = 0;
    std::vector<ListedFile> files;
};

constexpr size_t kMaxCachedFolders = 4096;
std::mutex g_listingLock;  // guards g_listings
std::unordered_map<std::string, std::shared_ptr<const FolderListing>> g_listings;

bool ReadFileTimes(const std::string& path, std::string_view fileName, ListedFile& file)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct statx sx{};
    const bool statted = ::statx(fd, "", AT_EMPTY_PATH, STATX_MTIME | STATX_BTIME | STATX_SIZE, &sx) == 0;
    file.trailer = statted && HasIndexTrailer(fd, static_cast<off_t>(sx.stx_size));
    ::close(fd);
    if (!statted)
        return false;
    file.end = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    if (!NameStartTime(fileName, file.begin) || file.begin > file.end + 1)
        file.begin = hasBirth ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : file.end;
    return true;
}

std::shared_ptr<const FolderListing> ListDateFolder(const std::string& dir)
{
    struct statx sx{};
    if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_MTIME, &sx) != 0)
        return nullptr;
    const int64_t mtimeNs = static_cast<int64_t>(sx.stx_mtime.tv_sec) * 1000000000 + sx.stx_mtime.tv_nsec;
    {
        std::lock_guard lock(g_listingLock);
        const auto it = g_listings.find(dir);
        if (it != g_listings.end() && it->second->folderMtimeNs == mtimeNs)
            return it->second;
    }
    auto listing = std::make_shared<FolderListing>();
    listing->folderMtimeNs = mtimeNs;
    std::unique_ptr<DIR, int (*)(DIR*)> files(::opendir(dir.c_str()), ::closedir);
    if (!files)
        return nullptr;
    while (const dirent* f = ::readdir(files.get())) {
        const std::string_view name = f->d_name;
        ListedFile file;
        if (name.size() < 5 || name.substr(name.size() - 5) != ".h264" || !GetChannelFromFileName(name, file.channel))
            continue;
        const size_t open = name.rfind('(');
        if (open == std::string_view::npos)
            continue;
        file.name = name;
        file.device = LowerCase(name.substr(0, open));
        if (ReadFileTimes(dir + "/" + file.name, name, file))
            listing->files.push_back(std::move(file));
    }
    std::lock_guard lock(g_listingLock);
    if (g_listings.size() >= kMaxCachedFolders)
        g_listings.clear();
    g_listings[dir] = listing;
    return listing;
}

// Calls visit(hit) for every record file of the device and channel in the
// folder's date folders from firstDay - 1 to lastDay (day numbers).
template <typename Visit>
void WalkFolder(std::string_view device, int channelId, int folderIndex, int firstDay, int lastDay, Visit visit)
{
    const std::string_view folder = RecordTypeFolder(folderIndex);
    if (folder.empty())
        return;
    const int wantedChannel = channelId % 10;
    const std::string wantedName = LowerCase(tarvo::paths::SanitizeComponent(device));
    const std::time_t now = std::time(nullptr);
    for (const char letter : tarvo::paths::RecordDrives()) {
        const auto typeDir = tarvo::paths::RecordDriveRoot(letter) / "Record" / std::string(folder);
        std::unique_ptr<DIR, int (*)(DIR*)> dates(::opendir(typeDir.c_str()), ::closedir);
        if (!dates)
            continue;
        while (const dirent* d = ::readdir(dates.get())) {
            FolderDate date;
            if (d->d_name[0] == '.' || !ParseDateFolderName(d->d_name, date))
                continue;
            const int day = DayNumber(date.year, date.month, date.day);
            if (day < firstDay - 1 || day > lastDay)
                continue;
            const std::string dateDir = (typeDir / d->d_name).string();
            const auto listing = ListDateFolder(dateDir);
            if (!listing)
                continue;
            for (const ListedFile& file : listing->files) {
                if ((wantedChannel != 0 && file.channel != wantedChannel) || file.device != wantedName)
                    continue;
                FileHit hit{dateDir + "/" + file.name, file.begin, file.end};
                if (!file.trailer) {
                    ListedFile fresh = file;
                    if (!ReadFileTimes(hit.path, file.name, fresh))
                        continue;
                    hit.begin = fresh.begin;
                    hit.end = fresh.end;
                    if (!fresh.trailer && now - hit.end < g_graceSeconds)
                        hit.end = now;  // still being recorded
                }
                visit(hit);
            }
        }
    }
}

}  // namespace

std::string_view RecordTypeFolder(int index)
{
    return index >= 0 && index < static_cast<int>(kTypeFolders.size()) ? kTypeFolders[static_cast<size_t>(index)]
                                                                         : std::string_view();
}

int ReportedRecordType(int folderIndex)
{
    if (folderIndex == 10)
        return 9;
    if (folderIndex == 11)
        return 2;
    return folderIndex;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second)
{
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || year < 1970 || year > 9999)
        return -1;
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    if (!ymd.ok())
        return -1;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

bool ParseDateFolderName(std::string_view name, FolderDate& date)
{
    const size_t a = name.find('-');
    if (a == std::string_view::npos)
        return false;
    const size_t b = name.find('-', a + 1);
    if (b == std::string_view::npos)
        return false;
    if (!ParseInt(name.substr(0, a), date.year) || !ParseInt(name.substr(a + 1, b - a - 1), date.month) ||
        !ParseInt(name.substr(b + 1), date.day))
        return false;
    if (date.year < 1970 || date.year > 9999 || date.month < 1 || date.month > 12)
        return false;
    return std::chrono::year_month_day{std::chrono::year(date.year),
                                       std::chrono::month(static_cast<unsigned>(date.month)),
                                       std::chrono::day(static_cast<unsigned>(date.day))}
        .ok();
}

bool GetChannelFromFileName(std::string_view name, int& channel)
{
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

bool MatchDeviceName(std::string_view fileName, std::string_view deviceName)
{
    const size_t open = fileName.rfind('(');
    return open != std::string_view::npos &&
           LowerCase(fileName.substr(0, open)) == LowerCase(tarvo::paths::SanitizeComponent(deviceName));
}

void SetRecordingGraceSeconds(int seconds) { g_graceSeconds = seconds; }

bool RecordFileTimes(const std::string& path, std::string_view fileName, std::time_t now, std::time_t& begin,
                     std::time_t& end)
{
    ListedFile file;
    if (!ReadFileTimes(path, fileName, file))
        return false;
    begin = file.begin;
    end = file.end;
    if (!file.trailer && now - end < g_graceSeconds)
        end = now;  // still being recorded
    return true;
}

void SearchDayRecords(std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                      std::time_t windowEnd, std::vector<RecordEntry>& entries)
{
    if (windowBegin == -1 || windowEnd == -1)
        return;
    WalkFolder(device, channelId, folderIndex, LocalDayNumber(windowBegin), LocalDayNumber(windowEnd),
               [&](FileHit& hit) {
                   if (hit.end < hit.begin || hit.begin > windowEnd || hit.end < windowBegin)
                       return;
                   entries.push_back({std::move(hit.path), ReportedRecordType(folderIndex), channelId,
                                      SecondsOfDay(hit.begin) * 100 + folderIndex, hit.begin, hit.end});
               });
}

void SearchRangeRecords(std::string_view device, int channelId, int folderIndex, std::time_t windowBegin,
                        std::time_t windowEnd, std::vector<RecordEntry>& entries, size_t limit)
{
    if (windowBegin == -1 || windowEnd == -1)
        return;
    WalkFolder(device, channelId, folderIndex, LocalDayNumber(windowBegin), LocalDayNumber(windowEnd),
               [&](FileHit& hit) {
                   if (entries.size() >= limit || hit.end < hit.begin || hit.begin > windowEnd ||
                       hit.end < windowBegin)
                       return;
                   entries.push_back({std::move(hit.path), 9, channelId, 0, hit.begin, hit.end});
               });
}

bool FindReplayFile(std::string_view device, int channelId, int recordId, std::time_t start, std::string& path,
                    int& offset)
{
    path.clear();
    if (start == -1)
        return false;
    const int firstFolder = recordId < 0 ? 0 : recordId % 100;
    const int lastFolder = recordId < 0 ? kSearchFolderCount - 1 : firstFolder;
    if (firstFolder >= kSearchFolderCount)
        return false;
    const int day = LocalDayNumber(start);
    for (int folder = firstFolder; folder <= lastFolder; ++folder) {
        WalkFolder(device, channelId, folder, day, day, [&](FileHit& hit) {
            if (hit.begin <= start && start <= hit.end) {
                path = std::move(hit.path);
                offset = static_cast<int>(start - hit.begin);
            }
        });
    }
    return !path.empty();
}

void SortRecordEntries(std::vector<RecordEntry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const RecordEntry& a, const RecordEntry& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    });
}

}  // namespace vault
