// The replay player and the wave queues on SDL's disk driver: what plays is
// the decoded PCM of the client's frames, at the type's rate; silence while
// the audio is off or the replay runs faster; capture in 320-byte blocks.

#include <gtest/gtest.h>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "media/CAVSound.h"
#include "media/CWaveIn.h"
#include "media/CWaveOut.h"
#include "media/tests/AudioTestEnv.h"
#include "voice/AvcodecVoice.h"

using namespace devlink;
using namespace devlink::testing;

namespace {

// A replay client with its own 5120-byte audio conduit.
struct ReplayClient {
    // The context keeps a pointer to this object's own conduit, so a ReplayClient must stay where
    // it was built. It must also outlive the player that reads from it, which is why the tests
    // declare the client before the CAVSound.
    ReplayClient(int type, int audioOn, int speed)
    {
        conduit.Init(5120, false, 8192, true);
        context.audioConduit = &conduit;
        context.audioType = static_cast<uint8_t>(type);
        context.audioOn = audioOn;
        context.replaySpeed = speed;
    }
    // Puts one frame, retrying while the player has not made room.
    bool Put(const std::vector<uint8_t>& frame)
    {
        // PutData is tried again until it accepts the frame. A false result from Put means that no
        // room appeared in time, so a successful Put beyond the conduit's capacity shows that the
        // player is draining.
        return WaitFor([&] { return conduit.PutData(frame.data(), static_cast<uint32_t>(frame.size()), 1, 0, 0); },
                       2000);
    }
    CBufferConduit conduit;
    ClientContext context;
};

std::vector<uint8_t> AlawFrame(int seed)
{
    std::vector<uint8_t> f(160);
    // Bytes run from 0x80 to 0xE3, and a seed of 1 starts at 0x80 + 13 = 0x8D. As 13 and 100 share
    // no factor, seeds 0 to 19 start at different bytes, so a lost or swapped frame changes the
    // result. A-law has no code for zero, which keeps these samples distinct from silence.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<uint8_t>(0x80 + (seed * 13 + static_cast<int>(i)) % 100);
    return f;
}

std::vector<int16_t> AlawPcm(const std::vector<uint8_t>& f)
{
    std::vector<int16_t> pcm(f.size());
    int samples = 0;
    // EXPECT is used because ASSERT cannot return from a function with a result. One A-law byte
    // becomes one sample, so the PCM buffer has as many elements as the frame.
    EXPECT_EQ(avcodec_Voice_Dec("a", f.data(), static_cast<int>(f.size()), pcm.data(), static_cast<int>(pcm.size()),
                                &samples),
              0);
    return pcm;
}

TEST(CAVSound, PlaysTheDecodedFramesOfItsClient)
{
    DiskAudio disk;
    ReplayClient client(1, 1, 0);
    std::vector<int16_t> expected;
    {
        CAVSound player(client.context);
        ASSERT_EQ(player.Start(), 0);
        for (int k = 0; k < 20; ++k) {
            const auto f = AlawFrame(k);
            ASSERT_TRUE(client.Put(f));
            const auto pcm = AlawPcm(f);
            expected.insert(expected.end(), pcm.begin(), pcm.end());
        }
        // The rate is polled so that the test does not depend on the device being open when Start
        // returns.
        ASSERT_TRUE(WaitFor([&] { return player.PlaybackRate() == 8000; }, 2000));
        // 400 ms of sound; the device keeps writing silence after it.
        EXPECT_TRUE(WaitFor([&] { return Sound(disk.ReadOutput()).size() >= expected.size(); }, 5000));
        player.Stop();
    }
    auto played = Sound(disk.ReadOutput());
    // The length must be settled before the cut below, as resize would pad a short result with
    // zeros. Anything after the expected 3200 samples is dropped.
    ASSERT_GE(played.size(), expected.size());
    played.resize(expected.size());
    EXPECT_EQ(played, expected);
}

TEST(CAVSound, SilenceWhileAudioOffOrFaster)
{
    // First the audio is off at speed 0, the speed at which sound plays elsewhere; then it is on
    // at speed 1. Either condition alone must silence the output.
    for (auto [audioOn, speed] : {std::pair{0, 0}, std::pair{1, 1}}) {
        DiskAudio disk;
        ReplayClient client(1, audioOn, speed);
        CAVSound player(client.context);
        ASSERT_EQ(player.Start(), 0);
        for (int k = 0; k < 10; ++k) ASSERT_TRUE(client.Put(AlawFrame(k)));
        // Silent playing still has to consume the frames, or the conduit would stay full.
        ASSERT_TRUE(WaitFor([&] { return client.conduit.GetFrameCount() == 0; }, 2000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        player.Stop();
        const auto out = disk.ReadOutput();
        // Ten frames of 160 samples at two bytes each make 3200 bytes. This lower bound keeps the
        // comparison with zeros from passing on an empty output.
        EXPECT_GE(out.size(), 10u * 320u) << "speed " << speed;
        EXPECT_EQ(out, std::vector<uint8_t>(out.size(), 0)) << "speed " << speed;
    }
}

TEST(CAVSound, TheClientsOwnSampleRateWinsOverItsType)
{
    // type, the client's rate (below 1: none), the rate played
    const struct {
        int type;
        int clientRate;
        int played;
    } cases[] = {{0, 44100, 44100}, {0, 0, 8000}, {1, 0, 8000}, {1, 11025, 11025}, {9, 0, 16000}, {9, 8000, 8000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", client rate " << c.clientRate);
        DiskAudio disk;
        ReplayClient client(c.type, 1, 0);
        client.context.audioSampleRate = c.clientRate;
        // The rate is first computed from the context alone, then the running player must arrive
        // at the same value without having been given a frame.
        EXPECT_EQ(CAVSound::PlaybackRateOf(client.context), c.played);
        CAVSound player(client.context);
        ASSERT_EQ(player.Start(), 0);
        EXPECT_TRUE(WaitFor([&] { return player.PlaybackRate() == c.played; }, 2000));
        player.Stop();
    }
}

TEST(CAVSound, G722PlaysAt16000AndRefusedTypesOnlyDrain)
{
    DiskAudio disk;
    {
        ReplayClient client(9, 1, 0);
        CAVSound player(client.context);
        ASSERT_EQ(player.Start(), 0);
        EXPECT_TRUE(WaitFor([&] { return player.PlaybackRate() == 16000; }, 2000));
        player.Stop();
        EXPECT_EQ(player.PlaybackRate(), 0);
    }
    {
        // The engine refuses type 12: nothing plays, the frames still go.
        ReplayClient client(12, 1, 0);
        CAVSound player(client.context);
        ASSERT_EQ(player.Start(), 0);
        // Forty frames are 6400 bytes, more than the 5120-byte conduit holds, so the loop can only
        // finish if the player takes frames out meanwhile.
        for (int k = 0; k < 40; ++k) ASSERT_TRUE(client.Put(AlawFrame(k)));
        EXPECT_TRUE(WaitFor([&] { return client.conduit.GetFrameCount() == 0; }, 2000));
        EXPECT_EQ(player.PlaybackRate(), 0);
        player.Stop();
    }
}

TEST(CWaveOut, SixteenBuffersThenRefusal)
{
    DiskAudio disk;
    CWaveOut out;
    out.SetFormat(8000);
    ASSERT_TRUE(out.Open(3200));
    std::vector<uint8_t> pcm(4000, 0x11);  // longer than a buffer: cut
    for (int i = 0; i < CWaveOut::kBuffers; ++i) ASSERT_TRUE(out.Write(pcm.data(), 4000)) << i;
    // This write follows the sixteen accepted ones at once, without waiting for playback to free a
    // buffer.
    EXPECT_FALSE(out.Write(pcm.data(), 4000));
    EXPECT_FALSE(out.Write(pcm.data(), 0));
    out.Close();
}

TEST(CWaveIn, CapturesBlocksOf320Bytes)
{
    DiskAudio disk;
    std::vector<uint8_t> input(320 * 8);
    // Block k is filled with k + 1: bytes 0 to 319 hold 1, bytes 320 to 639 hold 2, and the last
    // block holds 8. A shifted block would mix two values, and starting at 1 tells captured data
    // from zeros.
    for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i / 320 + 1);
    disk.WriteInput(input);
    CWaveIn in;
    ASSERT_TRUE(in.Open(320, 8000));
    uint8_t block[CWaveIn::kBlockBytes];
    for (int k = 0; k < 8; ++k) {
        // ReadBlock returns false while no block is ready, so it is polled rather than called
        // once.
        ASSERT_TRUE(WaitFor([&] { return in.ReadBlock(block); }, 2000)) << k;
        EXPECT_EQ(std::vector<uint8_t>(block, block + 320), std::vector<uint8_t>(320, static_cast<uint8_t>(k + 1)));
    }
    in.Close();
    EXPECT_FALSE(in.ReadBlock(block));
}

}  // namespace
