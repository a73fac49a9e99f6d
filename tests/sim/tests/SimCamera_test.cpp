/*
 * Drives a simulated camera over loopback TCP, compares its replies with exact text and then looks
 * at the state it recorded. The fixture serves one SimCamera through a SimServer. Ask() opens a
 * new connection per request, so whatever one request sets and a later one reads back has to live
 * in the camera, not in the connection. The last test starts the devsim program instead and learns
 * from WaitForDevsim() which ports to ask.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "sim/tests/DevsimProgram.h"
#include "support/PeerProcess.h"

using devsim::testing::ListeningDevice;
using devsim::testing::WaitForDevsim;
using tarvo::testsupport::PeerProcess;
using namespace devsim;

namespace {

// Gives a connected descriptor that the caller must close, or -1 when the connection fails, in
// which case the socket is already closed here.
int Connect(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and reads until the camera closes.
std::string Ask(uint16_t port, const std::string& request)
{
    const int fd = Connect(port);
    if (fd < 0)
        return "<no connection>";
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string reply;
    char buf[512];
    // The 2 s limit applies to each wait, not to the whole reply, so a camera that keeps the
    // connection open only delays the result: the bytes read so far are still returned.
    for (pollfd p{fd, POLLIN, 0}; poll(&p, 1, 2000) > 0;) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        reply.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return reply;
}

// The camera is declared before the server that is built on it, so it exists first and is
// destroyed last.
class SimCameraTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    SimCamera camera;
    SimServer server{camera};
};

TEST_F(SimCameraTest, AnswersEachCommandAndKeepsItsState)
{
    struct Case {
        const char* request;
        const char* reply;
    };
    // The order matters, because the cases share one camera. The first sets channel 4 to 10, 20,
    // 30 and the second reads these values back; likewise the first DOORSTATE stores the 1 that
    // the second reports.
    const Case cases[] = {
        {"CMD:VCTRL MCTP/1.0 CS\n@3@4@10@20@30@\nEND\n", "CMD:VCTRL MCTP/1.0 CS\n@3@4@1@\nEND\n"},
        {"CMD:VCTRL MCTP/1.0 CS\n@1@4@0@0@0@\nEND\n", "CMD:VCTRL MCTP/1.0 CS\n@1@4@10@20@30@\nEND\n"},
        {"CMD:ALARM MCTP/1.0 CS\n@1@2@4\nEND\n", "CMD:ALARM MCTP/1.0 CS\n@1@2@1\nEND\n"},
        {"CMD:MD MCTP/1.0 CS\n@3@4@0@0@0@0@0@0\nEND\n",
         "CMD:MD MCTP/1.0 CS\n@3@4@1@0@0@0@0@0\nEND\n"},
        {"CMD:PTZ MCTP/1.0\n@4@22@0\nEND\n", "CMD:PTZ MCTP/1.0 OK\n@7\nEND\n"},
        {"CMD:PTZ MCTP/1.0\n@4@3@9\nEND\n", "CMD:PTZ MCTP/1.0 OK\n@3\nEND\n"},
        {"CMD:SETMAC MCTP/1.0\n@AA:BB\nEND\n", "CMD:SETMAC MCTP/1.0 OK\nEND\n"},
        {"CMD:CHECKZOOMW MCTP/1.0\n@\nEND\n", "CMD:CHECKZOOMW MCTP/1.0 OK\nEND\n"},
        {"CMD:DOORSTATE MCTP/1.0 CS\n@2@0@1@0@0@0@\nEND\n", "CMD:DOORSTATE MCTP/1.0 OK\n@2@0@1@0@1@0@\nEND\n"},
        {"CMD:DOORSTATE MCTP/1.0 CS\n@1@0@0@0@0@0@\nEND\n", "CMD:DOORSTATE MCTP/1.0 OK\n@1@0@1@0@1@0@\nEND\n"},
        {"CMD:RING  MCTP/1.0 CS\n@1@0@0@0@\nEND\n", "CMD:RING MCTP/1.0 OK\n@1@0@1@0@\nEND\n"},
        {"CMD:POWER  MCTP/1.0 CS\n@0@0@0@0@\nEND\n", "CMD:POWER MCTP/1.0 OK\n@0@0@1@0@\nEND\n"},
        {"CMD:NOSUCH MCTP/1.0\n@\nEND\n", "CMD:NOSUCH MCTP/1.0 ERROR\nEND\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ask(server.Port(), c.request), c.reply) << c.request;

    const SimCameraState s = camera.State();
    EXPECT_EQ(s.picture.at(4), (std::array<int, 3>{10, 20, 30}));
    ASSERT_EQ(s.stoppedAlarms.size(), 1u);
    EXPECT_EQ(s.stoppedAlarms[0], (std::array<int, 2>{2, 4}));
    EXPECT_TRUE(s.motionDetection.at(4));
    ASSERT_EQ(s.ptzCommands.size(), 2u);
    EXPECT_EQ(s.ptzCommands[1], (std::array<int, 3>{4, 3, 9}));
    EXPECT_EQ(s.mac, "AA:BB");
    EXPECT_EQ(s.serviceCommands.at("CHECKZOOMW"), 1);
    EXPECT_EQ(s.doorLocked, 1);
    EXPECT_EQ(s.siren, 1);
    EXPECT_EQ(s.power, 0);
    // Unknown commands are recorded too: NOSUCH was answered with ERROR and still counts here.
    EXPECT_EQ(camera.Requests().size(), std::size(cases));
}

TEST_F(SimCameraTest, MotionRegionsSavedAreListed)
{
    // One request carries 16 region rows. Row r has r % 2 as its fourth field and r as its fifth,
    // so neighbouring rows differ and a mixed-up row would show.
    std::string save = "CMD:MD MCTP/1.0 CS\n";
    for (int r = 0; r < 16; ++r)
        save += "@1@4@" + std::to_string(r) + "@" + std::to_string(r % 2) + "@" +
                std::to_string(r) + "@2@3@4\n";
    save += "END\n";
    EXPECT_EQ(Ask(server.Port(), save), "CMD:MD MCTP/1.0 CS\n@1@4@1@0@0@0@0@0\nEND\n");

    const std::string list = Ask(server.Port(), "CMD:MD MCTP/1.0 CS\n@2@4@0@0@0@0@0@0\nEND\n");
    // 18 line ends are the command line, 16 regions and END. Region 15 comes back as 15, 1 (15 %
    // 2), 15, 2, 3, 4.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 18);
    EXPECT_NE(list.find("\n@2@4@15@1@15@2@3@4\n"), std::string::npos);
}

TEST_F(SimCameraTest, ScriptedReplyIsSentInPiecesInstead)
{
    // The script serves a single reply: the same request sent again gets the normal answer.
    camera.ScriptReply({std::string("garbage"), 2, 5, false});
    EXPECT_EQ(Ask(server.Port(), "CMD:CLEANMAC MCTP/1.0\nEND\n"), "garbage");
    EXPECT_EQ(Ask(server.Port(), "CMD:CLEANMAC MCTP/1.0\nEND\n"), "CMD:CLEANMAC MCTP/1.0 OK\nEND\n");
}

TEST_F(SimCameraTest, StopEndsAConnectionThatSendsNothing)
{
    // The descriptor stays open until after Stop(), so the client's closing cannot be what ends
    // the connection.
    const int fd = Connect(server.Port());
    ASSERT_GE(fd, 0);
    server.Stop();  // must not wait for the camera's request time-out
    EXPECT_EQ(server.Port(), 0);
    close(fd);
}

TEST(DevsimProgram, RunsCamerasUntilTerminated)
{
    PeerProcess devsim({DEVSIM_PROGRAM, "--camera", "0", "--camera", "0"});
    const std::vector<ListeningDevice> devices = WaitForDevsim(devsim);
    // An empty list means devsim did not come up; its output then explains the failure.
    ASSERT_EQ(devices.size(), 2u) << devsim.Output();
    for (const ListeningDevice& device : devices) {
        EXPECT_EQ(device.kind, "camera");
        EXPECT_EQ(Ask(device.port, "CMD:PTZ MCTP/1.0\n@1@22@0\nEND\n"), "CMD:PTZ MCTP/1.0 OK\n@7\nEND\n");
    }
    EXPECT_EQ(devsim.Stop(), 0);
}

}  // namespace
