// The UDP receivers on a stream of GStreamer's RTSP server with H.264 video
// and G.711 A-law audio.

#include "media/CRTPVideoReceiver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "media/CRTPAudioReceiver.h"
#include "media/CRtspSession.h"
#include "rtspserver/RtspTestServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

// Connects an RTSP session to a server started inside the test and checks what comes out at the
// far end. Fill points a ClientContext at that server, then Open and Connect must succeed before
// media can flow. With the UDP transport the receivers move it from the session into conduits,
// which the test inspects; with the TCP transport the test reads channels from the session itself.
// The session, the conduits and the lost event are handed to the receivers, so they are declared
// first and outlive them.
void Fill(ClientContext& c, uint16_t transport, int port)
{
    c.params.transport = transport;
    c.params.deviceKind = DEVICE_OTHER;
    c.host = "127.0.0.1";
    c.port = port;
    c.urlPath = "/h264-alaw";
}

TEST(CRTPReceiversPeer, FillTheConduitsFromTheFirstKeyFrame)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    ClientContext c;
    Fill(c, TRANSPORT_RTSP_UDP, server.Port());
    c.audioOn = 1;
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    EXPECT_TRUE(session.HasAudio());
    EXPECT_EQ(c.audioType, 1);  // PCMA
    EXPECT_GT(session.Slot(CRtspSession::kAudio).serverRtpPort, 0);

    CBufferConduit video, audio;
    ASSERT_TRUE(video.Init(4194304, false, 0, true));
    ASSERT_TRUE(audio.Init(5120, false, 0, true));
    CVQEvent lost;
    lost.Create(0, 0);
    CRTPVideoReceiver videoReceiver(session, video, lost, nullptr, c);
    CRTPAudioReceiver audioReceiver(session, audio, nullptr, c);
    ASSERT_EQ(videoReceiver.Start(), 0);
    ASSERT_EQ(audioReceiver.Start(), 0);
    // Both conditions are awaited together because the streams start independently. Nothing takes
    // frames out before the later checks, so the ten counted here are still in the conduit after
    // the stops.
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return video.GetFrameCount() >= 10 && audio.GetDataSize() > 0; }, tarvo::testsupport::kPeerWaitMs));
    auto start = std::chrono::steady_clock::now();
    videoReceiver.Stop();
    audioReceiver.Stop();
    // The two stops share one limit of 500 ms, so neither receiver may sit out a long socket wait
    // before it ends.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // An ordinary Stop must not look like a lost connection.
    EXPECT_FALSE(lost.IsSet());
    EXPECT_GT(c.latestVideoTimestamp.load(), 0);

    EXPECT_GE(video.GetFrameCount(), 10);
    std::vector<uint8_t> frame(1048576);
    int count = 0;
    ConduitFrameInfo info;
    int n = video.GetFrame(frame.data(), static_cast<uint32_t>(frame.size()), &count, &info, 0);
    ASSERT_GT(n, 5);
    // The first picture is a key frame: its sequence parameter set comes
    // before its IDR slice (after the access unit delimiter x264 sends).
    auto find = [&](std::vector<uint8_t> unit) {
        // Gives the offset of the unit, or n when it is absent. With the IDR slice missing, the
        // order check below would still pass, as any offset is less than n; the check against n
        // after it catches that.
        return std::search(frame.begin(), frame.begin() + n, unit.begin(), unit.end()) - frame.begin();
    };
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_LT(find({0, 0, 0, 1, 0x67}), find({0, 0, 0, 1, 0x65}));
    EXPECT_LT(find({0, 0, 0, 1, 0x65}), n);
    EXPECT_GT(audio.GetDataSize(), 0u);
}

TEST(CRTPReceiversPeer, ALostSocketSignalsTheLostEvent)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    ClientContext c;
    Fill(c, TRANSPORT_RTSP_UDP, server.Port());
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    CBufferConduit video;
    ASSERT_TRUE(video.Init(4194304, false, 0, true));
    CVQEvent lost;
    lost.Create(0, 0);
    CRTPVideoReceiver receiver(session, video, lost, nullptr, c);
    ASSERT_EQ(receiver.Start(), 0);
    // Leaves the receiver time to be at work on its socket before the session is aborted under it.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    session.Abort();
    EXPECT_EQ(lost.Wait(1000), 0);
    receiver.Stop();
}

TEST(CRTPReceiversPeer, InterleavedStreamCarriesVideoAndAudioChannels)
{
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    ClientContext c;
    Fill(c, TRANSPORT_RTSP_TCP, server.Port());
    CRtspSession session(&c);
    session.SetIoTimeoutMs(tarvo::testsupport::kPeerWaitMs);  // GStreamer answers slowly under load
    ASSERT_EQ(session.Open(), 0);
    ASSERT_EQ(session.Connect(), 1);
    std::set<int> channels;
    std::vector<uint8_t> buf(65536);
    for (int i = 0; i < 300 && channels.size() < 2; ++i) {
        int length = 0;
        int channel = session.ReadInterleaved(buf.data(), static_cast<int>(buf.size()), &length);
        ASSERT_GE(channel, 0);
        // The even channels carry RTP, 0 for video and 2 for audio. Items on other channels, such
        // as RTCP on 1 and 3, count towards the 300 reads but not towards the result.
        if (channel == 0 || channel == 2) channels.insert(channel);
    }
    EXPECT_EQ(channels, (std::set<int>{0, 2}));
}

}  // namespace
}  // namespace devlink
