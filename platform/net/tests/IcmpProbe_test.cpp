// Reachability probes on loopback: what answers, what does not, and how
// fast a probe gives up when its caller stops.

#include "net/IcmpProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tarvo::net {
namespace {

TEST(IcmpProbeTest, EchoRequestLayoutAndChecksum)
{
    const auto r = BuildEchoRequest(0x1234, 7, 0xAABBCCDD);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(r[4], 0x12);
    EXPECT_EQ(r[7], 7);
    EXPECT_EQ(r[43], 0x45);
    EXPECT_EQ(InternetChecksum(r.data(), r.size()), 0);  // a valid checksum sums to zero
}

TEST(IcmpProbeTest, LoopbackAnswersAndInvalidNamesDoNot)
{
    const ProbeResult echo = IcmpEchoProbe("127.0.0.1", 2000);
    const ProbeResult raw = RawIcmpProbe("127.0.0.1", 1000);
    if (echo == ProbeResult::kUnavailable && raw == ProbeResult::kUnavailable)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    EXPECT_TRUE(echo == ProbeResult::kAnswered || raw == ProbeResult::kAnswered);
    if (raw != ProbeResult::kUnavailable) {
        EXPECT_EQ(raw, ProbeResult::kAnswered);
    }
    EXPECT_NE(IcmpEchoProbe("camera.invalid", 500), ProbeResult::kAnswered);
    EXPECT_NE(RawIcmpProbe("camera.invalid", 500), ProbeResult::kAnswered);
}

TEST(IcmpProbeTest, TcpConnectCountsAHostThatRefusesOrAccepts)
{
    EXPECT_EQ(TcpConnectProbe("127.0.0.1", 1, 2000), ProbeResult::kAnswered);  // refused: the host is there
    EXPECT_EQ(TcpConnectProbe("camera.invalid", 554, 500), ProbeResult::kNoAnswer);
}

TEST(IcmpProbeTest, AStoppedCallerEndsTheWaitAtOnce)
{
    std::atomic<bool> keepGoing{true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        keepGoing = false;
    });
    const auto start = std::chrono::steady_clock::now();
    // 192.0.2.1 (documentation network) never answers.
    IcmpEchoProbe("192.0.2.1", 2000, &keepGoing);
    TcpConnectProbe("192.0.2.1", 554, 2000, &keepGoing);
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace tarvo::net
