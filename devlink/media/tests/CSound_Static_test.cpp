// The live player: a selection returns at once and the player reopens its
// output for the new client's type; a type change reopens it; deselecting
// closes it once the frames stop.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "core/ClientContext.h"
#include "core/LiveAudioConduit.h"
#include "media/CSound_Static.h"
#include "media/tests/AudioTestEnv.h"

using namespace devlink;
using namespace devlink::testing;

namespace {

std::shared_ptr<ClientContext> LiveClient(int type)
{
    auto c = std::make_shared<ClientContext>();
    c->audioType = static_cast<uint8_t>(type);
    c->audioOn = 1;
    return c;
}

// Puts a frame of `bytes` into the live conduit every 20 ms, as a live
// source does for the client heard, until told to stop.
class LiveProducer {
public:
    LiveProducer()
        : m_thread([this] {
              std::vector<uint8_t> frame(400, 0x55);
              while (!m_stop) {
                  const auto n = static_cast<uint32_t>(m_bytes.load());
                  if (n > 0) LiveAudioConduit()->PutData(frame.data(), n, 1, 0, 0);
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          })
    {
    }
    ~LiveProducer()
    {
        m_stop = true;
        m_thread.join();
    }
    void SetFrameBytes(int bytes) { m_bytes = bytes; }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_bytes{0};
    std::thread m_thread;
};

TEST(CSound_Static, SwitchesClientsWithoutBlockingTheCaller)
{
    DiskAudio disk;
    ASSERT_TRUE(CreateLiveAudioConduit());
    ASSERT_TRUE(InitStaticAudio());
    {
        LiveProducer producer;
        auto first = LiveClient(1);  // A-law, 8000 Hz
        SelectLiveAudioClient(first);
        producer.SetFrameBytes(160);
        ASSERT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 8000; }, 3000));

        // The first client is still heard: selecting the second returns at once.
        auto second = LiveClient(9);  // G.722, 16000 Hz
        const auto before = std::chrono::steady_clock::now();
        SelectLiveAudioClient(second);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
        producer.SetFrameBytes(80);
        EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 16000; }, 3000));

        // A reconnection brings another codec: the output reopens for it.
        second->audioType = 2;
        producer.SetFrameBytes(160);
        EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 8000; }, 3000));

        // Deselected and no more frames: the output closes.
        DeselectLiveAudioClient();
        producer.SetFrameBytes(0);
        EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 0; }, 3000));
    }
    CleanupStaticAudio();
    EXPECT_EQ(LiveAudioPlaybackRate(), 0);
    ReleaseLiveAudioConduit();
}

TEST(CSound_Static, RefusedTypeWaitsForTheNextSelection)
{
    DiskAudio disk;
    ASSERT_TRUE(CreateLiveAudioConduit());
    ASSERT_TRUE(InitStaticAudio());
    // The selection holds no reference: the clients live as long as their handles.
    const auto refused = LiveClient(12);
    SelectLiveAudioClient(refused);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(LiveAudioPlaybackRate(), 0);
    const auto accepted = LiveClient(6);  // G.726-32
    SelectLiveAudioClient(accepted);
    EXPECT_TRUE(WaitFor([] { return LiveAudioPlaybackRate() == 8000; }, 3000));
    CleanupStaticAudio();
    ReleaseLiveAudioConduit();
}

}  // namespace
