// Parses arbitrary bytes as a WAV file the way file replay does and checks
// that the sample data it finds lies inside the bytes.
#include "media/WavFileHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const devlink::WavFileHeader::ReadAt read = [data, size](std::uint64_t offset, void* dst, std::size_t length) {
        if (offset > size || length > size - offset)
            return false;
        std::memcpy(dst, data + offset, length);
        return true;
    };
    devlink::WavFileHeader header;
    if (header.Parse(read, size) && header.dataOffset + header.dataLength > size)
        std::abort();
    return 0;
}
