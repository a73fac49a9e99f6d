/*
 * Feeds a SimConnection from the other end of a socket pair and checks what its reads return and
 * what they leave for the next read. No server or device is involved, so each test decides exactly
 * which bytes arrive and when the peer closes.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "sim/SimConnection.h"

using devsim::SimConnection;

namespace {

class SimConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        connection = std::make_unique<SimConnection>(fds[0]);
        peer = fds[1];
    }
    void TearDown() override
    {
        if (peer >= 0)
            close(peer);
    }
    // The assertion only leaves this helper when it fails; the calling test goes on.
    void Send(const std::string& bytes)
    {
        ASSERT_EQ(send(peer, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }

    std::unique_ptr<SimConnection> connection;
    int peer = -1;
};

TEST_F(SimConnectionTest, BytesAfterATerminatorAreKeptForTheNextRead)
{
    Send("GET / RTSP/1.0\r\nCSeq: 1\r\n\r\nbody$\x01xyz");
    std::string line;
    ASSERT_TRUE(connection->ReadUntil("\n", 100, 1000, line));
    EXPECT_EQ(line, "GET / RTSP/1.0\r\n");
    // The terminator may span what was read before.
    std::string header = line;
    ASSERT_TRUE(connection->ReadUntil("\r\n\r\n", 100, 1000, header));
    EXPECT_EQ(header, "GET / RTSP/1.0\r\nCSeq: 1\r\n\r\n");
    // Nine bytes are still unread (5 of body$ and 4 after it), and even a wait of 0 must report
    // them.
    EXPECT_GT(connection->WaitReadable(0), 0);
    std::string body;
    ASSERT_TRUE(connection->ReadExactly(5, 1000, body));
    EXPECT_EQ(body, "body$");
    std::string rest;
    EXPECT_FALSE(connection->ReadExactly(5, 50, rest));  // only 4 more came
    EXPECT_EQ(rest, "\x01xyz");
}

TEST_F(SimConnectionTest, ReadsEndAtTheLimitOrWhenThePeerCloses)
{
    Send("0123456789");
    std::string out;
    EXPECT_FALSE(connection->ReadUntil("\n", 4, 1000, out));
    EXPECT_EQ(out, "0123");
    close(peer);
    // Keeps TearDown() from closing the same descriptor number twice.
    peer = -1;
    // Reads append to their output, so the old 0123 must go before the six bytes left over are
    // checked.
    out.clear();
    EXPECT_FALSE(connection->ReadUntil("\n", 100, 1000, out));
    EXPECT_EQ(out, "456789");
}

}  // namespace
