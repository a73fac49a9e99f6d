#pragma once
// The page cache state a benchmark gives its inputs before each side runs,
// so that ours and the anchor start from the same one: cold (the file's
// pages written back and dropped) or warm (dropped, then the whole file read
// once).

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace benchanchor {

// Drops the file's pages from the page cache (written back first).
inline void DropCached(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file, so that it lies in the page cache, cached as a
// plain read caches it. Dropped first: pages already cached keep the form in
// which they came (in large pieces from a plain read, page by page after a
// read-ahead request or a write), and on this kernel reading pages cached
// one by one copies at about half the speed, so an input's history would
// weigh on whichever side reads it.
inline void Warm(const std::string& path)
{
    DropCached(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<std::uint8_t> buffer(4 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

}  // namespace benchanchor
