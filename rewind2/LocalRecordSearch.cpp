/*
 * Walks drives, record type folders, date folders and files in that order, dropping what the query
 * rules out at each level, and hands the matches to a callback in batches. The walk runs on the
 * caller's thread. A cancel request is used up by whichever check sees it first, so from there on
 * the stop travels upwards only as return values and the `cancelled` out parameter. Range checks
 * turn dates and times into decimal integers and compare those.
 */
#include "rewind2/LocalRecordSearch.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <memory>
#include <string_view>

#include "NameTables.h"
#include "media/RecordFileNames.h"
#include "media/RecordFileTimes.h"
#include "paths/Paths.h"

namespace rewind2 {

namespace {

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The names of a folder's entries ("." and ".." left out) in name order;
// empty when it cannot be read. Stops early once `cancel` is seen.
std::vector<std::string> ListNames(const std::string& folder, std::atomic<bool>& cancel, bool& cancelled)
{
    std::vector<std::string> names;
    DirHandle dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        return names;
    while (const dirent* e = ::readdir(dir.get())) {
        // The exchange clears the request, so no later check can see it again; `cancelled` has to
        // carry the news to the caller.
        if (cancel.exchange(false)) {
            cancelled = true;
            return {};
        }
        const std::string_view name = e->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    // readdir promises no order, and the search delivers folders and files by name.
    std::sort(names.begin(), names.end());
    return names;
}

// 5 March 2024 gives 20240305. Parts of -1 give -10101, below every real date: an invalid start
// bound then shuts nothing out, and an invalid end bound shuts out every real date.
int64_t DateKey(int year, int month, int day) { return int64_t{year} * 10000 + month * 100 + day; }

// Appends the time to the date key: 14:07:09 on 5 March 2024 gives 20240305140709.
int64_t TimeKey(const recordserver::DateParts& p)
{
    return DateKey(p.year, p.month, p.day) * 1000000 + p.hour * 10000 + p.minute * 100 + p.second;
}

// The date-time of a query bound; every part -1 when it is not valid.
recordserver::DateParts BoundParts(double date, uint32_t status)
{
    recordserver::DateParts parts;
    if (status != 0 || !recordserver::OleDateParts(date, parts) || !recordserver::IsValidDate(parts))
        parts = {-1, -1, -1, -1, -1, -1};
    return parts;
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Another search mode or an empty name lets every file through. The inexact test looks for the
// query's key inside the file's key, and a file name that yields no key does not match.
bool DeviceMatches(const LocalSearchRecord& query, std::string_view fileName)
{
    if (query.searchMode != 0 || query.deviceName.empty())
        return true;
    if (query.exactName)
        return devlink::MatchDeviceName(fileName, query.deviceName);
    std::string key;
    return devlink::FileDeviceKey(fileName, key) && key.find(devlink::DeviceMatchKey(query.deviceName)) != std::string::npos;
}

// One search's walk; Walk returns false when it stopped early.
class Scan {
public:
    // Query, flag and callback are kept as references, so all three must outlive the scan.
    Scan(const LocalSearchRecord& query, std::atomic<bool>& cancel,
         const std::function<void(std::vector<recordserver::RECORDFILEINFO>)>& deliver, std::size_t maxEntries)
        : m_query(query), m_cancel(cancel), m_deliver(deliver), m_maxEntries(maxEntries)
    {
    }

    bool Walk()
    {
        const int first = std::toupper(static_cast<unsigned char>(m_query.firstDrive));
        const int last = std::toupper(static_cast<unsigned char>(m_query.lastDrive));
        bool complete = true;
        for (const char letter : tarvo::paths::RecordDrives()) {
            if (letter < first || letter > last)
                continue;
            const std::string record = (tarvo::paths::RecordDriveRoot(letter) / "Record").string();
            for (const RecordTypeFolder& folder : RecordTypeFolders(m_query.recordType)) {
                // The assignment is intended: `complete` keeps the result, because the break
                // leaves only the inner loop and the drive loop must stop too.
                if (!(complete = TypeFolder(record + "/" + folder.name, folder)))
                    break;
            }
            if (!complete)
                break;
        }
        // Runs after an early stop as well, so files found before a cancel or the cap still reach
        // the caller.
        Flush();
        return complete;
    }

private:
    // A folder that is missing or cannot be read lists as empty and returns true, so a drive
    // without this type folder does not end the search.
    bool TypeFolder(const std::string& path, const RecordTypeFolder& folder)
    {
        const uint32_t type = folder.normal ? 1 : 2;
        bool cancelled = false;
        for (const std::string& dateName : ListNames(path, m_cancel, cancelled)) {
            if (m_cancel.exchange(false))
                return false;
            devlink::FolderDate date;
            if (!devlink::ParseDateFolderName(dateName, date) ||
                !IsDateInQueryRange(m_query.start, m_query.startStatus, m_query.end, m_query.endStatus, date.year,
                                    date.month, date.day))
                continue;
            if (!DateFolder(path + "/" + dateName, type))
                return false;
        }
        // A cancel during the listing yields an empty list, which skips the loop; only this flag
        // tells it from an empty folder.
        return !cancelled;
    }

    bool DateFolder(const std::string& path, uint32_t type)
    {
        bool cancelled = false;
        const std::time_t now = std::time(nullptr);
        for (const std::string& name : ListNames(path, m_cancel, cancelled)) {
            if (m_cancel.exchange(false))
                return false;
            int channel = 0;
            // Tests that need only the name come first, so a file they rule out costs no time
            // lookup.
            if (!EndsWith(name, ".h264") || !devlink::GetChannelFromFileName(name, channel) ||
                (m_query.channel != 0 && static_cast<uint32_t>(channel) != m_query.channel) ||
                !DeviceMatches(m_query, name))
                continue;
            recordserver::RECORDFILEINFO entry;
            entry.path = path + "/" + name;
            std::time_t begin = 0, end = 0;
            // Only the begin time is compared: with a range from 10:00, a file running from 09:50
            // to 10:10 is left out. The same call fills in the size.
            if (!devlink::RecordFileTimes(entry.path, name, now, begin, end, nullptr, &entry.size) ||
                !IsFileTimeInQueryRange(m_query.start, m_query.startStatus, m_query.end, m_query.endStatus, begin))
                continue;
            entry.recordType = type;
            entry.channel = static_cast<uint32_t>(channel);
            entry.start = begin;
            entry.end = end;
            if (!Add(std::move(entry)))
                return false;
        }
        return !cancelled;
    }

    // False once the cap is reached.
    bool Add(recordserver::RECORDFILEINFO entry)
    {
        m_batch.push_back(std::move(entry));
        // The age is looked at only when an entry arrives, so a waiting batch stays until the next
        // match or the end of the walk.
        if (m_batch.size() >= recordserver::kEntryBatch || std::chrono::steady_clock::now() - m_lastDelivery > kBatchAge)
            Flush();
        // The entry that reaches the cap is already in the batch and gets delivered. With a cap of
        // 3 the third entry returns false, even if no further file exists.
        return ++m_count < m_maxEntries;
    }

    void Flush()
    {
        m_lastDelivery = std::chrono::steady_clock::now();
        if (m_batch.empty())
            return;
        m_deliver(std::move(m_batch));
        // A moved-from vector has an unspecified content; clearing makes it empty for the next
        // batch.
        m_batch.clear();
    }

    static constexpr std::chrono::milliseconds kBatchAge{100};
    const LocalSearchRecord& m_query;
    std::atomic<bool>& m_cancel;
    const std::function<void(std::vector<recordserver::RECORDFILEINFO>)>& m_deliver;
    const std::size_t m_maxEntries;
    std::size_t m_count = 0;
    std::vector<recordserver::RECORDFILEINFO> m_batch;
    std::chrono::steady_clock::time_point m_lastDelivery = std::chrono::steady_clock::now();
};

}  // namespace

std::vector<RecordTypeFolder> RecordTypeFolders(uint32_t recordType)
{
    std::vector<RecordTypeFolder> folders;
    if (recordType > 2)
        return folders;
    for (std::size_t type = 0; type < tarvo::names::SearchedRecordTypes; ++type) {
        const std::string_view name = tarvo::names::RecordTypeFolderNames[type];
        const bool normal = tarvo::names::IsNormalRecordType(type);
        // For type 2 the right side is false, which picks the folders that are not normal. Table
        // entries without a name are skipped for every type.
        if (!name.empty() && (recordType == 0 || normal == (recordType == 1)))
            folders.push_back({std::string(name), normal});
    }
    return folders;
}

bool IsDateInQueryRange(double start, uint32_t startStatus, double end, uint32_t endStatus, int year, int month,
                        int day)
{
    const recordserver::DateParts s = BoundParts(start, startStatus);
    const recordserver::DateParts e = BoundParts(end, endStatus);
    // An impossible folder date gets the same -10101 as an invalid bound, so it passes only when
    // the start bound is invalid.
    const int64_t key = recordserver::IsValidDate({year, month, day, 0, 0, 0}) ? DateKey(year, month, day) : DateKey(-1, -1, -1);
    return DateKey(s.year, s.month, s.day) <= key && key <= DateKey(e.year, e.month, e.day);
}

bool IsFileTimeInQueryRange(double start, uint32_t startStatus, double end, uint32_t endStatus, int64_t fileTime)
{
    const std::time_t t = static_cast<std::time_t>(fileTime);
    std::tm local{};
    recordserver::DateParts f{-1, -1, -1, -1, -1, -1};
    // When the conversion fails, the parts stay -1 and the time is treated like an impossible
    // date.
    if (::localtime_r(&t, &local))
        f = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    return TimeKey(BoundParts(start, startStatus)) <= TimeKey(f) && TimeKey(f) <= TimeKey(BoundParts(end, endStatus));
}

bool ScanLocalRecords(const LocalSearchRecord& query, std::atomic<bool>& cancel,
                      const std::function<void(std::vector<recordserver::RECORDFILEINFO>)>& deliver, std::size_t maxEntries)
{
    Scan scan(query, cancel, deliver, maxEntries);
    return scan.Walk();
}

}  // namespace rewind2
