#include "src/NalUnitReader.h"

#include <cstring>

namespace muxkit {
namespace {

// The first 00 00 01 at or after p, or end.
const uint8_t* FindStartCode(const uint8_t* p, const uint8_t* end)
{
    while (end - p >= 3) {
        auto* one = static_cast<const uint8_t*>(std::memchr(p + 2, 1, size_t(end - p - 2)));
        if (!one)
            return end;
        if (one[-1] == 0 && one[-2] == 0)
            return one - 2;
        p = one - 1;
    }
    return end;
}

}  // namespace

NalUnitReader::NalUnitReader(const uint8_t* data, size_t size)
    : data_(data), end_(data + size)
{
    const uint8_t* code = FindStartCode(data, end_);
    pos_ = code == end_ ? end_ : code + 3;
}

bool NalUnitReader::StartsWithStartCode() const
{
    size_t size = size_t(end_ - data_);
    if (size >= 3 && data_[0] == 0 && data_[1] == 0 && data_[2] == 1)
        return true;
    return size >= 4 && data_[0] == 0 && data_[1] == 0 && data_[2] == 0 && data_[3] == 1;
}

bool NalUnitReader::Next(const uint8_t*& nal, size_t& size)
{
    while (pos_ < end_) {
        const uint8_t* code = FindStartCode(pos_, end_);
        const uint8_t* stop = code;
        while (stop > pos_ && stop[-1] == 0)
            --stop;
        nal = pos_;
        size = size_t(stop - pos_);
        pos_ = code == end_ ? end_ : code + 3;
        if (size > 0)
            return true;
    }
    return false;
}

bool NalUnitReader::IsH264KeyFrame(const uint8_t* data, size_t size)
{
    NalUnitReader reader(data, size);
    const uint8_t* nal;
    size_t nal_size;
    while (reader.Next(nal, nal_size)) {
        int type = nal[0] & 0x1F;
        if (type == 7)
            return true;
        if (type >= 1 && type <= 5)
            return type == 5;
    }
    return false;
}

bool NalUnitReader::IsH265KeyFrame(const uint8_t* data, size_t size)
{
    NalUnitReader reader(data, size);
    const uint8_t* nal;
    size_t nal_size;
    while (reader.Next(nal, nal_size)) {
        int type = (nal[0] >> 1) & 0x3F;
        if (type == 32)
            return true;
        if (type < 32)
            return type >= 16 && type <= 23;
    }
    return false;
}

}  // namespace muxkit
