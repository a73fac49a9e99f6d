#include "client/shell/RecordRecycler.h"

#include "log/Log.h"
#include "sys/UniqueFd.h"
#include "store/CommonHelpers.h"
#include "store/RecordFileTree.h"
#include "threadkit/JThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <span>

namespace client {

namespace fs = std::filesystem;
using tarvo::store::RecordFileQueue;
using tarvo::store::RecordFileQueueEntry;
using tarvo::store::RecordFileQueueLock;

namespace {

std::uint64_t Mebibytes(std::uint64_t bytes) { return bytes >> 20; }

bool IsRecordFileName(std::string_view name)
{
    const auto endsWith = [&](std::string_view ext) {
        return name.size() > ext.size() && strncasecmp(name.data() + name.size() - ext.size(), ext.data(), ext.size()) == 0;
    };
    return endsWith(".h264") || endsWith(".avi");
}

// True while a writer holds the file locked (a recording in progress).
bool BeingWritten(int folderFd, const char* name)
{
    const tarvo::sys::UniqueFd fd(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return false;
    return ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

// An empty record file that no writer holds and that was last written a
// while ago: what a crash at a file change leaves (a file just made is
// locked by its writer an instant later).
bool IsCrashLeftover(int folderFd, const char* name, const struct stat& st, std::time_t now)
{
    return S_ISREG(st.st_mode) && st.st_size == 0 &&
           now - st.st_mtime > RecordRecycler::kLeftoverSeconds && !BeingWritten(folderFd, name);
}

// The files of a day folder that a run leaves: those last written within
// `keepSeconds` before `now`, and with `lastOfEach` the last file each
// camera closed (by the start time in its name), with the one it is
// writing. An empty file is kept only while it is being written.
std::set<std::string> KeptFiles(const fs::path& folder, std::time_t now, std::time_t keepSeconds, bool lastOfEach)
{
    std::set<std::string> kept;
    tarvo::sys::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return kept;
    fd.release();  // the listing owns it now
    std::map<std::string, std::vector<std::string>> ofCamera;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRecordFileName(entry->d_name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const std::string name = entry->d_name;
        if (st.st_size == 0) {
            // A recording's first seconds; otherwise a crash's leftover.
            if (!IsCrashLeftover(::dirfd(dir), entry->d_name, st, now)) kept.insert(name);
            continue;
        }
        if (now - st.st_mtime < keepSeconds) kept.insert(name);
        const std::string_view key = tarvo::store::RecordFileKey(name);
        if (lastOfEach && key.size() == 19)
            ofCamera[name.substr(0, static_cast<size_t>(key.data() - name.data()))].push_back(name);
    }
    for (auto& [camera, names] : ofCamera) {
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            return tarvo::store::RecordFileKey(a) > tarvo::store::RecordFileKey(b);
        });
        kept.insert(names[0]);
        if (names.size() > 1 && BeingWritten(::dirfd(dir), names[0].c_str())) kept.insert(names[1]);
    }
    ::closedir(dir);
    return kept;
}

// Inserts the record files of a day folder (not a link) into `tree`: its
// regular files (not links) ending in ".h264" or ".avi", but for the `kept`
// ones. The listing's file types suffice (a stat per file only where the
// file system gives none); the lengths are left at 0: the deleter reads
// each file's length from the file it opens. False when the folder holds
// no record file.
bool InsertRecordFiles(const fs::path& folder, tarvo::store::RecordFileTree& tree, const std::set<std::string>& kept)
{
    tarvo::sys::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
    if (!dir) return false;
    fd.release();  // the listing owns it now
    bool any = false;
    const std::string prefix = folder.string() + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRecordFileName(entry->d_name)) continue;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (entry->d_type != DT_REG) {
            continue;
        }
        any = true;
        if (!kept.count(entry->d_name)) tree.Insert({entry->d_name, prefix + entry->d_name, 0});
    }
    ::closedir(dir);
    return any;
}

// A worker of the recycler: waits for its event or the stop, runs, and
// ends when stopped.
class RecyclerThread : public JThread {
public:
    RecyclerThread(CVQEvent& work, std::function<void(const std::atomic<bool>&)> run, std::uint32_t pauseMs)
        : m_work(work), m_run(std::move(run)), m_pauseMs(pauseMs)
    {
        m_stop.Create(1, 0);
    }
    ~RecyclerThread() override { Stop(); }

    bool Begin()
    {
        if (IsRunning()) return true;
        m_stop.Reset();
        m_running = true;
        return Start() == 0;
    }
    void Stop()
    {
        m_running = false;
        m_stop.Set();
        Wait(kInfinite);
    }

