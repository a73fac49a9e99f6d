#pragma once
// The free space of the record drives, as the disk check asks for it. The
// frame uses RecordDriveSpace(); tests hand in their own. Any thread.

#include <cstdint>
#include <optional>

namespace client {

class IDiskSpace {
public:
    virtual ~IDiskSpace() = default;
    // Bytes free to this user on the drive; nothing when it cannot be
    // examined (a lost or unreadable drive).
    virtual std::optional<std::int64_t> FreeBytes(char letter) = 0;
    // The file system the drive lies on; nothing when unknown. Two letters
    // on one file system share their free space.
    virtual std::optional<std::uint64_t> FileSystem(char letter) = 0;
};

// The record drives' folders (tarvo::paths::RecordDriveRoot) as the
// system reports them.
IDiskSpace& RecordDriveSpace();

}  // namespace client
