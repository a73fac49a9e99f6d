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

// Hands the first byte of each NAL unit, in the order and with the units
// Next yields, to decide (1 true, 0 false, -1 go on) until it decides; false
// when none does. Units are not measured: a unit's end is searched for only
// when it leaves the question open, so a slice is never scanned.
template <typename Decide>
bool FirstDecision(const uint8_t* data, size_t size, Decide decide)
{
    const uint8_t* end = data + size;
    const uint8_t* code = FindStartCode(data, end);
    while (code != end) {
        const uint8_t* nal = code + 3;
        const uint8_t* nonzero = nal;
        while (nonzero != end && *nonzero == 0)
            ++nonzero;
        if (nonzero == end)
            return false;
        if (*nonzero == 1 && nonzero - nal >= 2) {
            code = nonzero - 2;  // nothing but zeros up to the next start code: an empty unit
            continue;
        }
        const int decision = decide(*nal);
        if (decision >= 0)
            return decision == 1;
        code = FindStartCode(nal, end);
    }
    return false;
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
    return FirstDecision(data, size, [](uint8_t header) {
        const int type = header & 0x1F;
        if (type == 7)
            return 1;
        if (type >= 1 && type <= 5)
            return type == 5 ? 1 : 0;
        return -1;
    });
}

bool NalUnitReader::IsH265KeyFrame(const uint8_t* data, size_t size)
{
    return FirstDecision(data, size, [](uint8_t header) {
        const int type = (header >> 1) & 0x3F;
        if (type == 32)
            return 1;
        if (type < 32)
            return type >= 16 && type <= 23 ? 1 : 0;
        return -1;
    });
}

}  // namespace muxkit
