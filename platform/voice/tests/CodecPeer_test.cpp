// Round trips of every voice codec against independent encoders and
// decoders: ffmpeg and sox encode a test tone that our layer decodes, and
// ffmpeg and sox decode what our encoders make. Each result must come back
// with an SNR in the codec's usual range.

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <string>
#include <vector>

#include "voice/AacDecoder.h"
#include "voice/AvAudioDecoder.h"
#include "voice/AvcodecVoice.h"
#include "voice/G722EncodeState.h"
#include "voice/HiVoiceDecoder.h"
#include "voice/HiVoiceEncoder.h"
#include "voice/VoiceFrameHead.h"
#include "voice/tests/PeerTools.h"

using namespace tarvo::voice;
using namespace tarvo::voice::testing;

namespace {

// Length of the tone in the two parameterised suites; their sample count is the rate times this.
constexpr int kSeconds = 1;

// Splits a codec stream into frames of frameBytes behind a 4-byte head that
// holds an RTP synchronisation source, not the engine's words, and decodes
// them in order.
std::vector<int16_t> DecodeFrames(int type, const std::vector<uint8_t>& stream, size_t frameBytes)
{
    // One decoder takes the whole stream, because G.726 and G.722 adapt from sample to sample and
    // a reset between frames would break the match with the peer's encoder.
    HiVoiceDecoder dec;
    EXPECT_EQ(HI_VOICE_DecReset(&dec, type), kVoiceOk);
    std::vector<int16_t> pcm;
    std::vector<uint8_t> frame;
    // Eight samples per byte is more than any voice type yields; the densest, G.726 at 16 kbit/s,
    // gives four.
    std::vector<int16_t> out(frameBytes * 8 + 8);
    for (size_t at = 0; at < stream.size(); at += frameBytes) {
        // The last frame may be shorter when the stream is not a multiple of frameBytes.
        const size_t n = std::min(frameBytes, stream.size() - at);
        frame.assign({0xDE, 0xAD, 0xBE, 0xEF});
        frame.insert(frame.end(), stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
        int samples = 0;
        // EXPECT is used because gtest's ASSERT macros need a function returning void. After a
        // failed call samples is still 0, so nothing is appended.
        EXPECT_EQ(HI_VOICE_DecodeFrame(&dec, frame.data(), static_cast<int>(frame.size()), out.data(),
                                       static_cast<int>(out.size()), &samples),
                  kVoiceOk);
        pcm.insert(pcm.end(), out.begin(), out.begin() + samples);
    }
    return pcm;
}

// One peer encoder run: the tool's output options, how the coded stream is cut into frames, and
// the limits the decoded tone must meet.
struct PeerEncodeCase {
    const char* name;
    int type;
    int rate;
    std::vector<std::string> encodeArgs;  // after "<tool> <input options> tone.raw"
    bool sox;
    // Payload bytes per frame. The table uses the size of 160 samples, such as 60 bytes for G.726
    // at 3 bits each (160 * 3 / 8).
    size_t frameBytes;
    double minSnrDb;
    // Passed to SnrDb as its delay argument: 0 for codecs that map sample to sample, and 40 for
    // G.722, whose band-splitting filters shift the output.
    int maxDelay;
};

class PeerEncoded : public ::testing::TestWithParam<PeerEncodeCase> {};

// Writes the tone as raw PCM, lets the outside tool encode it, then feeds the coded bytes through
// HI_VOICE_DecodeFrame and compares the result with the tone. An error in our decoder cannot be
// hidden by the same error in our encoder, which is not involved.
TEST_P(PeerEncoded, DecodesThroughTheEngine)
{
    const auto& c = GetParam();
    TempDir dir;
    const auto tone = Tone(c.rate, c.rate * kSeconds);
    WriteBytes(dir / "tone.raw", tone.data(), tone.size() * 2);
    std::vector<std::string> args;
    const std::string rate = std::to_string(c.rate);
    // Both tools apply format options to the file named after them, so the input's format must
    // stand before tone.raw and encodeArgs before the output file. Raw PCM has no header, so rate,
    // width and channel count must all be given.
    if (c.sox)
        args = {"sox", "-t", "raw", "-r", rate, "-e", "signed", "-b", "16", "-c", "1", "-L", (dir / "tone.raw").string()};
    else
        args = {"ffmpeg", "-nostdin", "-y", "-f", "s16le", "-ar", rate, "-ac", "1", "-i", (dir / "tone.raw").string()};
    args.insert(args.end(), c.encodeArgs.begin(), c.encodeArgs.end());
    args.push_back((dir / "coded").string());
    ASSERT_TRUE(RunTool(args)) << c.name;
    const auto stream = ReadBytes(dir / "coded");
    ASSERT_FALSE(stream.empty());

    const auto pcm = DecodeFrames(c.type, stream, c.frameBytes);
    // Up to 200 samples may be missing: a tone of 8000 needs at least 7800 back. The subtraction
    // is unsigned, so the tone must be longer than 200 samples.
    EXPECT_GE(pcm.size(), tone.size() - 200);
    EXPECT_GE(SnrDb(tone, pcm, c.maxDelay, 100), c.minSnrDb) << c.name;
}

// G.726 at 40 kbit/s is left out of the peer tables: FFmpeg 5.1 and spandsp
// (which the engine uses) each round-trip their own 40 kbit/s stream at about
// 44 dB but decode each other's at under 10 dB; the engine's own round trip
// covers that rate.
std::vector<std::string> G726Args(const char* rate)
{
    // g726le packs codes from the least significant bit up, as the engine does; ffmpeg's plain
    // g726 packs from the other end and would decode to noise.
    return {"-c:a", "g726le", "-b:a", rate, "-f", "g726le"};
}

// Each row holds 160 samples per frame. G.711 is covered by both tools, and PCM, which loses
// nothing, has the highest limit. The last argument turns the row's name into the test name, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PeerEncoded,
    ::testing::Values(
        PeerEncodeCase{"alaw_ffmpeg", kAudioAlaw, 8000, {"-c:a", "pcm_alaw", "-f", "alaw"}, false, 160, 34, 0},
        PeerEncodeCase{"ulaw_ffmpeg", kAudioUlaw, 8000, {"-c:a", "pcm_mulaw", "-f", "mulaw"}, false, 160, 34, 0},
        PeerEncodeCase{"alaw_sox", kAudioAlaw, 8000, {"-t", "raw", "-e", "a-law"}, true, 160, 34, 0},
        PeerEncodeCase{"ulaw_sox", kAudioUlaw, 8000, {"-t", "raw", "-e", "mu-law"}, true, 160, 34, 0},
        PeerEncodeCase{"g726_16", kAudioG726_16, 8000, G726Args("16k"), false, 40, 12, 2},
        PeerEncodeCase{"g726_24", kAudioG726_24, 8000, G726Args("24k"), false, 60, 17, 2},
        PeerEncodeCase{"g726_32", kAudioG726_32, 8000, G726Args("32k"), false, 80, 33, 2},
        PeerEncodeCase{"g722", kAudioG722, 16000, {"-c:a", "g722", "-f", "g722"}, false, 80, 30, 40},
        PeerEncodeCase{"pcm", kAudioPcm, 8000, {"-c:a", "pcm_s16le", "-f", "s16le"}, false, 320, 90, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// sox writes headerless DVI4 codes from a zero state: one block with a zero
// head decodes the whole stream.
TEST(PeerEncodedDvi4, SoxImaStreamDecodesAsOneBlock)
{
    TempDir dir;
    const auto tone = Tone(8000, 8000);
    WriteBytes(dir / "tone.raw", tone.data(), tone.size() * 2);
    ASSERT_TRUE(RunTool({"sox", "-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1", "-L",
                         (dir / "tone.raw").string(), "-t", "ima", (dir / "coded.ima").string()}));
    const auto codes = ReadBytes(dir / "coded.ima");
    // Four bytes for the frame head and four for the block head. The zeros left in the latter mean
    // predicted sample 0 and step index 0, the state from which sox started.
    std::vector<uint8_t> frame(8, 0);
    // The payload count includes the 4-byte block head. Only the first four bytes of frame are
    // written.
    WriteVoiceHead(frame.data(), codes.size() + 4);
    frame.insert(frame.end(), codes.begin(), codes.end());
    HiVoiceDecoder dec;
    ASSERT_EQ(dec.Reset(kAudioDvi4), kVoiceOk);
    // Exactly the bound that Decode checks: the block head yields no samples and each code byte
    // yields two.
    std::vector<int16_t> pcm(codes.size() * 2);
    int samples = 0;
    ASSERT_EQ(dec.Decode(frame.data(), static_cast<int>(frame.size()), pcm.data(), static_cast<int>(pcm.size()),
                         &samples),
              kVoiceOk);
    pcm.resize(static_cast<size_t>(samples));
    EXPECT_GE(SnrDb(tone, pcm, 0, 100), 22);
}

// ffmpeg's AAC-LC encoder at 16000 Hz, its ADTS frames repacked the way RTP
// and the record files carry them (AU-header section + raw frame).
TEST(PeerEncodedAac, AdtsFramesRepackedDecode)
{
    TempDir dir;
    const auto tone = Tone(16000, 16000);
    WriteBytes(dir / "tone.raw", tone.data(), tone.size() * 2);
    ASSERT_TRUE(RunTool({"ffmpeg", "-nostdin", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                         (dir / "tone.raw").string(), "-c:a", "aac", "-b:a", "48k", "-f", "adts",
                         (dir / "coded.aac").string()}));
    const auto adts = ReadBytes(dir / "coded.aac");
    AacDecoder dec;
    ASSERT_TRUE(dec.Open());
    std::vector<int16_t> pcm, out(4096);
    size_t at = 0;
    int frames = 0;
    // Seven bytes is the shortest ADTS header, so the fields read below lie inside the buffer.
    while (at + 7 <= adts.size()) {
        ASSERT_EQ(adts[at], 0xFF);
        // The 13-bit frame length is spread over three bytes: two bits, eight bits, three bits.
        // With 0, 0x20 and 0x60 it is 0 + 256 + 3 = 259, header included.
        const size_t frameLen = (static_cast<size_t>(adts[at + 3] & 3) << 11) | adts[at + 4] << 3 | adts[at + 5] >> 5;
        // The lowest bit of the second byte is set when there is no CRC; a clear bit means two
        // more header bytes.
        const size_t head = (adts[at + 1] & 1) ? 7 : 9;
        // Checked before the copy below, which would otherwise read past the end of the file's
        // bytes.
        ASSERT_LE(at + frameLen, adts.size());
        const size_t raw = frameLen - head;
        // The AU-header section: 0x0010 says that 16 bits of headers follow, then come a 13-bit
        // size and a 3-bit index of 0. A raw size of 252 gives the bytes 7 and 0xE0, and 7 * 32 +
        // 28 = 252.
        std::vector<uint8_t> payload = {0x00, 0x10, static_cast<uint8_t>(raw >> 5), static_cast<uint8_t>(raw << 3)};
        payload.insert(payload.end(), adts.begin() + static_cast<long>(at + head),
                       adts.begin() + static_cast<long>(at + frameLen));
        size_t samples = 0;
        ASSERT_EQ(dec.Decode(payload, out.data(), out.size(), &samples), kVoiceOk);
        EXPECT_EQ(samples, static_cast<size_t>(AacDecoder::kSamplesPerUnit));
        pcm.insert(pcm.end(), out.begin(), out.begin() + static_cast<long>(samples));
        // frameLen counts the ADTS header too, so this lands on the next frame's sync byte.
        at += frameLen;
        ++frames;
    }
    // Makes sure the loop really walked through the stream; an almost empty one would otherwise
    // reach the SNR check with too little to measure.
    ASSERT_GT(frames, 10);
    // AAC encoders put priming samples in front of the signal, hence the wide delay. The limit is
    // low because AAC does not try to keep the waveform itself.
    EXPECT_GE(SnrDb(tone, pcm, 3000, 2048), 14);
}

// FFmpeg's G.722 decoder, as the audio decoder opens it, on ffmpeg's G.722.
TEST(PeerEncodedG722, FfmpegDecoderGivesTwoSamplesPerByte)
{
    TempDir dir;
    const auto tone = Tone(16000, 16000);
    WriteBytes(dir / "tone.raw", tone.data(), tone.size() * 2);
    ASSERT_TRUE(RunTool({"ffmpeg", "-nostdin", "-y", "-f", "s16le", "-ar", "16000", "-ac", "1", "-i",
                         (dir / "tone.raw").string(), "-c:a", "g722", "-f", "g722", (dir / "coded").string()}));
    const auto stream = ReadBytes(dir / "coded");
    AvAudioDecoder dec;
    ASSERT_TRUE(dec.Open(AV_CODEC_ID_ADPCM_G722, 16000, 1));
    std::vector<int16_t> pcm, out(4096);
    // Takes whole 80-byte blocks, each 10 ms at 16000 Hz, and ignores a shorter remainder.
    for (size_t at = 0; at + 80 <= stream.size(); at += 80) {
        size_t samples = 0;
        ASSERT_EQ(dec.Decode({stream.data() + at, 80}, out.data(), out.size(), &samples), kVoiceOk);
        ASSERT_EQ(samples, 160u);
        pcm.insert(pcm.end(), out.begin(), out.begin() + 160);
    }
    // The same limits as the engine's g722 row, so both decoders are held to one standard.
    EXPECT_GE(SnrDb(tone, pcm, 40, 100), 30);
}

// The other direction: our encoder makes the stream and decodeInput tells the peer how to read it,
// since a headerless stream does not describe itself.
struct OurEncodeCase {
    const char* name;
    int type;
    int rate;
    std::vector<std::string> decodeInput;  // ffmpeg input options, or sox ones
    bool sox;
    double minSnrDb;
    int maxDelay;
};

class OurEncoded : public ::testing::TestWithParam<OurEncodeCase> {};

// Encodes the tone frame by frame with one encoder, strips the heads, and has the peer decode the
// joined payloads as a single stream. The encoder is not reset between frames, because the peer's
// decoder state runs on as well.
TEST_P(OurEncoded, DecodesWithPeer)
{
    const auto& c = GetParam();
    const auto tone = Tone(c.rate, c.rate * kSeconds);
    HiVoiceEncoder enc;
    ASSERT_EQ(HI_VOICE_EncReset(&enc, c.type), kVoiceOk);
    std::vector<uint8_t> stream;
    // Far more than the table needs: its largest frame is G.711 with 4 + 160 bytes.
    uint8_t frame[1024];
    for (size_t at = 0; at + 160 <= tone.size(); at += 160) {
        ASSERT_EQ(HI_VOICE_EncodeFrame(&enc, tone.data() + at, 160, frame, sizeof frame), kVoiceOk);
        const size_t len = VoiceFrameBytes(frame);
        ASSERT_EQ(frame[0] | frame[1] << 8, kVoiceHeadMark);
        // Checks the head's word count against PayloadBytes; for G.726 at 24 kbit/s, 30 words and
        // 60 bytes.
        ASSERT_EQ(len - kVoiceHeadBytes, static_cast<size_t>(HiVoiceEncoder::PayloadBytes(c.type, 160)));
        // DVI4 block heads are dropped: the codes of consecutive frames
        // continue one stream.
        const size_t skip = kVoiceHeadBytes + (c.type == kAudioDvi4 ? 4 : 0);
        stream.insert(stream.end(), frame + skip, frame + len);
    }
    TempDir dir;
    WriteBytes(dir / "coded", stream.data(), stream.size());
    std::vector<std::string> args;
    if (c.sox) {
        args = {"sox"};
        args.insert(args.end(), c.decodeInput.begin(), c.decodeInput.end());
        args.insert(args.end(), {(dir / "coded").string(), "-t", "raw", "-e", "signed", "-b", "16", "-L",
                                 (dir / "out.raw").string()});
    } else {
        args = {"ffmpeg", "-nostdin", "-y"};
        args.insert(args.end(), c.decodeInput.begin(), c.decodeInput.end());
        args.insert(args.end(), {"-i", (dir / "coded").string(), "-f", "s16le", "-ac", "1", (dir / "out.raw").string()});
    }
    ASSERT_TRUE(RunTool(args)) << c.name;
    const auto pcm = ReadPcm(dir / "out.raw");
    EXPECT_GE(pcm.size(), tone.size() - 200);
    EXPECT_GE(SnrDb(tone, pcm, c.maxDelay, 100), c.minSnrDb) << c.name;
}

// code_size is the bits per G.726 sample and must agree with the type: 2, 3 and 4 for 16, 24 and
// 32 kbit/s. DVI4 goes to sox, which reads the bare codes once the block heads are gone.
INSTANTIATE_TEST_SUITE_P(
    Codecs, OurEncoded,
    ::testing::Values(
        OurEncodeCase{"alaw", kAudioAlaw, 8000, {"-f", "alaw", "-ar", "8000", "-ac", "1"}, false, 34, 0},
        OurEncodeCase{"ulaw", kAudioUlaw, 8000, {"-f", "mulaw", "-ar", "8000", "-ac", "1"}, false, 34, 0},
        OurEncodeCase{"g726_16", kAudioG726_16, 8000, {"-f", "g726le", "-code_size", "2", "-sample_rate", "8000"}, false, 12, 2},
        OurEncodeCase{"g726_24", kAudioG726_24, 8000, {"-f", "g726le", "-code_size", "3", "-sample_rate", "8000"}, false, 17, 2},
        OurEncodeCase{"g726_32", kAudioG726_32, 8000, {"-f", "g726le", "-code_size", "4", "-sample_rate", "8000"}, false, 33, 2},
        OurEncodeCase{"g722", kAudioG722, 16000, {"-f", "g722"}, false, 30, 40},
        OurEncodeCase{"dvi4", kAudioDvi4, 8000, {"-t", "ima", "-r", "8000", "-c", "1"}, true, 22, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// The talk entries: G.711 by selector and G.722 without a frame head.
TEST(OurEncodedEntries, G711SelectorsAndG722DecodeWithFfmpeg)
{
    struct Case {
        const char* selector;
        const char* format;
    };
    const auto tone = Tone(8000, 8000);
    // Runs the same path for both laws; the selector and ffmpeg's format name must denote the same
    // law, or the SNR check fails.
    for (const Case& c : {Case{"a", "alaw"}, Case{"u", "mulaw"}}) {
        ASSERT_EQ(avcodec_Voice_EncInit(c.selector), kVoiceOk);
        // G.711 makes one byte per sample, so the tone's length is enough room.
        std::vector<uint8_t> coded(tone.size());
        int bytes = 0;
        ASSERT_EQ(avcodec_Voice_Enc(c.selector, tone.data(), static_cast<int>(tone.size()), coded.data(),
                                    static_cast<int>(coded.size()), &bytes),
                  kVoiceOk);
        TempDir dir;
        WriteBytes(dir / "coded", coded.data(), static_cast<size_t>(bytes));
        ASSERT_TRUE(RunTool({"ffmpeg", "-nostdin", "-y", "-f", c.format, "-ar", "8000", "-ac", "1", "-i",
                             (dir / "coded").string(), "-f", "s16le", (dir / "out.raw").string()}));
        EXPECT_GE(SnrDb(tone, ReadPcm(dir / "out.raw"), 0), 34) << c.selector;
    }

    const auto wide = Tone(16000, 16000);
    G722EncodeState g722;
    ASSERT_EQ(avcodec_g722_encode_init(&g722, 64000), kVoiceOk);
    std::vector<uint8_t> stream;
    // Exactly the 160 / 2 bytes that one call writes.
    uint8_t out[80];
    for (size_t at = 0; at + 160 <= wide.size(); at += 160) {
        // On success this entry returns the byte count, not kVoiceOk, so the comparison covers
        // both result and length.
        ASSERT_EQ(avcodec_g722_encode(&g722, wide.data() + at, 160, out, sizeof out), 80);
        stream.insert(stream.end(), out, out + 80);
    }
    TempDir dir;
    WriteBytes(dir / "coded", stream.data(), stream.size());
    ASSERT_TRUE(RunTool({"ffmpeg", "-nostdin", "-y", "-f", "g722", "-i", (dir / "coded").string(), "-f", "s16le",
                         (dir / "out.raw").string()}));
    EXPECT_GE(SnrDb(wide, ReadPcm(dir / "out.raw"), 40, 100), 30);
}

}  // namespace
