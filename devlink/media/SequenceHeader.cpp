/*
 * Finds the sequence parameter set in an Annex B access unit and reads the coded picture size from
 * it. SequenceParameterSet cuts the NAL unit out by its start codes, and SequenceSize picks the
 * parser for the video type. The parsers drop the emulation bytes with Rbsp and then read field
 * after field through a BitReader. Fields have no fixed place, so even unwanted ones must be read
 * in order, and a read past the end gives no size.
 */
#include "media/SequenceHeader.h"

#include <vector>

#include "media/RecordFileFormat.h"

namespace devlink {

namespace {

constexpr int kH264Sps = 7;
constexpr int kH265Sps = 33;
// Sizes above these are no picture a camera sends (and would not fit the
// record's 16-bit fields).
constexpr std::uint32_t kMaxMacroblocks = 1023;
constexpr std::uint32_t kMaxLumaSamples = 16384;

// An exp-Golomb coded bit stream (ITU-T H.264 and H.265), read from the
// RBSP: the NAL unit's payload without its emulation prevention bytes.
class BitReader {
public:
    explicit BitReader(std::vector<std::uint8_t> rbsp) : m_data(std::move(rbsp)) {}

    // Reads the most significant bit first. At the end of the data *v is left as it was, which Ue
    // relies on.
    bool Bit(std::uint32_t* v)
    {
        if (m_pos >= m_data.size() * 8)
            return false;
        *v = (m_data[m_pos / 8] >> (7 - m_pos % 8)) & 1;
        ++m_pos;
        return true;
    }
    // n may be 0, which gives the value 0 and succeeds; Ue needs that for the one-bit code.
    bool Bits(int n, std::uint32_t* v)
    {
        *v = 0;
        for (int i = 0; i < n; ++i) {
            std::uint32_t b;
            if (!Bit(&b))
                return false;
            *v = (*v << 1) | b;
        }
        return true;
    }
    bool Skip(int n)
    {
        std::uint32_t v;
        for (; n > 0; n -= 16)
            if (!Bits(n < 16 ? n : 16, &v))
                return false;
        return true;
    }
    // Counts the leading zeros, then reads as many bits behind the 1. For 00101 that is 2 zeros
    // and the rest 01, so 3 + 1 = 4. More than 31 zeros are refused, which keeps the shift within
    // 32 bits. If the data ends among the zeros, b is still 0 and the test after the loop fails.
    bool Ue(std::uint32_t* v)
    {
        int zeros = 0;
        std::uint32_t b = 0;
        while (Bit(&b) && b == 0)
            if (++zeros > 31)
                return false;
        if (b != 1)
            return false;
        std::uint32_t rest;
        if (!Bits(zeros, &rest))
            return false;
        *v = (1u << zeros) - 1 + rest;
        return true;
    }
    // Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2; 0 stays 0.
    bool Se(std::int32_t* v)
    {
        std::uint32_t u;
        if (!Ue(&u))
            return false;
        *v = (u & 1) ? static_cast<std::int32_t>((u + 1) / 2) : -static_cast<std::int32_t>(u / 2);
        return true;
    }

private:
    std::vector<std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

// The bytes of a NAL unit behind its header, each 00 00 03 taken as 00 00.
std::vector<std::uint8_t> Rbsp(std::span<const std::uint8_t> nal, std::size_t headerBytes)
{
    std::vector<std::uint8_t> rbsp;
    int zeros = 0;
    for (std::size_t i = headerBytes; i < nal.size(); ++i) {
        // The count starts again after a dropped 3, so 00 00 03 00 00 03 01 becomes 00 00 00 00
        // 01.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    return rbsp;
}

// The list's values are not kept, but they must be worked out, because they decide how many codes
// follow. Once next is 0 the remaining entries have no bits in the stream: a first delta of -8
// gives (8 - 8 + 256) % 256 = 0, and nothing more is read.
bool SkipScalingList(BitReader& r, int count)
{
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < count; ++j) {
        if (next != 0) {
            std::int32_t delta;
            if (!r.Se(&delta))
                return false;
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
    return true;
}

// ITU-T H.264 clause 7.3.2.1.1, up to the picture size.
std::optional<PictureSize> H264Size(std::span<const std::uint8_t> sps)
{
    if (sps.size() < 4 || (sps[0] & 0x1F) != kH264Sps)
        return std::nullopt;
    BitReader r(Rbsp(sps, 1));
    std::uint32_t profile, v;
    if (!r.Bits(8, &profile) || !r.Skip(16) || !r.Ue(&v))
        return std::nullopt;
    static constexpr std::uint32_t kChromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135, 144};
    bool chroma = false;
    for (std::uint32_t p : kChromaProfiles)
        chroma |= p == profile;
    // Only the profiles listed carry the chroma format, bit depths and scaling lists at this
    // point. Reading them for another profile, or missing them for one of these, would shift every
    // field behind.
    if (chroma) {
        std::uint32_t chromaFormat, flag;
        if (!r.Ue(&chromaFormat) || (chromaFormat == 3 && !r.Bit(&flag)))
            return std::nullopt;
        // The second Bit overwrites the first, so flag ends as the one that says whether scaling
        // lists follow.
        if (!r.Ue(&v) || !r.Ue(&v) || !r.Bit(&flag) || !r.Bit(&flag))
            return std::nullopt;
        if (flag) {
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i) {
                std::uint32_t present;
                if (!r.Bit(&present) || (present && !SkipScalingList(r, i < 6 ? 16 : 64)))
                    return std::nullopt;
            }
        }
    }
    // Types 0 and 1 have fields of their own here; type 2 has none, so it falls through both
    // branches.
    std::uint32_t pocType;
    if (!r.Ue(&v) || !r.Ue(&pocType))
        return std::nullopt;
    if (pocType == 0) {
        if (!r.Ue(&v))
            return std::nullopt;
    } else if (pocType == 1) {
        std::int32_t s;
        std::uint32_t cycle;
        if (!r.Bit(&v) || !r.Se(&s) || !r.Se(&s) || !r.Ue(&cycle) || cycle > 255)
            return std::nullopt;
        for (std::uint32_t i = 0; i < cycle; ++i)
            if (!r.Se(&s))
                return std::nullopt;
    }
    std::uint32_t widthMbs, heightMaps, frameMbsOnly;
    if (!r.Ue(&v) || !r.Bit(&v) || !r.Ue(&widthMbs) || !r.Ue(&heightMaps) || !r.Bit(&frameMbsOnly) ||
        widthMbs >= kMaxMacroblocks || heightMaps >= kMaxMacroblocks)
        return std::nullopt;
    // Both sizes are coded less one, and the height counts map units that are two macroblocks high
    // when frameMbsOnly is 0. 119 and 67 with the flag set give 1920 x 1088; 33 with the flag
    // clear gives the same height, 34 * 16 * 2. The limits above keep the largest height at 1023 *
    // 32 = 32736, within 16 bits.
    return PictureSize{static_cast<std::uint16_t>((widthMbs + 1) * 16),
                       static_cast<std::uint16_t>((heightMaps + 1) * 16 * (2 - frameMbsOnly))};
}

// ITU-T H.265 clause 7.3.2.2.1, up to the picture size.
std::optional<PictureSize> H265Size(std::span<const std::uint8_t> sps)
{
    // The H.265 header has two bytes, with the type in bits 1 to 6 of the first: 0x42 gives 33.
    if (sps.size() < 4 || ((sps[0] >> 1) & 0x3F) != kH265Sps)
        return std::nullopt;
    BitReader r(Rbsp(sps, 2));
    std::uint32_t maxSubLayersMinus1, v;
    // Video parameter set id, sub-layers, nesting flag; the general profile,
    // tier and level (clause 7.3.3): 96 bits.
    if (!r.Skip(4) || !r.Bits(3, &maxSubLayersMinus1) || !r.Skip(1) || !r.Skip(96))
        return std::nullopt;
    // The count comes from 3 bits, so it is at most 7 and eight entries are enough.
    bool profilePresent[8] = {}, levelPresent[8] = {};
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
        std::uint32_t p, l;
        if (!r.Bit(&p) || !r.Bit(&l))
            return std::nullopt;
        profilePresent[i] = p;
        levelPresent[i] = l;
    }
    // With any sub-layers the flag pairs are padded to eight: a count of 2 has read 4 bits and
    // skips 12 more.
    if (maxSubLayersMinus1 > 0 && !r.Skip(2 * (8 - static_cast<int>(maxSubLayersMinus1))))
        return std::nullopt;
    // The profile and level data come after all the flags, and only for the sub-layers whose flags
    // announced them.
    for (std::uint32_t i = 0; i < maxSubLayersMinus1; ++i)
        if ((profilePresent[i] && !r.Skip(88)) || (levelPresent[i] && !r.Skip(8)))
            return std::nullopt;
    std::uint32_t chromaFormat, width, height;
    if (!r.Ue(&v) || !r.Ue(&chromaFormat) || (chromaFormat == 3 && !r.Bit(&v)) || !r.Ue(&width) ||
        !r.Ue(&height) || width == 0 || height == 0 || width > kMaxLumaSamples || height > kMaxLumaSamples)
        return std::nullopt;
    return PictureSize{static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
}

}  // namespace

// The result points into accessUnit and is valid only as long as those bytes are.
std::span<const std::uint8_t> SequenceParameterSet(std::uint8_t videoType, std::span<const std::uint8_t> accessUnit)
{
    if (videoType != kVideoH264 && videoType != kVideoH265)
        return {};
    const bool h265 = videoType == kVideoH265;
    const std::size_t size = accessUnit.size();
    // The offset behind the next start code (00 00 01, also the end of
    // 00 00 00 01) from `from` on, or size.
    const auto behindStartCode = [&](std::size_t from) {
        for (std::size_t i = from; i + 2 < size; ++i)
            if (accessUnit[i] == 0 && accessUnit[i + 1] == 0 && accessUnit[i + 2] == 1)
                return i + 3;
        return size;
    };
    for (std::size_t at = behindStartCode(0); at < size;) {
        const int type = h265 ? (accessUnit[at] >> 1) & 0x3F : accessUnit[at] & 0x1F;
        if (h265 ? type < 32 : type >= 1 && type <= 5)
            return {};  // a slice: the picture's data begins
        const std::size_t next = behindStartCode(at);
        if (type == (h265 ? kH265Sps : kH264Sps)) {
            // next lies behind the following start code, so the unit ends 3 bytes before it.
            // Dropping zeros from the end loses nothing of the set, since a NAL unit does not end
            // in a zero byte.
            std::size_t end = next == size ? size : next - 3;
            while (end > at && accessUnit[end - 1] == 0)
                --end;  // the zero byte of a 4-byte start code
            return accessUnit.subspan(at, end - at);
        }
        at = next;
    }
    return {};
}

std::optional<PictureSize> SequenceSize(std::uint8_t videoType, std::span<const std::uint8_t> sps)
{
    if (videoType == kVideoH264)
        return H264Size(sps);
    if (videoType == kVideoH265)
        return H265Size(sps);
    return std::nullopt;
}

std::optional<PictureSize> SequenceSizeOf(std::uint8_t videoType, std::span<const std::uint8_t> accessUnit)
{
    const std::span<const std::uint8_t> sps = SequenceParameterSet(videoType, accessUnit);
    return sps.empty() ? std::nullopt : SequenceSize(videoType, sps);
}

}  // namespace devlink
