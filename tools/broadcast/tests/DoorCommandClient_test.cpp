// The door, siren and power commands against devsim cameras: the request
// bytes, the state they switch, the replies that fail them, and devices
// that never answer or never accept.

#include "tools/broadcast/DoorCommandClient.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "sim/SimCamera.h"
#include "sim/SimServer.h"

namespace {

// The server answers from sim, so sim is declared first: it is built before the server and
// destroyed after it.
struct Camera {
    devsim::SimCamera sim;
    devsim::SimServer server{sim};
    Camera() { server.Start(); }
    std::uint16_t Port() const { return server.Port(); }
};

TEST(DoorCommandClient, SendsTheRequestsAndSwitchesTheDevice)
{
    Camera camera;
    devsim::SimCameraState state;
    state.doorOpen = 1;
    camera.sim.SetState(state);
    // Starts at a value no check expects, so the 1 found below proves that the query wrote it.
    int door = -2;
    ASSERT_TRUE(QueryDoorState("127.0.0.1", camera.Port(), door));
    EXPECT_EQ(door, 1);
    EXPECT_TRUE(SetDoorLock("127.0.0.1", camera.Port(), true));
    EXPECT_EQ(camera.sim.State().doorLocked, 1);
    EXPECT_TRUE(SetDoorLock("127.0.0.1", camera.Port(), false));
    EXPECT_EQ(camera.sim.State().doorLocked, 0);
    // Goes by host name where the other calls use a dotted address, so both forms of host are
    // covered.
    EXPECT_TRUE(SetSiren("localhost", camera.Port(), true));
    EXPECT_TRUE(SetPower("127.0.0.1", camera.Port(), true));
    EXPECT_TRUE(SetPower("127.0.0.1", camera.Port(), false));
    EXPECT_EQ(camera.sim.State().siren, 1);
    EXPECT_EQ(camera.sim.State().power, 0);
    // Six calls must give six requests, in call order and byte for byte, down to the two spaces
    // after RING and POWER. A query sends 1 as its first value. The lock calls send 2 there and
    // carry the wanted state in the third, so locking is @2@0@1 and unlocking @2@0@0.
    EXPECT_EQ(camera.sim.Requests(), (std::vector<std::string>{
                                         "CMD:DOORSTATE MCTP/1.0 CS\n@1@0@0@0@0@0@\nEND\n",
                                         "CMD:DOORSTATE MCTP/1.0 CS\n@2@0@1@0@0@0@\nEND\n",
                                         "CMD:DOORSTATE MCTP/1.0 CS\n@2@0@0@0@0@0@\nEND\n",
                                         "CMD:RING  MCTP/1.0 CS\n@1@0@0@0@\nEND\n",
                                         "CMD:POWER  MCTP/1.0 CS\n@1@0@0@0@\nEND\n",
                                         "CMD:POWER  MCTP/1.0 CS\n@0@0@0@0@\nEND\n",
                                     }));
}

using Action = std::function<bool(std::uint16_t port)>;

// Drops the state it reads, so that the query has the same shape as the other actions and only its
// success counts.
bool Query(std::uint16_t port)
{
    int state = 0;
    return QueryDoorState("127.0.0.1", port, state);
}

// The order matters: the connect time-out test below picks the siren as kActions[2].
const std::pair<const char*, Action> kActions[] = {
    {"door state", &Query},
    {"lock", [](std::uint16_t port) { return SetDoorLock("127.0.0.1", port, true); }},
    {"siren", [](std::uint16_t port) { return SetSiren("127.0.0.1", port, false); }},
    {"power", [](std::uint16_t port) { return SetPower("127.0.0.1", port, true); }},
};

// Runs each of the six replies against each of the four actions, 24 exchanges in all, and then
// checks that the camera still works.
TEST(DoorCommandClient, RepliesOfOtherShapesFailEveryAction)
{
    const struct {
        const char* what;
        std::string reply;
        // Tells the last two cases apart, as both have an empty reply: false ends the connection,
        // true leaves the client waiting on an open one.
        bool holdOpen;
    } cases[] = {
        {"two lines", "CMD:X MCTP/1.0 OK\n@1@0@0@1@1@0@\n", false},
        {"four lines", "CMD:X MCTP/1.0 OK\n@1@0@0@1@1@0@\n@1@0@1@0@\nEND\n", false},
        {"fifth value 5, third value 0", "CMD:X MCTP/1.0 OK\n@1@0@0@1@5@0@\nEND\n", false},
        {"no values", "CMD:X MCTP/1.0 OK\nOK\nEND\n", false},
        {"a closed connection", "", false},
        {"silence", "", true},
    };
    Camera camera;
    for (const auto& c : cases) {
        for (const auto& [name, action] : kActions) {
            SCOPED_TRACE(std::string(c.what) + ", " + name);
            // Scripted anew before each action, because a script serves one request. The loop at
            // the end relies on this: it gets good answers without clearing the last script.
            camera.sim.ScriptReply({.raw = c.reply, .chunkBytes = 0, .chunkPauseMs = 0, .holdOpen = c.holdOpen});
            EXPECT_FALSE(action(camera.Port()));
        }
    }
    // The same camera answers well again.
    for (const auto& [name, action] : kActions)
        EXPECT_TRUE(action(camera.Port())) << name;
}

// A listener whose queue of connections is full: its peers' connections
// never complete.
class FullListener {
public:
    FullListener()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0, so bind picks a free one. getsockname then writes the chosen port back
        // into this same address, which the fillers connect to.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 0);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length);
        m_port = ntohs(a.sin_port);
        // With a backlog of 0 the queue has hardly any room, so three connections that are never
        // accepted fill it. They are non-blocking because a blocking connect would hang this
        // constructor once the queue is full.
        for (int& filler : m_fillers) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~FullListener()
    {
        for (int filler : m_fillers)
            ::close(filler);
        ::close(m_listener);
    }
    std::uint16_t Port() const { return m_port; }

private:
    int m_listener = -1;
    int m_fillers[3] = {-1, -1, -1};
    std::uint16_t m_port = 0;
};

TEST(DoorCommandClient, ADeviceThatNeverAcceptsFailsAfterTheConnectTimeOut)
{
    FullListener listener;
    const struct {
        const char* name;
        Action action;
        // The least time the action must spend on connecting before it gives up.
        int timeout_ms;
    } cases[] = {{"door state", &Query, 1000}, {"siren", kActions[2].second, 2000}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.action(listener.Port())) << c.name;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Only a lower bound, with 50 ms of slack: the query must take at least 950 ms and the
        // siren 1950 ms. A slow machine can therefore not fail it, while a connection refused at
        // once would.
        EXPECT_GE(elapsed.count(), c.timeout_ms - 50) << c.name;
    }
}

