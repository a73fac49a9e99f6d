#include "media/RecordFileWriter.h"

#include "media/RecordFileNames.h"
#include "sys/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace devlink {

namespace {

// A frame that readers would take for damage or for the end of the data is
// never written: it would hide every frame after it.
bool Storable(const RecordFrameHeader& header, std::size_t length)
{
    if (header.IsVideo())
        return length > 0 && length <= RecordFrameHeader::kMaxLength;
    return header.IsAudio() && length >= RecordFrameHeader::kAudioHeadSize &&
           length <= RecordFrameHeader::kMaxAudioLength;
}

// Signed distance in stream time; u32 time stamps wrap.
std::int32_t Since(std::uint32_t now, std::uint32_t then)
{
    return static_cast<std::int32_t>(now - then);
}

void SyncFolderOf(const std::string& path)
{
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    const tarvo::sys::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return;
    // Best effort: some file systems refuse fsync on folders; the file's own
    // data sync has then done what it can.
    ::fsync(fd.get());
}

}  // namespace

int CreateRecordFile(std::string& path)
{
    std::string name = path;
    for (int step = 0;; ++step) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            path = std::move(name);
            return fd;
        }
        const int error = errno;
        std::string next;
        if (error != EEXIST || step == kRecordNameSteps || !NextSecondName(name, next)) {
            errno = error;
            return -1;
        }
        name = std::move(next);
    }
}

RecordFileWriter::RecordFileWriter() : RecordFileWriter(Settings{}) {}

RecordFileWriter::RecordFileWriter(const Settings& settings) : settings_(settings)
{
    settings_.bufferSize = std::max<std::size_t>(settings_.bufferSize, 1);
}

RecordFileWriter::~RecordFileWriter()
{
    Close();
}

bool RecordFileWriter::Open(const std::string& path)
{
    if (IsOpen())
        return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    error_ = fd < 0 ? errno : 0;
    if (fd < 0)
        return false;
    Start(fd, path);
    return true;
}

bool RecordFileWriter::OpenNew(const std::string& path)
{
    if (IsOpen())
        return false;
    std::string created = path;
    const int fd = CreateRecordFile(created);
    error_ = fd < 0 ? errno : 0;
    if (fd < 0)
        return false;
    Start(fd, std::move(created));
    return true;
}

void RecordFileWriter::Start(int fd, std::string path)
{
    // Held until the close: a file being recorded is never recycled. A
    // refused lock (a file system without flock) does not stop the record.
    ::flock(fd, LOCK_EX | LOCK_NB);
    if (!buffer_)
        buffer_ = std::make_unique<std::uint8_t[]>(settings_.bufferSize);
    fd_ = fd;
    path_ = std::move(path);
    fill_ = 0;
    written_ = 0;
    committed_ = 0;
    frameEnds_.clear();
    index_.clear();
    headerWritten_ = false;
    folderSynced_ = false;
    clockStarted_ = false;
}

bool RecordFileWriter::WriteHeader(const RecordFileHeader& header)
{
    if (!IsOpen() || headerWritten_ || Failed())
        return false;
    headerWritten_ = true;
    frameEnds_.push_back(recordfile::kFramesOffset);
    const RecordFileHeader::Bytes bytes = header.Encode();
    return Append(reinterpret_cast<const std::uint8_t*>(recordfile::kSignature.data()), recordfile::kSignature.size()) &&
           Append(bytes.data(), bytes.size());
}

void RecordFileWriter::AddIndex(std::uint32_t timeStampMs)
{
    if (!IsOpen() || !headerWritten_ || Failed())
        return;
    index_.push_back({static_cast<std::int64_t>(Position()), timeStampMs});
}

bool RecordFileWriter::WriteFrame(RecordFrameHeader header, std::span<const std::uint8_t> payload)
{
    if (!IsOpen() || !headerWritten_ || Failed())
        return false;
    if (!Storable(header, payload.size())) {
        // An entry added for this frame would name the next one instead.
        DropIndexFrom(Position());
        return false;
    }
    header.length = static_cast<std::uint32_t>(payload.size());
    frameEnds_.push_back(Position() + RecordFrameHeader::kSize + payload.size());
    const RecordFrameHeader::Bytes bytes = header.Encode();
    if (!Append(bytes.data(), bytes.size()) || !Append(payload.data(), payload.size()))
        return false;
    wholeFrameMs_ = header.timeStamp;
    return AdvanceStreamClock(header.timeStamp);
}

bool RecordFileWriter::Flush()
{
    if (!IsOpen() || Failed())
        return false;
    return FlushBuffer();
}

