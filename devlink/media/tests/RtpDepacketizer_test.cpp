/*
 * Builds RTP packets byte by byte, feeds them to an RtpDepacketizer and compares the pictures it
 * hands to its sink with the bytes expected. Rtp puts the header around a payload, StapA and FuA
 * shape H.264 payloads, Feed sends a list of packets in order, and a Collector keeps what comes
 * out. The H.264, H.265 and JPEG cases come first, then random bytes and a picture that outgrows
 * the buffer. A depacketizer keeps state from packet to packet, so the sequence numbers, time
 * stamps and markers in a test matter as much as the payloads.
 */
#include "media/RtpDepacketizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace devlink {
namespace {

using Bytes = std::vector<uint8_t>;

struct RtpOptions {
    // Goes into the low four bits of the first header byte, so 15 is the most that fits.
    int csrc = 0;             // CSRC entries
    // 0 is a valid value of its own: an extension header with no words after it.
    int extensionWords = -1;  // -1: no extension
    int padding = 0;          // padding bytes
};

Bytes Rtp(uint16_t seq, uint32_t ts, bool marker, const Bytes& payload, RtpOptions o = {})
{
    // The first byte is version 2 plus the padding flag, the extension flag and the CSRC count:
    // {15, 3, 7} gives 0x80 | 0x20 | 0x10 | 15 = 0xBF. The payload type is 96 for each codec, and
    // 1, 2, 3, 4 is the SSRC.
    Bytes p = {static_cast<uint8_t>(0x80 | (o.padding ? 0x20 : 0) | (o.extensionWords >= 0 ? 0x10 : 0) | o.csrc),
               static_cast<uint8_t>((marker ? 0x80 : 0) | 96),
               static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
               static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16),
               static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts), 1, 2, 3, 4};
    for (int i = 0; i < o.csrc * 4; ++i) p.push_back(0xCC);
    if (o.extensionWords >= 0) {
        // The length field counts 32-bit words and leaves out these four bytes. Only its low byte
        // is filled, so up to 255 words fit.
        p.insert(p.end(), {0xBE, 0xDE, 0, static_cast<uint8_t>(o.extensionWords)});
        for (int i = 0; i < o.extensionWords * 4; ++i) p.push_back(0xEE);
    }
    p.insert(p.end(), payload.begin(), payload.end());
    for (int i = 1; i < o.padding; ++i) p.push_back(0);
    // The last padding byte holds the padding length and counts itself, so padding = 3 appends 0,
    // 0, 3.
    if (o.padding) p.push_back(static_cast<uint8_t>(o.padding));
    return p;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
}

// The four-byte start code expected before each NAL unit in the output. The low five bits of a
// unit's first byte are its type: 0x67 is 7 (SPS), 0x68 is 8 (PPS), 0x65 is 5 (IDR) and 0x41 is 1
// (a non-IDR slice).
const Bytes kStart = {0, 0, 0, 1};
const Bytes kSps = {0x67, 0x42, 0x00, 0x1e, 0xaa};
const Bytes kPps = {0x68, 0xce, 0x3c, 0x80};
const Bytes kIdr = {0x65, 0x88, 0x84, 0x00, 0x11, 0x22};
const Bytes kSlice = {0x41, 0x9a, 0x02, 0x03};

struct Picture {
    RtpFrameInfo info;
    Bytes data;
};

// The sink holds a pointer to this object, so a Collector must stay in place and outlive the
// depacketizer; the tests declare it first. The picture bytes are copied during the call, so later
// packets can't change what a test compares.
struct Collector {
    std::vector<Picture> pictures;
    RtpDepacketizer::FrameSink Sink()
    {
        return [this](const RtpFrameInfo& info, uint8_t* p, int n) {
            pictures.push_back({info, Bytes(p, p + n)});
        };
    }
};

