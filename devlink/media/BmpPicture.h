#pragma once
// Reads an uncompressed 24- or 32-bit BMP file held in memory into packed
// pixels (B, G, R[, X] per pixel; top row first; rows of width × bytes per
// pixel without padding). Checks every size against the file before it
// reads or allocates: the pixel rows start at the offset the file header
// gives, info headers of 40 bytes or more are accepted, rows are padded to
// 4 bytes, and a negative height (top-down rows) is drawn upright. Pure
// functions; safe from any thread.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace devlink {

struct BmpPicture {
    int width = 0;
    int height = 0;
    int bytesPerPixel = 0;        // 3 or 4
    std::vector<uint8_t> pixels;  // width × height × bytesPerPixel bytes
};

// False for anything but such a file, and for pictures of more than
// maxPixels pixels (refused before allocation).
bool ReadBmp(const uint8_t* data, size_t size, uint64_t maxPixels, BmpPicture& picture);

}  // namespace devlink
