#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "control/CEventReceiver.h"
#include "control/tests/EventLog.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "sim/SimCamera.h"
#include "sim/SimServer.h"
#include "support/WaitFor.h"

using namespace devlink;
using tarvo::testsupport::WaitFor;

namespace {

using Event = devlink::testing::LoggedEvent;
using devlink::testing::EventLog;

std::vector<Event> Events()
{
    return EventLog::Events();
}

constexpr intptr_t kHandle = 77;
constexpr intptr_t kUser = 99;
constexpr int kChannel = 5;
constexpr int kWaitMs = tarvo::testsupport::kPeerWaitMs;

class CEventReceiverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EventLog::Startup();
        ASSERT_TRUE(server.Start());
        context.host = "127.0.0.1";
        context.port = server.Port();
        context.params.channelCode = kChannel;
        context.params.userValue = kUser;
        context.self = kHandle;
    }

    void TearDown() override
    {
        receiver.reset();
        server.Stop();
        DURED_Cleanup();
    }

    // Logs in and starts the thread once the camera has the channel open.
    void Run(int keepAliveEveryMs = CEventReceiver::kKeepAliveEveryMs)
    {
        receiver = std::make_unique<CEventReceiver>(context, keepAliveEveryMs);
        ASSERT_EQ(receiver->Login("12345678"), 1);
        ASSERT_EQ(receiver->Start(), 0);
        ASSERT_TRUE(WaitFor([&] { return camera.KeepAlives() >= 1; }, kWaitMs));
    }

    bool EventsAre(const std::vector<Event>& expected)
    {
        return WaitFor([&] { return Events() == expected; }, kWaitMs);
    }

    devsim::SimCamera camera;
    devsim::SimServer server{camera};
    ClientContext context;
    std::unique_ptr<CEventReceiver> receiver;
};

TEST_F(CEventReceiverTest, LoginNamesSessionAndChannel)
{
    Run();
    EXPECT_EQ(camera.Requests().at(0), "CMD:ALIVE MCTP/1.0 CS\n@12345678@5\nEND\n");
    EXPECT_EQ(camera.EventChannels(), 1);
}

TEST_F(CEventReceiverTest, MotionAndAlarmBlocksBecomeEventsInOrder)
{
    Run();
    // Two blocks in one write, a third alone.
    camera.PushEvent(devsim::SimCamera::MotionBlock({{1, 1, 10, 11, 12, 13},
                                                     {3, 1, 30, 31, 32, 33},
                                                     {5, 0, 50, 51, 52, 53}}) +
                     devsim::SimCamera::AlarmBlock(2, 7));
    camera.PushEvent(devsim::SimCamera::AlarmBlock(3, 4));
    ASSERT_TRUE(EventsAre(
        {{kHandle, EVENT_MOTION, 10, kUser}, {kHandle, EVENT_CAMERA_ALARM_2, 7, kUser}, {kHandle, EVENT_CAMERA_ALARM_3, 4, kUser}}));
    EXPECT_EQ(context.motionMask.load(), 10u);
    EXPECT_NE(context.regionMotionTicks[1].load(), 0u);
    EXPECT_NE(context.regionMotionTicks[3].load(), 0u);
    EXPECT_EQ(context.regionMotionTicks[5].load(), 0u);
    JMutexAutoLock lock(context.fieldLock);
    EXPECT_EQ(context.motionRegions.rect[3][0], 30);
    EXPECT_EQ(context.motionRegions.rect[3][3], 33);
    EXPECT_EQ(context.motionRegions.rect[5][0], 0);
}

TEST_F(CEventReceiverTest, IgnoredBlocksAndGarbageLeaveTheChannelWorking)
{
    Run();
    std::string ignored = "CMD:MD MCTP/1.0 CS\n";
    for (int i = 0; i < 18; ++i)
        ignored += "@1@1@2@0@1@2@3@4\n";
    camera.PushEvent(ignored + "END\n");
    camera.PushEvent(devsim::SimCamera::AlarmBlock(9, 1));
    // More than the receive buffer holds without a block in it.
    camera.PushEvent(std::string(5000, 'x'));
    camera.PushEvent(devsim::SimCamera::AlarmBlock(2, 1));
    ASSERT_TRUE(EventsAre({{kHandle, EVENT_CAMERA_ALARM_2, 1, kUser}}));
    EXPECT_TRUE(receiver->IsRunning());
}

