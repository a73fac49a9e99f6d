/*
 * Talks to a simulated entrance guard server in its two forms of request, HTTP queries with a
 * session cookie and a binary command with a 40-byte header. Exchange() uses a new connection each
 * time, so a login is carried from one request to the next only by the cookie that Get() puts in.
 * The last test checks the same server as run by the devsim program.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/SimEntranceGuard.h"
#include "sim/SimServer.h"
#include "sim/tests/DevsimProgram.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"

namespace {

using devsim::testing::ListeningDevice;
using devsim::testing::WaitForDevsim;
using tarvo::testsupport::PeerProcess;
using devsim::SimEntranceGuard;

// Sends bytes and collects the reply until the simulator closes.
std::string Exchange(uint16_t port, const std::string& request)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return "connect failed";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buffer[4096];
    // Ends when the server closes, on an error or after 3 s without data; in each case what has
    // arrived is returned, so a cut-off reply shows up as a mismatch in the test.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 3000) <= 0)
            break;
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        reply.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

std::string Get(const std::string& query, const std::string& cookie)
{
    return "GET /manager?" + query + "&time=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                     "Cookie: UserType=admin; usercookie=" +
           cookie + "\r\n\r\n";
}

TEST(SimEntranceGuard, LogsInAndListsWhatASetterWrote)
{
    SimEntranceGuard guard;
    devsim::SimServer server(guard);
    ASSERT_TRUE(server.Start());
    // "admin" in Base64 is "YWRtaW4=".
    EXPECT_EQ(Exchange(server.Port(), Get("action=login&username=admin&passwd=YWRtaW4=", "00000000")),
              SimEntranceGuard::HttpReply("Response=Success\r\nusercookie=5A3C9E01\r\n"));
    EXPECT_EQ(Exchange(server.Port(), Get("action=login&username=admin&passwd=eA==", "00000000")),
              SimEntranceGuard::Refusal("Authentication failed"));
    // A login has succeeded by now, but this request carries another cookie and is still refused:
    // access depends on the cookie sent.
    EXPECT_EQ(Exchange(server.Port(), Get("action=getworkshift", "00000000")),
              SimEntranceGuard::Refusal("Authentication Required"));
    // The cookie is the one the successful login returned. The failed login after it has not ended
    // that session.
    Exchange(server.Port(), Get("action=setworkshift&oper=1&id=4&name=Early", "5A3C9E01"));
    EXPECT_EQ(Exchange(server.Port(), Get("action=getworkshift", "5A3C9E01")),
              SimEntranceGuard::HttpReply("id=4&name=Early\r\n"));
}

TEST(SimEntranceGuard, EchoesABinaryCommand)
{
    SimEntranceGuard guard;
    devsim::SimServer server(guard);
    ASSERT_TRUE(server.Start());
    // Starts as 40 zero bytes. Both replacements put in as many bytes as they take out, so the
    // later offsets stay valid.
    std::string header(40, '\0');
    header.replace(0, 10, "DRXCONSOLE");
    header.replace(24, 4, "echo");
    // The length of the body that follows, 3 for abc.
    header[36] = 3;
    // The reply is 8 bytes, with the body length 3 in the fifth, and then the body. The explicit
    // 11 is needed because the text holds zero bytes and would otherwise end after the first byte.
    EXPECT_EQ(Exchange(server.Port(), header + "abc"), std::string("\1\0\0\0\3\0\0\0abc", 11));
    ASSERT_EQ(guard.Requests().size(), 1u);
    EXPECT_EQ(guard.Requests()[0].line, "echo");
    EXPECT_EQ(guard.Requests()[0].body, "abc");
}

TEST(SimEntranceGuard, DevsimProgramRunsTheServer)
{
    PeerProcess devsim({DEVSIM_PROGRAM, "--entrance-guard", "0"});
    const std::vector<ListeningDevice> devices = WaitForDevsim(devsim);
    ASSERT_EQ(devices.size(), 1u) << devsim.Output();
    EXPECT_EQ(devices[0].kind, "entrance-guard");
    // An unknown user gets a different message from a wrong password.
    EXPECT_EQ(Exchange(devices[0].port, Get("action=login&username=nobody&passwd=", "00000000")),
              SimEntranceGuard::Refusal("User not exist"));
    EXPECT_EQ(devsim.Stop(), 0);
}

}  // namespace
