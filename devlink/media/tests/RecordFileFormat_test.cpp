/*
 * Pins the byte layout of the record file against literal bytes: file header, frame header, index
 * entry and trailer size. Structures are encoded and compared with the expected bytes, and those
 * same bytes are decoded and compared field by field, so an error made alike in both directions
 * still shows. Further cases feed damaged or out-of-range values to the decoders, and the older,
 * shorter forms of index entry and frame header are checked for decoding. Nothing here touches a
 * file.
 */
#include "media/RecordFileFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace devlink {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Brings the result of Encode() to the type of the expected bytes, so that EXPECT_EQ can compare
// them and print both on failure.
template <typename Array>
Bytes ToVector(const Array& a)
{
    return Bytes(a.begin(), a.end());
}

TEST(RecordFileFormat, FileHeaderBytes)
{
    RecordFileHeader h;
    h.videoType = kVideoH265;
    h.audioType = 2;
    h.width = 1920;
    h.height = 1080;
    h.sourceKind = 2;
    h.frameRate = 25;
    // Numbers are little-endian: 1920 is 0x0780 and stands as 80 07, 1080 is 0x0438 and stands as
    // 38 04. The frame rate is the last of the 28 bytes.
    const Bytes expected = {98, 2, 0x80, 0x07, 0x38, 0x04, 2, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 25};
    EXPECT_EQ(ToVector(h.Encode()), expected);

    const RecordFileHeader back = RecordFileHeader::Decode(expected.data());
    EXPECT_EQ(back.videoType, kVideoH265);
    EXPECT_EQ(back.audioType, 2);
    EXPECT_EQ(back.width, 1920);
    EXPECT_EQ(back.height, 1080);
    EXPECT_EQ(back.sourceKind, 2);
    EXPECT_EQ(back.frameRate, 25);
}

