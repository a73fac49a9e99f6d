#pragma once
// The program's inter-process entry point: copy-data that another program
// of this user sends to the main frame (platform/ipc checks the sender).
// - 34357: a preset block for the record query dialog, 2068 bytes; a
//   shorter payload leaves the rest zero, a longer one is cut.
// - 34358: the client identifier, a 32-bit little-endian value; the bytes
//   sent (at most 4) replace the low bytes of 0xFFFFFFFF, so an empty
//   payload gives 0xFFFFFFFF.
// Anything else is ignored.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rewind3 {

inline constexpr std::uint64_t kCopyDataPreset = 34357;
inline constexpr std::uint64_t kCopyDataClientId = 34358;
inline constexpr std::size_t kPresetBlockSize = 2068;

using PresetBlock = std::array<std::uint8_t, kPresetBlockSize>;

struct CopyDataCommand {
    enum Kind { kIgnored, kPreset, kClientId } kind = kIgnored;
    PresetBlock preset{};         // kPreset
    std::uint32_t clientId = 0;   // kClientId
};

// `data` may be null only with `size` 0; a null `data` reads as empty.
CopyDataCommand DecodeCopyData(std::uint64_t id, const void* data, std::size_t size);

}  // namespace rewind3
