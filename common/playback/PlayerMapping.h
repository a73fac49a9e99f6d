#pragma once
// Message 1325 asks the program to play the record file named in the shared
// mapping "VQPLAYER", which a program outside the suite writes: bytes 0 to 7
// are not read, bytes 8 to 527 hold a zero-terminated UTF-16LE path. The
// mapping is a platform/ipc shared mapping, opened only when this user owns
// it; its bytes are copied before they are read, and the path must name an
// existing regular file by an absolute path.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace playback {

inline constexpr const char* kPlayerMappingName = "VQPLAYER";
inline constexpr std::size_t kPlayerMappingSize = 528;

// The path in a copy of the mapping's bytes, as UTF-8 (at most 260 UTF-16
// units up to the first zero); nothing for bytes too short to hold one, a
// path that is not valid UTF-16, empty, not absolute or holding a control
// character. The file itself is not looked at.
std::optional<std::string> PathFromPlayerMapping(std::span<const std::uint8_t> bytes);

// The path of the mapping `name`, when it exists, belongs to this user and
// names a regular file; nothing otherwise.
std::optional<std::string> ReadPlayerMapping(const std::string& name = kPlayerMappingName);

}  // namespace playback
