/*
 * Downloads record files from a server on a fixed set of worker threads and keeps a slot table
 * with the progress of the listed tasks. StartDownload claims a free worker under m_lock; its
 * thread asks for the file, writes it to a part file and renames that once it is whole. State 1
 * means running and 0 told to stop. A worker that ends by itself frees itself, while a stopped one
 * is freed by JoinWorkers, after its thread has set `ended`. Waiting for threads must happen
 * without m_lock, since they take it on their way out.
 */
#include "rewind2/RecordDownloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "paths/Paths.h"
#include "profile/Utf8.h"

namespace rewind2 {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPartSuffix = ".part";

// write may take only part of the data, so the loop goes on with the rest. An interrupted call is
// repeated; a result of 0 counts as failure, which keeps the loop from spinning.
bool WriteAll(int fd, const uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::string DownloadFileName(const std::string& serverPath)
{
    // Either slash separates, so D:\Record\a.h264 gives a.h264. An empty result tells callers that
    // the path yields no usable file name.
    const std::size_t cut = serverPath.find_last_of("\\/");
    const std::string name = cut == std::string::npos ? serverPath : serverPath.substr(cut + 1);
    if (name.empty() || name == "." || name == "..")
        return {};
    for (const char c : name) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8
        // names would be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return {};
    }
    // Room for the part suffix within one component.
    const std::string safe = tarvo::paths::SanitizeComponent(name);
    // The suffix has 5 bytes, which leaves 250 of the 255 for the name.
    return safe.substr(0, tarvo::text::Utf8PrefixLength(safe, 255 - std::char_traits<char>::length(kPartSuffix)));
}

// Shutting the sockets down wakes threads blocked in a transfer. The joins come after the lock is
// released, because an ending thread needs it to drop its socket. Threads can still call m_events
// until they are joined, so that object must outlive this one.
RecordDownloads::~RecordDownloads()
{
    {
        std::lock_guard lock(m_lock);
        for (DownloadWorker& w : m_workers) {
            w.state = 0;
            w.path.clear();
            if (w.socket)
                w.socket->Shutdown();
        }
    }
    for (DownloadWorker& w : m_workers) {
        if (w.thread.joinable())
            w.thread.join();
    }
}

void RecordDownloads::SetDownloadFolder(const std::string& folder)
{
    std::lock_guard lock(m_lock);
    m_folder = folder;
}

std::string RecordDownloads::DownloadFolder() const
{
    std::lock_guard lock(m_lock);
    return m_folder;
}

// Takes m_lock through DownloadFolder. Code that already holds the lock, such as StartDownload and
// RemovePartFile, therefore calls IsInside on m_folder directly.
bool RecordDownloads::Inside(const std::string& path) const
{
    return tarvo::paths::IsInside(DownloadFolder(), path);
}

DownloadStart RecordDownloads::StartDownload(const std::string& serverPath, uint64_t size,
                                             const RecordServerTarget& server)
{
    std::unique_lock lock(m_lock);
    DownloadWorker* free = nullptr;
    for (DownloadWorker& w : m_workers) {
        if (!w.busy) {
            free = &w;
            break;
        }
    }
    // Comes before the look at the path, so with all workers busy even an empty selection is
    // answered with the task limit.
    if (!free)
        return {DownloadStart::kRefused, kStringTooManyTasks, {}};
    if (serverPath.empty())
        return {DownloadStart::kNoSelection, 0, {}};
    const std::string name = DownloadFileName(serverPath);
    if (name.empty())
        return {DownloadStart::kRefused, kStringDownloadFailed, {}};
    const fs::path folder = m_folder;
    const std::string localPath = (folder / name).string();
    for (const DownloadWorker& w : m_workers) {
        // The local path is compared too, since a/x.h264 and b/x.h264 would write the same file. A
        // cancelled worker has lost its server path but keeps the local one until it is joined,
        // which holds off a restart meanwhile.
        if (w.busy && (w.path == serverPath || w.localPath == localPath))
            return {DownloadStart::kRefused, kStringTaskExists, {}};
    }
    for (const DownloadSlot& s : m_slots) {
        if (s.row != -1 && s.name == serverPath)
            return {DownloadStart::kRefused, kStringTaskExists, {}};
    }
    std::error_code error;
    // The error is not looked at here; the directory test below decides, and it also covers a
    // folder that already existed.
    fs::create_directories(folder, error);
    if (m_folder.empty() || !fs::is_directory(folder, error) || !tarvo::paths::IsInside(folder, localPath))
        return {DownloadStart::kRefused, kStringDownloadFailed, {}};
    // symlink_status does not follow links, so even a dangling link counts as present. Whatever
    // has the name is handed back for playing, as the final rename would replace it.
    if (fs::symlink_status(localPath, error).type() != fs::file_type::not_found)
        return {DownloadStart::kPlayLocal, 0, localPath};
    if (size >= kMaxFileSize)
        return {DownloadStart::kRefused, kStringDownloadFailed, {}};

    // Must precede the reset of `ended`: the old thread sets that flag after freeing the worker
    // and could otherwise mark the new download as ended. Joining under m_lock works because the
    // thread no longer needs the lock by then.
    if (free->thread.joinable())
        free->thread.join();  // its last download has ended and freed it
    free->busy = true;
    free->state = 1;
    free->ended = false;
    free->path = serverPath;
    free->localPath = localPath;
    free->socket.reset();
    try {
        // The thread gets its own copies of the strings and the server, but a reference to the
        // worker, which must stay in place while it runs. It waits for m_lock until this method
        // returns.
        free->thread = std::thread(&RecordDownloads::DownloadThread, this, std::ref(*free), serverPath, localPath,
                                   size, server);
    } catch (const std::system_error&) {
        // Undoes the claim, or the worker would stay busy with no thread to free it.
        free->busy = false;
        free->state = 0;
        free->path.clear();
        free->localPath.clear();
        return {DownloadStart::kRefused, kStringDownloadFailed, {}};
    }
    return {DownloadStart::kStarted, 0, localPath};
}

void RecordDownloads::DownloadThread(DownloadWorker& worker, std::string serverPath, std::string localPath,
                                     uint64_t size, RecordServerTarget server)
{
    // Shared with the worker entry, so that another thread can shut it down under m_lock. A stop
    // that comes before the entry is set finds no socket; the state test after Connect catches it.
    auto socket = std::make_shared<CVQSocket>();
    {
        std::lock_guard lock(m_lock);
        worker.socket = socket;
    }
    bool complete = false;
    bool transferred = false;  // the transfer began: an early end is reported
    if (socket->Connect(server.address.c_str(), server.port, kConnectTimeoutMs) != 0) {
        if (worker.state == 1)
            m_events.ServerUnreachable();
    } else if (worker.state == 1) {
        const auto header = recordserver::EncodeHeader({static_cast<uint32_t>(recordserver::kDownloadSize), recordserver::kCmdDownload});
        const auto body = recordserver::EncodeDownload({server.clientId, serverPath});
        uint8_t sizeBytes[4] = {};
        if (socket->BlockSend(header.data(), static_cast<int>(header.size()), 0) == static_cast<int>(header.size()) &&
            socket->BlockSend(body.data(), static_cast<int>(body.size()), 0) == static_cast<int>(body.size()) &&
            socket->BlockRecv(sizeBytes, sizeof sizeBytes, kReadTimeoutMs, nullptr) == sizeof sizeBytes) {
            // The size arrives with its lowest byte first: 00 00 10 00 is 1048576. Widening each
            // byte before the shift keeps a high last byte from turning negative.
            const uint64_t announced = uint64_t{sizeBytes[0]} | uint64_t{sizeBytes[1]} << 8 |
                                       uint64_t{sizeBytes[2]} << 16 | uint64_t{sizeBytes[3]} << 24;
            // A size of 0, like a failed request, leaves `transferred` false, so the download ends
            // without any event.
            if (announced > 0) {
                {
                    // Lets one worker at a time announce its task. m_lock stays free, so the view
                    // can call methods such as AddTaskSlot while it handles the event.
                    std::lock_guard notice(m_noticeLock);
                    m_events.DownloadTaskStarted(serverPath);
                }
                transferred = true;
                // The rename comes last, so the final name appears only once all bytes are
                // written. If it fails, the download is reported as failed.
                complete = Transfer(worker, *socket, serverPath, announced, localPath + kPartSuffix) &&
                           ::rename((localPath + kPartSuffix).c_str(), localPath.c_str()) == 0;
                size = announced;
            }
        }
    }
    if (complete) {
        m_events.DownloadTaskDone(serverPath);
        // `size` is the announced size by now, not the one StartDownload was given.
        m_events.FileDownloaded(size, localPath);
    } else if (transferred && worker.state != 0) {
        m_events.DownloadFailed();
    }
    socket->Close();
    {
        std::lock_guard lock(m_lock);
        worker.socket.reset();
    }
    // A stopped worker stays busy here, because the thread that stopped it still waits for it and
    // frees it in JoinWorkers.
    if (worker.state == 1)
        ReleaseDownloadWorker(serverPath);
    // Has to be the last access to the worker: once it is set, JoinWorkers may join and
    // StartDownload may reuse the entry.
    worker.ended = true;
}

bool RecordDownloads::Transfer(DownloadWorker& worker, CVQSocket& socket, const std::string& serverPath,
                               uint64_t size, const std::string& partPath)
{
    // Tests against the current folder, which SetDownloadFolder may have changed since the start.
    if (!Inside(partPath))
        return false;
    // A part file left by an earlier cut download starts over.
    ::unlink(partPath.c_str());
    // With O_EXCL the open succeeds only for a file created right here, never for one that
    // appeared after the unlink.
    const int fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    std::vector<uint8_t> piece(kPieceBytes);
    uint64_t total = 0;
    int32_t reported = 0;
    bool ok = worker.state == 1;
    while (ok && total < size) {
        // The last piece is cut to the remaining bytes, so `total` cannot run past the announced
        // size.
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(kPieceBytes, size - total));
        const int got = socket.BlockRecv(piece.data(), want, kReadTimeoutMs, nullptr);
        if (got < 1 || !WriteAll(fd, piece.data(), static_cast<std::size_t>(got))) {
            ok = false;
            break;
        }
        total += static_cast<uint64_t>(got);
        // Rounds down: 999 of 1000 bytes give 99, and 100 comes only with the last byte. The
        // caller has ruled out size 0.
        const auto percent = static_cast<int32_t>(total * 100 / size);
        if (percent > reported) {
            std::lock_guard lock(m_lock);
            // Stops are set under the same lock, so no progress is written for a task after its
            // cancel.
            if (worker.state == 0) {
                ok = false;
                break;
            }
            SetProgress(serverPath, percent);
            reported = percent;
        }
        if (worker.state != 1)
            ok = false;
    }
    // A file the system could not finish writing is no download.
    const bool closed = ::close(fd) == 0;
    return closed && ok && total == size;
}

