/*
 * Converts the record file's headers and index entries between structs and little-endian bytes.
 * Encoding fills a zeroed array at named offsets and decoding reads from the same constants, which
 * static assertions tie to the record sizes. The older form has decoders only; its frame header
 * shares the packed-word decoding with the current one. Decoders take a bare pointer and check no
 * length, so the caller must supply a whole record, and damage in a frame header is reported only
 * when IsDamaged is asked.
 */
#include "media/RecordFileFormat.h"

namespace devlink {

namespace {

void PutU16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutU64(std::uint8_t* p, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint16_t GetU16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t GetU32(const std::uint8_t* p)
{
    // Each byte is widened before its shift; promoted to a signed int, a top byte of 128 or more
    // would be shifted into the sign bit.
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint64_t GetU64(const std::uint8_t* p)
{
    return std::uint64_t{GetU32(p)} | (std::uint64_t{GetU32(p + 4)} << 32);
}

// Field offsets of the stored records; the last field must end at the size.
namespace fileheader {
constexpr std::size_t kVideoType = 0, kAudioType = 1, kWidth = 2, kHeight = 4, kSourceKind = 6,
                      kZeroes = 7, kZeroesLength = 20, kFrameRate = 27;
static_assert(kZeroes + kZeroesLength == kFrameRate);
static_assert(kFrameRate + 1 == RecordFileHeader::kSize);
}  // namespace fileheader

namespace frameheader {
constexpr std::size_t kPacked = 0, kWidth = 4, kHeight = 6, kTimeStamp = 8;
constexpr std::size_t kOlderTimeStamp = 4;
static_assert(kTimeStamp + 4 == RecordFrameHeader::kSize);
static_assert(kOlderTimeStamp + 4 == RecordFrameHeader::kOlderSize);
constexpr unsigned kTypeShift = 2, kReservedShift = 6, kLengthShift = 12;
}  // namespace frameheader

namespace indexentry {
constexpr std::size_t kOffset = 0, kTimeStamp = 8, kZero = 12;
constexpr std::size_t kOlderOffset = 0, kOlderTimeStamp = 4;
static_assert(kZero + 4 == RecordIndexEntry::kSize);
static_assert(kOlderTimeStamp + 4 == RecordIndexEntry::kOlderSize);
}  // namespace indexentry

// 11 + 28 and 38 + 1 both give 39, which is why one frames offset serves both forms.
static_assert(recordfile::kSignature.size() + RecordFileHeader::kSize == recordfile::kFramesOffset);
static_assert(recordfile::kOlderSignature.size() + 1 == recordfile::kFramesOffset);

}  // namespace

namespace recordfile {

std::uint8_t NormalisedFrameRate(unsigned fps)
{
    return (fps == 0 || fps > 30) ? 30 : static_cast<std::uint8_t>(fps);
}

std::uint64_t TrailerSize(std::uint64_t entries, bool olderForm)
{
    const std::uint64_t entrySize = olderForm ? RecordIndexEntry::kOlderSize : RecordIndexEntry::kSize;
    // The 4 is the entry count's own size, so the fixed part is 10 + 4 + 8 = 22 bytes; three
    // entries make 70 bytes, or 46 in the older form.
    return entries * entrySize + kIndexBegin.size() + 4 + kIndexEnd.size();
}

}  // namespace recordfile

RecordFileHeader::Bytes RecordFileHeader::Encode() const
{
    using namespace fileheader;
    Bytes b{};  // bytes 7-26 stay zero
    b[kVideoType] = videoType;
    b[kAudioType] = audioType;
    PutU16(&b[kWidth], width);
    PutU16(&b[kHeight], height);
    b[kSourceKind] = sourceKind;
    b[kFrameRate] = recordfile::NormalisedFrameRate(frameRate);
    return b;
}

RecordFileHeader RecordFileHeader::Decode(const std::uint8_t* bytes)
{
    using namespace fileheader;
    RecordFileHeader h;
    h.videoType = bytes[kVideoType];
    h.audioType = bytes[kAudioType];
    h.width = GetU16(bytes + kWidth);
    h.height = GetU16(bytes + kHeight);
    h.sourceKind = bytes[kSourceKind];
    h.frameRate = recordfile::NormalisedFrameRate(bytes[kFrameRate]);
    return h;
}

bool RecordFrameHeader::IsDamaged() const
{
    return kind > kAudio || reserved != 0 || (kind == kAudio && length > kMaxAudioLength);
}

RecordFrameHeader::Bytes RecordFrameHeader::Encode() const
{
    using namespace frameheader;
    // An audio frame of type 2 with 100 payload bytes packs as 1 | 2 << 2 | 100 << 12 = 0x64009.
    // Kind and type are masked, but a length over 20 bits would lose its top bits in the shift.
    Bytes b{};
    // Bits 6-11 stay zero.
    const std::uint32_t packed = (kind & 0x3u) | ((type & 0xFu) << kTypeShift) | (length << kLengthShift);
    PutU32(&b[kPacked], packed);
    PutU16(&b[kWidth], width);
    PutU16(&b[kHeight], height);
    PutU32(&b[kTimeStamp], timeStamp);
    return b;
}

namespace {
RecordFrameHeader FromPacked(std::uint32_t packed)
{
    using namespace frameheader;
    RecordFrameHeader h;
    h.kind = static_cast<std::uint8_t>(packed & 0x3u);
    h.type = static_cast<std::uint8_t>((packed >> kTypeShift) & 0xFu);
    // Kept rather than dropped so that IsDamaged can see bits that Encode leaves at zero.
    h.reserved = static_cast<std::uint8_t>((packed >> kReservedShift) & 0x3Fu);
    h.length = packed >> kLengthShift;
    return h;
}
}  // namespace

RecordFrameHeader RecordFrameHeader::Decode(const std::uint8_t* bytes)
{
    using namespace frameheader;
    RecordFrameHeader h = FromPacked(GetU32(bytes + kPacked));
    h.width = GetU16(bytes + kWidth);
    h.height = GetU16(bytes + kHeight);
    h.timeStamp = GetU32(bytes + kTimeStamp);
    return h;
}

RecordFrameHeader RecordFrameHeader::DecodeOlder(const std::uint8_t* bytes)
{
    using namespace frameheader;
    RecordFrameHeader h = FromPacked(GetU32(bytes + kPacked));
    // The time stamp sits where the current form keeps the width; width and height stay 0 because
    // this form stores neither.
    h.timeStamp = GetU32(bytes + kOlderTimeStamp);
    return h;
}

RecordIndexEntry::Bytes RecordIndexEntry::Encode() const
{
    using namespace indexentry;
    Bytes b{};  // bytes 12-15 stay zero
    PutU64(&b[kOffset], static_cast<std::uint64_t>(offset));
    PutU32(&b[kTimeStamp], timeStamp);
    return b;
}

RecordIndexEntry RecordIndexEntry::Decode(const std::uint8_t* bytes)
{
    using namespace indexentry;
    // A stored offset of 2^63 or more turns negative here, and the reader's trailer check then
    // refuses it as lying before the first frame.
    return {static_cast<std::int64_t>(GetU64(bytes + kOffset)), GetU32(bytes + kTimeStamp)};
}

RecordIndexEntry RecordIndexEntry::DecodeOlder(const std::uint8_t* bytes)
{
    using namespace indexentry;
    // Widened from the unsigned value, so offsets from 2 GiB up to 4 GiB stay positive.
    return {std::int64_t{GetU32(bytes + kOlderOffset)}, GetU32(bytes + kOlderTimeStamp)};
}

}  // namespace devlink
