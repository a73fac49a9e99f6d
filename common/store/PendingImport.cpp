/*
 * Moves the files of an unpacked import from the temp folder to their places in the home, driven
 * by a list in profile format. ApplyPendingImport converts old databases, checks folder, list and
 * flag, and hands over to ApplyImportedFiles, which takes the entries in ascending order. Progress
 * is kept in the list itself: a handled entry's name is emptied, so a later run passes over it. A
 * run that leaves nothing in use or refused ends by removing the list.
 */
#include "store/PendingImport.h"

#include "store/AccessDb.h"
#include "store/ConfigArchive.h"
#include "store/LegacyConversion.h"
#include "store/StoreSettings.h"

#include "ipc/IpcClient.h"
#include "log/Log.h"
#include "profile/Profile.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace tarvo::store {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxCountChars = 12;
constexpr std::size_t kMaxNameChars = 1024;

fs::file_status Status(const fs::path& path)
{
    std::error_code ec;
    // symlink_status reports a link as a link, not as its target. On an error the result counts
    // neither as existing nor as a folder.
    return fs::symlink_status(path, ec);
}

bool IsRealFolder(const fs::path& path) { return fs::is_directory(Status(path)); }

// Creates a missing folder; false when something else (a link above all)
// stands in its place.
bool MakeRealFolder(const fs::path& path)
{
    std::error_code ec;
    if (!fs::exists(Status(path))) fs::create_directory(path, ec);
    return IsRealFolder(path);
}

// The numbers of the [FILELIST] keys between 1 and `count` that are written
// in decimal, ascending.
std::vector<long long> ListedEntries(const fs::path& list, long long count)
{
    std::vector<char> names(4096);
    for (;;) {
        const std::size_t n = GetPrivateProfileString("FILELIST", nullptr, "", names.data(), names.size(), list);
        // A length this close to the buffer's size may mean a cut list, so the buffer grows (4096,
        // then 16384) and the read is repeated.
        if (n + 2 < names.size()) break;
        names.resize(names.size() * 4);
    }
    std::vector<long long> entries;
    for (const char* key = names.data(); *key; key += std::char_traits<char>::length(key) + 1) {
        const std::string text = key;
        // With at most 12 characters, digits throughout, stoll below can neither throw nor
        // overflow.
        if (text.empty() || text.size() > kMaxCountChars || text.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long long number = std::stoll(text);
        // The way back through to_string drops forms such as 007, since the caller looks the entry
        // up as 7.
        if (number >= 1 && number <= count && std::to_string(number) == text) entries.push_back(number);
    }
    std::sort(entries.begin(), entries.end());
    entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
    return entries;
}

// The decimal value of the leading digits, as the profile functions read a
// count; nothing for an empty text.
std::optional<long long> CountOf(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    long long count = 0;
    // 12abc gives 12; abc gives 0, which is a count without entries and not a missing one.
    for (std::size_t i = 0; i < text.size() && i < kMaxCountChars && text[i] >= '0' && text[i] <= '9'; ++i)
        count = count * 10 + (text[i] - '0');
    return count;
}

// Removes what stands at the target's place (a link itself, never what it
// points to; a database with its journal files). False when something is
// left that could not be removed.
bool RemoveTarget(const fs::path& target, bool database)
{
    std::error_code ec;
    // The empty suffix is the file itself. The journal files go with it, as SQLite could otherwise
    // apply an old journal to the new database of that name.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        if (*suffix && !database) break;
        const fs::path file = target.string() + suffix;
        if (fs::remove(file, ec); ec && ec != std::errc::no_such_file_or_directory) return false;
    }
    return true;
}

}  // namespace

