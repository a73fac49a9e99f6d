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
#include <vector>

#include "ipc/AcceptPolicy.h"

namespace playback {

inline constexpr std::uint64_t kCopyDataPreset = 34357;
inline constexpr std::uint64_t kCopyDataClientId = 34358;
inline constexpr std::size_t kPresetBlockSize = 2068;

using PresetBlock = std::array<std::uint8_t, kPresetBlockSize>;

struct CopyDataCommand {
    enum Kind { kIgnored,
                kPreset,
                kClientId } kind = kIgnored;
    PresetBlock preset{};        // kPreset
    std::uint32_t clientId = 0;  // kClientId
};

// `data` may be null only with `size` 0; a null `data` reads as empty.
CopyDataCommand DecodeCopyData(std::uint64_t id, const void* data, std::size_t size);

// Message 1325: play the file of the "VQPLAYER" mapping (PlayerMapping.h).
inline constexpr std::uint32_t kPlayMappedFileMessage = 1325;

// What other programs may send a playback program's frame: both copy-data
// kinds and message 1325 from any program of this user, and a request to
// raise it from the Client's and Relayhub's program starters.
std::vector<ipc::Accepted> AcceptedFromOtherPrograms();

}  // namespace playback
