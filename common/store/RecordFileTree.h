#pragma once
// Orders record files for deletion, oldest first. The record file sorter
// inserts the files of the day folders it is given and hands them, ordered,
// to the record file queue; the disk check and the deletion thread also
// append to the queue, and the deletion thread takes entries from its
// front.
//
// The tree belongs to the sorter thread alone and takes no lock. The queue
// is shared: every append and removal holds RecordFileQueueLock(), an
// append only for the copy of one entry.

#include "threadkit/JMutex.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::store {

// What the sorter inserts for one file.
struct RecordFileInfo {
    std::string name;  // without folder
    std::string path;  // full
    std::uint64_t length = 0;
};

// One inserted file, owned by its tree.
struct RecordFileNode {
    std::string name;
    std::string path;
    std::uint32_t lengthLow = 0;
    std::uint32_t lengthHigh = 0;
};

struct RecordFileQueueEntry {
    static constexpr std::uint32_t kDirectory = 0;  // a record day folder, deleted whole
    static constexpr std::uint32_t kFile = 1;       // a record file queued from the tree

    std::string path;
    std::uint32_t kind = kDirectory;
    std::uint32_t queuedAt = 0;  // milliseconds of the monotonic clock
    std::uint32_t reserved = 0;
    // Low byte: the record drive letter of the path; a folder's entry also
    // packs its day above it (bits 8-15 year - 1980, 16-19 month, 20-24 day).
    std::uint32_t drive = 0;
    // The file length in bytes as inserted; 0 for a folder. The recycler's
    // sorter inserts none (0): its deleter reads each length from the file
    // it opens.
    std::uint64_t size = 0;
};

// The time a record file was started: the 19 characters before its
// extension ("YYYY_MM_DD_HH_MM_SS" of "..._2026_12_14_10_30_00.h264"), or
// the whole name without extension when it is shorter; a view into
// `fileName`. Keys compare as texts, byte by byte, so they order by full
// date and time.
std::string_view RecordFileKey(std::string_view fileName);

// Files to be ordered by key; files of one key keep their insertion order.
// Inserting only appends (the strings are moved, not copied); the files
// are sorted once, stably, when they are handed over, so that a pass over
// tens of thousands of files stays O(n log n) in whatever order they come.
class RecordFileTree {
public:
    bool IsEmpty() const { return m_files.empty(); }
    size_t Size() const { return m_files.size(); }

    // Adds a node for the file, taking its strings.
    void Insert(RecordFileInfo info);
    // The sorter's pass after its inserts: appends an entry for every node
    // to the queue (as PushRecordFileEntry does) in ascending key order,
    // within one key the second, third, ... inserted first, in insertion
    // order, and the first inserted last; then frees every node.
    void QueueAndClear();

private:
    std::vector<RecordFileNode> m_files;  // in insertion order until handed over
};

// Builds an entry for the node (kind 1) and appends it under the lock.
void PushRecordFileEntry(const RecordFileNode& node);
// Appends the entry at the back of the queue; the caller holds the lock.
void RecordFileQueuePush(RecordFileQueueEntry entry);

JMutex& RecordFileQueueLock();
// The process-wide queue; guarded by RecordFileQueueLock().
std::deque<RecordFileQueueEntry>& RecordFileQueue();

}  // namespace tarvo::store
