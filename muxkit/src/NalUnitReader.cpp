#include "muxkit/src/NalUnitReader.h"

#include <cstddef>
#include <cstring>

namespace muxkit {
namespace {

// Sixteen bytes compared at once (the compiler's vector extension: SSE2,
// NEON or plain code, whatever the target has), four blocks to a step.
typedef uint8_t Block __attribute__((vector_size(16)));
constexpr ptrdiff_t kBlockSize = sizeof(Block);
constexpr ptrdiff_t kStepSize = 4 * kBlockSize;

// All ones at each of the sixteen bytes from p on that is zero and followed
// by another zero: only then is the byte OR'ed with its follower zero.
// Reads p[0] to p[16].
auto ZeroPairs(const uint8_t* p)
{
    Block here, next;
    std::memcpy(&here, p, sizeof here);
    std::memcpy(&next, p + 1, sizeof next);
    return (here | next) == 0;
}

template <typename Pairs>
bool Any(const Pairs& pairs)
{
    uint64_t halves[2];
    std::memcpy(halves, &pairs, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// True when one of the sixteen bytes from p on is zero and so is the byte
// after it (reads p[0] to p[16]).
bool BlockHasZeroPair(const uint8_t* p) { return Any(ZeroPairs(p)); }

// The same for the sixty-four bytes of a step (reads p[0] to p[64]): the
// four blocks' pairs are merged before the one test, which is what the
// search costs per step.
bool StepHasZeroPair(const uint8_t* p)
{
    return Any((ZeroPairs(p) | ZeroPairs(p + kBlockSize)) |
               (ZeroPairs(p + 2 * kBlockSize) | ZeroPairs(p + 3 * kBlockSize)));
}

bool IsStartCode(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }

// The first 00 00 01 at or after p, or end. A start code begins with two
// zero bytes in a row, which are rare in coded data: steps without such a
// pair are passed over whole, and in a step that has one only the
// positions of the blocks with a pair are looked at one by one.
const uint8_t* FindStartCode(const uint8_t* p, const uint8_t* end)
{
    for (; end - p >= kStepSize + 2; p += kStepSize) {
        if (!StepHasZeroPair(p))
            continue;
        for (const uint8_t* block = p; block != p + kStepSize; block += kBlockSize) {
            if (!BlockHasZeroPair(block))
                continue;
            for (const uint8_t* q = block; q != block + kBlockSize; ++q)
                if (IsStartCode(q))
                    return q;
        }
    }
    for (; end - p >= 3; ++p)
        if (IsStartCode(p))
            return p;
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