TEST(RtpDepacketizer, HonoursCsrcListsExtensionsAndPadding)
{
    // With {15, 3, 7} the payload starts at 12 + 60 + 16 = 88 and is followed by 7 padding bytes.
    // A wrong skip would show up in the picture's bytes. No SDP sets are given here, so the SPS
    // and PPS expected can only come from the packets.
    const RtpOptions variants[] = {{}, {2, -1, 0}, {0, 1, 0}, {0, -1, 3}, {15, 3, 7}};
    for (const RtpOptions& o : variants) {
        Collector c;
        RtpDepacketizer d(RtpDepacketizer::Codec::H264, c.Sink());
        EXPECT_TRUE(d.Depacketize(Rtp(10, 900, false, kSps, o).data(), static_cast<int>(Rtp(10, 900, false, kSps, o).size())));
        Bytes a = Rtp(11, 900, false, kPps, o), b = Rtp(12, 900, true, kIdr, o);
        EXPECT_TRUE(d.Depacketize(a.data(), static_cast<int>(a.size())));
        EXPECT_TRUE(d.Depacketize(b.data(), static_cast<int>(b.size())));
        ASSERT_EQ(c.pictures.size(), 1u);
        EXPECT_EQ(c.pictures[0].data, Cat({kStart, kSps, kStart, kPps, kStart, kIdr}));
        EXPECT_EQ(c.pictures[0].info.type, 7);
        EXPECT_TRUE(c.pictures[0].info.firstKeyFrame);
        EXPECT_EQ(c.pictures[0].info.timestamp, 900u);
    }
}

// Feeds packets; each is {seq, ts, marker, payload}.
struct Packet {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    Bytes payload;
};

void Feed(RtpDepacketizer& d, const std::vector<Packet>& packets)
{
    for (const Packet& p : packets) {
        Bytes rtp = Rtp(p.seq, p.ts, p.marker, p.payload);
        d.Depacketize(rtp.data(), static_cast<int>(rtp.size()));
    }
}

