// The playback queue on SDL's headless drivers: what the disk driver writes
// is the PCM that was queued, at the rate it was opened with, and a full
// queue refuses more.

#include <gtest/gtest.h>

#include <chrono>

#include "audio/AudioOut.h"
#include "audio/tests/HeadlessAudio.h"

using namespace tarvo::audio;
using namespace tarvo::audio::testing;

namespace {

class AudioOutDisk : public ::testing::TestWithParam<int> {};

TEST_P(AudioOutDisk, WritesTheQueuedPcmInOrder)
{
    const int rate = GetParam();
    HeadlessAudio env("disk");
    AudioOut out;
    ASSERT_TRUE(out.Open(rate, 1, 16, 640)) << out.Error();
    EXPECT_EQ(out.SampleRate(), rate);

    std::vector<uint8_t> queued;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i) {
        // The last buffer is given more than fits: only its first 640 bytes play.
        const auto pcm = MarkedPcm(i == 7 ? 500 : 320, i);
        ASSERT_TRUE(out.Write(pcm.data(), pcm.size()));
        queued.insert(queued.end(), pcm.begin(), pcm.begin() + 640);
    }
    ASSERT_TRUE(out.WaitIdle(5000));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    out.Close();

    // The device plays in real time: 2560 samples take 2560 / rate seconds,
    // less the device buffer that was already being played on the first write.
    const auto expected = std::chrono::milliseconds(2560 * 1000 / rate);
    EXPECT_GE(elapsed, expected * 3 / 4);
    EXPECT_EQ(Sound(env.ReadOutput(), queued.size()), queued);
}

INSTANTIATE_TEST_SUITE_P(Rates, AudioOutDisk, ::testing::Values(8000, 16000));

// Unsigned 8-bit samples, two channels, as some WAV files hold them.
TEST(AudioOut, EightBitStereoPlaysAsGiven)
{
    HeadlessAudio env("disk");
    AudioOut out;
    ASSERT_TRUE(out.Open(11025, 2, 8, 1000)) << out.Error();
    std::vector<uint8_t> queued;
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> b(1001);  // one byte past a whole frame is cut
        for (size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>(k % 2 ? 0x10 + i : 0xF0 - i);
        ASSERT_TRUE(out.Write(b.data(), b.size()));
        queued.insert(queued.end(), b.begin(), b.begin() + 1000);
    }
    ASSERT_TRUE(out.WaitIdle(5000));
    out.Close();
    std::vector<uint8_t> sound;  // without the unsigned silence (0x80)
    for (uint8_t b : env.ReadOutput())
        if (b != 0x80) sound.push_back(b);
    sound.resize(std::min(sound.size(), queued.size()));
    EXPECT_EQ(sound, queued);
}

TEST(AudioOut, FullQueueRefusesWritesAndCloseDropsIt)
{
    HeadlessAudio env("dummy");
    AudioOut out;
    ASSERT_TRUE(out.Open(8000, 1, 16, 3200)) << out.Error();  // 200 ms per buffer
    const auto pcm = MarkedPcm(1600, 1);
    for (int i = 0; i < AudioOut::kDefaultBuffers; ++i) ASSERT_TRUE(out.Write(pcm.data(), pcm.size())) << i;
    EXPECT_FALSE(out.HasFreeBuffer());
    EXPECT_FALSE(out.Write(pcm.data(), pcm.size()));
    EXPECT_EQ(out.QueuedBuffers(), AudioOut::kDefaultBuffers);

    // A played buffer comes back free.
    ASSERT_TRUE(WaitFor([&] { return out.HasFreeBuffer(); }, 3000));
    EXPECT_TRUE(out.Write(pcm.data(), pcm.size()));

    out.Close();
    EXPECT_EQ(out.QueuedBuffers(), 0);
    EXPECT_FALSE(out.Write(pcm.data(), pcm.size()));
}

TEST(AudioOut, RefusesWhatIsNotAudio)
{
    HeadlessAudio env("dummy");
    AudioOut out;
    EXPECT_FALSE(out.Open(0, 1, 16, 640));
    EXPECT_FALSE(out.Open(8000, 1, 16, 0));
    EXPECT_FALSE(out.Open(8000, 1, 24, 640));
    const uint8_t one[1] = {7};
    EXPECT_FALSE(out.Write(one, 1));  // closed
    ASSERT_TRUE(out.Open(8000, 1, 16, 640));
    EXPECT_FALSE(out.Write(one, 0));
    EXPECT_FALSE(out.Write(one, 1));  // less than one sample
    EXPECT_FALSE(out.Write(nullptr, 2));
    EXPECT_EQ(out.QueuedBuffers(), 0);
}

}  // namespace
