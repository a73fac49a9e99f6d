/*
 * Drive questions are answered by mapping the letter to its folder and asking the system about
 * that folder. A failed query becomes an empty result, which keeps an unreadable drive apart from
 * a full one with 0 bytes.
 */
#include "client/shell/DiskSpace.h"

#include "paths/Paths.h"

#include <sys/stat.h>

namespace client {

namespace {

class SystemDiskSpace : public IDiskSpace {
public:
    std::optional<std::int64_t> FreeBytes(char letter) override
    {
        const std::int64_t free = tarvo::paths::FreeSpaceBytes(tarvo::paths::RecordDriveRoot(letter));
        if (free < 0) return std::nullopt;
        return free;
    }
    std::optional<std::uint64_t> FileSystem(char letter) override
    {
        struct stat st {};
        if (::stat(tarvo::paths::RecordDriveRoot(letter).c_str(), &st) != 0) return std::nullopt;
        // st_dev is equal for folders on the same mounted file system, which is what lets callers
        // spot shared space.
        return static_cast<std::uint64_t>(st.st_dev);
    }
};

}  // namespace

IDiskSpace& RecordDriveSpace()
{
    static SystemDiskSpace space;
    return space;
}

}  // namespace client
