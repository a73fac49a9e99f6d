// The simulated recorder spoken to over raw sockets: the login with an
// independent MD5, the session cookie gate, several requests on one
// connection, and the alarm channel.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "sim/tests/DevsimProgram.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"

using devsim::testing::ListeningDevice;
using devsim::testing::WaitForDevsim;
using tarvo::testsupport::PeerProcess;
using namespace devsim;
using tarvo::testsupport::ConnectLoopback;

namespace {

// Computes the login digest apart from the simulator, as 32 lowercase hex digits, so that both
// sides cannot share the same mistake.
std::string Md5Hex(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Reads what arrives until `done` or 2 s of silence.
std::string ReadSome(int fd, size_t atLeast)
{
    std::string out;
    char buf[4096];
    // Stops once `atLeast` bytes are there but may return more, since each read takes up to 4096.
    // A caller that passes 1 gets whatever comes first.
    for (pollfd p{fd, POLLIN, 0}; out.size() < atLeast && poll(&p, 1, 2000) > 0;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

// One HTTP request on an open connection; the reply (header and body).
std::string Ask(int fd, const std::string& requestLine, const std::string& cookie)
{
    const std::string request = requestLine + "\r\nHost: x\r\nCookie: UserType=admin; usercookie=" +
                                cookie + "\r\n\r\n";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply = ReadSome(fd, 1);
    // The connection stays open between requests, so the end of a reply has to be found from its
    // header. At most 20 further reads are made, which bounds the wait when the length is missing
    // or too large.
    for (int i = 0; i < 20; ++i) {
        const size_t head = reply.find("\r\n\r\n");
        const size_t at = reply.find("Content-Length: ");
        // Complete means header, blank line and body are all in. With the blank line found at 60
        // and a length of 12, that takes 60 + 4 + 12 = 76 bytes. The 16 skips the text
        // "Content-Length: ", and the number ends at the line break.
        if (head != std::string::npos && at != std::string::npos &&
            reply.size() >= head + 4 + std::strtoul(reply.c_str() + at + 16, nullptr, 10))
            break;
        reply += ReadSome(fd, 1);
    }
    return reply;
}

class SimRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    SimRecorder recorder;
    SimServer server{recorder};
};

// Sends everything over one connection, so each refusal must leave it usable for the next request.
TEST_F(SimRecorderTest, LogsInOnOneConnectionAndGatesOnTheCookie)
{
    const int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    const SimRecorderState s = recorder.State();
    // Before the login this cookie is refused for an ordinary action, yet the challenge is handed
    // out with it, as the login cannot be computed without one.
    EXPECT_NE(Ask(fd, "GET /manager?action=gettalkchan&time=1 HTTP/1.1", "c3e1f04b")
                  .find("Message=Authentication Required\r\n"),
              std::string::npos);
    EXPECT_NE(Ask(fd, "GET /manager?action=getchallenge&time=1 HTTP/1.1", "c3e1f04b")
                  .find("Challenge=" + s.challenge + "\r\n"),
              std::string::npos);
    struct Case {
        std::string user, passwd, message;
    };
    // The digest covers user name, challenge and password, joined without separators. The
    // successful login comes last, which also shows that the challenge survives the two failed
    // attempts.
    const Case cases[] = {
        {"nobody", Md5Hex("nobody" + s.challenge + "12345"), "Message=User not exist"},
        {"admin", Md5Hex("admin" + s.challenge + "wrong"), "Message=Authentication failed"},
        {"admin", Md5Hex("admin" + s.challenge + "12345"), "usercookie=" + s.cookie + "\r\n"},
    };
    for (const Case& c : cases) {
        const std::string reply =
            Ask(fd, "GET /manager?action=login&username=" + c.user + "&passwd=" + c.passwd + "&challenge=" + s.challenge + "&time=1 HTTP/1.1",
                "c3e1f04b");
        EXPECT_NE(reply.find(c.message), std::string::npos) << reply;
        // Refusals come with status 200 as well, so a client has to read the message in the body.
        EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    }
    EXPECT_TRUE(recorder.State().loggedIn);
    EXPECT_NE(Ask(fd, "GET /manager?action=gettalkchan&time=1 HTTP/1.1", s.cookie)
                  .find("locchan=1\r\nremotechan=2,3\r\n"),
              std::string::npos);
    // The name holds an escaped & and space. The query must be split before it is decoded, or the
    // name would be cut at the &; the preset is stored as "a&b c".
    EXPECT_NE(Ask(fd, "GET /manager?action=setpreset&chan=2&type=add&name=a%26b%20c&time=1 HTTP/1.1",
                  s.cookie)
                  .find("preset=1\r\n"),
              std::string::npos);
    EXPECT_EQ(recorder.State().presets[2].at(0).name, "a&b c");
    close(fd);
}

TEST_F(SimRecorderTest, AlarmChannelRefusesUnknownAccounts)
{
    const int refused = ConnectLoopback(server.Port());
    const std::string bad = "vq_transmit&QQQQ&end";
    send(refused, bad.data(), bad.size(), MSG_NOSIGNAL);
    EXPECT_EQ(ReadSome(refused, 2), "no");
    close(refused);
    EXPECT_EQ(recorder.State().alarmRefusals, 1);
    // A refused peer is not kept as an alarm connection.
    EXPECT_EQ(recorder.AlarmConnections(), 0);
}

TEST(SimRecorderProgram, DevsimRunsRecorderAndRelay)
{
    PeerProcess devsim({DEVSIM_PROGRAM, "--recorder", "0", "--relay", "0"});
    const std::vector<ListeningDevice> devices = WaitForDevsim(devsim);
    ASSERT_EQ(devices.size(), 2u) << devsim.Output();
    // The devices are listed in the order of the command line, and each kind is its option without
    // the two dashes.
    EXPECT_EQ(devices[0].kind, "recorder");
    EXPECT_EQ(devices[1].kind, "relay");
    // Port 0 would mean that the relay's line could not be read as an address and port.
    EXPECT_NE(devices[1].port, 0);
    const int fd = ConnectLoopback(devices[0].port);
    EXPECT_NE(Ask(fd, "GET /manager?action=getchallenge&time=1 HTTP/1.1", "c3e1f04b").find("Challenge="),
              std::string::npos);
    close(fd);
    EXPECT_EQ(devsim.Stop(), 0);
}

}  // namespace
