#include "client/shell/RecordRecycler.h"

#include "log/Log.h"
#include "store/CommonHelpers.h"
#include "store/RecordFileTree.h"
#include "threadkit/JThread.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>
#include <span>

namespace client {

namespace fs = std::filesystem;
using tarvo::store::RecordFileQueue;
using tarvo::store::RecordFileQueueEntry;
using tarvo::store::RecordFileQueueLock;

namespace {

std::uint64_t Mebibytes(std::uint64_t bytes) { return bytes >> 20; }

bool IsRecordFileName(std::string_view name) {
    const auto endsWith = [&](std::string_view ext) {
        return name.size() > ext.size() && strncasecmp(name.data() + name.size() - ext.size(), ext.data(), ext.size()) == 0;
    };
    return endsWith(".h264") || endsWith(".avi");
}

// Inserts the record files of a day folder (not a link) into `tree`: its
// regular files (not links) ending in ".h264" or ".avi". The listing's file
// types suffice (a stat per file only where the file system gives none);
// the lengths are left at 0: the deleter reads each file's length from the
// file it opens. False when the folder holds none.
bool InsertRecordFiles(const fs::path& folder, tarvo::store::RecordFileTree& tree) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    const size_t before = tree.Size();
    const std::string prefix = folder.string() + "/";
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsRecordFileName(entry->d_name)) continue;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        } else if (entry->d_type != DT_REG) {
            continue;
        }
        tree.Insert({entry->d_name, prefix + entry->d_name, 0});
    }
    ::closedir(dir);
    return tree.Size() > before;
}

// A worker of the recycler: waits for its event or the stop, runs, and
// ends when stopped.
class RecyclerThread : public JThread {
public:
    RecyclerThread(CVQEvent& work, std::function<void(const std::atomic<bool>&)> run, std::uint32_t pauseMs)
        : m_work(work), m_run(std::move(run)), m_pauseMs(pauseMs) {
        m_stop.Create(1, 0);
    }
    ~RecyclerThread() override { Stop(); }

    bool Begin() {
        if (IsRunning()) return true;
        m_stop.Reset();
        m_running = true;
        return Start() == 0;
    }
    void Stop() {
        m_running = false;
        m_stop.Set();
        Wait(kInfinite);
    }

    void* ThreadBody() override {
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
        : RecyclerThread(owner.m_sortEvent, [&owner](const std::atomic<bool>& running) { owner.SortRun(running); },
                         kPauseAfterSortMs) {}
};

class RecordRecycler::DeleteThread : public RecyclerThread {
public:
    explicit DeleteThread(RecordRecycler& owner)
        : RecyclerThread(owner.m_deleteEvent,
                         [&owner](const std::atomic<bool>& running) {
                             owner.DeleteRun(running);
                             ++owner.m_deleterRuns;
                         },
                         0) {}
};

RecordRecycler::RecordRecycler(LocalSettings& settings, IShellClock& clock, std::function<void()> saveSettings)
    : m_settings(settings), m_clock(clock), m_saveSettings(std::move(saveSettings)) {
    m_sorter = std::make_unique<SortThread>(*this);
    m_deleter = std::make_unique<DeleteThread>(*this);
}

RecordRecycler::~RecordRecycler() {
    StopSorter();
    StopDeleter();
}

bool RecordRecycler::StartSorter() { return m_sorter->Begin(); }
bool RecordRecycler::StartDeleter() { return m_deleter->Begin(); }
void RecordRecycler::StopSorter() { m_sorter->Stop(); }
void RecordRecycler::StopDeleter() { m_deleter->Stop(); }

void RecordRecycler::PushDirectory(const RecordDayFolder& folder) {
    RecordFileQueueEntry entry;
    entry.path = folder.path.string();
    entry.kind = RecordFileQueueEntry::kDirectory;
    entry.queuedAt = m_clock.TickCount();
    entry.drive = PackRecordDay(folder.letter, folder.day);
    JMutexAutoLock lock(RecordFileQueueLock());
    tarvo::store::RecordFileQueuePush(entry);
}

void RecordRecycler::QueueDayFolder(const RecordDayFolder& folder) {
    PushDirectory(folder);
    m_deleteEvent.Set();
}

void RecordRecycler::FindOldestRecordDay() {
    const LocalCfgRecord cfg = m_settings.Snapshot();
    std::set<std::string> heldBefore;
    {
        JMutexAutoLock lock(m_dayListLock);
        heldBefore = m_heldDays;
    }
    // The oldest day apart from the held ones, which go along when older.
    std::string oldest = "9000-00-00", oldestHeld = oldest;
    std::vector<DayEntry> found, held;
    for (char letter : RecordDriveLetters(cfg.RecDrive)) {
        for (const std::string& type : RecycledRecordTypes()) {
            for (RecordDayFolder& folder : ListRecordDays(letter, type)) {
                const std::string name = RecordDayName(folder.day);
                if (heldBefore.count(folder.path.string())) {
                    oldestHeld = std::min(oldestHeld, name);
                    held.push_back({name + letter, std::move(folder)});
                    continue;
                }
                if (name > oldest) continue;
                if (name < oldest) {
                    found.clear();
                    oldest = name;
                }
                found.push_back({name + letter, std::move(folder)});
            }
        }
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
    if (found.empty()) return;

    const std::string today = RecordDayName(RecordDayOf(m_clock.Now()));
    if (oldest < today && cfg.DelPro == 3) {
        JMutexAutoLock lock(m_dayListLock);
        for (const DayEntry& entry : m_dayList) PushDirectory(entry.folder);
        m_dayList.clear();
        m_deleteEvent.Set();
        return;
    }
    if (oldest > today || (cfg.DelPro != 3 && cfg.DelPro != 4)) return;
    if (oldest == today && cfg.DelPro == 3) {
        // Today's recordings go file by file, at most 20 GiB a run.
        m_settings.SetVolumeSize(20);
        if (m_saveSettings) m_saveSettings();
    }
    m_sortPending = true;
    m_sortEvent.Set();
}

void RecordRecycler::SortRun(const std::atomic<bool>& running) {
    if (!m_sortPending) Log("SortFileInForemosting is false");
    const auto start = std::chrono::steady_clock::now();
    tarvo::store::RecordFileTree tree;
    {
        JMutexAutoLock lock(m_dayListLock);
        for (auto it = m_dayList.begin(); it != m_dayList.end() && running;) {
            if (InsertRecordFiles(it->folder.path, tree)) {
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
    tree.QueueAndClear();
    m_deleteEvent.Set();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    Log("sort file escape : %lld", static_cast<long long>(ms.count()));
}

void RecordRecycler::RemoveEmptiedDays(const char* why, const std::set<std::string>& undeletable, LogBatch& log) {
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

void RecordRecycler::DeleteRun(const std::atomic<bool>& running) {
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
        const std::uint64_t sizeLimit = deletedFiles == 0 ? UINT64_MAX : limitBytes > total ? limitBytes - total : 0;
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
