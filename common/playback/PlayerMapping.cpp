/*
 * Gets the path of a record file out of a shared mapping that another program fills.
 * ReadPlayerMapping opens the mapping, copies it and closes it; PathFromPlayerMapping then works
 * on the copy alone, and the file system is asked last.
 */
#include "playback/PlayerMapping.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "devicemodel/TableText.h"
#include "ipc/SharedMapping.h"

namespace playback {

namespace {

constexpr std::size_t kPathOffset = 8;
// 8 + 260 * 2 is 528, the full kPlayerMappingSize, so a path that fills the field needs no
// terminating zero.
constexpr std::size_t kMaxPathUnits = 260;

}  // namespace

std::optional<std::string> PathFromPlayerMapping(std::span<const std::uint8_t> bytes)
{
    if (bytes.size() < kPathOffset + 2)
        return std::nullopt;
    std::u16string wide;
    for (std::size_t at = kPathOffset; at + 1 < bytes.size() && wide.size() < kMaxPathUnits; at += 2) {
        const char16_t unit = static_cast<char16_t>(bytes[at] | (bytes[at + 1] << 8));
        if (unit == 0)
            break;
        wide.push_back(unit);
    }
    std::string path;
    // The order matters: front() is reached only once the text is known to be non-empty and
    // converted.
    if (wide.empty() || !devicemodel::Utf8FromWide(wide, path) || path.front() != '/')
        return std::nullopt;
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::nullopt;
    return path;
}

std::optional<std::string> ReadPlayerMapping(const std::string& name)
{
    ipc::SharedMapping mapping;
    if (!mapping.open(name))
        return std::nullopt;
    // A copy first: the writer may change the mapping while it is read.
    std::vector<std::uint8_t> copy(std::min(mapping.size(), kPlayerMappingSize));
    std::memcpy(copy.data(), mapping.data(), copy.size());
    mapping.close();
    const std::optional<std::string> path = PathFromPlayerMapping(copy);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a directory or a FIFO
    // does not.
    if (!path || ::stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return path;
}

}  // namespace playback
