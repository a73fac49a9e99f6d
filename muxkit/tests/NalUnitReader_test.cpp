#include "muxkit/src/NalUnitReader.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(NalUnitReader, SplitsAtThreeAndFourByteStartCodes)
{
    struct Case {
        Bytes stream;
        bool starts_with_code;
        std::vector<Bytes> nals;
    } cases[] = {
        {{0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 0, 1, 0x65, 3}, true, {{0x67, 1}, {0x68, 2}, {0x65, 3}}},
        {{0, 0, 1, 0x41, 0, 0, 0, 0, 0, 1, 0x41, 7}, true, {{0x41}, {0x41, 7}}},  // trailing zeros dropped
        {{9, 9, 0, 0, 1, 0x41, 5}, false, {{0x41, 5}}},                           // leading bytes skipped
        {{0, 0, 1}, true, {}},
        {{0, 0, 2, 1}, false, {}},
        {{0, 0, 1, 0x41, 0, 0, 3, 0, 1}, true, {{0x41, 0, 0, 3, 0, 1}}},  // 00 00 03 is no start code
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        muxkit::NalUnitReader reader(c.stream.data(), c.stream.size());
        EXPECT_EQ(reader.StartsWithStartCode(), c.starts_with_code);
        std::vector<Bytes> nals;
        const uint8_t* nal;
        size_t size;
        while (reader.Next(nal, size))
            nals.emplace_back(nal, nal + size);
        EXPECT_EQ(nals, c.nals);
    }
}

TEST(NalUnitReader, KeyFrames)
{
    struct Case {
        bool h265;
        Bytes frame;
        bool key;
    } cases[] = {
        {false, {0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}, true},
        {false, {0, 0, 1, 0x09, 0xF0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x41, 0x9A}, true},  // AUD, SPS, P
        {false, {0, 0, 1, 0x06, 0x05, 0, 0, 1, 0x25, 0xB8}, true},                       // SEI, IDR (nri 1)
        {false, {0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x67, 0x42}, false},                      // SPS after a slice
        {false, {0, 0, 1, 0x01, 0x9A}, false},
        {false, {}, false},
        {true, {0, 0, 0, 1, 0x40, 0x01, 0x0C, 0, 0, 1, 0x42, 0x01, 0, 0, 1, 0x26, 0x01}, true},  // VPS
        {true, {0, 0, 1, 0x28, 0x01, 0xAF}, true},                                               // IDR_N_LP
        {true, {0, 0, 1, 0x2A, 0x01, 0xAF}, true},                                               // CRA
        {true, {0, 0, 1, 0x4E, 0x01, 0x05, 0, 0, 1, 0x26, 0x01}, true},                          // SEI, IDR
        {true, {0, 0, 1, 0x02, 0x01, 0xD0}, false},                                              // TRAIL_R
        {true, {0, 0, 1, 0x44, 0x01, 0xC1, 0, 0, 1, 0x02, 0x01}, false},                         // PPS, TRAIL_R
        {true, {0, 0, 1, 0, 0, 1, 0x26, 0x01}, true},                                            // an empty unit, then IDR
        {true, {0, 0, 1, 0, 0, 0, 0, 0, 1, 0x26, 0x01}, true},                                   // empty behind a four-byte code
        {true, {0, 0, 1, 0x00, 0x01, 0xAF}, false},                                              // TRAIL_N: header byte 0
        {true, {0, 0, 1, 0, 0}, false},                                                          // zeros only
        {false, {0, 0, 1, 0, 0, 1, 0x65, 0x88}, true},                                           // an empty unit, then IDR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(c.h265 ? muxkit::NalUnitReader::IsH265KeyFrame(c.frame.data(), c.frame.size())
                         : muxkit::NalUnitReader::IsH264KeyFrame(c.frame.data(), c.frame.size()),
                  c.key);
    }
}

// The units Next yields on streams long enough to be searched in steps of
// sixty-four bytes, against a byte-by-byte split: start codes, zero runs and
// 00 00 03 at every distance from the blocks' and steps' edges and from the
// end.
TEST(NalUnitReader, SplitsLongStreamsAsAByteWalkDoes)
{
    const auto byteWalk = [](const Bytes& s) {
        std::vector<Bytes> units;
        std::vector<size_t> codes;  // where each start code ends
        for (size_t i = 0; i + 3 <= s.size(); ++i)
            if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1)
                codes.push_back(i + 3);
        for (size_t k = 0; k < codes.size(); ++k) {
            size_t stop = k + 1 < codes.size() ? codes[k + 1] - 3 : s.size();
            while (stop > codes[k] && s[stop - 1] == 0)
                --stop;
            if (stop > codes[k])
                units.emplace_back(s.begin() + long(codes[k]), s.begin() + long(stop));
        }
        return units;
    };
    const Bytes pieces[] = {{0, 0, 1}, {0, 0, 0, 1}, {0}, {0, 0}, {0, 0, 3}, {1}, {0x41}, {0x9A, 0x33, 0xFE}, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD}, Bytes(70, 0x5A)};  // a whole step without a zero pair
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        Bytes stream;
        const int count = int(random() % 80);
        for (int k = 0; k < count; ++k) {
            const Bytes& piece = pieces[random() % std::size(pieces)];
            stream.insert(stream.end(), piece.begin(), piece.end());
        }
        muxkit::NalUnitReader reader(stream.data(), stream.size());
        std::vector<Bytes> units;
        const uint8_t* nal;
        size_t size;
        while (reader.Next(nal, size))
            units.emplace_back(nal, nal + size);
        ASSERT_EQ(units, byteWalk(stream)) << i;
    }
}

// The key-frame tests decide on the same units as a walk with Next would,
// on streams of start codes, zero runs, headers and payload bytes.
TEST(NalUnitReader, KeyFramesAgreeWithTheUnitWalk)
{
    const auto walk = [](bool h265, const Bytes& frame) {
        muxkit::NalUnitReader reader(frame.data(), frame.size());
        const uint8_t* nal;
        size_t size;
        while (reader.Next(nal, size)) {
            const int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
            if (h265 ? type == 32 : type == 7)
                return true;
            if (h265 ? type < 32 : type >= 1 && type <= 5)
                return h265 ? type >= 16 && type <= 23 : type == 5;
        }
        return false;
    };
    const Bytes pieces[] = {{0, 0, 1}, {0, 0, 0, 1}, {0}, {0, 0}, {1}, {0x65}, {0x41}, {0x67}, {0x06}, {0x09}, {0x26}, {0x02}, {0x40}, {0x4E}, {0x00, 0x01}, {0x9A, 0x33}};
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        Bytes frame;
        const int count = int(random() % 12);
        for (int k = 0; k < count; ++k) {
            const Bytes& piece = pieces[random() % std::size(pieces)];
            frame.insert(frame.end(), piece.begin(), piece.end());
        }
        for (bool h265 : {false, true})
            ASSERT_EQ(h265 ? muxkit::NalUnitReader::IsH265KeyFrame(frame.data(), frame.size())
                           : muxkit::NalUnitReader::IsH264KeyFrame(frame.data(), frame.size()),
                      walk(h265, frame))
                << i << (h265 ? " h265" : " h264");
    }
}

}  // namespace