// An H.264 aggregation packet: type 24 (0x18), then each unit behind its 16-bit big-endian size,
// so the five-byte kSps is preceded by 00 05.
Bytes StapA(std::initializer_list<Bytes> units)
{
    Bytes out = {0x18};
    for (const Bytes& u : units) {
        out.push_back(static_cast<uint8_t>(u.size() >> 8));
        out.push_back(static_cast<uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

// FU-A fragments of a NAL unit, `pieces` of them.
std::vector<Bytes> FuA(const Bytes& nal, int pieces)
{
    std::vector<Bytes> out;
    size_t body = nal.size() - 1;
    // Rounded up, so there are never more than `pieces` fragments, but there may be fewer: a
    // 4-byte body in 3 pieces gives a step of 2 and two fragments. A unit of only a header byte
    // gives none.
    size_t step = (body + static_cast<size_t>(pieces) - 1) / static_cast<size_t>(pieces);
    for (size_t at = 0; at < body; at += step) {
        size_t n = std::min(step, body - at);
        // The unit's own header byte is not sent; its upper bits go into the indicator and its
        // type into the FU header. For 0x05 in three pieces the indicator is 0x1C and the FU
        // headers are 0x85 (start), 0x05 and 0x45 (end).
        uint8_t fu = static_cast<uint8_t>(nal[0] & 0x1F);
        if (at == 0) fu |= 0x80;
        if (at + n == body) fu |= 0x40;
        Bytes f = {static_cast<uint8_t>((nal[0] & 0xE0) | 28), fu};
        f.insert(f.end(), nal.begin() + 1 + static_cast<long>(at), nal.begin() + 1 + static_cast<long>(at + n));
        out.push_back(f);
    }
    return out;
}

TEST(RtpDepacketizer, H264PacketisationsGiveWholePictures)
{
    // An IDR with NRI 0 (header 0x05) is still an IDR.
    const Bytes idrNri0 = {0x05, 0x88, 0x10, 0x20, 0x30, 0x40, 0x50};
    std::vector<Bytes> idrFragments = FuA(idrNri0, 3);
    const Bytes sdpPrefix = Cat({kStart, kSps, kStart, kPps});

    struct Case {
        const char* name;
        std::vector<Packet> packets;
        std::vector<Bytes> expected;
    };
    // In the lost fragment case sequence number 3 is missing, so the end fragment in 4 completes
    // nothing and time stamp 200 gives no picture despite its marker; the slice at 300 still comes
    // out. In the first case the stream brings its own sets, and they must appear once, not again
    // from the SDP.
    const Case cases[] = {
        {"STAP-A parameter sets, then an IDR",
         {{1, 100, false, StapA({kSps, kPps})}, {2, 100, true, kIdr}, {3, 200, true, kSlice}},
         {Cat({kStart, kSps, kStart, kPps, kStart, kIdr}), Cat({kStart, kSlice})}},
        {"IDR only as fragments gets the SDP sets",
         {{1, 100, false, idrFragments[0]}, {2, 100, false, idrFragments[1]}, {3, 100, true, idrFragments[2]}},
         {Cat({sdpPrefix, kStart, idrNri0})}},
        {"single-unit IDR gets the SDP sets",
         {{1, 100, true, kIdr}},
         {Cat({sdpPrefix, kStart, kIdr})}},
        {"a time-stamp change ends a picture without marker",
         {{1, 100, false, kIdr}, {2, 200, false, kSlice}, {3, 300, true, kSlice}},
         {Cat({sdpPrefix, kStart, kIdr}), Cat({kStart, kSlice}), Cat({kStart, kSlice})}},
        {"pictures before the first key frame are not passed on",
         {{1, 100, true, kSlice}, {2, 200, true, kIdr}},
         {Cat({sdpPrefix, kStart, kIdr})}},
        {"a lost middle fragment drops the unit; the next start restarts",
         {{1, 100, true, kIdr}, {2, 200, false, idrFragments[0]}, {4, 200, true, idrFragments[2]}, {5, 300, true, kSlice}},
         {Cat({sdpPrefix, kStart, kIdr}), Cat({kStart, kSlice})}},
        {"late and repeated packets are dropped",
         {{10, 100, true, kIdr}, {10, 100, true, kIdr}, {9, 100, true, kSlice}, {11, 200, true, kSlice}},
         {Cat({sdpPrefix, kStart, kIdr}), Cat({kStart, kSlice})}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Collector c;
        RtpDepacketizer d(RtpDepacketizer::Codec::H264, c.Sink());
        d.SetParameterSets({std::string(kSps.begin(), kSps.end()), std::string(kPps.begin(), kPps.end())});
        Feed(d, k.packets);
        // Must stop the test on a mismatch, since the loop below indexes both lists by the
        // expected count.
        ASSERT_EQ(c.pictures.size(), k.expected.size());
        for (size_t i = 0; i < k.expected.size(); ++i) EXPECT_EQ(c.pictures[i].data, k.expected[i]) << i;
    }
}

TEST(RtpDepacketizer, AfterARefusedPictureWaitsForTheNextKeyFrame)
{
    Collector c;
    RtpDepacketizer d(RtpDepacketizer::Codec::H264, c.Sink());
    d.SetParameterSets({std::string(kSps.begin(), kSps.end())});
    Feed(d, {{1, 100, true, kIdr}});
    // From here the slices at 200 and 300 must be held back although a key frame came before them.
    // The three pictures are therefore those at 100, 400 and 500.
    d.ClearParameterSetsSeen();
    Feed(d, {{2, 200, true, kSlice}, {3, 300, true, kSlice}, {4, 400, true, kIdr}, {5, 500, true, kSlice}});
    ASSERT_EQ(c.pictures.size(), 3u);
    EXPECT_EQ(c.pictures[1].info.type, 7);
    EXPECT_EQ(c.pictures[2].info.type, 1);
}

TEST(RtpDepacketizer, H265CraAndIdrPicturesStartKeyFrames)
{
    const Bytes vps = {0x40, 0x01, 0x0c}, sps = {0x42, 0x01, 0x01}, pps = {0x44, 0x01, 0xc1};
    const Bytes cra = {0x2a, 0x01, 0xaf, 0x10, 0x20, 0x30};  // type 21
    const Bytes trailN = {0x00, 0x01, 0xd0, 0x01};           // type 0
    // FU of the CRA in two pieces: payload header type 49, FU header.
    const Bytes fuStart = {0x62, 0x01, 0x80 | 21, 0xaf, 0x10};
    const Bytes fuEnd = {0x62, 0x01, 0x40 | 21, 0x20, 0x30};
    Collector c;
    RtpDepacketizer d(RtpDepacketizer::Codec::H265, c.Sink());
    d.SetParameterSets({std::string(vps.begin(), vps.end()), std::string(sps.begin(), sps.end()),
                        std::string(pps.begin(), pps.end())});
    // Neither fragment holds the CRA's first header byte 0x2A; it has to be rebuilt from the type
    // in the FU header, 21 << 1 = 0x2A.
    Feed(d, {{1, 100, false, fuStart}, {2, 100, true, fuEnd}, {3, 200, true, trailN}});
    ASSERT_EQ(c.pictures.size(), 2u);
    EXPECT_EQ(c.pictures[0].data, Cat({kStart, vps, kStart, sps, kStart, pps, kStart, cra}));
    EXPECT_EQ(c.pictures[0].info.type, 7);
    EXPECT_EQ(c.pictures[1].data, Cat({kStart, trailN}));
}

TEST(RtpDepacketizer, JpegRebuildsTheHeader)
{
    struct Case {
        uint8_t widthByte, heightByte;
        int width, height;
    };
    // The header gives sizes in units of 8 pixels in one byte each, so 40 x 30 is 320x240. Larger
    // sizes wrap: 2560 / 8 = 320 leaves 64 in the byte, which alone would read as 512, and 2048
    // leaves 0.
    for (const Case& k : {Case{40, 30, 320, 240}, Case{0, 0, 2048, 2048}, Case{64, 180, 2560, 1440}}) {
        Collector c;
        RtpDepacketizer d(RtpDepacketizer::Codec::Jpeg, c.Sink());
        // Fragment offset 0, type 1 and Q 255, which means the quantisation tables travel in the
        // packet: 128 bytes, two tables of 64. The second packet has no tables, and its offset of
        // 2 follows the two scan bytes sent here.
        Bytes first = {0, 0, 0, 0, 1, 255, k.widthByte, k.heightByte, 0, 0, 0, 128};
        for (int i = 0; i < 128; ++i) first.push_back(static_cast<uint8_t>(1 + i % 50));
        first.insert(first.end(), {0x11, 0x22});
        Bytes second = {0, 0, 0, 2, 1, 255, k.widthByte, k.heightByte, 0x33, 0x44};
        Feed(d, {{1, 100, false, first}, {2, 100, true, second}});
        ASSERT_EQ(c.pictures.size(), 1u);
        const Bytes& j = c.pictures[0].data;
        EXPECT_EQ(j[0], 0xFF);
        EXPECT_EQ(j[1], 0xD8);
        EXPECT_EQ(Bytes(j.end() - 6, j.end()), (Bytes{0x11, 0x22, 0x33, 0x44, 0xFF, 0xD9}));
        size_t sof = 0;
        for (size_t i = 0; i + 1 < j.size(); ++i) {
            if (j[i] == 0xFF && j[i + 1] == 0xC0) {
                sof = i;
                break;
            }
        }
        ASSERT_GT(sof, 0u);
        // Past the marker, length and precision, SOF0 holds the height at offset 5 and the width
        // at 7, both big-endian; the first component's sampling factors are at 11.
        EXPECT_EQ((j[sof + 5] << 8) | j[sof + 6], k.height);
        EXPECT_EQ((j[sof + 7] << 8) | j[sof + 8], k.width);
        EXPECT_EQ(j[sof + 11], 0x22);  // type 1: 4:2:0
        EXPECT_EQ(c.pictures[0].info.type, 7);
    }
}

TEST(RtpDepacketizer, MalformedPacketsNeverCrash)
{
    // A fixed seed, so a failure comes back with the same packets on each run.
    std::mt19937 random(7);
    for (auto codec : {RtpDepacketizer::Codec::H264, RtpDepacketizer::Codec::H265, RtpDepacketizer::Codec::Jpeg}) {
        Collector c;
        RtpDepacketizer d(codec, c.Sink());
        d.SetParameterSets({std::string(200, 'x')});  // cut to fit the prefix
        uint16_t seq = 0;
        for (int i = 0; i < 20000; ++i) {
            Bytes p(random() % 80);
            for (uint8_t& b : p) b = static_cast<uint8_t>(random());
            if (p.size() >= 4) {
                // Forces version 2 but leaves the padding, extension and CSRC bits random, so
                // header lengths often point past the packet's end. The rising sequence number
                // keeps packets from being dropped as late or repeated. Packets under 4 bytes,
                // empty ones included, stay as they are.
                p[0] = static_cast<uint8_t>(0x80 | (p[0] & 0x3F));
                p[2] = static_cast<uint8_t>(seq >> 8);
                p[3] = static_cast<uint8_t>(seq++);
            }
            d.Depacketize(p.data(), static_cast<int>(p.size()));
        }
        for (const Picture& pic : c.pictures) EXPECT_LE(pic.data.size(), static_cast<size_t>(d.MaxPicture()));
    }
}

TEST(RtpDepacketizer, AbandonsAPictureLargerThanItsBuffer)
{
    Collector c;
    RtpDepacketizer d(RtpDepacketizer::Codec::H264, c.Sink());
    Feed(d, {{1, 100, false, kSps}, {2, 100, true, kIdr}});
    Bytes big(1400, 0x11);
    big[0] = 0x41;
    uint16_t seq = 3;
    // 800 payloads of 1400 bytes are 1,120,000 bytes under one time stamp, with no marker to end
    // the picture. None of it may reach the sink, yet the slice at 300 must come out without a new
    // key frame.
    for (int i = 0; i < 800; ++i) Feed(d, {{seq++, 200, false, big}});
    Feed(d, {{seq++, 300, true, kSlice}});
    ASSERT_EQ(c.pictures.size(), 2u);
    EXPECT_EQ(c.pictures[1].data, Cat({kStart, kSlice}));
}

}  // namespace
}  // namespace devlink
