#pragma once
// Decode-only JPEG layer over libjpeg-turbo: the header and the whole
// picture of a JPEG file held in memory, into packed pixels of 3 bytes
// (B, G, R; greyscale and colour pictures) or 4 bytes (B, G, R, 0; pictures
// of four components, CMYK or YCCK). Reads never go past the given bytes.
// Pure functions; safe from any thread.

#include <cstddef>
#include <cstdint>

namespace tarvo::jpeg {

enum class Status {
    Ok,
    Malformed,      // not a JPEG, cut short or corrupt
    TooLarge,       // more pixels than the caller's limit
    Unsupported,    // a component count other than 1, 3 or 4
    BufferTooSmall  // the caller's pixel buffer cannot hold the picture
};

struct Picture {
    int width = 0;
    int height = 0;
    int fileChannels = 0;  // components in the file
    int channels = 0;      // bytes per decoded pixel: 3, or 4 for four components

    size_t RowBytes() const { return size_t(width) * size_t(channels); }
    size_t Bytes() const { return RowBytes() * size_t(height); }
};

// Reads the frame header of `size` bytes at `data`. Pictures of more than
// maxPixels pixels are refused with TooLarge before anything is decoded, so
// a caller can allocate Picture::Bytes() afterwards.
Status ReadHeader(const uint8_t* data, size_t size, uint64_t maxPixels, Picture& picture);

// Decodes the whole picture, top row first, rows of Picture::RowBytes()
// bytes without padding, into `pixels` (capacity bytes). On a failure the
// buffer may hold part of the picture. A file with corrupt or missing data
// (which the library would fill in) is Malformed.
Status Decode(const uint8_t* data, size_t size, uint64_t maxPixels, Picture& picture, uint8_t* pixels,
              size_t capacity);

}  // namespace tarvo::jpeg