TEST(RecordFileFormat, FrameRateOutsideOneToThirtyIsThirty)
{
    // The limit applies in both directions: a stored 0, 31 or 255 is read as 30, and a header
    // holding such a value is also written as 30.
    const struct {
        unsigned stored;
        unsigned read;
    } cases[] = {{0, 30}, {1, 1}, {30, 30}, {31, 30}, {255, 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Bytes bytes(RecordFileHeader::kSize, 0);
        bytes[27] = static_cast<std::uint8_t>(c.stored);
        EXPECT_EQ(RecordFileHeader::Decode(bytes.data()).frameRate, c.read);
        RecordFileHeader h;
        h.frameRate = static_cast<std::uint8_t>(c.stored);
        EXPECT_EQ(h.Encode()[27], c.read);
    }
}

TEST(RecordFileFormat, FrameHeaderPackedWord)
{
    // The first four bytes form one little-endian word: kind in bits 0-1, type from bit 2, length
    // from bit 12. For the first case 0x12345 << 12 | 7 << 2 is 0x1234501C, stored as 1C 50 34 12.
    // Twenty bits remain for the length, hence the largest word 0xFFFFF004.
    const struct {
        RecordFrameHeader header;
        Bytes bytes;
    } cases[] = {
        // video key frame, 0x12345 bytes, 704x576, t = 0x01020304
        {{RecordFrameHeader::kVideo, 7, 0x12345, 704, 576, 0x01020304},
         {0x1C, 0x50, 0x34, 0x12, 0xC0, 0x02, 0x40, 0x02, 0x04, 0x03, 0x02, 0x01}},
        // audio of 320 bytes behind its head: length 324, type = low bits of audio type 1
        {{RecordFrameHeader::kAudio, 1, 324, 0, 0, 40}, {0x05, 0x40, 0x14, 0x00, 0, 0, 0, 0, 40, 0, 0, 0}},
        // the largest length
        {{RecordFrameHeader::kVideo, 1, RecordFrameHeader::kMaxLength, 0, 0, 0xFFFFFFFF},
         {0x04, 0xF0, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.length);
        EXPECT_EQ(ToVector(c.header.Encode()), c.bytes);
        const RecordFrameHeader back = RecordFrameHeader::Decode(c.bytes.data());
        EXPECT_EQ(back.kind, c.header.kind);
        EXPECT_EQ(back.type, c.header.type);
        EXPECT_EQ(back.length, c.header.length);
        EXPECT_EQ(back.width, c.header.width);
        EXPECT_EQ(back.height, c.header.height);
        EXPECT_EQ(back.timeStamp, c.header.timeStamp);
    }
}

TEST(RecordFileFormat, DecodedHeaderClassification)
{
    // Damage is judged apart from the kind, so a header can be video or audio and damaged as well.
    // Audio is limited to 1024 bytes, while the kinds 2 and 3 are neither video nor audio.
    const struct {
        std::uint32_t packed;
        bool video, audio, key, damaged;
    } cases[] = {
        {0x0000101C, true, false, true, false},   // video type 7
        {0x00001004, true, false, false, false},  // video type 1
        {0x00001000, true, false, false, false},  // video type 0
        {0x00400005, false, true, false, false},  // audio of 1024 bytes
        {0x00401005, false, true, false, true},   // audio of 1025 bytes
        {0x0000101E, false, false, false, true},  // bits 0-1 = 2
        {0x0000101F, false, false, false, true},  // bits 0-1 = 3
        {0x0000105C, true, false, true, true},    // video type 7, bit 6 set
        {0x00010805, false, true, false, true},   // audio of 16 bytes, bit 11 set
        {0x49474542, false, false, false, true},  // "BEGI": a trailer read as a frame
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.packed);
        // The bytes behind the packed word stay zero, so the verdict comes from that word alone.
        Bytes bytes(RecordFrameHeader::kSize, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = static_cast<std::uint8_t>(c.packed >> (8 * i));
        const RecordFrameHeader h = RecordFrameHeader::Decode(bytes.data());
        EXPECT_EQ(h.IsVideo(), c.video);
        EXPECT_EQ(h.IsAudio(), c.audio);
        EXPECT_EQ(h.IsKeyFrame(), c.key);
        EXPECT_EQ(h.IsDamaged(), c.damaged);
    }
}

TEST(RecordFileFormat, IndexEntriesOfBothForms)
{
    const RecordIndexEntry entry{0x0000000123456789LL, 0xA0B0C0D0};
    // Eight bytes of offset, four of time and four zero bytes.
    const Bytes bytes = {0x89, 0x67, 0x45, 0x23, 0x01, 0, 0, 0, 0xD0, 0xC0, 0xB0, 0xA0, 0, 0, 0, 0};
    EXPECT_EQ(ToVector(entry.Encode()), bytes);
    EXPECT_EQ(RecordIndexEntry::Decode(bytes.data()), entry);

    // The older entry has four bytes each for offset and time: 0x27 is 39 and 0x2710 is 10000.
    const Bytes older = {0x27, 0, 0, 0, 0x10, 0x27, 0, 0};
    EXPECT_EQ(RecordIndexEntry::DecodeOlder(older.data()), (RecordIndexEntry{39, 10000}));

    // The older frame header has no width and height, so the time follows the packed word
    // directly. The word 0x0000501C gives type 7 and length 5.
    const Bytes olderFrame = {0x1C, 0x50, 0x00, 0x00, 0x10, 0x27, 0, 0};
    const RecordFrameHeader h = RecordFrameHeader::DecodeOlder(olderFrame.data());
    EXPECT_TRUE(h.IsKeyFrame());
    EXPECT_EQ(h.length, 5u);
    EXPECT_EQ(h.timeStamp, 10000u);
}

// A trailer is 22 bytes plus 16 per index entry, or 8 per entry in the older form: three entries
// make 70 or 46 bytes.
TEST(RecordFileFormat, TrailerSizes)
{
    EXPECT_EQ(recordfile::TrailerSize(0), 22u);
    EXPECT_EQ(recordfile::TrailerSize(3), 3u * 16 + 22);
    EXPECT_EQ(recordfile::TrailerSize(3, true), 3u * 8 + 22);
}

}  // namespace
}  // namespace devlink