    void* ThreadBody() override
    {
        ThreadStarted();
        CVQEvent* const events[] = {&m_work, &m_stop};
        while (m_running) {
            CVQEvent::WaitAny(std::span<CVQEvent* const>(events), CVQEvent::kInfinite);
            if (!m_running) break;
            m_run(m_running);
            if (m_pauseMs) m_stop.Wait(m_pauseMs);
        }
        return nullptr;
    }

private:
    CVQEvent& m_work;
    std::function<void(const std::atomic<bool>&)> m_run;
    const std::uint32_t m_pauseMs;
    CVQEvent m_stop;  // manual reset: set while stopping
    std::atomic<bool> m_running{false};
};

}  // namespace

class RecordRecycler::SortThread : public RecyclerThread {
public:
    explicit SortThread(RecordRecycler& owner)
        : RecyclerThread(
              owner.m_sortEvent, [&owner](const std::atomic<bool>& running) { owner.SortRun(running); },
              kPauseAfterSortMs)
    {
    }
};

class RecordRecycler::DeleteThread : public RecyclerThread {
public:
    explicit DeleteThread(RecordRecycler& owner)
        : RecyclerThread(
              owner.m_deleteEvent,
              [&owner](const std::atomic<bool>& running) {
                  owner.DeleteRun(running);
                  ++owner.m_deleterRuns;
              },
              0)
    {
    }
};

RecordRecycler::RecordRecycler(LocalSettings& settings, IShellClock& clock, std::function<void()> saveSettings)
    : m_settings(settings), m_clock(clock), m_saveSettings(std::move(saveSettings))
{
    m_sorter = std::make_unique<SortThread>(*this);
    m_deleter = std::make_unique<DeleteThread>(*this);
}

RecordRecycler::~RecordRecycler()
{
    StopSorter();
    StopDeleter();
}

bool RecordRecycler::StartSorter() { return m_sorter->Begin(); }
bool RecordRecycler::StartDeleter() { return m_deleter->Begin(); }
void RecordRecycler::StopSorter() { m_sorter->Stop(); }
void RecordRecycler::StopDeleter() { m_deleter->Stop(); }

void RecordRecycler::PushDirectory(const RecordDayFolder& folder)
{
    RecordFileQueueEntry entry;
    entry.path = folder.path.string();
    entry.kind = RecordFileQueueEntry::kDirectory;
    entry.queuedAt = m_clock.TickCount();
    entry.drive = PackRecordDay(folder.letter, folder.day);
    JMutexAutoLock lock(RecordFileQueueLock());
    tarvo::store::RecordFileQueuePush(entry);
}

void RecordRecycler::QueueDayFolder(const RecordDayFolder& folder)
{
    PushDirectory(folder);
    m_deleteEvent.Set();
}

