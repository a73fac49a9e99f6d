// Alarm sounds on SDL's disk driver: a WAV image plays its samples once or
// in a loop until stopped, and a beep is a tone of its frequency.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "audio/SoundPlayer.h"
#include "audio/tests/HeadlessAudio.h"

using namespace tarvo::audio;
using namespace tarvo::audio::testing;

namespace {

void Put16(std::vector<uint8_t>& v, uint16_t x)
{
    v.push_back(static_cast<uint8_t>(x & 0xFF));
    v.push_back(static_cast<uint8_t>(x >> 8));
}

void Put32(std::vector<uint8_t>& v, uint32_t x)
{
    Put16(v, static_cast<uint16_t>(x & 0xFFFF));
    Put16(v, static_cast<uint16_t>(x >> 16));
}

// A RIFF WAVE image of 16-bit mono PCM.
std::vector<uint8_t> Wav(const std::vector<uint8_t>& pcm, uint32_t rate)
{
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    Put32(w, static_cast<uint32_t>(36 + pcm.size()));
    w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(w, 16);
    Put16(w, 1);  // PCM
    Put16(w, 1);  // channels
    Put32(w, rate);
    Put32(w, rate * 2);
    Put16(w, 2);
    Put16(w, 16);
    w.insert(w.end(), {'d', 'a', 't', 'a'});
    Put32(w, static_cast<uint32_t>(pcm.size()));
    w.insert(w.end(), pcm.begin(), pcm.end());
    return w;
}

TEST(SoundPlayer, WavPlaysItsSamplesOnce)
{
    HeadlessAudio env("disk");
    const auto pcm = MarkedPcm(1600, 3);  // 200 ms at 8000 Hz
    SoundPlayer player;
    auto wav = Wav(pcm, 8000);
    ASSERT_TRUE(player.PlayWav(wav, false)) << player.Error();
    wav.assign(wav.size(), 0);  // the player keeps its own copy
    ASSERT_TRUE(WaitFor([&] { return !player.IsPlaying(); }, 3000));
    player.Stop();
    const auto out = env.ReadOutput();
    EXPECT_EQ(Sound(out, pcm.size()), pcm);
}

TEST(SoundPlayer, LoopPlaysUntilStopped)
{
    HeadlessAudio env("disk");
    const auto pcm = MarkedPcm(400, 4);  // 50 ms
    SoundPlayer player;
    ASSERT_TRUE(player.PlayWav(Wav(pcm, 8000), true)) << player.Error();
    ASSERT_TRUE(WaitFor([&] { return env.ReadOutput().size() > 4 * pcm.size(); }, 3000));
    EXPECT_TRUE(player.IsPlaying());
    player.Stop();
    EXPECT_FALSE(player.IsPlaying());
    auto played = Sound(env.ReadOutput(), 3 * pcm.size());
    std::vector<uint8_t> thrice;
    for (int i = 0; i < 3; ++i) thrice.insert(thrice.end(), pcm.begin(), pcm.end());
    EXPECT_EQ(played, thrice);
}

TEST(SoundPlayer, DataThatIsNoWavPlaysNothing)
{
    HeadlessAudio env("disk");
    SoundPlayer player;
    const std::vector<uint8_t> junk = {'R', 'I', 'F', 'F', 1, 2, 3};
    EXPECT_FALSE(player.PlayWav(junk, false));
    EXPECT_FALSE(player.IsPlaying());
    EXPECT_FALSE(player.PlayWav({}, true));
}

TEST(SoundPlayer, BeepIsAToneOfItsFrequency)
{
    HeadlessAudio env("disk");
    SoundPlayer player;
    ASSERT_TRUE(player.Beep(1000, 100));
    EXPECT_FALSE(player.IsPlaying());
    const auto out = env.ReadOutput();
    // 100 ms of 16-bit samples at 16000 Hz with about 200 sign changes.
    std::vector<int16_t> s(out.size() / 2);
    std::memcpy(s.data(), out.data(), s.size() * 2);
    size_t first = 0;
    while (first < s.size() && s[first] == 0) ++first;
    int crossings = 0;
    for (size_t i = first + 1; i < std::min(s.size(), first + 1600); ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    EXPECT_NEAR(crossings, 200, 6);
}

}  // namespace
