// Parses arbitrary bytes as a block of the clip download and checks that
// every frame and the audio it finds lie inside the block.
#include "media/BackupBlock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    devlink::BackupBlock block;
    if (!block.Parse(data, size))
        return 0;
    const std::uint8_t* end = data + size;
    for (const auto& frame : block.Frames()) {
        if (frame.data < data || frame.data + frame.length > end)
            std::abort();
    }
    if (block.Audio() + block.AudioLength() > end)
        std::abort();
    return 0;
}
