/*
 * Puts a stdio stream in front of a writer thread by way of fopencookie. OnWrite copies bytes into
 * gathering_, Pass queues it in full_, and WriteOut writes the pieces in order and gives them back
 * through empty_. The lists and flags are shared under lock_, with one condition variable for both
 * directions. Closing the stream runs OnClose, which flushes, joins the thread and closes the
 * descriptor.
 */
#include "media/WriteBehindFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace devlink {

WriteBehindFile::~WriteBehindFile()
{
    Close();
}

std::FILE* WriteBehindFile::Open(const std::string& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return nullptr;
    const cookie_io_functions_t io{nullptr, &OnWrite, &OnSeek, &OnClose};
    stream_ = ::fopencookie(this, "wb", io);
    if (!stream_) {
        ::close(fd_);
        fd_ = -1;
        return nullptr;
    }
    // The pieces take the place of the stream's buffer.
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    // The buffers are made at the first Open and reused by later ones: one to gather into, the
    // others in empty_.
    if (!gathering_.bytes) {
        gathering_.bytes = std::make_unique_for_overwrite<std::uint8_t[]>(kPiece);
        for (int i = 1; i < kPieces; ++i)
            empty_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(kPiece)});
    }
    gathering_.size = 0;
    gathering_.offset = 0;
    // These are set without the lock because no writer thread runs here: Close has joined the last
    // one, and the next starts below.
    position_ = end_ = fdPosition_ = 0;
    writing_ = ending_ = failed_ = false;
    writer_ = std::thread(&WriteBehindFile::WriteOut, this);
    return stream_;
}

bool WriteBehindFile::Flush()
{
    return Pass() && Drain();
}

bool WriteBehindFile::Close()
{
    if (!stream_)
        return true;
    // OnClose writes what is left, ends the writer thread and closes fd_.
    const bool ok = std::fclose(stream_) == 0;
    stream_ = nullptr;
    return ok;
}

// A piece is passed on only when another byte needs room. A first write of 300000 bytes passes
// 262144 and leaves 37856 gathered.
ssize_t WriteBehindFile::OnWrite(void* cookie, const char* data, std::size_t size)
{
    auto& self = *static_cast<WriteBehindFile*>(cookie);
    for (std::size_t done = 0; done < size;) {
        // A cookie's write fails with 0: the library takes a negative count
        // for bytes written.
        if (self.gathering_.size == kPiece && !self.Pass())
            return 0;
        const std::size_t n = std::min(size - done, kPiece - self.gathering_.size);
        std::memcpy(self.gathering_.bytes.get() + self.gathering_.size, data + done, n);
        self.gathering_.size += n;
        self.position_ += n;
        done += n;
    }
    // Bytes rewritten after a seek back must not pull the end in, as SEEK_END counts from it.
    self.end_ = std::max(self.end_, self.position_);
    return static_cast<ssize_t>(size);
}

int WriteBehindFile::OnSeek(void* cookie, off64_t* offset, int whence)
{
    auto& self = *static_cast<WriteBehindFile*>(cookie);
    const off64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? off64_t(self.position_)
                         : whence == SEEK_END ? off64_t(self.end_)
                                              : -1;
    // Refuses an unknown whence and any target before the start: at position 100, SEEK_CUR with
    // -101 fails.
    if (base < 0 || *offset < -base) {
        errno = EINVAL;
        return -1;
    }
    const auto target = std::uint64_t(base + *offset);
    // A seek that stays in place, such as SEEK_CUR by 0, does not cut the piece short.
    if (target != self.position_) {
        if (!self.Pass())
            return -1;
        self.position_ = target;
        // Pass has set the new piece to start at the old position, so its offset is set again.
        self.gathering_.offset = target;
    }
    *offset = off64_t(target);
    return 0;
}

int WriteBehindFile::OnClose(void* cookie)
{
    auto& self = *static_cast<WriteBehindFile*>(cookie);
    const bool written = self.Flush();
    {
        std::lock_guard lock(self.lock_);
        self.ending_ = true;
    }
    self.changed_.notify_all();
    // The thread returns only once full_ is empty, so pieces still queued when Flush gave up early
    // are dealt with before fd_ is closed.
    self.writer_.join();
    const bool closed = ::close(self.fd_) == 0;
    self.fd_ = -1;
    return written && closed ? 0 : -1;
}

bool WriteBehindFile::Pass()
{
    std::unique_lock lock(lock_);
    if (gathering_.size > 0) {
        full_.push_back(std::move(gathering_));
        changed_.notify_all();
        // This wait ends even after a failed write, because the writer thread gives back the
        // pieces it drops too.
        changed_.wait(lock, [this] { return !empty_.empty(); });
        gathering_ = std::move(empty_.back());
        empty_.pop_back();
        gathering_.size = 0;
    }
    gathering_.offset = position_;
    return !failed_;
}

bool WriteBehindFile::Drain()
{
    std::unique_lock lock(lock_);
    // Both tests are needed: the piece being written is in neither list.
    changed_.wait(lock, [this] { return full_.empty() && !writing_; });
    return !failed_;
}

void WriteBehindFile::WriteOut()
{
    std::unique_lock lock(lock_);
    for (;;) {
        changed_.wait(lock, [this] { return !full_.empty() || ending_; });
        if (full_.empty())
            return;  // ending, with everything written
        Piece piece = std::move(full_.front());
        full_.pop_front();
        writing_ = true;
        // After a failure the pieces are dropped: the file is lost anyway.
        const bool write = !failed_;
        // The lock is released during the write so that the caller can go on queueing pieces.
        lock.unlock();
        const bool ok = !write || WritePiece(piece);
        lock.lock();
        failed_ = failed_ || !ok;
        writing_ = false;
        empty_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

bool WriteBehindFile::WritePiece(const Piece& piece)
{
    // Pieces that follow on from each other need no seek. fdPosition_ is not updated on failure,
    // but no piece is written after one.
    if (piece.offset != fdPosition_ && ::lseek(fd_, off_t(piece.offset), SEEK_SET) < 0)
        return false;
    for (std::size_t done = 0; done < piece.size;) {
        const ssize_t n = ::write(fd_, piece.bytes.get() + done, piece.size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // write may take fewer bytes than asked, so the loop goes on with the rest.
        done += std::size_t(n);
    }
    fdPosition_ = piece.offset + piece.size;
    return true;
}

}  // namespace devlink
