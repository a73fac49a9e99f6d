// A silent device: its connections are accepted and left unanswered for the
// silence, the bytes sent meanwhile reach the device afterwards, and a
// device silent for ever never answers yet stops at once.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "sim/SimConnection.h"
#include "sim/SimDevice.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

namespace {

using tarvo::testsupport::ConnectLoopback;
using tarvo::testsupport::kPeerWaitMs;

// Answers each line with the line itself.
class EchoDevice : public devsim::SimDevice {
public:
    void Serve(devsim::SimConnection& connection) override
    {
        std::string line;
        while (connection.ReadUntil("\n", 100, 60000, line)) {
            connection.Write(line);
            line.clear();
        }
    }
    const char* Kind() const override { return "echo"; }
};

// What arrives on fd within timeoutMs (empty when nothing does).
std::string ReceiveWithin(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0)
        return {};
    char buffer[100];
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

TEST(SimServerSilence, AnswersComeOnlyAfterTheSilence)
{
    struct Case {
        int silenceMs;
        bool quietFirst;  // nothing comes within the first 500 ms
    };
    for (const Case c : {Case{0, false}, Case{1500, true}}) {
        SCOPED_TRACE(c.silenceMs);
        EchoDevice device;
        devsim::SimServer server(device);
        server.SetSilence(c.silenceMs);
        ASSERT_TRUE(server.Start());
        const int fd = ConnectLoopback(server.Port());
        ASSERT_GE(fd, 0);
        // Sent during the silence: the device reads it afterwards.
        ASSERT_EQ(send(fd, "hello\n", 6, 0), 6);
        if (c.quietFirst) {
            EXPECT_EQ(ReceiveWithin(fd, 500), "");
        }
        EXPECT_EQ(ReceiveWithin(fd, kPeerWaitMs), "hello\n");
        close(fd);
        server.Stop();
    }
}

TEST(SimServerSilence, ASilenceForEverAnswersNothingAndStopsAtOnce)
{
    EchoDevice device;
    devsim::SimServer server(device);
    server.SetSilence(devsim::SimServer::kSilentForever);
    ASSERT_TRUE(server.Start());
    const int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    // More than a socket buffer holds: the silent device reads it all.
    const std::string bulk(4 << 20, 'x');
    ASSERT_EQ(send(fd, bulk.data(), bulk.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bulk.size()));
    ASSERT_EQ(send(fd, "hello\n", 6, 0), 6);
    EXPECT_EQ(ReceiveWithin(fd, 500), "");
    const auto begin = std::chrono::steady_clock::now();
    server.Stop();
    // Stop shuts the connection down rather than waiting for the peer.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
    EXPECT_EQ(ReceiveWithin(fd, kPeerWaitMs), "");  // closed without a byte
    close(fd);
}

}  // namespace
