// Audio decoding by stream type: pass-through, the G.711 entries, the voice
// engine's types, and FFmpeg's G.722 and AAC decoders on frames that ffmpeg
// encoded.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/CAudioDec.h"
#include "voice/HiVoiceEncoder.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "voice/VoiceFrameHead.h"

using devlink::CAudioDec;

namespace {

std::vector<int16_t> Tone(int rate, int samples)
{
    std::vector<int16_t> pcm(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i)
        pcm[static_cast<size_t>(i)] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * i / rate));
    return pcm;
}

// ffmpeg encodes `samples` of the tone at `rate` with the codec arguments;
// the coded stream, or nothing when ffmpeg failed.
std::vector<uint8_t> FfmpegEncode(int rate, int samples, const std::vector<std::string>& codec)
{
    const auto dir = std::filesystem::temp_directory_path() / ("tarvo-audiodec-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto tone = Tone(rate, samples);
    std::ofstream(dir / "tone.raw", std::ios::binary)
        .write(reinterpret_cast<const char*>(tone.data()), static_cast<std::streamsize>(tone.size() * 2));
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "s16le", "-ar",
                                     std::to_string(rate), "-ac", "1", "-i", (dir / "tone.raw").string()};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back((dir / "coded").string());
    std::vector<uint8_t> coded;
    if (tarvo::testsupport::RunProgram(std::move(args)) == 0)
        coded = tarvo::testsupport::ReadFile(dir / "coded");
    std::filesystem::remove_all(dir);
    return coded;
}

// The frame as a source hands it over: the encoder's frame without its head.
std::vector<uint8_t> EnginePayload(int type, const std::vector<int16_t>& pcm)
{
    tarvo::voice::HiVoiceEncoder enc;
    EXPECT_EQ(enc.Reset(type), 0);
    uint8_t frame[512];
    EXPECT_EQ(enc.Encode(pcm.data(), static_cast<int>(pcm.size()), frame, sizeof frame), 0);
    return {frame + tarvo::voice::kVoiceHeadBytes, frame + tarvo::voice::VoiceFrameBytes(frame)};
}

struct Case {
    const char* what;
    int type;
    std::vector<uint8_t> input;
    int expectBytes;
};

TEST(CAudioDec, DecodesEveryEngineTypeToPcm)
{
    const auto tone = Tone(8000, 160);
    std::vector<uint8_t> pcmBytes(100);
    for (size_t i = 0; i < pcmBytes.size(); ++i) pcmBytes[i] = static_cast<uint8_t>(i * 3);
    const Case cases[] = {
        {"PCM passes through", 0, pcmBytes, 100},
        {"160 bytes of A-law give 320 bytes", 1, std::vector<uint8_t>(160, 0xD5), 320},
        {"160 bytes of mu-law give 320 bytes", 2, std::vector<uint8_t>(160, 0xFF), 320},
        {"DVI4 block of 160 samples", 3, EnginePayload(3, tone), 320},
        {"G.726-16", 4, EnginePayload(4, tone), 320},
        {"G.726-24", 5, EnginePayload(5, tone), 320},
        {"G.726-32", 6, EnginePayload(6, tone), 320},
        {"G.726-40", 7, EnginePayload(7, tone), 320},
    };
    for (const auto& c : cases) {
        CAudioDec dec;
        ASSERT_TRUE(dec.Open(c.type)) << c.what;
        std::vector<int16_t> out(2048);
        int length = static_cast<int>(out.size() * 2);
        ASSERT_EQ(dec.Decode(c.type, c.input.data(), static_cast<int>(c.input.size()), out.data(), &length), 0)
            << c.what;
        EXPECT_EQ(length, c.expectBytes) << c.what;
        if (c.type == 0) {
            EXPECT_EQ(std::memcmp(out.data(), c.input.data(), c.input.size()), 0);
        } else if (c.type == 1) {
            EXPECT_EQ(out[0], 8);  // A-law 0xD5 is the smallest positive step
        } else if (c.type == 2) {
            EXPECT_EQ(out[0], 0);  // mu-law 0xFF is zero
        }
    }
}

