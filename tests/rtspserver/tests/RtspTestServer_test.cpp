#include "RtspTestServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace rtsptest {
namespace {

// Sends OPTIONS to the server and returns its reply ("" when it does not
// listen or does not answer within 2 s).
std::string Options(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        std::string req = "OPTIONS rtsp://127.0.0.1/h264 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        while (reply.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 2000) <= 0) break;
            char buf[512];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return reply;
}

TEST(RtspTestServer, ServesStopsAndRestartsOnTheSamePort) {
    RtspTestServer server;
    ASSERT_TRUE(server.Start());
    int port = server.Port();
    ASSERT_GT(port, 0);
    EXPECT_NE(Options(port).find("RTSP/1.0 200 OK"), std::string::npos);
    EXPECT_EQ(server.Url("/h264"), "rtsp://127.0.0.1:" + std::to_string(port) + "/h264");

    server.Stop(true);
    EXPECT_FALSE(server.Running());
    EXPECT_EQ(Options(port), "");

    ASSERT_TRUE(server.Start());
    EXPECT_EQ(server.Port(), port);
    EXPECT_NE(Options(port).find("RTSP/1.0 200 OK"), std::string::npos);
}

}  // namespace
}  // namespace rtsptest
