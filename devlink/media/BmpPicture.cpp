/*
 * Checks a BMP's headers against the buffer and copies its rows, unpadded and top row first. The
 * checks build on one another: sizes are computed in 64 bits and compared before the pixel vector
 * is allocated, so the copy loop needs no tests.
 */
#include "media/BmpPicture.h"

#include <cstring>

namespace devlink {
namespace {

constexpr size_t kFileHeaderBytes = 14;
constexpr uint32_t kMinInfoBytes = 40;
constexpr uint32_t kUncompressed = 0;

uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}

}  // namespace

bool ReadBmp(const uint8_t* data, size_t size, uint64_t maxPixels, BmpPicture& picture)
{
    picture = BmpPicture{};
    if (!data || size < kFileHeaderBytes + kMinInfoBytes || data[0] != 'B' || data[1] != 'M')
        return false;
    const uint32_t pixelOffset = Le32(data + 10);
    const uint32_t infoBytes = Le32(data + 14);
    const int32_t width = int32_t(Le32(data + 18));
    const int32_t rawHeight = int32_t(Le32(data + 22));
    const uint16_t bitsPerPixel = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    if (infoBytes < kMinInfoBytes || kFileHeaderBytes + uint64_t(infoBytes) > size ||
        (bitsPerPixel != 24 && bitsPerPixel != 32) || compression != kUncompressed || width <= 0 ||
        rawHeight == 0 || rawHeight == INT32_MIN)
        return false;
    const bool bottomUp = rawHeight > 0;
    // Negated in 64 bits; a negative height marks rows stored from the top.
    const uint64_t height = bottomUp ? uint64_t(rawHeight) : uint64_t(-int64_t(rawHeight));
    if (uint64_t(width) * height > maxPixels)
        return false;
    const uint64_t bytesPerPixel = bitsPerPixel / 8u;
    const uint64_t rowBytes = uint64_t(width) * bytesPerPixel;
    // Five 24-bit pixels take 15 bytes and are stored in 16.
    const uint64_t stride = (rowBytes + 3) / 4 * 4;
    // Dividing the bytes that are left avoids a product that could overflow. The last row must
    // have its padding too.
    if (pixelOffset < kFileHeaderBytes + infoBytes || pixelOffset > size ||
        (size - pixelOffset) / stride < height)
        return false;

    picture.width = width;
    picture.height = int(height);
    picture.bytesPerPixel = int(bytesPerPixel);
    picture.pixels.resize(rowBytes * height);
    for (uint64_t row = 0; row < height; ++row) {
        // In a bottom-up picture of 3 rows, output row 0 comes from file row 2.
        const uint64_t fileRow = bottomUp ? height - 1 - row : row;
        std::memcpy(picture.pixels.data() + row * rowBytes, data + pixelOffset + fileRow * stride, rowBytes);
    }
    return true;
}

}  // namespace devlink
