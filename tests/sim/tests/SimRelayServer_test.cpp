// The simulated relay server over raw sockets: the refusal forms and the
// fixed-layout replies byte for byte.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"

using namespace devsim;
using tarvo::testsupport::ConnectLoopback;

namespace {

// Sends `request` (and `more` after the first answer when given) and reads
// until the server closes.
std::string Exchange(uint16_t port, const std::string& request, const std::string& more = {})
{
    // The sends' results are not looked at: a failure shows up as a missing or short reply in the
    // caller's comparison.
    const int fd = ConnectLoopback(port);
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[8192];
    // An empty `more` counts as already sent. Otherwise the first bytes to arrive, however few,
    // trigger its single send.
    bool sentMore = more.empty();
    // Two seconds without data also end the loop, so a server that keeps the connection open
    // cannot hang the test.
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 2000) > 0;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
        if (!sentMore) {
            send(fd, more.data(), more.size(), MSG_NOSIGNAL);
            sentMore = true;
        }
    }
    close(fd);
    return out;
}

// Reads four bytes in the host's byte order. memcpy makes any offset usable, aligned or not;
// callers check the reply's size first, since `at` is not bounded here.
int32_t IntAt(const std::string& s, size_t at)
{
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

class SimRelayServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimRelayState s;
        s.devices = {{10, 1, "gate", "192.168.1.10", 4}, {20, 0, "hall", "cam.local", 1}};
        s.relayChannels[3] = 30;
        s.deviceChannels[{"192.168.1.10", 2}] = 12;
        relay.SetState(s);
        ASSERT_TRUE(server.Start());
    }
    // Declared before the server that refers to it, so it is destroyed after the server.
    SimRelayServer relay;
    SimServer server{relay};
};

TEST_F(SimRelayServerTest, AnswersChannelQueriesInBothForms)
{
    EXPECT_EQ(Exchange(server.Port(), "SYSTEM QUERY KEY\nchannel:3\nEND\n"),
              "SYSTEM OK\nchannel:30\nEND\n");
    EXPECT_EQ(Exchange(server.Port(), "SYSTEM QUERY KEY\nhost:192.168.1.10\nchannel:2\nrtsp port:554\n"
                                      "user:u\npsw:p\nEND\n"),
              "SYSTEM OK\nchannel:12\nEND\n");
    EXPECT_EQ(Exchange(server.Port(), "SYSTEM QUERY KEY\nchannel:4\nEND\n"), "");
}

TEST_F(SimRelayServerTest, ListAndUpdateRepliesHaveTheRelayLayout)
{
    // "admin:relay" and "admin:wrong" in standard Base64.
    EXPECT_EQ(Exchange(server.Port(), "TARVO CMD=GET CHANNEL AUTH=YWRtaW46d3Jvbmc=\r\n"),
              std::string(1, '\xFF'));
    const std::string list = Exchange(server.Port(), "TARVO CMD=GET CHANNEL AUTH=YWRtaW46cmVsYXk=\r\n");
    // Two integers, then 392 bytes for each of the two devices, then one closing byte: 793 in all.
    ASSERT_EQ(list.size(), 8u + 2 * 392 + 1);
    EXPECT_EQ(IntAt(list, 0), 1);
    EXPECT_EQ(IntAt(list, 4), 2);
    EXPECT_EQ(list[8], 1);
    EXPECT_STREQ(list.c_str() + 9, "gate");
    EXPECT_STREQ(list.c_str() + 8 + 129, "192.168.1.10");
    EXPECT_EQ(list[8 + 384], 4);
    EXPECT_EQ(IntAt(list, 8 + 388), 10);

    // The explicit length keeps the terminating zero, which is part of the reply.
    EXPECT_EQ(Exchange(server.Port(), "TARVO CMD=UPDATE CHANNEL AUTH=YWRtaW46d3Jvbmc=\r\n"),
              std::string("201 FAILD\0", 10));
    // The count, then that many device IDs; Exchange sends them once the status line has come.
    const int32_t body[] = {2, 20, 99};
    const std::string update =
        Exchange(server.Port(), "TARVO CMD=UPDATE CHANNEL AUTH=YWRtaW46cmVsYXk=\r\n",
                 std::string(reinterpret_cast<const char*>(body), sizeof body));
    // After the 10-byte status the reply has a fixed size: 79208 is 8 + 200 * 396, although only
    // three records are filled here.
    ASSERT_EQ(update.size(), 10u + 79208u);
    EXPECT_EQ(update.substr(0, 10), std::string("200 OK\0\0\0\0", 10));
    const std::string reply = update.substr(10);
    EXPECT_EQ(IntAt(reply, 4), 3);  // the two IDs, then the unlisted device 10
    // Each pair is a result and an ID: 0 for the known device 20, 2 for 99, which SetUp does not
    // define, and 1 for device 10, which the request left out.
    const int32_t expected[][2] = {{0, 20}, {2, 99}, {1, 10}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(IntAt(reply, 8 + i * 396), expected[i][0]);
        EXPECT_EQ(IntAt(reply, 8 + i * 396 + 392), expected[i][1]);
    }
    EXPECT_STREQ(reply.c_str() + 8 + 5, "hall");
    EXPECT_EQ(relay.State().updates, (std::vector<std::vector<int32_t>>{{20, 99}}));
}

}  // namespace
