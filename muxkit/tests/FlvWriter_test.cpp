/*
 * Writes tiny hand-made H.264 frames through the FLV writer and compares the resulting file byte
 * by byte. The fixture opens a temporary file and sets up the writer; a test then sends frames
 * with Frame() and calls Close(), which closes the writer, reads the file back and cuts it into
 * tags. The file is read after the close because duration and file size are checked as values the
 * close fills in. One test works without the fixture, on a device that refuses data.
 */
#include "muxkit/FlvWriter.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "muxkit/tests/FileBytes.h"

namespace {

using Bytes = std::vector<unsigned char>;

// The low five bits of the first byte give the NAL unit type: 0x67 is 7 (SPS) and 0x68 is 8 (PPS).
const Bytes kSps = {0x67, 0x42, 0x00, 0x1E, 0xAB};
const Bytes kPps = {0x68, 0xCE, 0x38, 0x80};
// SPS and PPS behind four-byte start codes, then an IDR slice (0x65, type 5) behind a three-byte
// one, so both start code lengths are covered.
const Bytes kIdr = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80,
                    0, 0, 1, 0x65, 0x88, 0x84, 0x21};
const Bytes kP = {0, 0, 0, 1, 0x41, 0x9A, 0x02};
const Bytes kTwoSlices = {0, 0, 0, 1, 0x41, 0x9A, 0x02, 0, 0, 1, 0x41, 0x9B};

struct Tag {
    size_t previous_size;  // PreviousTagSize in front of the tag
    int type;
    uint32_t time_ms;  // with the extended byte
    Bytes data;
};

// Walks the tags from offset 9, just after the FLV header. One step is 4 bytes of PreviousTagSize,
// 11 of tag header and the data: the first tag has its type at 13, data size at 14, time at 17,
// extended time byte at 20 and data at 24. The size behind the last tag goes to
// last_previous_size, or 0xFFFFFFFF if the file does not end exactly there.
std::vector<Tag> ParseTags(const FileBytes& b, uint32_t* last_previous_size)
{
    std::vector<Tag> tags;
    size_t at = 9;
    while (at + 4 + 11 <= b.bytes.size()) {
        Tag t;
        t.previous_size = b.Be32(at);
        t.type = b.bytes[at + 4];
        const uint32_t size = b.Be24(at + 5);
        t.time_ms = b.Be24(at + 8) | uint32_t(b.bytes[at + 11]) << 24;
        t.data.assign(b.bytes.begin() + long(at + 15), b.bytes.begin() + long(at + 15 + size));
        tags.push_back(t);
        at += 15 + size;
    }
    *last_previous_size = at + 4 == b.bytes.size() ? b.Be32(at) : 0xFFFFFFFFu;
    return tags;
}

class FlvFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/muxkit_flv_XXXXXX";
        int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
        ASSERT_EQ(FLV_Open(&flv_, path_.c_str()), 0);
        // The metadata is expected to say 25 frames per second and codec id 7, despite the
        // fraction and the odd codec name given here.
        FLV_set_video(&flv_, 640, 480, 25.7, "whatever");
        ASSERT_EQ(FLV_Init(&flv_, false), 0);
    }
    void TearDown() override { unlink(path_.c_str()); }

    // Returns the writer's count of slice bytes, without start codes and parameter sets: 4 for
    // kIdr, 3 + 2 = 5 for kTwoSlices, and 0 for a dropped frame.
    long Frame(const Bytes& frame, uint32_t rtp_ts)
    {
        return FLV_write_frame(&flv_, frame.data(), long(frame.size()), htonl(rtp_ts), false);
    }
    std::vector<Tag> Close(uint32_t* last_previous_size, FileBytes* bytes = nullptr)
    {
        EXPECT_EQ(FLV_close(&flv_), 0);
        EXPECT_EQ(flv_.file, nullptr);
        FileBytes b(path_);
        if (bytes)
            *bytes = b;
        return ParseTags(b, last_previous_size);
    }

    std::string path_;
    flv_tag flv_{};
};

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST_F(FlvFile, KeyFrameStartsTheFileAndEveryNalUnitHasItsLength)
{
    EXPECT_EQ(Frame(kIdr, 90000), 4);
    EXPECT_EQ(Frame(kTwoSlices, 90000 + 90000), 5);
    uint32_t last_previous_size;
    // FileBytes has no default constructor; this empty one is overwritten by Close().
    FileBytes b("/dev/null");
    std::vector<Tag> tags = Close(&last_previous_size, &b);

    EXPECT_EQ(b.Text(0, 3), "FLV");
    EXPECT_EQ(b.bytes[3], 1);
    EXPECT_EQ(b.bytes[4], 1);  // video only
    EXPECT_EQ(b.Be32(5), 9u);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].previous_size, 0u);
    EXPECT_EQ(tags[0].type, 18);

    EXPECT_EQ(tags[1].previous_size, 11 + tags[0].data.size());
    EXPECT_EQ(tags[1].type, 9);
    EXPECT_EQ(tags[1].time_ms, 0u);
    // 0x17 is a key frame (1) in AVC (7), and the 0 after it marks a sequence header. The decoder
    // configuration follows the three time bytes: version, three bytes copied from the SPS, 0xFF
    // for four-byte NAL unit lengths, then one SPS and one PPS with their 16-bit sizes.
    const Bytes sequence_header = Concat({{0x17, 0, 0, 0, 0, 1, 0x42, 0x00, 0x1E, 0xFF, 0xE1, 0, 5}, kSps, {1, 0, 4}, kPps});
    EXPECT_EQ(tags[1].data, sequence_header);

    EXPECT_EQ(tags[2].previous_size, 11 + tags[1].data.size());
    EXPECT_EQ(tags[2].time_ms, 0u);
    EXPECT_EQ(tags[2].data, (Bytes{0x17, 1, 0, 0, 0x43, 0, 0, 0, 4, 0x65, 0x88, 0x84, 0x21}));

    EXPECT_EQ(tags[3].time_ms, 1000u);
    // 0x27 is an inter frame. Both slices share one tag, and lengths 3 and 2 replace their start
    // codes.
    EXPECT_EQ(tags[3].data, (Bytes{0x27, 1, 0, 0, 0x43, 0, 0, 0, 3, 0x41, 0x9A, 0x02, 0, 0, 0, 2, 0x41, 0x9B}));
    EXPECT_EQ(last_previous_size, 11 + tags[3].data.size());
}

