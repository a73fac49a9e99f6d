// Reads arbitrary bytes as a BMP file the way the image objects do, with a
// small and an unlimited size limit.
#include "media/BmpPicture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    devlink::BmpPicture picture;
    devlink::ReadBmp(data, size, 4096, picture);
    devlink::ReadBmp(data, size, ~std::uint64_t(0), picture);
    return 0;
}
