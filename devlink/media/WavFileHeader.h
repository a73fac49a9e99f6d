#pragma once
// The PCM description and the sample data's place in a WAV file, found by
// walking its RIFF chunks ("fmt " and "data" in any order, other chunks
// skipped). Accepted: PCM (format 1, or the extensible format with the PCM
// sub-format) of 8 or 16 bits with 1 or 2 channels. A data chunk that
// claims more bytes than the file holds (a writer that streamed and never
// patched the size) ends at the end of the file.

#include <cstdint>
#include <functional>

namespace devlink {

struct WavFileHeader {
    // Reads length bytes at offset into dst; false when they are not all there.
    using ReadAt = std::function<bool(uint64_t offset, void* dst, size_t length)>;

    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint16_t bitsPerSample = 0;
    uint64_t dataOffset = 0;  // file offset of the first sample byte
    uint64_t dataLength = 0;  // bytes of whole sample frames

    // False for anything but a playable PCM WAV file of fileSize bytes.
    bool Parse(const ReadAt& read, uint64_t fileSize);
};

}  // namespace devlink