TEST_F(FlvFile, CloseFillsDurationAndFileSize)
{
    for (uint32_t i = 0; i < 10; ++i)
        ASSERT_GT(Frame(i == 0 ? kIdr : kP, 5000 + i * 3600), 0);
    uint32_t last_previous_size;
    FileBytes b("/dev/null");
    Close(&last_previous_size, &b);

    auto number = [&](const char* name) {
        // The zero byte behind the name is the AMF0 marker for a number, so the match needs a
        // numeric property. Its value is the next 8 bytes, a big-endian double.
        size_t at = b.Find(std::string(name) + '\0');
        EXPECT_NE(at, std::string::npos) << name;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | b.bytes.at(at + std::strlen(name) + 1 + i);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    // The last frame starts at 9 * 40 = 360 ms, so the duration includes one more frame period.
    EXPECT_DOUBLE_EQ(number("duration"), 0.4);  // 10 frames, 40 ms apart
    EXPECT_DOUBLE_EQ(number("filesize"), double(b.bytes.size()));
    EXPECT_DOUBLE_EQ(number("width"), 640);
    EXPECT_DOUBLE_EQ(number("framerate"), 25);
    EXPECT_DOUBLE_EQ(number("videocodecid"), 7);
}

TEST_F(FlvFile, TimeStampsFollowWrapAroundAndUseTheExtendedByte)
{
    const uint32_t first = 0xFFFFFF00u;
    ASSERT_GT(Frame(kIdr, first), 0);
    ASSERT_GT(Frame(kP, first + 90000), 0);                // past the 32-bit wrap
    // 0x7FFFFFFF is the largest step that is still positive as a signed 32-bit difference.
    ASSERT_GT(Frame(kP, first + 90000 + 0x7FFFFFFFu), 0);  // about 6.6 hours on
    uint32_t last_previous_size;
    std::vector<Tag> tags = Close(&last_previous_size);
    ASSERT_EQ(tags.size(), 5u);
    EXPECT_EQ(tags[2].time_ms, 0u);
    EXPECT_EQ(tags[3].time_ms, 1000u);
    // This gives 23861929 ms, above the 16777215 that 24 bits hold, so the extended byte is 1.
    EXPECT_EQ(tags[4].time_ms, uint32_t((90000 + 0x7FFFFFFFull) / 90));  // above 24 bits
}

TEST_F(FlvFile, DropsWhatNoDecoderCouldStartWith)
{
    EXPECT_EQ(Frame({0x65, 0x88, 0x84}, 0), 0);                                // no start code
    EXPECT_EQ(Frame(kP, 0), 0);                                                // before the first key frame
    EXPECT_EQ(Frame(Concat({{0, 0, 0, 1}, kSps, {0, 0, 0, 1}, kPps}), 0), 0);  // parameter sets only
    // Audio is reported as taken in full, yet the tag count below shows that none of it reaches
    // the file.
    EXPECT_EQ(FLV_write_audio(&flv_, kP.data(), long(kP.size()), 0), long(kP.size()));
    EXPECT_EQ(Frame(kIdr, 0), 4);

    // A later SPS with other content leaves the stored one.
    Bytes other = kIdr;
    // Byte 7 of the frame is byte 3 of the SPS, behind the four-byte start code.
    other[7] = 0x28;
    EXPECT_EQ(Frame(other, 3600), 4);
    EXPECT_EQ(flv_.sps_length, 5);
    EXPECT_EQ(flv_.sps[3], 0x1E);

    uint32_t last_previous_size;
    std::vector<Tag> tags = Close(&last_previous_size);
    ASSERT_EQ(tags.size(), 4u);  // metadata, sequence header, two key frames
    EXPECT_EQ(tags[2].data[0], 0x17);
    EXPECT_EQ(tags[3].data[0], 0x17);
}

// The writer's own file is written through a large buffer: a disk that
// takes nothing fails no frame, but the close reports it.
TEST(FlvWriter, FullDiskFailsTheClose)
{
    flv_tag flv{};
    ASSERT_EQ(FLV_Open(&flv, "/dev/full"), 0);
    FLV_set_video(&flv, 640, 480, 25, "H264");
    ASSERT_EQ(FLV_Init(&flv, false), 0);
    EXPECT_GT(FLV_write_frame(&flv, kIdr.data(), long(kIdr.size()), htonl(0), false), 0);
    EXPECT_EQ(FLV_close(&flv), -1);
    // The failed close still clears both pointers.
    EXPECT_EQ(flv.file, nullptr);
    EXPECT_EQ(flv.file_buffer, nullptr);
}

}  // namespace
