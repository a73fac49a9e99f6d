// Door control, keep-door-open schedule and record server address against
// the simulated door station, with its refusals and faulty replies.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "sim/SimDoorStation.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

using namespace devsim;
using tarvo::testsupport::WaitFor;

namespace {

// Calls the door exports over real loopback TCP against an in-process simulated station, then
// compares the returned code with what the station recorded: its state and the raw request text.
// GoogleTest builds a new fixture for each test, so station and server start fresh, while the
// library is started once for the suite and keeps its settings from test to test. Tests steer the
// station beforehand, through Configure for its state or ScriptReply for a raw reply, and look at
// it after the call.
class DoorExportsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DURED_Startup(0, 0, nullptr, 0); }
    static void TearDownTestSuite() { DURED_Cleanup(); }
    void SetUp() override { ASSERT_TRUE(server.Start()); }

    int Port() const { return server.Port(); }
    // Reads the whole state, lets the caller change it and writes the whole state back, so fields
    // the callback leaves alone keep their values. Call it between exports, not while a request is
    // being served, because the write-back covers what the station itself records.
    void Configure(const std::function<void(SimDoorState&)>& change)
    {
        SimDoorState state = station.State();
        change(state);
        station.SetState(state);
    }

    // The server is built from the station, so the station has to be declared first; destruction
    // runs in reverse and ends the server before the station it refers to.
    SimDoorStation station;
    SimServer server{station};
};

// A loopback port nobody listens on.
int ClosedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zeroed sin_port asks the kernel for an unused port. The socket is bound but listen is
    // not called, and after the close a connection attempt to that number is refused.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

TEST_F(DoorExportsTest, OpenCloseAndHoldLogInWithTheChallenge)
{
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), "door", 3), DOOR_OK);
    EXPECT_EQ(DURED_ClientDRXCloseDoor("127.0.0.1", Port(), "door"), DOOR_OK);
    EXPECT_EQ(DURED_ClientDRXHoldDoor("127.0.0.1", Port(), "door", 15), DOOR_OK);
    const SimDoorState state = station.State();
    EXPECT_EQ(state.openedDoors, std::vector<int>{4});
    EXPECT_EQ(state.closes, 1);
    EXPECT_EQ(state.holds, std::vector<int>{15});
    EXPECT_EQ(state.refusedResponses, 0);

    const std::vector<std::string> requests = station.Requests();
    // Three calls make two requests apiece, the first drawing the challenge and the second
    // answering it. Even indexes are therefore first requests, and the assertion guards the
    // indexing below.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0],
              "CMD:CONTROL MCTP/1.0 CS\n<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
              "<request id=\"1\" type=\"drx_control\">\r\n<action>open door</action>\r\n"
              "<action_attr>door_num_4</action_attr>\r\n<action_attr/>\r\n</request>\r\nEND\r\n");
    EXPECT_EQ(requests[1].find("<request id=\"2\" type=\"drx_control\">\r\n<action>open door</action>\r\n"
                               "<algorithm>MD5</algorithm>\r\n<auth_response>"),
              requests[1].find("<request id=\"2\""));
    // The answer leaves out the door number, so the station has to keep it from the first request.
    // The caller's zero-based door 3 appears there as door_num_4.
    EXPECT_EQ(requests[1].find("door_num"), std::string::npos);
    // Closing is sent as an open with the value 0, and holding uses the same form with its own
    // value, here 15.
    EXPECT_NE(requests[2].find("<action>open door=0</action>\r\n<action_attr/>\r\n"), std::string::npos);
    EXPECT_NE(requests[4].find("<action>open door=15</action>"), std::string::npos);
}

TEST_F(DoorExportsTest, ResponseIsTheMd5OfChallengePasswordAndTwo)
{
    // An empty password still gives "challenge::2"; a wrong one is refused.
    Configure([](SimDoorState& s) { s.password = ""; });
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), "", 0), DOOR_OK);
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), nullptr, 1), DOOR_OK);
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), "door", 2), DOOR_REFUSED);
    EXPECT_EQ(DURED_ClientDRXHoldDoor("127.0.0.1", Port(), "x", 5), DOOR_REFUSED);
    const SimDoorState state = station.State();
    // Doors 0 and 1 are recorded as 1 and 2; the wrong password for door 2 must not add a 3.
    EXPECT_EQ(state.openedDoors, (std::vector<int>{1, 2}));
    EXPECT_TRUE(state.holds.empty());
    EXPECT_EQ(state.refusedResponses, 2);
}

