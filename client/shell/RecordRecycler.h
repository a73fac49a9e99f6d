#pragma once
// Frees record disk space: finds the oldest record day on every record
// drive and deletes its recordings, oldest first, up to VolumeSize GiB per
// run. Two worker threads do the work: the record file sorter lists the
// day folders of the oldest day and orders their files by start time
// (RecordFileTree); the record deleter takes the queued files and folders
// (RecordFileQueue) and deletes them.
//
// Safety: a file its writer holds locked (a recording in progress) is never
// deleted, nor the folder holding it; nor are the newest minutes of any
// camera: in the day folders of today and yesterday the files written
// within the last RecPacket minutes and one more stay, and in today's the
// last file each camera closed. An empty file that no writer holds (left
// by a crash at a file change) is never kept. Only real folders named
// "YYYY-MM-DD" count as days; nothing outside a record drive's "Record"
// folder is touched and no link is followed. Every run deletes at least one
// file, so neither VolumeSize 0 nor an oldest file larger than VolumeSize
// stops recycling for good.
//
// Threads: FindOldestRecordDay and QueueDayFolder run on the GUI thread
// (the disk check) and touch no drive: the disk check's worker lists the
// day folders they are given; the two threads are started and stopped by
// the frame.
// The threads read the settings as a snapshot per run. The destructor
// stops both threads before anything they use goes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/shell/LocalCfgRecord.h"
#include "client/shell/RecordDrive.h"
#include "client/shell/ShellClock.h"
#include "log/Log.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"

namespace client {

class RecordRecycler {
public:
    // `saveSettings` writes the local settings (the GUI thread's save,
    // which tells the operator when it fails).
    RecordRecycler(LocalSettings& settings, IShellClock& clock, std::function<void()> saveSettings);
    ~RecordRecycler();
    RecordRecycler(const RecordRecycler&) = delete;
    RecordRecycler& operator=(const RecordRecycler&) = delete;

    // Takes the day folders of the oldest record day among `listed` (what
    // ListRecycledDays found for RecDrive; with the older days that earlier
    // runs could not empty: held days), and starts recycling:
    // a day before today goes whole with DelPro 3, file by file with
    // DelPro 4; today's recordings go file by file (with DelPro 3 the run
    // limit becomes 20 GiB, saved). A day after today, or no day at all,
    // starts nothing. Says which of these it was.
    enum class Recycling { kNothing,
                           kOlderDay,
                           kToday };
    Recycling FindOldestRecordDay(std::vector<RecordDayFolder> listed);
    // Queues a day folder for deletion (its whole folder) and wakes the
    // deleter.
    void QueueDayFolder(const RecordDayFolder& folder);
    // Deletes what a crash at a file change leaves: the empty record files
    // that no writer holds and that were last written more than
    // kLeftoverSeconds before `now`, in the newest two day folders
    // of every recycled record type on every drive of RecDrive (a crash
    // leaves them in the day it happened, the newest at the next start).
    // Returns their paths. Any thread.
    static std::vector<std::string> RemoveCrashLeftovers(const LocalCfgRecord& cfg, std::time_t now);
    static constexpr std::time_t kLeftoverSeconds = 10;
    // A sorter run is asked for and has not finished listing yet.
    bool SortPending() const { return m_sortPending.load(); }

    // 1 when the thread runs afterwards.
    bool StartSorter();
    bool StartDeleter();
    // Clear the run flag, wake the thread and wait until it has ended. The
    // deleter ends after the file it is deleting; the sorter after the
    // folder it is listing.
    void StopSorter();
    void StopDeleter();

    // Deletion runs finished since the start.
    std::uint64_t DeleterRuns() const { return m_deleterRuns.load(); }

    // The sorter rests this long after each run (disk checks, which start
    // the runs, come seconds apart).
    static constexpr std::uint32_t kPauseAfterSortMs = 100;

private:
    class SortThread;
    class DeleteThread;
    friend class SortThread;
    friend class DeleteThread;

    struct DayEntry {
        std::string key;  // day name followed by the drive letter
        RecordDayFolder folder;
    };

    void SortRun(const std::atomic<bool>& running);
    void DeleteRun(const std::atomic<bool>& running);
    // Removes the listed day folders that hold nothing any more and empties
    // the day list; `why` goes into the log line. A listed day left in place
    // holding a file that could not go (`undeletable`: their folders) is
    // held. Its lines go to the run's `log`.
    void RemoveEmptiedDays(const char* why, const std::set<std::string>& undeletable, LogBatch& log);
    void PushDirectory(const RecordDayFolder& folder);

    LocalSettings& m_settings;
    IShellClock& m_clock;
    std::function<void()> m_saveSettings;

    JMutex m_dayListLock;  // guards m_dayList and m_heldDays
    std::vector<DayEntry> m_dayList;
    // Day folders a run left in place with a file it could not delete (a
    // hung recording's): they are tried again with each later run but do
    // not count as the oldest day, so that rotation goes on with the next.
    std::set<std::string> m_heldDays;
    CVQEvent m_sortEvent;
    CVQEvent m_deleteEvent;
    std::atomic<bool> m_sortPending{false};  // SortFileInForemosting
    std::atomic<std::uint64_t> m_deleterRuns{0};

    std::unique_ptr<SortThread> m_sorter;
    std::unique_ptr<DeleteThread> m_deleter;
};

}  // namespace client