std::vector<std::string> RecordRecycler::RemoveCrashLeftovers(const LocalCfgRecord& cfg, std::time_t now)
{
    std::vector<std::string> removed;
    const RecordRoots roots;
    for (char letter : RecordDriveLetters(cfg.RecDrive)) {
        for (const std::string& type : RecycledRecordTypes()) {
            std::vector<RecordDayFolder> days = ListRecordDays(letter, type);
            std::sort(days.begin(), days.end(),
                      [](const RecordDayFolder& a, const RecordDayFolder& b) { return a.day > b.day; });
            days.resize(std::min<size_t>(days.size(), 2));
            for (const RecordDayFolder& day : days) {
                if (!roots.IsDayFolder(day.path)) continue;
                tarvo::sys::UniqueFd fd(::open(day.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                DIR* dir = fd ? ::fdopendir(fd.get()) : nullptr;
                if (!dir) continue;
                fd.release();  // the listing owns it now
                std::vector<std::string> leftovers;
                while (const dirent* entry = ::readdir(dir)) {
                    struct stat st {};
                    if (IsRecordFileName(entry->d_name) &&
                        ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                        IsCrashLeftover(::dirfd(dir), entry->d_name, st, now))
                        leftovers.emplace_back(entry->d_name);
                }
                for (const std::string& name : leftovers)
                    if (::unlinkat(::dirfd(dir), name.c_str(), 0) == 0) removed.push_back((day.path / name).string());
                ::closedir(dir);
            }
        }
    }
    return removed;
}

RecordRecycler::Recycling RecordRecycler::FindOldestRecordDay(std::vector<RecordDayFolder> listed)
{
    const LocalCfgRecord cfg = m_settings.Snapshot();
    std::set<std::string> heldBefore;
    {
        JMutexAutoLock lock(m_dayListLock);
        heldBefore = m_heldDays;
    }
    // The oldest day apart from the held ones, which go along when older.
    std::string oldest = "9000-00-00", oldestHeld = oldest;
    std::vector<DayEntry> found, held;
    for (RecordDayFolder& folder : listed) {
        const std::string name = RecordDayName(folder.day);
        const std::string key = name + folder.letter;
        if (heldBefore.count(folder.path.string())) {
            oldestHeld = std::min(oldestHeld, name);
            held.push_back({key, std::move(folder)});
            continue;
        }
        if (name > oldest) continue;
        if (name < oldest) {
            found.clear();
            oldest = name;
        }
        found.push_back({key, std::move(folder)});
    }
    if (found.empty()) oldest = oldestHeld;
    for (DayEntry& entry : held)
        if (entry.key.substr(0, entry.key.size() - 1) <= oldest) found.push_back(std::move(entry));
    {
        JMutexAutoLock lock(m_dayListLock);
        // A held day no longer listed has gone.
        for (const std::string& path : heldBefore)
            if (std::none_of(found.begin(), found.end(), [&](const DayEntry& e) { return e.folder.path == path; }))
                m_heldDays.erase(path);
        m_dayList = found;
    }
    if (found.empty()) return Recycling::kNothing;

    const std::string today = RecordDayName(RecordDayOf(m_clock.Now()));
    if (oldest < today && cfg.DelPro == 3) {
        JMutexAutoLock lock(m_dayListLock);
        for (const DayEntry& entry : m_dayList) PushDirectory(entry.folder);
        m_dayList.clear();
        m_deleteEvent.Set();
        return Recycling::kOlderDay;
    }
    if (oldest > today || (cfg.DelPro != 3 && cfg.DelPro != 4)) return Recycling::kNothing;
    if (oldest == today && cfg.DelPro == 3) {
        // Today's recordings go file by file, at most 20 GiB a run.
        m_settings.SetVolumeSize(20);
        if (m_saveSettings) m_saveSettings();
    }
    m_sortPending = true;
    m_sortEvent.Set();
    return oldest == today ? Recycling::kToday : Recycling::kOlderDay;
}

void RecordRecycler::SortRun(const std::atomic<bool>& running)
{
    if (!m_sortPending) Log("SortFileInForemosting is false");
    const auto start = std::chrono::steady_clock::now();
    const std::time_t now = m_clock.Now();
    const RecordDay today = RecordDayOf(now);
    const RecordDay yesterday = RecordDayOf(now - 86400);
    // A file's length and a minute more.
    const std::time_t keepSeconds = (std::time_t{std::max(m_settings.Snapshot().RecPacket, 1)} + 1) * 60;
    tarvo::store::RecordFileTree tree;
    {
        JMutexAutoLock lock(m_dayListLock);
        for (auto it = m_dayList.begin(); it != m_dayList.end() && running;) {
            // Only these days hold the newest minutes of a camera.
            const std::set<std::string> kept =
                it->folder.day >= yesterday ? KeptFiles(it->folder.path, now, keepSeconds, it->folder.day == today)
                                            : std::set<std::string>{};
            if (InsertRecordFiles(it->folder.path, tree, kept)) {
                ++it;
                continue;
            }
            // No record file left: the folder goes whole (what else it
            // holds would otherwise keep the oldest day for good).
            PushDirectory(it->folder);
            Log("EmptyDirectory %s check push when sort file check", it->folder.path.c_str());
            it = m_dayList.erase(it);
        }
        m_sortPending = false;
    }
    // A run that finds nothing to delete says nothing (it comes with every
    // disk check while only kept files are left).
    const bool queued = !tree.IsEmpty();
    tree.QueueAndClear();
    m_deleteEvent.Set();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (queued) Log("sort file escape : %lld", static_cast<long long>(ms.count()));
}

void RecordRecycler::RemoveEmptiedDays(const char* why, const std::set<std::string>& undeletable, LogBatch& log)
{
    const RecordRoots roots;
    JMutexAutoLock lock(m_dayListLock);
    for (const DayEntry& entry : m_dayList) {
        const std::string path = entry.folder.path.string();
        // Removing the folder is the test of its being empty: one look
        // through a folder that held thousands of files.
        if (!roots.IsDayFolder(path) || ::rmdir(path.c_str()) != 0) {
            if (undeletable.count(path) && m_heldDays.insert(path).second)
                log.Add("day %s held: the next day goes on", path.c_str());
            continue;
        }
        m_heldDays.erase(path);
        log.Add("emptyDirectory %s check push when %s", path.c_str(), why);
        log.Add("delete directory %s successful", path.c_str());
    }
    m_dayList.clear();
}

void RecordRecycler::DeleteRun(const std::atomic<bool>& running)
{
    const std::uint64_t limitGiB = static_cast<std::uint64_t>(std::max(0, m_settings.Snapshot().VolumeSize));
    const std::uint64_t limitBytes = limitGiB << 30;
    const RecordRoots roots;
    std::unique_ptr<tarvo::store::FolderFiles> folder;  // of the last file; null when refused
    std::uint64_t total = 0;
    int deletedFiles = 0;
    std::set<std::string> undeletable;  // folders of the files that could not go
    LogBatch log;                       // a line per file: written together
    std::string name;                   // of the file at hand in its folder; one buffer for all
    while (running) {
        RecordFileQueueEntry entry;
        {
            JMutexAutoLock lock(RecordFileQueueLock());
            if (!RecordFileQueue().empty()) {
                entry = std::move(RecordFileQueue().front());
                RecordFileQueue().pop_front();
            } else {
                entry.path.clear();
            }
        }
        if (entry.path.empty()) {
            folder.reset();
            RemoveEmptiedDays("not beyound the limit", undeletable, log);
            JMutexAutoLock lock(RecordFileQueueLock());
            if (RecordFileQueue().empty()) break;
            continue;
        }

        if (entry.kind != RecordFileQueueEntry::kFile) {
            if (!roots.IsDayFolder(entry.path))
                log.Add("delete directory %s refused: not a record day folder", entry.path.c_str());
            else if (tarvo::store::DeleteDirectoryTree(entry.path))
                log.Add("delete directory %s successful", entry.path.c_str());
            else
                log.Add("delete directory %s failed %d", entry.path.c_str(), ENOTEMPTY);
            std::error_code ec;
            JMutexAutoLock lock(m_dayListLock);
            if (!fs::exists(fs::symlink_status(entry.path, ec)))
                m_heldDays.erase(entry.path);
            else if (roots.IsDayFolder(entry.path) && m_heldDays.insert(entry.path).second)
                log.Add("day %s held: the next day goes on", entry.path.c_str());
            continue;
        }

        // Files come folder by folder: each folder is checked and opened
        // once, and its files are taken relative to it.
        const size_t slash = entry.path.rfind('/');
        const std::string_view parent(entry.path.data(), slash == std::string::npos ? 0 : slash);
        if (!folder || folder->Folder() != parent) {
            folder.reset();
            if (roots.Holding(entry.path)) folder = std::make_unique<tarvo::store::FolderFiles>(std::string(parent));
        }
        if (!folder || !folder->IsOpen()) {
            log.Add("delete file %s refused: not in a record folder", entry.path.c_str());
            continue;
        }
        // Every run deletes at least one file; after that the run ends
        // before the file that would reach VolumeSize GiB.
        const std::uint64_t sizeLimit = deletedFiles == 0 ? UINT64_MAX : limitBytes > total ? limitBytes - total
                                                                                            : 0;
        std::uint64_t size = 0;
        name.assign(entry.path, slash + 1);
        switch (folder->DeleteUnlessLocked(name, sizeLimit, &size)) {
        case tarvo::store::DeleteFileResult::kDeleted:
            total += size;
            ++deletedFiles;
            log.Add("delete file %s   ", entry.path.c_str());
            break;
        case tarvo::store::DeleteFileResult::kInUse:
            log.Add("delete file %s skipped: it is being recorded", entry.path.c_str());
            undeletable.insert(folder->Folder());
            break;
        case tarvo::store::DeleteFileResult::kFailed:
            log.Add("delete file %s failed %d", entry.path.c_str(), errno);
            undeletable.insert(folder->Folder());
            break;
        case tarvo::store::DeleteFileResult::kTooLarge: {
            {
                JMutexAutoLock lock(RecordFileQueueLock());
                RecordFileQueue().clear();
            }
            folder.reset();
            log.Add("delete file volume limit : %llu M\t the next early file %s volume:%llu M\t delete will beyond "
                    "the limit,delete fail",
                    static_cast<unsigned long long>(limitGiB * 1024), entry.path.c_str(),
                    static_cast<unsigned long long>(Mebibytes(size)));
            RemoveEmptiedDays("beyound the limit", undeletable, log);
            break;
        }
        }
    }
    if (total > 0) log.Add("Total volume of the delete file  %llu M", static_cast<unsigned long long>(Mebibytes(total)));
}

}  // namespace client