TEST_F(CEventReceiverTest, MalformedAlarmBlockEndsTheThread)
{
    Run();
    camera.PushEvent("CMD:ALARM MCTP/1.0 CS\n@2@1\n@2@1\nEND\n");
    ASSERT_TRUE(WaitFor([&] { return !receiver->IsRunning(); }, kWaitMs));
    EXPECT_TRUE(Events().empty());
}

TEST_F(CEventReceiverTest, DeviceClosingTheChannelEndsTheThreadAtOnce)
{
    Run(10 * kWaitMs);  // keep-alives too far apart to end it: only the closed channel can
    camera.PushEvent(devsim::SimCamera::AlarmBlock(2, 3), true);
    ASSERT_TRUE(WaitFor([&] { return !receiver->IsRunning(); }, kWaitMs));
    EXPECT_EQ(Events(), (std::vector<Event>{{kHandle, EVENT_CAMERA_ALARM_2, 3, kUser}}));
}

TEST_F(CEventReceiverTest, KeepAlivesRepeatAndStopEndsTheThread)
{
    Run(30);
    EXPECT_TRUE(WaitFor([&] { return camera.KeepAlives() >= 3; }, kWaitMs));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(receiver->Stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(kWaitMs));
    EXPECT_FALSE(receiver->IsRunning());
    EXPECT_TRUE(WaitFor([&] { return camera.EventChannels() == 0; }, kWaitMs));
}

TEST_F(CEventReceiverTest, EventsRightBehindTheLoginAnswerAreKept)
{
    camera.ScriptReply(
        {"CMD:ALIVE MCTP/1.0 OK\n@0@5@1\nEND\n" + devsim::SimCamera::AlarmBlock(3, 8), 0, 0,
         true});
    Run();
    EXPECT_TRUE(EventsAre({{kHandle, EVENT_CAMERA_ALARM_3, 8, kUser}}));
}

TEST_F(CEventReceiverTest, LoginAnswerInPiecesIsReadWhole)
{
    camera.ScriptReply({"CMD:ALIVE MCTP/1.0 OK\n@0@5@1\nEND\n", 4, 5, true});
    Run();
}

TEST_F(CEventReceiverTest, LoginFailures)
{
    struct Case {
        const char* name;
        std::string sessionId;
        std::optional<std::string> answer;  // scripted login answer
        bool refuse;
        bool sent;
    };
    const Case cases[] = {
        {"refused", "1", std::nullopt, true, true},
        {"third value 0", "1", "CMD:ALIVE MCTP/1.0 OK\n@0@5@0\nEND\n", false, true},
        {"two lines", "1", "CMD:ALIVE MCTP/1.0 OK\nEND\n", false, true},
        {"four lines", "1", "CMD:ALIVE MCTP/1.0 OK\n@0@5@1\n@1\nEND\n", false, true},
        {"closed early", "1", "CMD:ALIVE MCTP/1.0 OK\n@0@5", false, true},
        {"'@' in the session", "1@2", std::nullopt, false, false},
        {"line feed in the session", "1\n2", std::nullopt, false, false},
        {"carriage return in the session", "1\r2", std::nullopt, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera.ClearRequests();
        devsim::SimCameraState state = camera.State();
        state.refuseEventLogin = c.refuse;
        camera.SetState(state);
        if (c.answer)
            camera.ScriptReply({c.answer, 0, 0, false});
        CEventReceiver r(context);
        EXPECT_EQ(r.Login(c.sessionId), 0);
        EXPECT_EQ(camera.Requests().size(), c.sent ? 1u : 0u);
    }
    context.port = 1;  // nothing listens there
    EXPECT_EQ(CEventReceiver(context).Login("1"), 0);
}

}  // namespace
