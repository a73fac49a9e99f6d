#include "vault/vaultlib/RecordSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "media/RecordFileNames.h"
#include "media/RecordFileTimes.h"
#include "paths/Paths.h"

namespace vault {

namespace {

int DayNumber(int year, int month, int day)
{
    using namespace std::chrono;
    return sys_days(std::chrono::year(year) / std::chrono::month(static_cast<unsigned>(month)) /
                    std::chrono::day(static_cast<unsigned>(day)))
        .time_since_epoch()
        .count();
}

int LocalDayNumber(LocalTimes& times, std::time_t t)
{
    int day = 0, seconds = 0;
    return times.Split(t, day, seconds) ? day : 0;
}

int SecondsOfDay(LocalTimes& times, std::time_t t)
{
    int day = 0, seconds = 0;
    return times.Split(t, day, seconds) ? seconds : 0;
}

constexpr int kDaySeconds = 86400;

std::time_t FloorDiv(std::time_t a, std::time_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// A file of a date folder that a walk found, with its times.
struct FileHit {
    const std::string& dir;
    const std::string& name;
    std::time_t begin;
    std::time_t end;

    std::string Path() const
    {
        std::string path;
        path.reserve(dir.size() + 1 + name.size());
        path.append(dir).append(1, '/').append(name);
        return path;
    }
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
    std::vector<ListedFile> files;
    // Indexes into files by device key, in the order of files.
    std::unordered_map<std::string, std::vector<size_t>> byDevice;
};

// The date folders of a type folder, in the order the folder lists them.
struct DateFolder {
    std::string name;
    int day = 0;
};
struct TypeListing {
    std::vector<DateFolder> dates;
};

// Listings of folders, each kept with the folder's change time and read
// again once that has moved.
//
// A folder stamps its changes with the coarse clock (a tick of several ms),
// cut to its file system's grain. A file made just after a read, within the
// stamp the folder already had, leaves the folder's time as it was, so a
// listing is kept only when the folder had last changed more than a stamp
// before its read began; a folder that changed more recently is read again
// by the next request. A stamp in whole seconds may come from a file system
// that keeps whole or two-second stamps, and is given two seconds.
constexpr int64_t kFineStampNs = 50'000'000;
constexpr int64_t kWholeStampNs = 2'000'000'000;

// Whether a listing read from readStartNs of a folder last changed at
// mtimeNs stays right until the folder's time moves.
bool Settled(int64_t mtimeNs, int64_t readStartNs)
{
    const int64_t stamp = mtimeNs % 1'000'000'000 != 0 ? kFineStampNs : kWholeStampNs;
    return mtimeNs <= readStartNs - stamp;
}

template <typename Listing>
struct ListingCache {
    static constexpr size_t kMaxFolders = 4096;
    struct Entry {
        int64_t folderMtimeNs = 0;
        std::shared_ptr<const Listing> listing;
    };
    std::mutex lock;
    std::unordered_map<std::string, Entry> folders;  // guarded by lock
};
ListingCache<FolderListing> g_dateFolders;
ListingCache<TypeListing> g_typeFolders;

}  // namespace

// What the searches of one pass found, by folder (null: no such folder).
struct SearchPass::Memo {
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> dateFolders;
    std::unordered_map<std::string, std::shared_ptr<const TypeListing>> typeFolders;
};

namespace {

thread_local SearchPass::Memo* t_pass = nullptr;

int64_t Nanoseconds(int64_t seconds, int64_t nanoseconds) { return seconds * 1000000000 + nanoseconds; }

// The listing of `dir` from the cache while the folder has not changed,
// else read(dir) (null when it cannot be read), kept when the folder has
// settled; within a search pass, as the pass first found it.
template <typename Listing, typename Read>
std::shared_ptr<const Listing> CachedListing(ListingCache<Listing>& cache,
                                             std::unordered_map<std::string, std::shared_ptr<const Listing>>* memo,
                                             const std::string& dir, Read read)
{
    if (memo) {
        if (const auto it = memo->find(dir); it != memo->end())
            return it->second;
    }
    std::shared_ptr<const Listing> listing;
    struct statx sx {};
    if (::statx(AT_FDCWD, dir.c_str(), 0, STATX_MTIME, &sx) == 0) {
        const int64_t mtimeNs = Nanoseconds(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
        {
            std::lock_guard lock(cache.lock);
            const auto it = cache.folders.find(dir);
            if (it != cache.folders.end() && it->second.folderMtimeNs == mtimeNs)
                listing = it->second.listing;
        }
        if (!listing) {
            timespec readStart{};
            ::clock_gettime(CLOCK_REALTIME_COARSE, &readStart);
            listing = read(dir);
            if (listing && Settled(mtimeNs, Nanoseconds(readStart.tv_sec, readStart.tv_nsec))) {
                std::lock_guard lock(cache.lock);
                if (cache.folders.size() >= cache.kMaxFolders)
                    cache.folders.clear();
                cache.folders[dir] = {mtimeNs, listing};
            }
        }
    }
    if (memo)
        (*memo)[dir] = listing;
    return listing;
}

std::shared_ptr<const FolderListing> ReadDateFolder(const std::string& dir)
{
    std::unique_ptr<DIR, int (*)(DIR*)> files(::opendir(dir.c_str()), ::closedir);
    if (!files)
        return nullptr;
    auto listing = std::make_shared<FolderListing>();
    const std::time_t now = std::time(nullptr);
    while (const dirent* f = ::readdir(files.get())) {
        const std::string_view name = f->d_name;
        ListedFile file;
        if (name.size() < 5 || name.substr(name.size() - 5) != ".h264" ||
            !devlink::GetChannelFromFileName(name, file.channel) || !devlink::FileDeviceKey(name, file.device))
            continue;
        file.name = name;
        if (devlink::RecordFileTimes(dir + "/" + file.name, name, now, file.begin, file.end, &file.trailer)) {
            listing->byDevice[file.device].push_back(listing->files.size());
            listing->files.push_back(std::move(file));
        }
    }
    return listing;
}

std::shared_ptr<const TypeListing> ReadTypeFolder(const std::string& dir)
{
    std::unique_ptr<DIR, int (*)(DIR*)> dates(::opendir(dir.c_str()), ::closedir);
    if (!dates)
        return nullptr;
    auto listing = std::make_shared<TypeListing>();
    while (const dirent* d = ::readdir(dates.get())) {
        devlink::FolderDate date;
        if (d->d_name[0] == '.' || !devlink::ParseDateFolderName(d->d_name, date))
            continue;
        listing->dates.push_back({d->d_name, DayNumber(date.year, date.month, date.day)});
    }
    return listing;
}

std::shared_ptr<const FolderListing> ListDateFolder(const std::string& dir)
{
    return CachedListing(g_dateFolders, t_pass ? &t_pass->dateFolders : nullptr, dir, ReadDateFolder);
}

std::shared_ptr<const TypeListing> ListTypeFolder(const std::string& dir)
{
    return CachedListing(g_typeFolders, t_pass ? &t_pass->typeFolders : nullptr, dir, ReadTypeFolder);
}

// Calls visit(hit) for every record file of the device and channel in the
// folder's date folders from firstDay - 1 to lastDay (day numbers).
template <typename Visit>
void WalkFolder(const RecordFolders& records, std::string_view device, int channelId, int folderIndex, int firstDay, int lastDay, Visit visit)
{
    const std::string_view folder = RecordTypeFolder(folderIndex);
    if (folder.empty())
        return;
    const int wantedChannel = channelId % 10;
    const std::string wantedName = devlink::DeviceMatchKey(device);
    const std::time_t now = std::time(nullptr);
    for (const std::string& record : records) {
        const std::string typeDir = record + "/" + std::string(folder);
        const auto dates = ListTypeFolder(typeDir);
        if (!dates)
            continue;
        for (const DateFolder& date : dates->dates) {
            if (date.day < firstDay - 1 || date.day > lastDay)
                continue;
            const std::string dateDir = typeDir + "/" + date.name;
            const auto listing = ListDateFolder(dateDir);
            if (!listing)
                continue;
            const auto ofDevice = listing->byDevice.find(wantedName);
            if (ofDevice == listing->byDevice.end())
                continue;
            for (const size_t index : ofDevice->second) {
                const ListedFile& file = listing->files[index];
                if (wantedChannel != 0 && file.channel != wantedChannel)
                    continue;
                FileHit hit{dateDir, file.name, file.begin, file.end};
                if (!file.trailer && !devlink::RecordFileTimes(hit.Path(), file.name, now, hit.begin, hit.end))
                    continue;
                visit(hit);
            }
        }
    }
}

}  // namespace

SearchPass::SearchPass() : m_memo(std::make_unique<Memo>()), m_outer(t_pass) { t_pass = m_memo.get(); }

SearchPass::~SearchPass() { t_pass = m_outer; }

bool LocalTimes::Split(std::time_t t, int& day, int& secondsOfDay)
{
    long offset = 0;
    bool known = false;
    for (const Day& d : m_days) {
        if (d.first <= t && t <= d.last) {
            offset = d.offset;
            known = true;
            break;
        }
    }
    if (!known) {
        std::tm tm{};
        if (!localtime_r(&t, &tm))
            return false;
        offset = tm.tm_gmtoff;
        // The day's other times share the offset when it is the same at the
        // day's first and last second, 24 hours apart.
        const std::time_t first = t - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
        const std::time_t last = first + kDaySeconds - 1;
        std::tm a{}, b{};
        if (localtime_r(&first, &a) && localtime_r(&last, &b) && a.tm_gmtoff == offset && b.tm_gmtoff == offset &&
            a.tm_hour == 0 && a.tm_min == 0 && a.tm_sec == 0 && b.tm_hour == 23 && b.tm_min == 59 && b.tm_sec == 59) {
            m_days[m_next] = {first, last, offset};
            m_next = (m_next + 1) % std::size(m_days);
        }
    }
    const std::time_t local = t + offset;
    const std::time_t days = FloorDiv(local, kDaySeconds);
    day = static_cast<int>(days);
    secondsOfDay = static_cast<int>(local - days * kDaySeconds);
    return true;
}

RecordFolders CurrentRecordFolders()
{
    // The drive table is read again only when its file has changed (it is
    // replaced whole when written): reading it costs several reads of the
    // file under the profile files' process-wide lock, for every request.
    static std::mutex lock;
    static std::string cachedFile;
    static struct statx cachedStat {
    };
    static RecordFolders cached;
    const std::string file = (tarvo::paths::DataDir() / "config.ini").string();
    struct statx sx {};
    const bool known = ::statx(AT_FDCWD, file.c_str(), 0, STATX_INO | STATX_MTIME | STATX_SIZE, &sx) == 0;
    const auto same = [&] {
        return known && file == cachedFile && sx.stx_ino == cachedStat.stx_ino && sx.stx_dev_major == cachedStat.stx_dev_major &&
               sx.stx_dev_minor == cachedStat.stx_dev_minor && sx.stx_size == cachedStat.stx_size &&
               sx.stx_mtime.tv_sec == cachedStat.stx_mtime.tv_sec && sx.stx_mtime.tv_nsec == cachedStat.stx_mtime.tv_nsec;
    };
    {
        std::lock_guard guard(lock);
        if (same())
            return cached;
    }
    RecordFolders records;
    for (const char letter : tarvo::paths::RecordDrives())
        records.push_back((tarvo::paths::RecordDriveRoot(letter) / "Record").string());
    if (known) {
        std::lock_guard guard(lock);
        cachedFile = file;
        cachedStat = sx;
        cached = records;
    }
    return records;
}

std::string_view RecordTypeFolder(int index)
{
    const auto& folders = tarvo::names::RecordTypeFolderNames;
    return index >= 0 && index < static_cast<int>(folders.size()) ? folders[static_cast<size_t>(index)]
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

void SearchDayRecords(const RecordFolders& records, std::string_view device, int channelId, int folderIndex,
                      std::time_t windowBegin, std::time_t windowEnd, std::vector<RecordRow>& rows, LocalTimes& times)
{
    if (windowBegin == -1 || windowEnd == -1)
        return;
    WalkFolder(records, device, channelId, folderIndex, LocalDayNumber(times, windowBegin),
               LocalDayNumber(times, windowEnd), [&](const FileHit& hit) {
                   if (hit.end < hit.begin || hit.begin > windowEnd || hit.end < windowBegin)
                       return;
                   rows.push_back({ReportedRecordType(folderIndex), channelId,
                                   SecondsOfDay(times, hit.begin) * 100 + folderIndex, hit.begin, hit.end});
               });
}

void SearchRangeRecords(const RecordFolders& records, std::string_view device, int channelId, int folderIndex,
                        std::time_t windowBegin, std::time_t windowEnd, std::vector<RecordEntry>& entries, size_t limit)
{
    if (windowBegin == -1 || windowEnd == -1)
        return;
    LocalTimes times;
    WalkFolder(records, device, channelId, folderIndex, LocalDayNumber(times, windowBegin),
               LocalDayNumber(times, windowEnd), [&](const FileHit& hit) {
                   if (entries.size() >= limit || hit.end < hit.begin || hit.begin > windowEnd ||
                       hit.end < windowBegin)
                       return;
                   entries.push_back({{9, channelId, 0, hit.begin, hit.end}, hit.Path()});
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
    LocalTimes times;
    const int day = LocalDayNumber(times, start);
    const RecordFolders records = CurrentRecordFolders();
    for (int folder = firstFolder; folder <= lastFolder; ++folder) {
        WalkFolder(records, device, channelId, folder, day, day, [&](const FileHit& hit) {
            if (hit.begin <= start && start <= hit.end) {
                path = hit.Path();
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
