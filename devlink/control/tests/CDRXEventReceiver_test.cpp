// The door alarm centre against the simulated door station: registration,
// keep-alives, alarm, tamper and motion events, refusals, lost connections
// (0-byte receives included) and stop.

#include "control/CDRXEventReceiver.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devlink/devlink.h"
#include "sim/SimDoorStation.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

using namespace devsim;
using devlink::CDRXEventReceiver;
using tarvo::testsupport::WaitFor;

namespace {

using Event = std::array<intptr_t, 4>;  // handle, code, value, user

std::mutex g_eventsLock;
std::vector<Event> g_events;

void OnEvent(intptr_t handle, int code, int value, intptr_t user)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.push_back({handle, code, value, user});
}

std::vector<Event> Events()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    return g_events;
}

void ClearEvents()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.clear();
}

bool HasEvent(const Event& e)
{
    for (const Event& seen : Events()) {
        if (seen == e)
            return true;
    }
    return false;
}

// The (code, value) pairs raised, without the data-arrived events.
std::vector<std::array<intptr_t, 2>> AlarmEvents()
{
    std::vector<std::array<intptr_t, 2>> out;
    for (const Event& e : Events()) {
        if (!(e[1] == EVENT_STREAM && e[2] == DOOR_CENTRE_DATA))
            out.push_back({e[1], e[2]});
    }
    return out;
}

class CDRXEventReceiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DURED_Startup(0, 0, &OnEvent, 0); }
    static void TearDownTestSuite() { DURED_Cleanup(); }
    void SetUp() override
    {
        DURED_SetWaitTime(0, -1, 1);  // 500 ms pauses
        ASSERT_TRUE(server.Start());
        ClearEvents();
    }
    void TearDown() override { DURED_SetWaitTime(0, -1, 10); }

    SimDoorStation station;
    SimServer server{station};
};

TEST_F(CDRXEventReceiverTest, BlocksBecomeEvents)
{
    const CDRXEventReceiver receiver(42, 77, "127.0.0.1", 1, "u", "p");
    const struct {
        std::string block;
        std::vector<std::array<intptr_t, 2>> events;
    } cases[] = {
        {SimDoorStation::AlarmBlock(5, 9), {{5, 9}}},
        {SimDoorStation::TamperBlock(3), {{EVENT_DOOR_TAMPER, 3}}},
        {SimDoorStation::MotionBlock({4, 0, 7}), {{0, 4}, {0, 0}, {0, 7}}},
        {"CMD:MD MCTP/1.0\n@1@2@3@4@5@6@7\n@1@8@0@0@0@0@0@0\nEND\n", {{0, 8}}},  // a short line is skipped
        {"CMD:ALARM MCTP/1.0\n@5@9\n@6@1\nEND\n", {}},                           // four lines
        {"CMD:ALARM MCTP/1.0\n@5\nEND\n", {}},
        {"CMD:TAMPER_ALARM MCTP/1.0\nEND\n", {}},
        {"CMD:MD MCTP/1.0\nEND\n", {}},
        {"CMD:ALIVE MCTP/1.0 OK\nEND\n", {}},
    };
    for (const auto& c : cases) {
        ClearEvents();
        receiver.HandleBlock(c.block);
        EXPECT_EQ(AlarmEvents(), c.events) << c.block;
        for (const Event& e : Events()) {
            EXPECT_EQ(e[0], 42);
            EXPECT_EQ(e[3], 77);
        }
    }
    // Sixteen region lines raise sixteen events in line order.
    std::vector<int> values;
    std::vector<std::array<intptr_t, 2>> expected;
    for (int i = 0; i < 16; ++i) {
        values.push_back(100 + i);
        expected.push_back({0, 100 + i});
    }
    ClearEvents();
    receiver.HandleBlock(SimDoorStation::MotionBlock(values));
    EXPECT_EQ(AlarmEvents(), expected);
    values.push_back(1);  // seventeen region lines: 19 lines, too many
    ClearEvents();
    receiver.HandleBlock(SimDoorStation::MotionBlock(values));
    EXPECT_TRUE(AlarmEvents().empty());
}

