// Feeds arbitrary bytes to the camera event channel's block cutter in pieces
// of varying size and judges every block cut out as the receiver does.
#include "control/CameraEventBlock.h"
#include "control/MctpBlockBuffer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    devlink::CameraEventBlock::Parse(std::string(bytes, size));

    devlink::MctpBlockBuffer blocks;
    std::string block;
    std::size_t pos = 0;
    for (std::size_t step = 7; pos < size; step = step * 5 % 4099 + 1) {
        // As the receiver writes: into the free space, after asking for it.
        const int space = blocks.Space();
        const std::size_t piece = std::min({step, size - pos, static_cast<std::size_t>(space)});
        std::memcpy(blocks.WritePtr(), bytes + pos, piece);
        blocks.Commit(static_cast<int>(piece));
        pos += piece;
        while (blocks.NextBlock(block)) {
            const devlink::CameraEventBlock event = devlink::CameraEventBlock::Parse(block);
            if (event.mask >> devlink::CameraEventBlock::kRegions)
                __builtin_trap();  // a region outside 0..15 was reported
        }
    }
    return 0;
}
