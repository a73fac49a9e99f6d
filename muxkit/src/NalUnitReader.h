#pragma once
// Walks the NAL units of an Annex-B buffer (start codes 00 00 01 or
// 00 00 00 01). Reads only; the buffer must outlive the reader.

#include <cstddef>
#include <cstdint>

namespace muxkit {

class NalUnitReader {
public:
    NalUnitReader(const uint8_t* data, size_t size);

    // True when the buffer begins with a three- or four-byte start code.
    bool StartsWithStartCode() const;

    // The next NAL unit, without its start code and without the zero bytes
    // that precede the following start code. Bytes before the first start
    // code are skipped. False when no NAL unit is left.
    bool Next(const uint8_t*& nal, size_t& size);

    // Key-frame tests on one access unit. H.264: the access unit holds an IDR
    // slice, or an SPS comes before its first slice. H.265: its first picture
    // is an IRAP picture (types 16 to 23), or a VPS comes before it.
    static bool IsH264KeyFrame(const uint8_t* data, size_t size);
    static bool IsH265KeyFrame(const uint8_t* data, size_t size);

private:
    const uint8_t* data_;
    const uint8_t* pos_;  // first byte of the next NAL unit, or end_
    const uint8_t* end_;
};

}  // namespace muxkit
