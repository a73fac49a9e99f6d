#pragma once
// The playback view's record file downloads from the record server of the
// last query: up to four at once, each on its own thread and connection.
// A file is written as "<name>.part" (created anew, never through a link)
// and renamed to its name only when complete, so a cut download is never
// taken for the file. The downloading pane's four task slots live here
// too, under the same download lock, since the download threads write their
// progress.
//
// StartDownload, CancelDownload, StopAllDownloads and the slot operations
// run on the GUI thread; the download threads report through
// IPlayerViewEvents. No thread waits for another, and no event is sent,
// while the download lock is held.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/CVQSocket.h"
#include "rewind2/PlayerViewEvents.h"
#include "rewind2/RecordSearch.h"

namespace rewind2 {

// One task of the downloading pane.
struct DownloadSlot {
    std::string name;  // the full server path; also the row's text
    int32_t percent = 0;
    int32_t row = -1;  // -1: the slot is free
    int32_t grew = 0;  // 1 when the last report raised the percentage
    friend bool operator==(const DownloadSlot&, const DownloadSlot&) = default;
};

// What StartDownload did.
struct DownloadStart {
    enum Kind {
        kStarted,      // a download thread runs
        kPlayLocal,    // the file is already in the download folder: play localPath
        kRefused,      // nothing started; show stringId
        kNoSelection,  // no path given: nothing to do
    };
    Kind kind = kRefused;
    int stringId = 0;
    std::string localPath;
};

// The local file name of a server path: its last component after '\\' or
// '/', made a safe component; empty when that component is empty, ".",
// ".." or holds control bytes.
std::string DownloadFileName(const std::string& serverPath);

class RecordDownloads {
public:
    static constexpr int kWorkerCount = 4;
    static constexpr unsigned kConnectTimeoutMs = 5000;
    static constexpr unsigned kReadTimeoutMs = 10000;
    static constexpr std::size_t kPieceBytes = 102400;
    // Sizes from this on do not fit the size the server answers.
    static constexpr uint64_t kMaxFileSize = uint64_t{1} << 32;

    explicit RecordDownloads(IPlayerViewEvents& events) : m_events(events) {}
    // Stops every download and waits for the threads without serving sends.
    ~RecordDownloads();
    RecordDownloads(const RecordDownloads&) = delete;
    RecordDownloads& operator=(const RecordDownloads&) = delete;

    // The folder the files go to (created when a download starts).
    void SetDownloadFolder(const std::string& folder);
    std::string DownloadFolder() const;

    // Downloads the file of a server entry (path and size as listed) from
    // `server`, or plays it when it is already in the download folder.
    // Refusals: string 26 when four downloads run, 28 when the path (or
    // its local name) is being downloaded or is a task, 110 when the path
    // names no safe file, the size is 4 GiB or more, or the folder cannot
    // be made.
    DownloadStart StartDownload(const std::string& serverPath, uint64_t size, const RecordServerTarget& server);
    // Cancels the download of the path (its connection is shut down at
    // once), waits for its thread serving sends, then removes its partial
    // file. A completed file stays. Nothing for a path not downloading.
    void CancelDownload(const std::string& serverPath);
    // Cancels every download and waits for all threads, serving sends.
    void StopAllDownloads();
    // Number of downloads running.
    int RunningCount() const;
    // Removes the partly written file of the path's download, unless a
    // download runs into it.
    void RemovePartFile(const std::string& serverPath);

    // The downloading pane's slots. AddTaskSlot takes the first free slot
    // for (name, row): false when none is free or the name is a task.
    bool AddTaskSlot(const std::string& name, int32_t row);
    // The row of the task of that name, -1 when none.
    int32_t FindRow(const std::string& name) const;
    // Frees the slot of the row; later rows move up by one.
    void RemoveRow(int32_t row);
    // Sets the progress of the tasks of that name as a download does.
    void SetTaskProgress(const std::string& name, int32_t percent);
    // The slots as they are now (for the pane's timer).
    std::array<DownloadSlot, kWorkerCount> TaskSlots() const;

private:
    struct DownloadWorker {
        bool busy = false;                  // the "thread handle": set from start until freed or joined
        std::atomic<int> state{0};          // 1 while the download may go on; 0 free or cancelled
        std::atomic<bool> ended{false};     // the thread has finished its work
        std::string path;                   // server path; empty when free or cancelled
        std::string localPath;              // the completed file's path
        std::shared_ptr<CVQSocket> socket;  // set while connecting and transferring
        std::thread thread;
    };

    void DownloadThread(DownloadWorker& worker, std::string serverPath, std::string localPath, uint64_t size,
                        RecordServerTarget server);
    // Reads the file into the part file; true when complete.
    bool Transfer(DownloadWorker& worker, CVQSocket& socket, const std::string& serverPath, uint64_t size,
                  const std::string& partPath);
    void ReleaseDownloadWorker(const std::string& serverPath);
    // Download lock held.
    void SetProgress(const std::string& serverPath, int32_t percent);
    // Waits (serving sends) for the workers' threads and frees them.
    void JoinWorkers(const std::vector<DownloadWorker*>& workers);
    bool Inside(const std::string& path) const;

    IPlayerViewEvents& m_events;

    mutable std::mutex m_lock;  // the download lock: guards the workers' fields (but state and ended), the slots, the folder
    std::array<DownloadWorker, kWorkerCount> m_workers;
    std::array<DownloadSlot, kWorkerCount> m_slots;
    std::string m_folder;
    std::mutex m_noticeLock;  // the task-notice lock: held around DownloadTaskStarted
};

}  // namespace rewind2
