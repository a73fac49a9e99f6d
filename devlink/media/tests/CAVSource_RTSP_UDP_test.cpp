// The RTSP-over-UDP source against GStreamer's RTSP server.

#include "media/CAVSource_RTSP_UDP.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "media/tests/RtspSourceTestClient.h"
#include "rtspserver/RtspTestServer.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using UdpClient = Client<CAVSource_RTSP_UDP>;

// Plays from a server that demands digest authentication, waits for video stamps that move, and
// then times Stop. The second test runs the refusal checks shared with the TCP source, here with
// basic authentication.
TEST(CAVSource_RTSP_UDPPeer, PlaysWithDigestAndStopsPromptly)
{
    DURED_SetWaitTime(5, -1, 1);
    rtspserver::RtspServerOptions options;
    options.auth = "digest";
    rtspserver::RtspTestServer server(options);
    ASSERT_TRUE(server.Start());
    UdpClient client(TRANSPORT_RTSP_UDP, server.Port(), "/h264-alaw", "admin", "secret");
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1));
    int32_t first = 0;
    // The condition also stores the stamp it saw; 0 means that no picture has come yet.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return (first = client.context.latestVideoTimestamp.load()) != 0; },
                                            tarvo::testsupport::kPeerWaitMs));
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return client.context.latestVideoTimestamp.load() != first; },
                                            tarvo::testsupport::kPeerWaitMs));
    auto start = std::chrono::steady_clock::now();
    client.source->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    // A requested Stop also ends with STREAM_LOST, and no STREAM_RETRYING or second
    // STREAM_CONNECTING may follow.
    EXPECT_EQ(Events(), (std::vector<int>{STREAM_CONNECTING, STREAM_RUNNING, STREAM_LOST}));
}

TEST(CAVSource_RTSP_UDPPeer, RefusalsAreReportedAndEndTheLoopWithoutAttemptsLeft)
{
    // The TCP test passes digest, so the two together cover both schemes.
    ExpectRefusalsEndTheLoop<CAVSource_RTSP_UDP>(TRANSPORT_RTSP_UDP, "basic");
}

}  // namespace
}  // namespace devlink
