// WAV headers written by sox and ffmpeg (with their extra chunks), and the
// forms replay refuses.

#include <gtest/gtest.h>

#include <cstring>

#include "media/WavFileHeader.h"
#include "media/tests/MediaPeer.h"

namespace devlink {
namespace {

using namespace devlink::testing;

// Runs the parser over bytes in memory: the callback copies the requested range or returns false
// when it isn't wholly there.
bool ParseBytes(const Bytes& bytes, WavFileHeader& h)
{
    const WavFileHeader::ReadAt read = [&bytes](uint64_t offset, void* dst, size_t length) {
        // Comparing length with what remains after offset avoids the sum offset + length, which
        // could wrap. The first test keeps the subtraction from going below zero. With 44 bytes, 8
        // at offset 40 is refused since only 4 remain.
        if (offset > bytes.size() || length > bytes.size() - offset)
            return false;
        std::memcpy(dst, bytes.data() + offset, length);
        return true;
    };
    return h.Parse(read, bytes.size());
}

struct PeerCase {
    const char* name;
    std::vector<std::string> command;  // output path appended
    uint16_t channels;
    uint32_t rate;
    uint16_t bits;
    uint64_t samples;  // per channel
};

TEST(WavFileHeaderPeer, FilesOfSoxAndFfmpeg)
{
    ScratchDir dir("wav_header");
    const PeerCase cases[] = {
        {"sox mono 16", {"sox", "-n", "-r", "8000", "-c", "1", "-b", "16", "-e", "signed-integer"}, 1, 8000, 16, 4000},
        {"sox stereo 8", {"sox", "-n", "-r", "11025", "-c", "2", "-b", "8", "-e", "unsigned-integer"}, 2, 11025, 8, 5512},
        {"ffmpeg stereo 16", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=16000:duration=0.5", "-ac", "2", "-c:a", "pcm_s16le", "-metadata", "title=replay"}, 2, 16000, 16, 8000},
        {"ffmpeg mono 8", {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=sample_rate=8000:duration=0.5", "-c:a", "pcm_u8"}, 1, 8000, 8, 4000},
    };
    for (const PeerCase& c : cases) {
        const std::string path = (dir / "t.wav").string();
        std::vector<std::string> args = c.command;
        args.push_back(path);
        if (args[0] == "sox") {
            // sox takes effects after the output name, so these follow the path; synth also sets
            // the half second, as -n supplies no input.
            args.insert(args.end(), {"synth", "0.5", "sine", "440"});
        }
        ASSERT_EQ(testing::Run(args), 0) << c.name;
        WavFileHeader h;
        ASSERT_TRUE(ParseBytes(ReadFile(path), h)) << c.name;
        EXPECT_EQ(h.channels, c.channels) << c.name;
        EXPECT_EQ(h.sampleRate, c.rate) << c.name;
        EXPECT_EQ(h.bitsPerSample, c.bits) << c.name;
        // For the 8-bit stereo case this is 5512 * 2 * 8 / 8 = 11024 bytes; half a second at 11025
        // Hz is 5512.5 samples, and the half is dropped.
        EXPECT_EQ(h.dataLength, c.samples * c.channels * c.bits / 8) << c.name;
        // The data must end exactly at the file's end, which catches an offset that ignores extra
        // chunks before it. All four lengths are even, so no RIFF pad byte follows.
        EXPECT_EQ(h.dataOffset + h.dataLength, ReadFile(path).size()) << c.name;
    }
}

// Builds a 44-byte header followed by dataBytes zero bytes. dataSize is only what the data chunk
// claims, so the two can disagree. Integers are copied in host order, which matches RIFF on
// little-endian machines.
Bytes MakeWav(uint16_t format, uint16_t channels, uint16_t bits, uint32_t dataSize, uint32_t dataBytes)
{
    Bytes b;
    auto put = [&b](const void* p, size_t n) { b.insert(b.end(), (const uint8_t*)p, (const uint8_t*)p + n); };
    auto u32 = [&put](uint32_t v) { put(&v, 4); };
    auto u16 = [&put](uint16_t v) { put(&v, 2); };
    put("RIFF", 4);
    // RIFF counts what follows its first 8 bytes: 36 more header bytes and the real data, whatever
    // dataSize claims.
    u32(36 + dataBytes);
    put("WAVE", 4);
    put("fmt ", 4);
    u32(16);
    u16(format);
    u16(channels);
    u32(8000);
    u32(8000u * channels * bits / 8);
    u16(uint16_t(channels * bits / 8));
    u16(bits);
    put("data", 4);
    u32(dataSize);
    b.resize(b.size() + dataBytes, 0);
    return b;
}

TEST(WavFileHeader, RefusesWhatReplayCannotPlayAndCutsOversizedData)
{
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
        uint64_t length;
    };
    const Bytes header = MakeWav(1, 1, 16, 0, 0);
    // The unpatched size claims far more than the 802 bytes present; 16-bit stereo takes 4 bytes
    // per sample frame, so 800 remain. The cut header ends at byte 30, inside the format fields
    // that run from 20 to 36.
    const Case cases[] = {
        {"pcm", MakeWav(1, 1, 16, 800, 800), true, 800},
        {"size never patched", MakeWav(1, 2, 16, 0xFFFFFFFF, 802), true, 800},
        {"a-law", MakeWav(6, 1, 8, 800, 800), false, 0},
        {"24 bits", MakeWav(1, 1, 24, 900, 900), false, 0},
        {"3 channels", MakeWav(1, 3, 16, 600, 600), false, 0},
        {"cut header", Bytes(header.begin(), header.begin() + 30), false, 0},
    };
    for (const Case& c : cases) {
        WavFileHeader h;
        EXPECT_EQ(ParseBytes(c.bytes, h), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(h.dataLength, c.length) << c.name;
        }
    }
}

}  // namespace
}  // namespace devlink