TEST_F(DoorExportsTest, StationThatOpensWithoutAChallengeReportsSuccess)
{
    Configure([](SimDoorState& s) { s.requireChallenge = false; });
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), "door", 0), DOOR_OK);
    EXPECT_EQ(station.State().openedDoors, std::vector<int>{1});
    // A success in the first reply ends the exchange, so no second request with a response may
    // follow.
    EXPECT_EQ(station.Requests().size(), 1u);
}

TEST_F(DoorExportsTest, FaultyRepliesAndUnreachableStationsFail)
{
    // The second case does contain "unauthorized" but lacks END, so a reply has to be complete
    // before its content counts.
    const struct {
        const char* name;
        SimDoorScript script;
    } cases[] = {
        {"first reply neither unauthorized nor success",
         {"MCTP/1.0 200 OK\r\n<result>busy</result>\r\nEND\r\n", false}},
        {"closed before END", {"<result>unauthorized</result>", false}},
        {"nothing at all", {"", false}},
        {"buffer filled without END", {std::string(5000, 'x'), true}},
    };
    for (const auto& c : cases) {
        station.ScriptReply(c.script);
        EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", Port(), "door", 0), DOOR_FAILED) << c.name;
    }
    EXPECT_EQ(DURED_ClientDRXOpenDoor("127.0.0.1", ClosedPort(), "door", 0), DOOR_CONNECT_FAILED);
    // A null host gives the general failure, not the code for a station that cannot be reached.
    EXPECT_EQ(DURED_ClientDRXCloseDoor(nullptr, Port(), "door"), DOOR_FAILED);
    EXPECT_TRUE(station.State().openedDoors.empty());
}

TEST_F(DoorExportsTest, KeepDoorOpenScheduleGoesBothWays)
{
    std::string schedule = "mon-fri 08:00-18:00;sat 09:00-12:00";
    // The last argument selects the direction: 0 sends the caller's buffer as the schedule, 1
    // fills it from the station.
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), schedule.data(), int(schedule.size()), 0), DOOR_OK);
    // The set request carries no reply; wait until the station has it.
    EXPECT_TRUE(WaitFor([&] { return station.State().schedule == schedule; }, 3000));
    // The announced length is that of the encoded body, not of the 35 characters of the schedule.
    const std::string encoded = station.Encode(schedule);
    EXPECT_EQ(station.Requests().back(), "CMD:KEEP_CONTROL SET @CONTENT_LENGTH=" + std::to_string(encoded.size()) +
                                             "@ MCTP/1.0 CS END\r\n" + encoded);

    // Read back, also when the body arrives in pieces.
    for (const size_t chunk : {size_t(0), size_t(7)}) {
        Configure([&](SimDoorState& s) {
            s.schedule = "sun 10:00-11:00";
            s.scheduleChunkBytes = chunk;
        });
        char text[64];
        // The filler shows whether a terminating zero was written: without one, the 15 characters
        // of the schedule would run on into '#'.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), text, sizeof text, 1), DOOR_OK);
        EXPECT_STREQ(text, "sun 10:00-11:00") << chunk;
    }

    // A caller's buffer shorter than the schedule gets its first bytes only.
    char small[8];
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), small, sizeof small, 1), DOOR_OK);
    // The eight bytes are filled completely and leave no room for a zero, so the comparison has to
    // give the size explicitly.
    EXPECT_EQ(std::string(small, sizeof small), "sun 10:0");
}

