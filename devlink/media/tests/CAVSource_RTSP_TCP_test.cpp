// The RTSP-over-TCP source against GStreamer's RTSP server: stream events,
// reconnects across a server restart, refusals and a prompt stop.

#include "media/CAVSource_RTSP_TCP.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <thread>
#include <vector>

#include "RtspTestServer.h"
#include "RtspSourceTestClient.h"
#include "control/ClientSourceFactory.h"
#include "media/CAVSource_RTSP_UDP.h"
#include "support/WaitFor.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using TcpClient = Client<CAVSource_RTSP_TCP>;

static_assert(std::is_same_v<decltype(&CAVSource_RTSP_TCP::Make), ClientSourceMaker>);
static_assert(std::is_same_v<decltype(&CAVSource_RTSP_UDP::Make), ClientSourceMaker>);

TEST(CAVSource_RTSP_TCPPeer, ReconnectsAcrossAServerRestart) {
    DURED_SetWaitTime(5, -1, 1);
    rtsptest::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    TcpClient client(TRANSPORT_RTSP_TCP, server.Port(), "/h264");
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1));
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] { return client.context.latestVideoTimestamp.load() > 0 && client.context.receivedBitRate.load() > 0; },
        tarvo::testsupport::kPeerWaitMs));

    server.Stop(true);
    ASSERT_TRUE(WaitForEvent(STREAM_LOST, 1));
    ASSERT_TRUE(WaitForEvent(STREAM_RETRYING, 2));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 2));
    const int32_t resumed = client.context.latestVideoTimestamp.load();
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return client.context.latestVideoTimestamp.load() != resumed; },
                                            tarvo::testsupport::kPeerWaitMs))
        << "video flows again";

    // 1, 0, then 3, then 1 and 4 per failed attempt, then 1 and 0.
    std::vector<int> events = Events();
    ASSERT_GE(events.size(), 7u);
    EXPECT_EQ(std::vector<int>(events.begin(), events.begin() + 3),
              (std::vector<int>{STREAM_CONNECTING, STREAM_RUNNING, STREAM_LOST}));
    size_t i = 3;
    for (; i + 1 < events.size() && events[i + 1] == STREAM_RETRYING; i += 2)
        EXPECT_EQ(events[i], STREAM_CONNECTING);
    EXPECT_GE(i, 7u);
    ASSERT_EQ(events.size(), i + 2);
    EXPECT_EQ(events[i], STREAM_CONNECTING);
    EXPECT_EQ(events[i + 1], STREAM_RUNNING);
}

TEST(CAVSource_RTSP_TCPPeer, RefusalsAreReportedAndEndTheLoopWithoutAttemptsLeft) {
    ExpectRefusalsEndTheLoop<CAVSource_RTSP_TCP>(TRANSPORT_RTSP_TCP, "digest");
}

TEST(CAVSource_RTSP_TCPPeer, StopDuringAConnectReturnsPromptly) {
    DURED_SetWaitTime(5, -1, 1);
    // A peer that accepts connections and never answers.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);

    TcpClient client(TRANSPORT_RTSP_TCP, ntohs(a.sin_port), "/h264");
    ASSERT_EQ(client.source->Open(), 1);
    ASSERT_EQ(client.source->Start(), 0);
    ASSERT_TRUE(WaitForEvent(STREAM_CONNECTING, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = std::chrono::steady_clock::now();
    client.source->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    close(listener);
}

}  // namespace
}  // namespace devlink
