#pragma once
// Growable byte buffer for serialising file headers field by field, in the
// byte order each format prescribes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace muxkit {

class ByteWriter {
public:
    void U8(uint8_t v) { bytes_.push_back(v); }
    void Le16(uint16_t v)
    {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
    void Le32(uint32_t v)
    {
        Le16(uint16_t(v));
        Le16(uint16_t(v >> 16));
    }
    void Be16(uint16_t v)
    {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    }
    void Be24(uint32_t v)
    {
        U8(uint8_t(v >> 16));
        Be16(uint16_t(v));
    }
    void Be32(uint32_t v)
    {
        Be16(uint16_t(v >> 16));
        Be16(uint16_t(v));
    }
    void Be64(uint64_t v)
    {
        Be32(uint32_t(v >> 32));
        Be32(uint32_t(v));
    }
    void BeDouble(double v)
    {
        uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Be64(bits);
    }
    // Four characters of a chunk or box type.
    void FourCc(const char* code) { Bytes(code, 4); }
    void Bytes(const void* data, size_t size)
    {
        auto* p = static_cast<const uint8_t*>(data);
        bytes_.insert(bytes_.end(), p, p + size);
    }
    void Zeros(size_t count) { bytes_.resize(bytes_.size() + count, 0); }

    void PatchBe32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = uint8_t(v >> (24 - 8 * i));
    }
    void PatchLe32(size_t at, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            bytes_[at + i] = uint8_t(v >> (8 * i));
    }

    // Empties the buffer and keeps its memory for what is written next.
    void Clear() { bytes_.clear(); }

    size_t Size() const { return bytes_.size(); }
    const uint8_t* Data() const { return bytes_.data(); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace muxkit
