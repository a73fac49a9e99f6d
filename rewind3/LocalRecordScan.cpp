/*
 * Walks record drive, type folder, date folder and file, and appends one entry for each file whose
 * span touches the query day. ScanRecordDrives works out the day number and device key once;
 * ScanTypeFolder then filters on names before it asks for a file's times, and DayEntry cuts the
 * span to the day. Nothing is kept between calls and `list` is never cleared, so entries follow
 * drive, folder index, date and file name.
 */
#include "rewind3/LocalRecordScan.h"

#include <dirent.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

#include "NameTables.h"
#include "media/RecordFileNames.h"
#include "media/RecordFileTimes.h"
#include "paths/Paths.h"

namespace rewind3 {

namespace {

// Sizes kTypeCodes, which has twelve initializers: a smaller count fails to compile, while a
// larger one compiles and gives the added folders code 0.
constexpr int kScanFolderCount = static_cast<int>(tarvo::names::SearchedRecordTypes);
// "Io" holds the alarm inputs' recordings: the code the time bar shows as
// IO alarms (8), not the IPC alarms' (7).
constexpr std::array<uint32_t, kScanFolderCount> kTypeCodes = {0, 1, 2, 0, 0, 0, 0, 8, 0, 9, 9, 2};

using DirHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// unique_ptr skips its deleter for a null pointer, so a failed opendir never reaches closedir.
DirHandle OpenDir(const std::string& path) { return DirHandle(::opendir(path.c_str()), ::closedir); }

// The names in a folder that pass `keep`, sorted.
template <typename Keep>
std::vector<std::string> ListNames(const std::string& folder, Keep keep)
{
    std::vector<std::string> names;
    DirHandle dir = OpenDir(folder);
    if (!dir)
        return names;
    // The name is copied into a string at once, because readdir may overwrite the entry on its
    // next call.
    while (const dirent* e = ::readdir(dir.get())) {
        const std::string_view name = e->d_name;
        if (name != "." && name != ".." && keep(name))
            names.emplace_back(name);
    }
    // readdir gives no fixed order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

bool EndsWith(std::string_view text, std::string_view tail)
{
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The entry of one file, or false when the file does not belong to the day.
bool DayEntry(std::time_t begin, std::time_t end, int queryDay, ScanEntry& entry)
{
    const int beginDay = LocalDayNumber(begin);
    const int endDay = LocalDayNumber(end);
    if (endDay < queryDay || beginDay > queryDay)
        return false;
    // A file from 23:50 the day before to 00:10 on the query day gets start 0 and end 600.
    entry.start = beginDay < queryDay ? 0 : LocalSecondOfDay(begin);
    entry.end = endDay > queryDay ? 86399 : LocalSecondOfDay(end);
    // Seconds 10 to 11 are dropped (11 < 11 fails), 10 to 12 are kept. A file that crosses
    // midnight needs just one second within the day, so one that ends at exactly 00:00:00 is
    // dropped as 0 to 0.
    if (beginDay == endDay)
        return entry.start + 1 < entry.end;  // spans under two seconds are dropped
    return entry.start < entry.end;
}

void ScanTypeFolder(const std::string& deviceKey, bool anyDevice, int channel, int queryDay, std::time_t now,
                    const std::string& typeFolder, uint32_t typeCode, std::vector<ScanEntry>& list)
{
    std::vector<std::pair<int, std::string>> dates;  // day number, folder name
    for (std::string& name : ListNames(typeFolder, [](std::string_view) { return true; })) {
        devlink::FolderDate date;
        if (!devlink::ParseDateFolderName(name, date))
            continue;
        const int day = DayNumberOf(date.year, date.month, date.day);
        // The day before is included because a recording filed there can run past midnight;
        // DayEntry drops those that do not.
        if (day == queryDay || day == queryDay - 1)
            dates.emplace_back(day, std::move(name));
    }
    // Orders by day number, since the text order of the folder names need not be the order of the
    // dates.
    std::sort(dates.begin(), dates.end());
    for (const auto& [day, dateName] : dates) {
        const std::string folder = typeFolder + "/" + dateName;
        // With channel 0 the name must still yield a channel number, so files named otherwise are
        // left out in that case too.
        const auto names = ListNames(folder, [&](std::string_view name) {
            int fileChannel = 0;
            std::string key;
            return EndsWith(name, ".h264") && devlink::GetChannelFromFileName(name, fileChannel) &&
                   (channel == 0 || fileChannel == channel) &&
                   (anyDevice || (devlink::FileDeviceKey(name, key) && key == deviceKey));
        });
        for (const std::string& name : names) {
            ScanEntry entry;
            entry.path = folder + "/" + name;
            std::time_t begin = 0, end = 0;
            if (!devlink::RecordFileTimes(entry.path, name, now, begin, end) ||
                !DayEntry(begin, end, queryDay, entry))
                continue;
            // The channel asked for, not the one in the file name: a scan with channel 0 stores 0
            // in its entries.
            entry.channel = channel;
            entry.type = typeCode;
            list.push_back(std::move(entry));
        }
    }
}

}  // namespace

uint32_t ScanTypeCode(int folderIndex)
{
    return folderIndex >= 0 && folderIndex < kScanFolderCount ? kTypeCodes[static_cast<size_t>(folderIndex)] : 0;
}

void ScanRecordDrives(const std::string& deviceName, int channel, const QueryDateTime& date, std::time_t now,
                      std::vector<ScanEntry>& list)
{
    if (!date.valid)
        return;
    const int queryDay = date.DayNumber();
    const std::string deviceKey = devlink::DeviceMatchKey(deviceName);
    for (const char letter : tarvo::paths::RecordDrives()) {
        const std::string record = (tarvo::paths::RecordDriveRoot(letter) / "Record").string();
        for (int index = 0; index < kScanFolderCount; ++index) {
            // An index without a folder name must be skipped, or the path would end at "Record/"
            // and the Record folder itself would be scanned as a type folder.
            const std::string_view folder = tarvo::names::RecordTypeFolderNames[static_cast<size_t>(index)];
            if (folder.empty())
                continue;
            ScanTypeFolder(deviceKey, deviceName.empty(), channel, queryDay, now, record + "/" + std::string(folder),
                           ScanTypeCode(index), list);
        }
    }
}

}  // namespace rewind3
