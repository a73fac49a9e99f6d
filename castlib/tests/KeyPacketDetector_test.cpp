/*
 * Builds interleaved RTP frames by hand and checks which of them KeyPacketDetector reports as key
 * packets. Frame wraps a payload in a four-byte prefix and a twelve-byte RTP header, and Key hands
 * the result to the detector. The table tests make a new detector for each row; the picture test
 * keeps one, because there the answer depends on the timestamps before.
 */
#include "castlib/KeyPacketDetector.h"

#include <gtest/gtest.h>

#include <vector>

namespace castlib {
namespace {

// An interleaved frame on `channel` with an RTP header (timestamp `time`)
// and the payload.
std::vector<uint8_t> Frame(uint8_t channel, uint32_t time, std::vector<uint8_t> payload)
{
    // The payload type stays 96 even where the detector is built with 98, 26 or 97: the tests
    // choose the codec through the constructor.
    std::vector<uint8_t> f = {'$', channel, 0, 0, 0x80, 96, 0, 1,
                              uint8_t(time >> 24), uint8_t(time >> 16), uint8_t(time >> 8), uint8_t(time),
                              0, 0, 0, 1};
    for (uint8_t b : payload)
        f.push_back(b);
    // The length leaves out the four prefix bytes: a three-byte payload makes f 19 long and gives
    // 15.
    f[2] = uint8_t((f.size() - 4) >> 8);
    f[3] = uint8_t(f.size() - 4);
    return f;
}

bool Key(KeyPacketDetector& d, const std::vector<uint8_t>& f) { return d.IsKey(f.data(), f.size()); }

TEST(KeyPacketDetectorTest, H264KeyPacketsInEveryPacketisation)
{
    // The low five bits of the first byte are the type. 0x7C gives 28, a fragment, whose second
    // byte 0x85 is the start bit plus type 5. The truncated row announces nine bytes where one is
    // left.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool key;
    } cases[] = {
        {"SPS", {0x67, 1, 2}, true},
        {"IDR single unit", {0x65, 1, 2}, true},
        {"non-IDR slice", {0x41, 1, 2}, false},
        {"STAP-A with SPS and PPS", {0x78, 0, 2, 0x67, 1, 0, 2, 0x68, 1}, true},
        {"STAP-A with SEI only", {0x78, 0, 2, 0x06, 1}, false},
        {"FU-A start of IDR", {0x7C, 0x85, 1, 2}, true},
        {"FU-A middle of IDR", {0x7C, 0x05, 1, 2}, false},
        {"FU-A start of non-IDR", {0x7C, 0x81, 1, 2}, false},
        {"truncated STAP-A", {0x78, 0, 9, 0x67}, false},
    };
    uint32_t time = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPacketDetector d(96);
        EXPECT_EQ(Key(d, Frame(0, time++, c.payload)), c.key);
    }
}

TEST(KeyPacketDetectorTest, OnlyTheFirstKeyPacketOfAPictureStartsIt)
{
    KeyPacketDetector d(96);
    EXPECT_TRUE(Key(d, Frame(0, 90, {0x67, 1})));    // SPS
    EXPECT_FALSE(Key(d, Frame(0, 90, {0x68, 1})));   // PPS of the same picture
    EXPECT_FALSE(Key(d, Frame(0, 90, {0x65, 1})));   // its IDR slice
    EXPECT_TRUE(Key(d, Frame(0, 180, {0x65, 1})));   // next picture, IDR without SPS in band
    // The timestamp is new, so only the channel can make this false.
    EXPECT_FALSE(Key(d, Frame(1, 270, {0x67, 1})));  // RTCP channel
    EXPECT_FALSE(Key(d, Frame(2, 360, {0x67, 1})));  // audio channel
}

TEST(KeyPacketDetectorTest, H265KeyPackets)
{
    // The type sits one bit up: 0x26 >> 1 is 19. A fragment's third byte carries it again, with
    // 0x80 for the start and 0x40 for the end.
    struct Case {
        const char* name;
        std::vector<uint8_t> payload;
        bool key;
    } cases[] = {
        {"VPS", {0x40, 0x01, 1}, true},
        {"IDR_W_RADL", {0x26, 0x01, 1}, true},
        {"TRAIL_R", {0x02, 0x01, 1}, false},
        {"AP with VPS", {0x60, 0x01, 0, 3, 0x40, 0x01, 9}, true},
        {"FU start of IDR", {0x62, 0x01, 0x93, 1}, true},
        {"FU end of IDR", {0x62, 0x01, 0x53, 1}, false},
    };
    uint32_t time = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeyPacketDetector d(98);
        EXPECT_EQ(Key(d, Frame(0, time++, c.payload)), c.key);
    }
}

TEST(KeyPacketDetectorTest, JpegAndUnknownCodesMarkEveryPacket)
{
    KeyPacketDetector jpeg(26), other(97);
    EXPECT_TRUE(Key(jpeg, Frame(0, 1, {0, 0, 0, 0})));
    EXPECT_TRUE(Key(other, Frame(0, 1, {0x41})));
}

}  // namespace
}  // namespace castlib
