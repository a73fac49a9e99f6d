/*
 * Runs one request and one reply at a time over loopback against a simulated camera and checks
 * what ends the read: an end line, the expected line count, the time-out, the size limit or the
 * peer closing. Most tests script the camera's reply first and then call the fixture's Run, which
 * opens, sends and reads in that order. The elapsed time it reports tells a read ended by the
 * reply from one ended by the clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "control/MctpExchange.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"

using namespace devlink;
using Dial = MctpExchange::Dial;

namespace {

constexpr MctpTimeouts kShort{1000, 1000, 300};
// Waits that only a hang reaches: a read ended well before its time-out was
// ended by the reply, however slowly a loaded machine runs.
constexpr MctpTimeouts kPatient{60000, 60000, 60000};
const std::string kAlarm = "CMD:ALARM MCTP/1.0 CS\n@1@2@5\nEND\n";

class MctpExchangeTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    // One exchange; the time it took in ms goes to *elapsedMs.
    bool Run(int expectedLines, MctpReply& reply, long* elapsedMs = nullptr,
             Dial dial = Dial::Direct, const MctpTimeouts& timeouts = kShort)
    {
        const auto start = std::chrono::steady_clock::now();
        MctpExchange exchange(timeouts);
        // The chain stops at the first step that fails, so nothing is sent or read on a connection
        // that did not open; the time is reported either way.
        const bool ok = exchange.Open("127.0.0.1", server.Port(), dial) &&
                        exchange.Send(kAlarm) && exchange.ReadReply(expectedLines, reply);
        if (elapsedMs)
            *elapsedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - start)
                                               .count());
        return ok;
    }

    devsim::SimCamera camera;
    // Declared after the camera it is built with, so it is destroyed first and does not outlive
    // it.
    devsim::SimServer server{camera};
};

TEST_F(MctpExchangeTest, AReplyInPiecesIsReadToItsEnd)
{
    camera.ScriptReply({std::nullopt, 3, 5, true});  // held open: the end line ends the read
    MctpReply reply;
    long ms = 0;
    ASSERT_TRUE(Run(3, reply, &ms, Dial::Lookup, kPatient));
    EXPECT_EQ(reply.Text(), "CMD:ALARM MCTP/1.0 CS\n@1@2@1\nEND\n");
    EXPECT_LT(ms, static_cast<long>(kPatient.recvMs));  // ended by the reply, not the time-out
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0], kAlarm);
}

TEST_F(MctpExchangeTest, TheExpectedLineCountEndsTheRead)
{
    // There is no end line and the peer stays open, so only the third newline can end this read
    // before the long time-out.
    camera.ScriptReply({std::string("a\nb\nc\nd"), 0, 0, true});
    MctpReply reply;
    long ms = 0;
    ASSERT_TRUE(Run(3, reply, &ms, Dial::Direct, kPatient));
    // Only the three expected lines are compared, since bytes of the fourth may have arrived along
    // with them.
    EXPECT_EQ(reply.Text().substr(0, 6), "a\nb\nc\n");
    EXPECT_LT(ms, static_cast<long>(kPatient.recvMs));
}

TEST_F(MctpExchangeTest, AReplyWithoutItsEndStopsAtTheTimeOut)
{
    camera.ScriptReply({std::string("CMD:ALARM MCTP/1.0 CS\n@1@2@1\n"), 0, 0, true});
    MctpReply reply;
    long ms = 0;
    ASSERT_TRUE(Run(0, reply, &ms));
    // A time-out after some data still counts as success: the caller gets the two lines that came
    // and must judge completeness itself.
    EXPECT_EQ(reply.LineCount(), 2);
    EXPECT_GE(ms, 250);
}

TEST_F(MctpExchangeTest, AnOversizedReplyStopsAt1023Bytes)
{
    camera.ScriptReply({std::string(5000, 'x'), 0, 0, true});
    MctpReply reply;
    ASSERT_TRUE(Run(3, reply));
    EXPECT_EQ(reply.Text().size(), 1023u);
}

TEST_F(MctpExchangeTest, APeerThatClosesWithoutReplyFails)
{
    camera.ScriptReply({std::string(), 0, 0, false});
    MctpReply reply;
    // Closing with nothing received is a failure, unlike the time-out after a partial reply above.
    EXPECT_FALSE(Run(3, reply));
    EXPECT_TRUE(reply.Text().empty());
}

TEST_F(MctpExchangeTest, NoListenerFailsToOpen)
{
    // Read while the server still runs; after Stop nothing listens on this port.
    const uint16_t port = server.Port();
    server.Stop();
    for (Dial dial : {Dial::Direct, Dial::Lookup}) {
        MctpExchange exchange(kShort);
        EXPECT_FALSE(exchange.Open("127.0.0.1", port, dial));
    }
    MctpExchange exchange(kShort);
    // The .invalid domain is reserved and does not resolve, so this fails in the name lookup,
    // before any connection.
    EXPECT_FALSE(exchange.Open("no-such-host.invalid", port, Dial::Lookup));
}

}  // namespace
