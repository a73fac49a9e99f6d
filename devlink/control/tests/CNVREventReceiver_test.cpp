// The recorder alarm channel against the simulated recorder: login with the
// session opener, alarms to events, reconnects, and stop.

#include "control/CNVREventReceiver.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devlink/devlink.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

using namespace devsim;
using tarvo::testsupport::WaitFor;

namespace {

using Event = std::array<intptr_t, 4>;  // handle, code, value, user

// Guards g_events, which the library's callback fills while the test thread polls and empties it.
std::mutex g_eventsLock;
std::vector<Event> g_events;

void OnEvent(intptr_t handle, int code, int value, intptr_t user)
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    g_events.push_back({handle, code, value, user});
}

// Takes and clears the list under one lock, so no event is lost in between and the next check sees
// only newer ones.
std::vector<Event> TakeEvents()
{
    std::lock_guard<std::mutex> g(g_eventsLock);
    return std::exchange(g_events, {});
}

class CNVREventReceiverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { DURED_Startup(0, 0, &OnEvent, 0); }
    static void TearDownTestSuite() { DURED_Cleanup(); }
    void SetUp() override
    {
        // Shortens the retry pause for the tests; TearDown sets it to 10.
        DURED_SetWaitTime(0, -1, 1);
        ASSERT_TRUE(server.Start());
        // The list is global, so events left by an earlier test are dropped here.
        TakeEvents();
    }
    void TearDown() override { DURED_SetWaitTime(0, -1, 10); }

    // The server is built from the recorder, so the recorder must be declared first; members are
    // constructed in this order and destroyed in reverse.
    SimRecorder recorder;
    SimServer server{recorder};
};

TEST_F(CNVREventReceiverTest, AlarmLinesBecomeRecorderEvents)
{
    // The value holds the low byte of the first number above the one-based position of the single
    // set bit in the third: 7 and 8 give 0x0704, since 8 is bit 3. A third number of 0 gives
    // position 0. Two set bits, as in 12, or bit 24 give no event. In the pair of blocks 300 is
    // 0x12C, of which 0x2C remains.
    const struct {
        const char* text;
        std::vector<int> values;
    } cases[] = {
        {"key=2&value=7:0:8:0::0&end", {0x0704}},
        {"key=2&value=7:0:12:0::0&end", {}},
        {"key=2&value=1:0:0:0::0&end", {0x0100}},
        {"key=2&value=3:0:8388608:0::0&end", {0x0318}},
        {"key=2&value=3:0:16777216:0::0&end", {}},
        {"key=3&value=7:0:8:0::0&end", {}},
        {"key=2&value=7:0:8:0&end", {}},
        {"xxkey=2&value=5:1:1:0::9&endkey=2&value=300:1:2:0::9&end", {0x0501, 0x2C02}},
        {"key=2&value=5:1:1:0::9&e", {}},
    };
    // The texts go straight into the handler and not through the server; 42 and 77 are the handle
    // and user value each event must carry.
    const devlink::CNVREventReceiver receiver(42, 77, "127.0.0.1", 1, "u", "p");
    for (const auto& c : cases) {
        receiver.HandleAlarmText(c.text);
        std::vector<int> values;
        for (const Event& e : TakeEvents()) {
            EXPECT_EQ(e[0], 42);
            EXPECT_EQ(e[1], EVENT_RECORDER_ALARM);
            EXPECT_EQ(e[3], 77);
            values.push_back(static_cast<int>(e[2]));
        }
        EXPECT_EQ(values, c.values) << c.text;
    }
}

TEST_F(CNVREventReceiverTest, LogsInReceivesReconnectsAndStops)
{
    const intptr_t handle = DURED_ClientNVRConnectAlarm("127.0.0.1", server.Port(), "admin", "12345", 99);
    ASSERT_NE(handle, 0);
    ASSERT_TRUE(WaitFor([&] { return recorder.AlarmConnections() == 1; }, 5000));
    EXPECT_EQ(recorder.PushAlarm("key=2&value=7:0:8:0::0&end"), 1);
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> g(g_eventsLock);
        return !g_events.empty();
    },
                        5000));
    EXPECT_EQ(TakeEvents(), (std::vector<Event>{{handle, EVENT_RECORDER_ALARM, 0x0704, 99}}));

    // A lost connection is made again at once.
    recorder.DropAlarmConnections();
    // The login count must reach 2, because one open connection alone would also fit the first
    // channel.
    ASSERT_TRUE(WaitFor([&] { return recorder.State().alarmLogins == 2 && recorder.AlarmConnections() == 1; }, 5000));
    recorder.PushAlarm("key=2&value=1:0:2:0::0&end");
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard<std::mutex> g(g_eventsLock);
        return !g_events.empty();
    },
                        5000));
    EXPECT_EQ(TakeEvents(), (std::vector<Event>{{handle, EVENT_RECORDER_ALARM, 0x0102, 99}}));

    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(handle), 1);
    EXPECT_EQ(recorder.PushAlarm("key=2&value=1:0:2:0::0&end"), 0);
    EXPECT_TRUE(WaitFor([&] { return recorder.AlarmConnections() == 0; }, 5000));
    EXPECT_TRUE(TakeEvents().empty());
    // A handle ends with its first disconnect, so a repeat returns 0, as does handle 0.
    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(handle), 0);
    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(0), 0);
}

TEST_F(CNVREventReceiverTest, RefusedLoginsAndDeadHostsAreRetriedAfterThePause)
{
    const intptr_t refused = DURED_ClientNVRConnectAlarm("127.0.0.1", server.Port(), "admin", "wrong", 1);
    ASSERT_NE(refused, 0);
    ASSERT_TRUE(WaitFor([&] { return recorder.State().alarmRefusals >= 1; }, 5000));
    // The pause is one second: no second attempt within the next 300 ms.
    EXPECT_FALSE(WaitFor([&] { return recorder.State().alarmRefusals >= 2; }, 300));
    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(refused), 1);

    // The invalid domain is reserved and never resolves, yet a handle comes back: connecting does
    // not report whether the host can be reached.
    const intptr_t unresolvable = DURED_ClientNVRConnectAlarm("no-such-recorder.invalid", 80, "a", "b", 1);
    ASSERT_NE(unresolvable, 0);
    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(unresolvable), 1);

    // A closed port keeps retrying until the stop, which ends the pause early.
    server.Stop();
    const intptr_t closed = DURED_ClientNVRConnectAlarm("127.0.0.1", server.Port(), "admin", "12345", 1);
    ASSERT_NE(closed, 0);
    EXPECT_EQ(DURED_ClientNVRDisConnectAlarm(closed), 1);
    // None of the failed connections may have raised an event.
    EXPECT_TRUE(TakeEvents().empty());
}

}  // namespace
