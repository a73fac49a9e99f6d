// The WAV player: two seconds of buffer in four blocks, and what plays is
// what the file source wrote into its conduit.

#include <gtest/gtest.h>

#include "media/CDirectSound.h"
#include "media/tests/AudioTestEnv.h"

using namespace devlink;
using namespace devlink::testing;

namespace {

// Checks the buffer sizes for several formats, then writes a known ramp and compares the sound
// that comes out sample by sample. A DiskAudio is created before the players, and its ReadOutput
// gives what was played; data goes in through the player's conduit after Open and Start.
TEST(CDirectSound, BufferIsTwoSecondsInFourBlocks)
{
    DiskAudio disk;
    struct Case {
        int channels, rate, bits, buffer;
    };
    // Two seconds of 8000 Hz mono 16-bit is 8000 * 2 * 2 = 32000 bytes. The 11025 Hz 8-bit case
    // would be 22050, which four does not divide, so 22052 is expected, with blocks of 5513.
    for (const Case& c : {Case{1, 8000, 16, 32000}, Case{2, 44100, 16, 352800}, Case{1, 11025, 8, 22052}}) {
        CDirectSound player;
        ASSERT_EQ(player.Open(0, 0, c.channels, c.rate, c.bits), 0) << c.rate;
        EXPECT_EQ(player.BufferSize(), c.buffer);
        EXPECT_EQ(player.BlockSize(), c.buffer / 4);
    }
    CDirectSound player;
    EXPECT_EQ(player.Open(0, 0, 1, 8000, 24), CDirectSound::kBadFormat);
    EXPECT_EQ(player.Conduit(), nullptr);
}

TEST(CDirectSound, PlaysWhatTheSourceWrites)
{
    DiskAudio disk;
    CDirectSound player;
    ASSERT_EQ(player.Open(0, 0, 1, 8000, 16), 0);
    ASSERT_EQ(player.Start(), 0);
    // Two blocks of 8000 bytes (one second) of samples that are never 0.
    std::vector<uint8_t> pcm(16000);
    for (size_t i = 0; i < pcm.size(); i += 2) {
        // Values run from 100 to 3099 and are stored low byte first.
        const auto v = static_cast<int16_t>(100 + (i / 2) % 3000);
        pcm[i] = static_cast<uint8_t>(v & 0xFF);
        pcm[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (size_t at = 0; at < pcm.size(); at += 1000)
        ASSERT_TRUE(WaitFor([&] { return player.Conduit()->PutData(pcm.data() + at, 1000, 0, 0, 0); }, 2000));
    EXPECT_TRUE(WaitFor([&] { return Sound(disk.ReadOutput()).size() >= 8000; }, 5000));
    player.Stop();
    auto played = Sound(disk.ReadOutput());
    ASSERT_GE(played.size(), 8000u);
    // Drops anything played after the 8000 written samples.
    played.resize(8000);
    std::vector<int16_t> expected(8000);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int16_t>(100 + i % 3000);
    EXPECT_EQ(played, expected);
}

}  // namespace