TEST(CAudioDec, RefusedTypesAndShortBuffers)
{
    CAudioDec dec;
    EXPECT_FALSE(dec.Open(12));  // a type the voice engine refuses
    EXPECT_FALSE(dec.Open(255));
    ASSERT_TRUE(dec.Open(1));
    const std::vector<uint8_t> g711(160, 0x55);
    std::vector<int16_t> out(160);
    int length = 318;  // one sample short
    EXPECT_NE(dec.Decode(1, g711.data(), 160, out.data(), &length), 0);
    EXPECT_EQ(length, 318);
    length = 50;
    EXPECT_NE(dec.Decode(0, g711.data(), 160, out.data(), &length), 0);
    EXPECT_EQ(length, 50);
    // G.722 before its decoder was opened.
    length = 320;
    EXPECT_NE(dec.Decode(9, g711.data(), 80, out.data(), &length), 0);
}

// FFmpeg's G.722 decoder: the length is the samples decoded × 2, also for
// packets whose samples do not fill an aligned line.
TEST(CAudioDec, G722LengthIsTheDecodedSamples)
{
    const auto coded = FfmpegEncode(16000, 16000, {"-c:a", "g722", "-f", "g722"});
    ASSERT_GE(coded.size(), 8000u);
    CAudioDec dec;
    ASSERT_TRUE(dec.Open(9));
    std::vector<int16_t> out(4096);
    long energy = 0;
    for (size_t at = 0; at + 50 <= coded.size(); at += 50) {
        int length = static_cast<int>(out.size() * 2);
        ASSERT_EQ(dec.Decode(9, coded.data() + at, 50, out.data(), &length), 0);
        ASSERT_EQ(length, 200);
        for (int i = 0; i < 100; ++i) energy += std::abs(out[static_cast<size_t>(i)]);
    }
    EXPECT_GT(energy / 16000, 1000);  // the tone, not silence
}

// AAC frames (AU-header section + raw AAC-LC) decode to 1024 samples each,
// also when only the live player's path (no Open(8)) reaches them.
TEST(CAudioDec, AacFramesDecodeToSound)
{
    const auto adts = FfmpegEncode(16000, 16000, {"-c:a", "aac", "-b:a", "32k", "-f", "adts"});
    ASSERT_FALSE(adts.empty());
    for (bool opened : {true, false}) {
        CAudioDec dec;
        if (opened) {
            ASSERT_TRUE(dec.Open(8));
        }
        std::vector<int16_t> out(4096);
        long energy = 0;
        int frames = 0;
        for (size_t at = 0; at + 7 <= adts.size(); ++frames) {
            const size_t frameLen =
                (static_cast<size_t>(adts[at + 3] & 3) << 11) | adts[at + 4] << 3 | adts[at + 5] >> 5;
            const size_t head = (adts[at + 1] & 1) ? 7 : 9;
            const size_t raw = frameLen - head;
            std::vector<uint8_t> payload = {0x00, 0x10, static_cast<uint8_t>(raw >> 5), static_cast<uint8_t>(raw << 3)};
            payload.insert(payload.end(), adts.begin() + static_cast<long>(at + head),
                           adts.begin() + static_cast<long>(at + frameLen));
            int length = static_cast<int>(out.size() * 2);
            ASSERT_EQ(dec.Decode(8, payload.data(), static_cast<int>(payload.size()), out.data(), &length), 0);
            ASSERT_EQ(length, 2048);
            for (int i = 0; i < 1024; ++i) energy += std::abs(out[static_cast<size_t>(i)]);
            at += frameLen;
        }
        ASSERT_GT(frames, 10);
        EXPECT_GT(energy / (frames * 1024), 1000) << "opened " << opened;
    }
}

}  // namespace