int ApplyImportedFiles()
{
    const fs::path home = StorePath("");
    const fs::path temp = home / "temp";
    const fs::path list = ImportListPath();
    const std::optional<long long> count = CountOf(GetPrivateProfileString("FILECOUNT", "count", "", list));
    if (!count) return kImportNoCount;
    for (const char* folder : {"Data", "Map", "Sound"}) {
        if (!MakeRealFolder(home / folder)) {
            Log("import refused: %s is not a folder of the home", (home / folder).c_str());
            return kImportRefused;
        }
    }

    std::optional<bool> suiteRunning;  // asked once, when a database entry comes
    bool inUse = false, refused = false;
    for (long long number : ListedEntries(list, *count)) {
        const std::string key = std::to_string(number);
        const std::string name = GetPrivateProfileString("FILELIST", key, "", list);
        if (name.empty()) continue;
        const std::optional<std::string> relative = name.size() <= kMaxNameChars ? ArchiveEntryPath(name) : std::nullopt;
        const fs::path source = relative ? temp / *relative : fs::path();
        const fs::path target = relative ? home / *relative : fs::path();
        const fs::file_status sourceStatus = Status(source);
        if (!relative || !IsRealFolder(temp) || !IsRealFolder(source.parent_path()) ||
            fs::is_symlink(sourceStatus) || (fs::exists(sourceStatus) && !fs::is_regular_file(sourceStatus))) {
            Log("import entry %s refused: %s", key.c_str(), name.c_str());
            refused = true;
        } else {
            const bool database = relative->starts_with("Data/");
            if (database) {
                if (!suiteRunning) suiteRunning = !ipc::IpcClient::runningPrograms().empty();
                if (*suiteRunning) {
                    inUse = true;
                    // The name stays in the list, so a later run takes the entry up; files outside
                    // Data/ are still moved in this one.
                    continue;
                }
            }
            // An older system database does not replace the current file; its rows are copied into
            // the current schema instead.
            if (database && target == fs::path(DatabasePath(StoreDb::System)) &&
                IsLegacyDeviceSchema(source.string())) {
                if (!CopyDatabaseTables(source.string(), GetStoreSettings().password, target.string()))
                    return kImportMoveFailed;
            } else {
                if (!RemoveTarget(target, database)) return kImportDeleteFailed;
                std::error_code ec;
                fs::rename(source, target, ec);
                if (ec) return kImportMoveFailed;
            }
        }
        // Refused entries are emptied too, so they are not refused again on the next run.
        if (!WritePrivateProfileString("FILELIST", key.c_str(), "", list)) return kImportListFailed;
    }
    // In use is reported ahead of refused. Both return before the flag is cleared, so the list
    // stays pending.
    if (inUse) return kImportInUse;
    if (refused) return kImportRefused;
    // Cleared before the removal, whose error is ignored: should the list stay behind, a flag of 0
    // keeps ApplyPendingImport from applying it again.
    WritePrivateProfileString("FLAG", "complete", "0", list);
    std::error_code ec;
    fs::remove(list, ec);
    return kImportDone;
}

PendingImport ApplyPendingImport()
{
    // Comes before the import, because the conversion replaces rows in the current files and would
    // otherwise overwrite imported ones.
    ConvertLegacyDatabases();
    PendingImport pending;
    const fs::path temp = StorePath("temp");
    const fs::path list = ImportListPath();
    const fs::file_status folder = Status(temp), file = Status(list);
    // No temp folder, or a real one without a list, means that nothing is waiting. A link or a
    // file in temp's place goes on to the refusal below.
    if (!fs::exists(folder) || (IsRealFolder(temp) && !fs::exists(file))) return pending;
    if (!IsRealFolder(temp) || !fs::is_regular_file(file)) {
        // Never read or written through a link; a link in the list's place
        // is removed, so that it is refused once.
        Log("import list refused: %s is not a plain file in a folder of the home", list.c_str());
        std::error_code ec;
        // Only with a real temp folder, as the path would otherwise lead through a link and remove
        // something elsewhere.
        if (IsRealFolder(temp) && fs::is_symlink(file)) fs::remove(list, ec);
        pending.outcome = PendingImportOutcome::Failed;
        pending.result = kImportRefused;
    } else {
        const std::string flag = GetPrivateProfileString("FLAG", "complete", "", list).substr(0, 7);
        // Without a leading 1 the list and its files stay untouched.
        if (!flag.starts_with('1')) return pending;
        pending.result = ApplyImportedFiles();
        pending.outcome = pending.result == kImportDone    ? PendingImportOutcome::Applied
                          : pending.result == kImportInUse ? PendingImportOutcome::InUse
                                                           : PendingImportOutcome::Failed;
    }
    if (pending.result != kImportDone) Log("Error return code : %d", pending.result);
    return pending;
}

}  // namespace tarvo::store
