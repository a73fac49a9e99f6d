// The simulated door station against hand-made requests: the challenge
// login, the schedule encoding, the alarm centre registration, and the
// devsim program's door option.

#include "sim/SimDoorStation.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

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

// Works out the digest with OpenSSL, so the station's check of a login is compared with an
// independent result. MD5 gives 16 bytes, hence 32 lowercase hex digits.
std::string HexMd5(const std::string& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

// Sends `request` and reads until `end` (or the peer closes).
std::string Ask(int fd, const std::string& request, const std::string& end)
{
    // A non-fatal check, since gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string reply;
    char c;
    // Reading one byte at a time stops right behind `end`, so whatever the station sends next on
    // this connection stays in the socket for the next read.
    while (reply.find(end) == std::string::npos && recv(fd, &c, 1, 0) == 1)
        reply += c;
    return reply;
}

// Builds an open-door request; `extra` goes in as further elements just before the closing tag,
// such as the door to open or the answer to a challenge.
std::string Control(int id, const std::string& extra)
{
    return "CMD:CONTROL MCTP/1.0 CS\n<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<request id=\"" +
           std::to_string(id) + "\" type=\"drx_control\">\r\n<action>open door</action>\r\n" + extra +
           "</request>\r\nEND\r\n";
}

class SimDoorStationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.Start()); }
    SimDoorStation station;
    SimServer server{station};
};

// Goes through the login twice on separate connections, first with a wrong password and then with
// the right one. The first request of each carries no response and must be turned down with a
// challenge; the second answers that challenge.
TEST_F(SimDoorStationTest, ChallengeLoginOpensTheDoorOnlyWithTheRightResponse)
{
    for (const bool right : {false, true}) {
        const int fd = ConnectLoopback(server.Port());
        ASSERT_GE(fd, 0);
        const std::string first = Ask(fd, Control(1, "<action_attr>door_num_3</action_attr>\r\n"), "END\r\n");
        EXPECT_NE(first.find("<result>unauthorized</result>"), std::string::npos) << first;
        // The challenge is read only after the first reply, and the next check makes sure that the
        // client was sent the same one.
        const std::string challenge = station.State().lastChallenge;
        ASSERT_NE(first.find("<auth_challenge>" + challenge + "</auth_challenge>"), std::string::npos);
        // The response is the MD5 of challenge, password and 2, joined by colons.
        const std::string response = HexMd5(challenge + ":" + (right ? "door" : "wrong") + ":2");
        const std::string second = Ask(
            fd, Control(2, "<algorithm>MD5</algorithm>\r\n<auth_response>" + response + "</auth_response>\r\n"),
            "END\r\n");
        EXPECT_NE(second.find(right ? "<result>success</result>" : "<result>failed</result>"), std::string::npos);
        close(fd);
    }
    const SimDoorState state = station.State();
    // The door number was only in the first request of each connection, so the station has to
    // remember it until the login succeeds. Door 3 appears once, for the right password alone.
    EXPECT_EQ(state.openedDoors, std::vector<int>{3});
    // The two opening requests without a response do not count as refused; only the wrong response
    // does.
    EXPECT_EQ(state.refusedResponses, 1);
}

TEST_F(SimDoorStationTest, ScheduleUsesTheDoorAlphabet)
{
    // "abc" is 0x61 0x62 0x63: sextets 24, 22, 9, 35 of the default order.
    EXPECT_EQ(station.Encode("abc"), "mk9x");
    // One byte fills two symbols, sextets 24 and 16, and two padding signs complete the group of
    // four. The loop below covers lengths 0 to 4, and its last text includes a zero byte, which is
    // why its length is given.
    EXPECT_EQ(station.Encode("a"), "me==");
    for (const std::string& text : {std::string(), std::string("x"), std::string("xy"), std::string("xyz"), std::string("\0\xff\x10\x80", 4)})
        EXPECT_EQ(station.Decode(station.Encode(text)), text);

    SimDoorState state;
    state.schedule = "mon 08:00-18:00";
    station.SetState(state);
    const int fd = ConnectLoopback(server.Port());
    ASSERT_GE(fd, 0);
    // The reply has no END after its body, so the encoded schedule itself marks where to stop
    // reading. The 15 characters of the schedule encode to 20, and CONTENT_LENGTH gives that
    // encoded size.
    const std::string reply = Ask(fd, "CMD:KEEP_CONTROL GET MCTP/1.0 CS END\r\n", station.Encode(state.schedule));
    EXPECT_EQ(reply, "CMD:KEEP_CONTROL GET @CONTENT_LENGTH=20@ MCTP/1.0 OK END\r\n" + station.Encode(state.schedule));
    close(fd);
}

TEST_F(SimDoorStationTest, AlarmCentreRegistersAndAnswersKeepAlives)
{
    // This registration differs from the accepted one below only in its second field; the station
    // answers 0 instead of 1.
    const int refused = ConnectLoopback(server.Port());
    EXPECT_EQ(Ask(refused, "CMD:ALARMCENTER MCTP/1.0 CS\n@YWRtaW4=@eA==@\nEND\n", "END\n"),
              "CMD:ALARMCENTER MCTP/1.0 OK\n@0\nEND\n");
    close(refused);

    const int fd = ConnectLoopback(server.Port());
    EXPECT_EQ(Ask(fd, "CMD:ALARMCENTER MCTP/1.0 CS\n@YWRtaW4=@ZG9vcg==@\nEND\n", "END\n"),
              "CMD:ALARMCENTER MCTP/1.0 OK\n@1\nEND\n");
    // On a registered connection the same command without account fields is a keep-alive and gets
    // an ALIVE reply.
    EXPECT_EQ(Ask(fd, "CMD:ALARMCENTER MCTP/1.0 CS\nEND\n", "END\n"), "CMD:ALIVE MCTP/1.0 OK\nEND\n");
    EXPECT_EQ(station.KeepAlives(), 1);
    // PushEvent() returns how many connections it reached, so the registration has to come first.
    EXPECT_EQ(station.PushEvent(SimDoorStation::AlarmBlock(5, 9)), 1);
    std::string block;
    char c;
    while (block.find("END\n") == std::string::npos && recv(fd, &c, 1, 0) == 1)
        block += c;
    EXPECT_EQ(block, "CMD:ALARM MCTP/1.0\n@5@9\nEND\n");
    close(fd);
    // The refused attempt is not counted.
    EXPECT_EQ(station.Registrations(), 1);
}

TEST(SimDoorStationProgram, DevsimRunsADoorStation)
{
    PeerProcess devsim({DEVSIM_PROGRAM, "--door", "0"});
    const std::vector<ListeningDevice> devices = WaitForDevsim(devsim);
    ASSERT_EQ(devices.size(), 1u) << devsim.Output();
    EXPECT_EQ(devices[0].kind, "door");
    const int fd = ConnectLoopback(devices[0].port);
    EXPECT_NE(Ask(fd, Control(1, ""), "END\r\n").find("<auth_challenge>"), std::string::npos);
    close(fd);
    EXPECT_EQ(devsim.Stop(), 0);
}

}  // namespace