// The caller holds m_lock. Going from 40 to 41 sets `grew` to 1; a repeated 41 sets it back to 0.
// Slots with row -1 are free and are skipped.
void RecordDownloads::SetProgress(const std::string& serverPath, int32_t percent)
{
    for (DownloadSlot& s : m_slots) {
        if (s.row != -1 && s.name == serverPath) {
            s.grew = s.percent < percent ? 1 : 0;
            s.percent = percent;
        }
    }
}

void RecordDownloads::ReleaseDownloadWorker(const std::string& serverPath)
{
    std::lock_guard lock(m_lock);
    for (DownloadWorker& w : m_workers) {
        // Stopping a worker clears its path, so one stopped just before this call is not found and
        // stays with the thread that waits for it.
        if (w.busy && w.path == serverPath) {
            // The thread object is joined when the worker is next used.
            w.busy = false;
            w.state = 0;
            w.path.clear();
            w.localPath.clear();
            return;
        }
    }
}

// Does nothing unless a running worker has this path. If the file was completed before the stop
// took effect, it stays under its final name.
void RecordDownloads::CancelDownload(const std::string& serverPath)
{
    DownloadWorker* worker = nullptr;
    std::string partPath;
    {
        std::lock_guard lock(m_lock);
        for (DownloadWorker& w : m_workers) {
            if (w.busy && w.state == 1 && w.path == serverPath) {
                worker = &w;
                break;
            }
        }
        if (!worker)
            return;
        worker->state = 0;
        // `busy` stays true until the join, which keeps StartDownload from handing out this
        // worker.
        worker->path.clear();
        // Copied now because JoinWorkers clears the local path.
        partPath = worker->localPath + kPartSuffix;
        if (worker->socket)
            worker->socket->Shutdown();
    }
    JoinWorkers({worker});
    // Only after the thread has ended, as it could otherwise still create the file.
    if (Inside(partPath))
        ::unlink(partPath.c_str());
}