TEST(DoorCommandClient, UnknownHostsAndClosedPortsFail)
{
    std::uint32_t address = 0;
    // The .invalid domain is reserved and never resolves, so this fails with or without a network.
    EXPECT_FALSE(ResolveHostAddress("no-such-host.invalid", address));
    EXPECT_FALSE(ResolveHostAddress("", address));
    ASSERT_TRUE(ResolveHostAddress("127.0.0.1", address));
    // The address comes back in network byte order, ready for sin_addr.
    EXPECT_EQ(address, htonl(INADDR_LOOPBACK));
    int state = 0;
    EXPECT_FALSE(QueryDoorState("no-such-host.invalid", 554, state));
    devsim::SimCamera sim;
    devsim::SimServer server(sim);
    server.Start();
    // A port that was just in use and is then given up has no listener, so the connection is
    // refused. It is read before Stop, while the server still has it.
    const std::uint16_t closed = server.Port();
    server.Stop();
    EXPECT_FALSE(SetSiren("127.0.0.1", closed, true));
}

// Reading starts at a leading @ and ends at the first value that is no number or does not fit an
// int, keeping what came before: @1@0@x@1@ gives 1 and 0. A blank or minus sign before the digits
// is accepted, and values beyond the six asked for are ignored.
TEST(DoorCommandClient, ReadsTheValuesOfAValueLineUntilThePatternBreaks)
{
    const struct {
        const char* line;
        std::vector<int> values;
    } cases[] = {
        {"@1@0@0@1@1@0@\n", {1, 0, 0, 1, 1, 0}},
        {"@1@0@x@1@\n", {1, 0}},
        {"1@0@\n", {}},
        {"@-3@ 7@\n", {-3, 7}},
        {"@99999999999@1@\n", {}},
        {"@1@2@3@4@5@6@7@8@\n", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        int values[6] = {};
        const int read = ReadReplyValues(c.line, 6, values);
        // Builds the vector from the returned count, so a wrong count fails the check as a wrong
        // value does.
        EXPECT_EQ(std::vector<int>(values, values + read), c.values) << c.line;
    }
}

}  // namespace
