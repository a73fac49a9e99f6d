/*
 * Works out when a record began and ended from one statx call, the time in its name and, where
 * needed, the mark at its end. The size from statx places the read of that mark, so statx comes
 * first. The grace period is the one state kept between calls.
 */
#include "media/RecordFileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "media/RecordFileFormat.h"
#include "media/RecordFileNames.h"
#include "sys/UniqueFd.h"

namespace devlink {

namespace {

std::atomic<int> g_graceSeconds{10};

bool HasIndexTrailer(const std::string& path, std::uint64_t size)
{
    constexpr size_t n = recordfile::kIndexEnd.size();
    if (size < n)
        return false;
    // O_NONBLOCK keeps the open from hanging if the path has meanwhile become a FIFO.
    const tarvo::sys::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd)
        return false;
    char tail[n];
    return ::pread(fd.get(), tail, n, static_cast<off_t>(size - n)) == static_cast<ssize_t>(n) &&
           std::memcmp(tail, recordfile::kIndexEnd.data(), n) == 0;
}

}  // namespace

void SetRecordingGraceSeconds(int seconds) { g_graceSeconds = seconds; }

bool RecordFileTimes(const std::string& path, std::string_view fileName, std::time_t now, std::time_t& begin,
                     std::time_t& end, bool* hasTrailer, std::uint64_t* size)
{
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_TYPE | STATX_MTIME | STATX_BTIME | STATX_SIZE, &sx) != 0 ||
        !S_ISREG(sx.stx_mode) || sx.stx_size == 0)
        return false;
    end = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
    if (size)
        *size = sx.stx_size;
    const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
    // A name time up to one second past the last write stands: with end at 100, a begin of 101 is
    // kept, while 102 gives way to the birth time.
    if (!NameStartTime(fileName, begin) || begin > end + 1)
        begin = hasBirth ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : end;
    // With 10 grace seconds an age of 9 is recent and 10 is not.
    const bool recent = now - end < g_graceSeconds;
    if (hasTrailer || recent) {
        const bool trailer = HasIndexTrailer(path, sx.stx_size);
        if (hasTrailer)
            *hasTrailer = trailer;
        if (recent && !trailer)
            end = now;  // still being recorded
    }
    return true;
}

}  // namespace devlink
