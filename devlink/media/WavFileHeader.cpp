/*
 * Checks the RIFF and WAVE marks, then steps from chunk to chunk until it has both the format and
 * the sample data. All bytes come through the caller's read function, and only headers are read,
 * not samples. Parse resets the fields first, so after a false result they may be partly filled.
 */
#include "media/WavFileHeader.h"

#include <algorithm>
#include <cstring>

namespace devlink {
namespace {

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

}  // namespace

bool WavFileHeader::Parse(const ReadAt& read, uint64_t fileSize)
{
    *this = WavFileHeader();
    uint8_t riff[12];
    if (fileSize < 12 || !read(0, riff, 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return false;

    bool haveFormat = false, haveData = false;
    uint16_t blockAlign = 0;
    for (uint64_t pos = 12; pos + 8 <= fileSize && !(haveFormat && haveData);) {
        uint8_t head[8];
        if (!read(pos, head, 8))
            return false;
        const uint32_t size = U32(head + 4);
        if (std::memcmp(head, "fmt ", 4) == 0 && !haveFormat) {
            uint8_t f[26] = {};
            // The buffer starts zeroed and takes at most 26 bytes, just enough to reach the
            // sub-format at offset 24.
            if (size < 16 || !read(pos + 8, f, std::min<uint32_t>(size, sizeof f)))
                return false;
            uint16_t format = U16(f);
            if (format == kFormatExtensible && size >= 26)
                format = U16(f + 24);  // the sub-format GUID's first two bytes
            channels = U16(f + 2);
            sampleRate = U32(f + 4);
            blockAlign = U16(f + 12);
            bitsPerSample = U16(f + 14);
            if (format != kFormatPcm || channels < 1 || channels > 2 ||
                (bitsPerSample != 8 && bitsPerSample != 16) || sampleRate == 0 ||
                blockAlign != channels * bitsPerSample / 8)
                return false;
            haveFormat = true;
        } else if (std::memcmp(head, "data", 4) == 0 && !haveData) {
            dataOffset = pos + 8;
            dataLength = std::min<uint64_t>(size, fileSize - dataOffset);
            haveData = true;
        }
        // Chunks are padded to an even length: size 5 moves on by 14. The sum is 64-bit, so a huge
        // size cannot wrap pos backwards.
        pos += 8 + uint64_t(size) + (size & 1);
    }
    if (!haveFormat || !haveData)
        return false;
    // Cuts a partial last frame: 1003 bytes at 4 per frame become 1000. The format check has ruled
    // out a blockAlign of 0.
    dataLength -= dataLength % blockAlign;
    return true;
}

}  // namespace devlink