TEST_F(DoorExportsTest, KeepDoorOpenReplyFaults)
{
    const std::string body = station.Encode("tue 07:00-09:00");
    // Without a length the body runs to the close of the connection.
    station.ScriptReply({"CMD:KEEP_CONTROL GET MCTP/1.0 OK END\r\n" + body, false});
    char text[64] = {};
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), text, sizeof text, 1), DOOR_OK);
    EXPECT_STREQ(text, "tue 07:00-09:00");

    const SimDoorScript broken[] = {
        {"CMD:KEEP_CONTROL GET @CONTENT_LENGTH=100@ MCTP/1.0 OK END\r\n" + body, false},  // short body
        {"CMD:KEEP_CONTROL GET MCTP/1.0 OK" + body, false},                               // no END
        {"", false},
    };
    for (const SimDoorScript& script : broken) {
        station.ScriptReply(script);
        // Refilled for each script, so that a failed read which wrote even part of the body would
        // show in the comparison below.
        std::memset(text, '#', sizeof text);
        EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), text, sizeof text, 1), DOOR_FAILED)
            << script.raw;
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '#'));
    }
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", ClosedPort(), text, sizeof text, 1), DOOR_CONNECT_FAILED);
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), nullptr, 10, 1), DOOR_FAILED);
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), text, 0, 0), DOOR_FAILED);
}

TEST_F(DoorExportsTest, AlphabetSettingIsSharedWithTheStation)
{
    const std::string other = "ZYXWVUTSRQPONMLKJIHGFEDCBAzyxwvutsrqponmlkjihgfedcba9876543210/+";
    EXPECT_EQ(DURED_SetDRXAlphabet("not an alphabet"), 0);
    EXPECT_EQ(DURED_SetDRXAlphabet(nullptr), 0);
    ASSERT_EQ(DURED_SetDRXAlphabet(other.c_str()), 1);
    // Library and station have to change together, since the station encodes the schedule with its
    // alphabet and the library decodes it with its own.
    station.SetAlphabet(other);
    Configure([](SimDoorState& s) { s.schedule = "wed"; });
    char text[16] = {};
    EXPECT_EQ(DURED_ClientDRXKeepDoorOpen("127.0.0.1", Port(), text, sizeof text, 1), DOOR_OK);
    EXPECT_STREQ(text, "wed");
    // The setting belongs to the library and not to a connection, so the default has to return
    // before another test talks to a station that uses it.
    ASSERT_EQ(DURED_SetDRXAlphabet(SimDoorStation::kDefaultAlphabet), 1);
}

TEST_F(DoorExportsTest, RecordServerAddressAndItsRefusals)
{
    // Only the low 16 bits of either port count: 0x10000 + 8080 arrives as 8080. A null last
    // argument is sent like an empty one.
    EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", Port() | 0x10000, "user", "pass word", "10.0.0.5",
                                                0x10000 + 8080, "", nullptr),
              1);
    EXPECT_EQ(station.State().recordServer,
              (std::vector<std::string>{"user", "pass word", "10.0.0.5", "8080", "", ""}));
    // User and password travel in Base64, address and port as plain text, and empty fields keep
    // their '@' separators.
    EXPECT_EQ(station.Requests().back(),
              "CMD:RECORD_SERVER_URL MCTP/1.0 CS\n@dXNlcg==@cGFzcyB3b3Jk@10.0.0.5@8080@@@\nEND\n");

    // 189 bytes make 252 Base64 characters and fit; 190 make 256 and do not.
    const std::string fits(189, 'a'), tooLong(190, 'a');
    EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", Port(), fits.c_str(), "", "h", 1, "", ""), 1);
    // The count is compared after the loop to prove that these calls are refused before anything
    // is sent. An '@' or a line break in the plain address would change the layout of the request.
    const size_t before = station.Requests().size();
    for (const char* address : {"h@x", "h\r", "h\nEND\n"})
        EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", Port(), "", "", address, 1, "", ""), 0) << address;
    EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", Port(), "", "", "h", 1, "", tooLong.c_str()), 0);
    EXPECT_EQ(station.Requests().size(), before);

    station.ScriptReply({"MCTP/1.0 500 Error\nEND\n", false});
    EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", Port(), "", "", "h", 1, "", ""), 0);
    // This export answers 1 or 0, so an unreachable station looks the same as a refusal.
    EXPECT_EQ(DURED_ClientSetDRXRecordServerUrl("127.0.0.1", ClosedPort(), "", "", "h", 1, "", ""), 0);
}

}  // namespace