RecordFileWriter::CloseResult RecordFileWriter::Close()
{
    if (!IsOpen())
        return CloseResult::kNotOpen;
    if (!Failed())
        FlushBuffer();
    DropIndexFrom(Position());
    const bool keep = !index_.empty();
    if (keep) {
        // Also after a failure: the trailer may still fit, and when it does
        // not, Fail cuts the file back to its last whole frame.
        WriteTrailer();
        if (!Failed())
            Sync();
        else
            ::fdatasync(fd_);  // keep what is there; the failure is already known
    }
    if (::close(fd_) != 0 && !Failed())
        error_ = errno;
    fd_ = -1;
    headerWritten_ = false;
    fill_ = 0;
    frameEnds_.clear();
    index_.clear();
    if (!keep) {
        ::unlink(path_.c_str());
        return CloseResult::kDeleted;
    }
    return Failed() ? CloseResult::kFailed : CloseResult::kComplete;
}

bool RecordFileWriter::Append(const std::uint8_t* data, std::size_t length)
{
    while (length > 0) {
        const std::size_t n = std::min(length, settings_.bufferSize - fill_);
        std::memcpy(buffer_.get() + fill_, data, n);
        fill_ += n;
        data += n;
        length -= n;
        if (fill_ == settings_.bufferSize && !FlushBuffer())
            return false;
    }
    return true;
}

bool RecordFileWriter::FlushBuffer()
{
    std::size_t done = 0;
    while (done < fill_) {
        const ssize_t n = ::pwrite(fd_, buffer_.get() + done, fill_ - done, static_cast<off_t>(written_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Fail(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<std::size_t>(n);
        written_ += static_cast<std::uint64_t>(n);
        const auto whole = std::upper_bound(frameEnds_.begin(), frameEnds_.end(), written_);
        if (whole != frameEnds_.begin()) {
            committed_ = *(whole - 1);
            frameEnds_.erase(frameEnds_.begin(), whole);
        }
    }
    fill_ = 0;
    if (clockStarted_)
        lastFlushMs_ = wholeFrameMs_;
    return true;
}

bool RecordFileWriter::Sync()
{
    if (!FlushBuffer())
        return false;
    if (::fdatasync(fd_) != 0) {
        Fail(errno);
        return false;
    }
    if (!folderSynced_) {
        SyncFolderOf(path_);
        folderSynced_ = true;
    }
    return true;
}

void RecordFileWriter::Fail(int error)
{
    if (error_ == 0)
        error_ = error;
    // Cut a torn frame off, so that the file ends on a whole frame.
    fill_ = 0;
    frameEnds_.clear();
    if (written_ != committed_ && ::ftruncate(fd_, static_cast<off_t>(committed_)) != 0) {
        // The torn bytes stay; the next write from committed_ covers them
        // and a reader stops at what is left.
    }
    written_ = committed_;
    DropIndexFrom(committed_);
}

void RecordFileWriter::DropIndexFrom(std::uint64_t offset)
{
    while (!index_.empty() && static_cast<std::uint64_t>(index_.back().offset) >= offset)
        index_.pop_back();
}

bool RecordFileWriter::AdvanceStreamClock(std::uint32_t timeStampMs)
{
    if (!clockStarted_) {
        clockStarted_ = true;
        lastFlushMs_ = lastSyncMs_ = timeStampMs;
        return true;
    }
    // A clock that steps back restarts the intervals from there.
    if (Since(timeStampMs, lastFlushMs_) < 0)
        lastFlushMs_ = timeStampMs;
    if (Since(timeStampMs, lastSyncMs_) < 0)
        lastSyncMs_ = timeStampMs;
    if (Since(timeStampMs, lastSyncMs_) >= static_cast<std::int64_t>(settings_.syncIntervalMs)) {
        lastSyncMs_ = timeStampMs;
        return Sync();
    }
    if (Since(timeStampMs, lastFlushMs_) >= static_cast<std::int64_t>(settings_.flushIntervalMs))
        return FlushBuffer();
    return true;
}

bool RecordFileWriter::WriteTrailer()
{
    std::uint8_t count[4];
    const auto n = static_cast<std::uint32_t>(index_.size());
    for (int i = 0; i < 4; ++i)
        count[i] = static_cast<std::uint8_t>(n >> (8 * i));
    const std::uint64_t end = Position() + recordfile::TrailerSize(index_.size());
    frameEnds_.push_back(end);
    if (!Append(reinterpret_cast<const std::uint8_t*>(recordfile::kIndexBegin.data()), recordfile::kIndexBegin.size()))
        return false;
    for (const RecordIndexEntry& entry : index_) {
        const RecordIndexEntry::Bytes bytes = entry.Encode();
        if (!Append(bytes.data(), bytes.size()))
            return false;
    }
    return Append(count, sizeof count) &&
           Append(reinterpret_cast<const std::uint8_t*>(recordfile::kIndexEnd.data()), recordfile::kIndexEnd.size()) &&
           FlushBuffer();
}

}  // namespace devlink