TEST_F(CDRXEventReceiverTest, RegistersRaisesPushedEventsAndKeepsAlive)
{
    const intptr_t h = DURED_StartDRXHeartBeat("127.0.0.1", server.Port(), "admin", "door", 555);
    ASSERT_NE(h, 0);
    ASSERT_TRUE(WaitFor([&] { return station.CentreChannels() == 1; }, 5000));
    EXPECT_EQ(station.Requests().front(), "CMD:ALARMCENTER MCTP/1.0 CS\n@YWRtaW4=@ZG9vcg==@\nEND\n");
    // The first keep-alive goes out at once; its answer is data.
    ASSERT_TRUE(WaitFor([&] { return station.KeepAlives() == 1; }, 3000));
    ASSERT_TRUE(WaitFor([&] { return DURED_GetDRXHeartBeatState(h) == DOOR_CENTRE_DATA; }, 3000));
    EXPECT_TRUE(HasEvent({h, EVENT_STREAM, DOOR_CENTRE_DATA, 555}));

    // Two blocks in one push, and a block cut in two.
    station.PushEvent(SimDoorStation::AlarmBlock(3, 1) + SimDoorStation::TamperBlock(2));
    const std::string motion = SimDoorStation::MotionBlock({6});
    station.PushEvent(motion.substr(0, 10));
    ASSERT_TRUE(WaitFor([&] { return HasEvent({h, EVENT_DOOR_TAMPER, 2, 555}); }, 3000));
    EXPECT_TRUE(HasEvent({h, 3, 1, 555}));
    EXPECT_FALSE(HasEvent({h, EVENT_MOTION, 6, 555}));
    station.PushEvent(motion.substr(10));
    ASSERT_TRUE(WaitFor([&] { return HasEvent({h, EVENT_MOTION, 6, 555}); }, 3000));

    EXPECT_EQ(DURED_StopDRXHeartBeat(h), 1);
    EXPECT_EQ(DURED_StopDRXHeartBeat(h), 0);
    EXPECT_EQ(DURED_GetDRXHeartBeatState(h), 2);
    const size_t count = Events().size();
    station.PushEvent(SimDoorStation::AlarmBlock(9, 9));
    EXPECT_FALSE(WaitFor([&] { return Events().size() != count; }, 300));
    EXPECT_EQ(station.Registrations(), 1);
}

TEST_F(CDRXEventReceiverTest, KeepAlivesFollowTheInterval)
{
    CDRXEventReceiver receiver(1, 2, "127.0.0.1", server.Port(), "admin", "door", std::chrono::milliseconds(150));
    ASSERT_EQ(receiver.Start(), 0);
    EXPECT_TRUE(WaitFor([&] { return station.KeepAlives() >= 4; }, 5000));
    EXPECT_EQ(receiver.State(), DOOR_CENTRE_DATA);
    receiver.Stop();
    EXPECT_EQ(station.Registrations(), 1);
}

TEST_F(CDRXEventReceiverTest, LostChannelsAndZeroByteReceivesReconnect)
{
    const intptr_t h = DURED_StartDRXHeartBeat("127.0.0.1", server.Port(), "admin", "door", 7);
    ASSERT_TRUE(WaitFor([&] { return DURED_GetDRXHeartBeatState(h) == DOOR_CENTRE_DATA; }, 5000));
    // The station closes the channel: the receive gives 0 bytes.
    station.PushEvent("", true);
    ASSERT_TRUE(WaitFor([&] { return HasEvent({h, EVENT_STREAM, DOOR_CENTRE_LOST, 7}); }, 3000));
    ASSERT_TRUE(WaitFor([&] { return station.Registrations() == 2; }, 5000));

    // The registration answer never comes: the station closes at once.
    ClearEvents();
    station.ScriptReply({"", false});
    station.PushEvent("", true);
    ASSERT_TRUE(WaitFor([&] { return station.Registrations() == 3; }, 8000));
    int lost = 0;
    for (const Event& e : Events())
        lost += e[1] == EVENT_STREAM && e[2] == DOOR_CENTRE_LOST;
    EXPECT_EQ(lost, 2);
    EXPECT_EQ(DURED_StopDRXHeartBeat(h), 1);
}

TEST_F(CDRXEventReceiverTest, RefusedRegistrationAndUnreachableStations)
{
    const intptr_t refused = DURED_StartDRXHeartBeat("127.0.0.1", server.Port(), "admin", "wrong", 1);
    ASSERT_TRUE(WaitFor([&] { return HasEvent({refused, EVENT_STREAM, DOOR_CENTRE_REFUSED, 1}); }, 5000));
    EXPECT_EQ(DURED_GetDRXHeartBeatState(refused), DOOR_CENTRE_REFUSED);
    // A registration answer without a readable second line counts as lost.
    station.ScriptReply({"CMD:ALARMCENTER MCTP/1.0 OK\nEND\n", false});
    ASSERT_TRUE(WaitFor([&] { return HasEvent({refused, EVENT_STREAM, DOOR_CENTRE_LOST, 1}); }, 5000));
    EXPECT_EQ(DURED_StopDRXHeartBeat(refused), 1);

    const uint16_t port = server.Port();
    server.Stop();
    const intptr_t dead = DURED_StartDRXHeartBeat("127.0.0.1", port, "admin", "door", 2);
    EXPECT_EQ(DURED_GetDRXHeartBeatState(dead), -1);
    ASSERT_TRUE(WaitFor([&] { return HasEvent({dead, EVENT_STREAM, DOOR_CENTRE_LOST, 2}); }, 5000));
    EXPECT_EQ(DURED_GetDRXHeartBeatState(dead), DOOR_CENTRE_LOST);
    EXPECT_EQ(DURED_StopDRXHeartBeat(dead), 1);
    EXPECT_EQ(DURED_StopDRXHeartBeat(0), 0);
    EXPECT_EQ(DURED_GetDRXHeartBeatState(0), 2);
}

}  // namespace
