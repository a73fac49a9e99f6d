/*
 * Serves a C stream whose writes are queued as pieces, either pointers into the lent span or runs
 * of bytes in own_, and sent to the descriptor by writev. Open makes this object the stream's
 * cookie, so fwrite lands in OnWrite, and Flush turns the queue into vectors. Seeking and closing
 * flush first, which keeps the bytes in call order.
 */
#include "GatheringFile.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace devlink {

GatheringFile::~GatheringFile()
{
    Close();
}

std::FILE* GatheringFile::Open(const std::string& path)
{
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd_ < 0)
        return nullptr;
    const cookie_io_functions_t io{nullptr, &OnWrite, &OnSeek, &OnClose};
    stream_ = ::fopencookie(this, "wb", io);
    // Without a stream OnClose never runs, so the descriptor is closed here.
    if (!stream_) {
        ::close(fd_);
        fd_ = -1;
        return nullptr;
    }
    std::setvbuf(stream_, nullptr, _IONBF, 0);
    return stream_;
}

bool GatheringFile::Close()
{
    if (!stream_)
        return true;
    const bool ok = std::fclose(stream_) == 0;  // OnClose writes and closes fd_
    stream_ = nullptr;
    lent_ = {};
    return ok;
}

bool GatheringFile::Lent(const std::uint8_t* data, std::size_t size) const
{
    // std::less_equal orders pointers into unrelated objects, where the built-in comparison gives
    // no defined order.
    const std::less_equal<const std::uint8_t*> le;
    return !lent_.empty() && le(lent_.data(), data) && le(data + size, lent_.data() + lent_.size());
}

ssize_t GatheringFile::OnWrite(void* cookie, const char* data, std::size_t size)
{
    auto& self = *static_cast<GatheringFile*>(cookie);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    if (self.Lent(bytes, size)) {
        self.pieces_.push_back({bytes, 0, size});
    } else {
        // Neighbouring copied writes share a piece: 4 bytes, then 8, make one of 12. It holds an
        // offset because own_ may move as it grows.
        if (self.pieces_.empty() || self.pieces_.back().lent)
            self.pieces_.push_back({nullptr, self.own_.size(), 0});
        self.own_.insert(self.own_.end(), bytes, bytes + size);
        self.pieces_.back().size += size;
    }
    self.gathered_ += size;
    // A cookie's write fails with 0 (a negative count misleads the library).
    if (self.gathered_ >= kFlushBytes && !self.Flush())
        return 0;
    return static_cast<ssize_t>(size);
}

bool GatheringFile::Flush()
{
    vectors_.clear();
    for (const Piece& p : pieces_)
        vectors_.push_back({const_cast<std::uint8_t*>(p.lent ? p.lent : own_.data() + p.own), p.size});
    pieces_.clear();
    // The vectors still point into own_'s storage, which clear() leaves allocated, so own_ must
    // not grow before the loop ends.
    own_.clear();
    gathered_ = 0;
    std::size_t next = 0;
    while (next < vectors_.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(vectors_.size() - next, IOV_MAX));
        const ssize_t n = ::writev(fd_, vectors_.data() + next, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        // Past what was written; a short write goes on inside its vector.
        auto left = static_cast<std::size_t>(n);
        // With vectors of 100 and 50 bytes and 120 written, the first is passed and the second
        // goes on at byte 20 with 30 left.
        while (next < vectors_.size() && left >= vectors_[next].iov_len)
            left -= vectors_[next++].iov_len;
        if (left > 0) {
            vectors_[next].iov_base = static_cast<std::uint8_t*>(vectors_[next].iov_base) + left;
            vectors_[next].iov_len -= left;
        }
    }
    return true;
}

int GatheringFile::OnSeek(void* cookie, off64_t* offset, int whence)
{
    auto& self = *static_cast<GatheringFile*>(cookie);
    if (!self.Flush())
        return -1;
    const off64_t at = ::lseek64(self.fd_, *offset, whence);
    if (at < 0)
        return -1;
    *offset = at;
    return 0;
}

int GatheringFile::OnClose(void* cookie)
{
    auto& self = *static_cast<GatheringFile*>(cookie);
    const bool written = self.Flush();
    const bool closed = ::close(self.fd_) == 0;
    self.fd_ = -1;
    return written && closed ? 0 : -1;
}

}  // namespace devlink
