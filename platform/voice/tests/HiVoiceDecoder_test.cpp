// The voice engine, the G.711 entries and the AAC payload reader without
// outside programs: round trips through our own encoders, the frame head
// contract and the refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "voice/AacDecoder.h"
#include "voice/AvcodecVoice.h"
#include "voice/HiVoiceDecoder.h"
#include "voice/HiVoiceEncoder.h"
#include "voice/VoiceFrameHead.h"
#include "voice/tests/PeerTools.h"

using namespace tarvo::voice;
using tarvo::voice::testing::SnrDb;
using tarvo::voice::testing::Tone;

namespace {

// Encodes the tone in 160-sample frames.
std::vector<std::vector<uint8_t>> EncodeFrames(int type, const std::vector<int16_t>& pcm)
{
    // One encoder makes all the frames, so its adaptive state carries over and the frames must be
    // decoded in order, except where a block head restores the state.
    HiVoiceEncoder enc;
    EXPECT_EQ(enc.Reset(type), kVoiceOk);
    std::vector<std::vector<uint8_t>> frames;
    // A remainder shorter than 160 samples is dropped.
    for (size_t at = 0; at + 160 <= pcm.size(); at += 160) {
        // Room for the largest frame, PCM with 4 + 320 bytes; the frame is then cut to the length
        // its own head announces.
        std::vector<uint8_t> f(512);
        EXPECT_EQ(enc.Encode(pcm.data() + at, 160, f.data(), static_cast<int>(f.size())), kVoiceOk);
        f.resize(VoiceFrameBytes(f.data()));
        frames.push_back(std::move(f));
    }
    return frames;
}

std::vector<int16_t> Decode(HiVoiceDecoder& dec, const std::vector<uint8_t>& frame)
{
    std::vector<int16_t> out(2048);
    // Decode leaves samples alone on failure, so -1 survives and the clamp below returns an empty
    // vector instead of resizing to a huge size.
    int samples = -1;
    EXPECT_EQ(dec.Decode(frame.data(), static_cast<int>(frame.size()), out.data(), static_cast<int>(out.size()),
                         &samples),
              kVoiceOk);
    out.resize(static_cast<size_t>(std::max(samples, 0)));
    return out;
}

// One voice type with the payload size and quality that its round trip must reach.
struct RoundTrip {
    int type;
    int rate;
    size_t payloadBytes;  // of a 160-sample frame
    double minSnrDb;
    int maxDelay;
};

class EngineRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Sends half a second through our encoder and decoder, checks the size of each frame and its 160
// samples, and then measures the joined PCM. Decoder state is kept across frames, as in a live
// stream.
TEST_P(EngineRoundTrip, EncodesAndDecodesEveryType)
{
    const auto& c = GetParam();
    // 4000 samples at 8000 Hz make 25 frames; 8000 at 16000 Hz make 50.
    const auto tone = Tone(c.rate, c.rate / 2);
    const auto frames = EncodeFrames(c.type, tone);
    HiVoiceDecoder dec;
    ASSERT_EQ(HI_VOICE_DecReset(&dec, c.type), kVoiceOk);
    std::vector<int16_t> pcm;
    for (const auto& f : frames) {
        ASSERT_EQ(f.size(), c.payloadBytes + kVoiceHeadBytes);
        const auto out = Decode(dec, f);
        ASSERT_EQ(out.size(), 160u);
        pcm.insert(pcm.end(), out.begin(), out.end());
    }
    EXPECT_GE(SnrDb(tone, pcm, c.maxDelay, 100), c.minSnrDb);
}

// Payload sizes follow from 160 samples: DVI4 is 4 + 80 = 84, G.726 at 40 kbit/s is 160 * 5 / 8 =
// 100. The 150 dB for PCM demands an exact copy, as one wrong step in 4000 full-scale 16-bit
// samples already limits the SNR to about 126 dB.
INSTANTIATE_TEST_SUITE_P(Types, EngineRoundTrip,
                         ::testing::Values(RoundTrip{kAudioPcm, 8000, 320, 150, 0},
                                           RoundTrip{kAudioAlaw, 8000, 160, 34, 0},
                                           RoundTrip{kAudioUlaw, 8000, 160, 34, 0},
                                           RoundTrip{kAudioDvi4, 8000, 84, 22, 0},
                                           RoundTrip{kAudioG726_16, 8000, 40, 12, 2},
                                           RoundTrip{kAudioG726_24, 8000, 60, 17, 2},
                                           RoundTrip{kAudioG726_32, 8000, 80, 33, 2},
                                           RoundTrip{kAudioG726_40, 8000, 100, 40, 2},
                                           RoundTrip{kAudioG722, 16000, 80, 30, 40}));

TEST(HiVoiceDecoder, TypesOutsideTheEngineAreRefused)
{
    // Covers a negative number, AAC, which is a known type but not one of the engine's, numbers
    // outside the enum, and the none value.
    for (int type : {-1, int{kAudioAac}, 10, 12, int{kAudioNone}}) {
        HiVoiceDecoder dec;
        HiVoiceEncoder enc;
        EXPECT_EQ(HI_VOICE_DecReset(&dec, type), kVoiceErrType) << type;
        EXPECT_EQ(HI_VOICE_EncReset(&enc, type), kVoiceErrType) << type;
        EXPECT_EQ(dec.Type(), -1);
        // Long enough to pass the argument check, so the refusal below can come only from the
        // decoder not being ready.
        const uint8_t frame[8] = {0, 1, 2, 0, 1, 2, 3, 4};
        int16_t pcm[16];
        int samples = 0;
        EXPECT_EQ(HI_VOICE_DecodeFrame(&dec, frame, 8, pcm, 16, &samples), kVoiceErrNotReady);
    }
    EXPECT_EQ(HI_VOICE_DecReset(nullptr, kAudioAlaw), kVoiceErrArgument);
}

TEST(HiVoiceDecoder, PayloadLengthComesFromTheFrameNotTheHead)
{
    // Heads as an encoder writes them, empty, claiming too much, and an RTP
    // synchronisation source: the same 160 payload bytes decode alike.
    std::vector<uint8_t> payload(160);
    // Multiplying by 7 modulo 256 gives 160 different byte values, so a shift or a cut in the
    // payload would change the PCM.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 7);
    // In order: 80 words, which is the true 160 bytes; zero; 65535 words, or 131070 bytes; and
    // four arbitrary bytes.
    const uint8_t heads[][4] = {{0x00, 0x01, 80, 0}, {0, 0, 0, 0}, {0x00, 0x01, 0xFF, 0xFF}, {0x12, 0x34, 0x56, 0x78}};
    std::vector<int16_t> first;
    for (const auto& head : heads) {
        std::vector<uint8_t> frame(head, head + 4);
        frame.insert(frame.end(), payload.begin(), payload.end());
        HiVoiceDecoder dec;
        ASSERT_EQ(dec.Reset(kAudioAlaw), kVoiceOk);
        const auto pcm = Decode(dec, frame);
        ASSERT_EQ(pcm.size(), 160u);  // 160 bytes of G.711 give 320 bytes of PCM
        // The correct head comes first, so its PCM is the reference for the others.
        if (first.empty()) first = pcm;
        EXPECT_EQ(pcm, first);
    }
}

TEST(HiVoiceDecoder, Dvi4BlockHeadResynchronises)
{
    // 1600 samples make ten frames.
    const auto tone = Tone(8000, 1600);
    const auto frames = EncodeFrames(kAudioDvi4, tone);
    HiVoiceDecoder running;
    ASSERT_EQ(running.Reset(kAudioDvi4), kVoiceOk);
    for (size_t i = 0; i < frames.size(); ++i) {
        const auto inSequence = Decode(running, frames[i]);
        // A new decoder knows nothing of earlier frames. Equal output shows that the block head
        // alone carries the state a frame needs, so any frame can be the first after a loss.
        HiVoiceDecoder fresh;
        ASSERT_EQ(fresh.Reset(kAudioDvi4), kVoiceOk);
        EXPECT_EQ(Decode(fresh, frames[i]), inSequence) << "frame " << i;
    }
    // Block head: predicted sample big-endian, then the step index.
    HiVoiceEncoder enc;
    ASSERT_EQ(enc.Reset(kAudioDvi4), kVoiceOk);
    const std::vector<int16_t> quiet(160, 0);
    uint8_t f[128];
    ASSERT_EQ(enc.Encode(quiet.data(), 160, f, sizeof f), kVoiceOk);
    // Silence from a fresh encoder leaves predicted sample, step index and reserved byte at zero.
    EXPECT_EQ(f[4] | f[5] | f[6] | f[7], 0);
    // 4 bytes of frame head, 4 of block head and 80 of codes.
    EXPECT_EQ(VoiceFrameBytes(f), 88u);
}

TEST(HiVoiceDecoder, BadFramesFailWithoutTouchingTheState)
{
    struct Case {
        const char* what;
        int type;
        std::vector<uint8_t> frame;
        int capacity;
        int expect;
    };
    // After the frame head come the predicted sample 0x1000, step index 89, which is one past the
    // last valid 88, the reserved byte and two code bytes. They would give only 4 samples, so
    // capacity is not what fails.
    const std::vector<uint8_t> dvi4BadIndex = {0, 1, 2, 0, 0x10, 0x00, 89, 0, 0x77, 0x77};
    const std::vector<uint8_t> g711(4 + 160, 0x55);
    // Each frame passes the checks that come before the one it is meant to fail. The two-byte DVI4
    // payload counts as 0 samples and so gets past the capacity check; 40 bytes of G.726 at 2 bits
    // count as (320 + 1) / 2 = 160 against 159.
    const Case cases[] = {
        {"frame without its head", kAudioAlaw, {0, 1, 0}, 64, kVoiceErrArgument},
        {"output too small", kAudioAlaw, g711, 159, kVoiceErrSpace},
        {"odd PCM payload", kAudioPcm, {0, 1, 1, 0, 1, 2, 3}, 64, kVoiceErrData},
        {"DVI4 without block head", kAudioDvi4, {0, 1, 1, 0, 0, 0}, 64, kVoiceErrData},
        {"DVI4 step index past the table", kAudioDvi4, dvi4BadIndex, 64, kVoiceErrData},
        {"G.726-16 expands 4 samples per byte", kAudioG726_16, std::vector<uint8_t>(4 + 40, 0), 159, kVoiceErrSpace},
    };
    for (const auto& c : cases) {
        HiVoiceDecoder dec;
        ASSERT_EQ(dec.Reset(c.type), kVoiceOk);
        // The fill pattern and the -5 below are marks: if either changes, a refused frame has
        // written to its outputs.
        std::vector<int16_t> pcm(static_cast<size_t>(c.capacity), 0x7777);
        int samples = -5;
        EXPECT_EQ(dec.Decode(c.frame.data(), static_cast<int>(c.frame.size()), pcm.data(), c.capacity, &samples),
                  c.expect)
            << c.what;
        EXPECT_EQ(samples, -5) << c.what;
        EXPECT_EQ(pcm, std::vector<int16_t>(static_cast<size_t>(c.capacity), 0x7777)) << c.what;
        EXPECT_EQ(dec.Type(), c.type) << c.what;
    }
}

TEST(HiVoiceEncoder, FramesAreWholeWordsOfSixteenSampleGranules)
{
    HiVoiceEncoder enc;
    ASSERT_EQ(enc.Reset(kAudioG726_24), kVoiceOk);
    const std::vector<int16_t> pcm(320, 100);
    uint8_t frame[256];
    // 150 is not a multiple of 16; it leaves 6 over.
    EXPECT_EQ(enc.Encode(pcm.data(), 150, frame, sizeof frame), kVoiceErrArgument);
    EXPECT_EQ(enc.Encode(pcm.data(), 0, frame, sizeof frame), kVoiceErrArgument);
    // The frame needs 4 + 60 bytes, so 63 is one short and 64 just fits.
    EXPECT_EQ(enc.Encode(pcm.data(), 160, frame, 63), kVoiceErrSpace);
    ASSERT_EQ(enc.Encode(pcm.data(), 160, frame, 64), kVoiceOk);
    EXPECT_EQ(frame[0] | frame[1] << 8, 256);
    EXPECT_EQ(frame[2] | frame[3] << 8, 30);  // 60 payload bytes = 30 words
    HiVoiceEncoder idle;
    // The arguments are valid here, so the result shows the missing Reset.
    EXPECT_EQ(HI_VOICE_EncodeFrame(&idle, pcm.data(), 160, frame, sizeof frame), kVoiceErrNotReady);
}

TEST(AvcodecVoice, SelectorsChooseTheLaw)
{
    EXPECT_EQ(avcodec_Voice_DecInit("a"), kVoiceOk);
    EXPECT_EQ(avcodec_Voice_DecInit("u"), kVoiceOk);
    EXPECT_EQ(avcodec_Voice_DecInit("x"), kVoiceErrType);
    // A null selector is reported as an unknown type, not as a bad argument.
    EXPECT_EQ(avcodec_Voice_EncInit(nullptr), kVoiceErrType);

    const auto tone = Tone(8000, 160);
    for (const char* sel : {"a", "u"}) {
        uint8_t coded[160];
        int bytes = 0;
        ASSERT_EQ(avcodec_Voice_Enc(sel, tone.data(), 160, coded, 160, &bytes), kVoiceOk);
        ASSERT_EQ(bytes, 160);
        int16_t pcm[160];
        int samples = 0;
        // One sample short is refused; the next call, with exact room, must still succeed.
        EXPECT_EQ(avcodec_Voice_Dec(sel, coded, 160, pcm, 159, &samples), kVoiceErrSpace);
        ASSERT_EQ(avcodec_Voice_Dec(sel, coded, 160, pcm, 160, &samples), kVoiceOk);
        EXPECT_EQ(samples, 160);
        // The engine's G.711 types decode the same bytes to the same PCM.
        HiVoiceDecoder dec;
        // Pairs each selector with the engine type of the same law; a swap would show as different
        // PCM below.
        ASSERT_EQ(dec.Reset(sel[0] == 'a' ? kAudioAlaw : kAudioUlaw), kVoiceOk);
        std::vector<uint8_t> frame(4);
        WriteVoiceHead(frame.data(), 160);
        frame.insert(frame.end(), coded, coded + 160);
        EXPECT_EQ(Decode(dec, frame), std::vector<int16_t>(pcm, pcm + 160));
    }
}

TEST(AacDecoder, MalformedAuSectionsAreRefused)
{
    AacDecoder dec;
    ASSERT_TRUE(dec.Open());
    struct Case {
        const char* what;
        std::vector<uint8_t> payload;
    };
    // The first two bytes give the length of the AU headers in bits, and each header is 16 bits
    // with the size in its upper 13. So 0x000C is not a whole header, 0x0020 asks for four header
    // bytes where two follow, and 0x0100 means a unit of 32 bytes where two follow.
    const Case cases[] = {
        {"empty", {}},
        {"no AU headers", {0x00, 0x00, 0x21, 0x10}},
        {"headers length not whole AU headers", {0x00, 0x0C, 0x00, 0x08, 0x21}},
        {"headers past the payload", {0x00, 0x20, 0x00, 0x08}},
        {"unit past the payload", {0x00, 0x10, 0x01, 0x00, 0x21, 0x10}},
        {"unit of size zero", {0x00, 0x10, 0x00, 0x00, 0x21}},
    };
    // The same open decoder takes each case in turn, so one refusal must not change how the next
    // is judged.
    for (const auto& c : cases) {
        int16_t pcm[2048];
        size_t samples = 99;
        EXPECT_EQ(dec.Decode(c.payload, pcm, 2048, &samples), kVoiceErrData) << c.what;
        // Unlike the voice engine, which leaves the count untouched on failure, this decoder sets
        // it to 0.
        EXPECT_EQ(samples, 0u) << c.what;
    }
}

}  // namespace
