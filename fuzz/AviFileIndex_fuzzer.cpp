// Walks arbitrary bytes as an AVI file the way file replay does (header
// lists, time-stamp table, idx1 or the movi list) and checks that every
// chunk found lies inside the bytes.
#include "media/AviFileIndex.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const devlink::AviFileIndex::ReadAt read = [data, size](std::uint64_t offset, void* dst, std::size_t length) {
        if (offset > size || length > size - offset)
            return false;
        // A chunk of size 0 comes with the empty buffer of its size.
        if (length > 0)
            std::memcpy(dst, data + offset, length);
        return true;
    };
    devlink::AviFileIndex index;
    if (index.Parse(read, size) != devlink::AviFileIndex::Result::kOk)
        return 0;
    for (const auto& chunk : index.Chunks()) {
        if (chunk.offset + chunk.length > size)
            std::abort();
    }
    return 0;
}