// Shuts all sockets down before waiting, so the workers wind down side by side. Part files stay on
// disk.
void RecordDownloads::StopAllDownloads()
{
    std::vector<DownloadWorker*> running;
    {
        std::lock_guard lock(m_lock);
        for (DownloadWorker& w : m_workers) {
            if (!w.busy)
                continue;
            w.state = 0;
            w.path.clear();
            if (w.socket)
                w.socket->Shutdown();
            running.push_back(&w);
        }
    }
    JoinWorkers(running);
}

// Call without m_lock, on the GUI thread. A bare join could hang on a worker that is waiting for
// that thread to answer an event, so the wait serves such calls until all have ended; the join
// then only sees the threads return.
void RecordDownloads::JoinWorkers(const std::vector<DownloadWorker*>& workers)
{
    m_events.WaitServingSends([&workers] {
        for (const DownloadWorker* w : workers) {
            if (!w->ended)
                return false;
        }
        return true;
    });
    for (DownloadWorker* w : workers) {
        if (w->thread.joinable())
            w->thread.join();
        std::lock_guard lock(m_lock);
        w->busy = false;
        w->localPath.clear();
    }
}

void RecordDownloads::RemovePartFile(const std::string& serverPath)
{
    const std::string name = DownloadFileName(serverPath);
    if (name.empty())
        return;
    std::lock_guard lock(m_lock);
    const std::string localPath = (fs::path(m_folder) / name).string();
    // A part file that a worker may still be writing is left alone.
    for (const DownloadWorker& w : m_workers)
        if (w.busy && w.localPath == localPath)
            return;
    const std::string partPath = localPath + kPartSuffix;
    if (!m_folder.empty() && tarvo::paths::IsInside(m_folder, partPath))
        ::unlink(partPath.c_str());
}

