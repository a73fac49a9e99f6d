// Reachability probes on loopback: what answers, what does not, and how
// fast a probe gives up when its caller stops.

#include "net/IcmpProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace tarvo::net {
namespace {

// The multi-byte fields are in network order: the identifier 0x1234 puts 0x12 at offset 4, and the
// sequence 7 has its low byte at offset 7. Type 8 at offset 0 is an echo request.
TEST(IcmpProbeTest, EchoRequestLayoutAndChecksum)
{
    const auto r = BuildEchoRequest(0x1234, 7, 0xAABBCCDD);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(r[4], 0x12);
    EXPECT_EQ(r[7], 7);
    EXPECT_EQ(r[43], 0x45);
    EXPECT_EQ(InternetChecksum(r.data(), r.size()), 0);  // a valid checksum sums to zero
}

TEST(IcmpProbeTest, OnlyTheReplyToOurOwnRequestCounts)
{
    // A 20-byte IP header, then the ICMP message.
    auto packet = [](uint8_t type, uint16_t id, uint16_t seq) {
        // The zero fill leaves the ICMP checksum unset, so a row that expects a match also expects
        // the checksum not to decide it.
        std::vector<uint8_t> p(20 + 44, 0);
        // Version 4 and a header of five 32-bit words, 20 bytes, which is why the ICMP fields
        // below start at offset 20.
        p[0] = 0x45;
        p[20] = type;
        p[24] = uint8_t(id >> 8);
        p[25] = uint8_t(id);
        p[26] = uint8_t(seq >> 8);
        p[27] = uint8_t(seq);
        return p;
    };
    // Copies the half-open range from..to. Cutting 0..27 leaves 7 bytes of ICMP, one short of its
    // 8-byte header; 20..64 drops the IP header and keeps the whole message.
    auto part = [](std::vector<uint8_t> p, size_t from, size_t to) {
        return std::vector<uint8_t>(p.begin() + long(from), p.begin() + long(to));
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        // A raw socket delivers the IP header, a ping socket does not. For the latter the system
        // sets the identifier, so 0x9999 matches although 0x1234 was asked for, and the sequence
        // alone decides.
        bool withIpHeader, matches;
    } cases[] = {
        {"our reply", packet(0, 0x1234, 7), true, true},
        {"another process's ping", packet(0, 0x4321, 7), true, false},
        {"another sequence", packet(0, 0x1234, 8), true, false},
        {"our own request seen on loopback", packet(8, 0x1234, 7), true, false},
        {"an unreachable notice", packet(3, 0x1234, 7), true, false},
        {"cut short", part(packet(0, 0x1234, 7), 0, 27), true, false},
        {"a header length past the end", {0x4F, 0, 0, 0}, true, false},
        {"ping socket: the system's identifier", part(packet(0, 0x9999, 7), 20, 64), false, true},
        {"ping socket: another sequence", part(packet(0, 0x9999, 6), 20, 64), false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsEchoReplyFor(c.datagram.data(), c.datagram.size(), c.withIpHeader, 0x1234, 7), c.matches)
            << c.what;
}

TEST(IcmpProbeTest, LoopbackAnswersAndInvalidNamesDoNot)
{
    const ProbeResult echo = IcmpEchoProbe("127.0.0.1", 2000);
    const ProbeResult raw = RawIcmpProbe("127.0.0.1", 1000);
    // Opening either kind of ICMP socket can need a permission, so the test is skipped only when
    // both are refused.
    if (echo == ProbeResult::kUnavailable && raw == ProbeResult::kUnavailable)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    EXPECT_TRUE(echo == ProbeResult::kAnswered || raw == ProbeResult::kAnswered);
    // The check above is met by one answer of the two; a raw socket that did open must answer as
    // well.
    if (raw != ProbeResult::kUnavailable) {
        EXPECT_EQ(raw, ProbeResult::kAnswered);
    }
    // The top-level name "invalid" is reserved and does not resolve. The check rules out an answer
    // and no more, as kUnavailable is also a possible result here.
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
    // Declared before the thread that captures it by reference, so it outlives that thread.
    std::atomic<bool> keepGoing{true};
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        keepGoing = false;
    });
    // Probes given ten minutes: within the minute a hang alone exceeds,
    // only the caller's stop can end them.
    constexpr int kUnreachedTimeOutMs = 600000;
    const auto start = std::chrono::steady_clock::now();
    // 192.0.2.1 (documentation network) never answers.
    IcmpEchoProbe("192.0.2.1", kUnreachedTimeOutMs, &keepGoing);
    // The results are ignored, as the elapsed time is what is tested. If the first probe used up
    // the 200 ms, this one starts with the flag already cleared and must still return.
    TcpConnectProbe("192.0.2.1", 554, kUnreachedTimeOutMs, &keepGoing);
    // Joining is required before the thread object goes out of scope, since destroying a joinable
    // std::thread ends the program.
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

}  // namespace
}  // namespace tarvo::net