void RecordDownloads::SetTaskProgress(const std::string& name, int32_t percent)
{
    std::lock_guard lock(m_lock);
    SetProgress(name, percent);
}

// Cancelled workers count until JoinWorkers has freed them.
int RecordDownloads::RunningCount() const
{
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const DownloadWorker& w : m_workers)
        n += w.busy ? 1 : 0;
    return n;
}

bool RecordDownloads::AddTaskSlot(const std::string& name, int32_t row)
{
    std::lock_guard lock(m_lock);
    DownloadSlot* free = nullptr;
    for (DownloadSlot& s : m_slots) {
        if (s.row != -1 && s.name == name)
            return false;
        // The search goes on after the first free slot, since the same name may stand further
        // back.
        if (s.row == -1 && !free)
            free = &s;
    }
    if (!free)
        return false;
    *free = {name, 0, row, 0};
    return true;
}

int32_t RecordDownloads::FindRow(const std::string& name) const
{
    std::lock_guard lock(m_lock);
    for (const DownloadSlot& s : m_slots) {
        if (s.row != -1 && s.name == name)
            return s.row;
    }
    return -1;
}

void RecordDownloads::RemoveRow(int32_t row)
{
    // Free slots carry -1; without this test every listed row would count as larger and be shifted
    // down.
    if (row == -1)
        return;
    std::lock_guard lock(m_lock);
    // Rows move up in the list as one goes: removing 2 from rows 1, 2, 3 leaves 1, a free slot and
    // 2.
    for (DownloadSlot& s : m_slots) {
        if (s.row == row)
            s = DownloadSlot{};
        else if (s.row > row)
            --s.row;
    }
}

// Returns a copy made under the lock, so the reader sees one consistent state while workers go on.
std::array<DownloadSlot, RecordDownloads::kWorkerCount> RecordDownloads::TaskSlots() const
{
    std::lock_guard lock(m_lock);
    return m_slots;
}

}  // namespace rewind2
