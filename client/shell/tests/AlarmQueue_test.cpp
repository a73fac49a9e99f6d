// The alarm queue and its repeat rule, and how a device's alarm is fed to it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/shell/AlarmFeed.h"
#include "client/shell/AlarmQueue.h"
#include "devicemodel/CIPCamera.h"

namespace client {
namespace {

TEST(RecentAlarmList, RepeatsWithinFiveSecondsOfTheLastAcceptedAreOneAlarm)
{
    struct Case {
        const char* what;
        uint32_t firstTick;
        uint32_t deviceId, secondTick;
        int32_t type;
        bool secondAccepted;
    };
    const Case cases[] = {
        {"4.9 s later", 1000, 10, 5900, kAlarmInput, false},
        {"5.0 s later", 1000, 10, 6000, kAlarmInput, true},
        {"5.1 s later", 1000, 10, 6100, kAlarmInput, true},
        {"same tick", 1000, 10, 1000, kAlarmInput, false},
        {"other device", 1000, 20, 1000, kAlarmInput, true},
        {"other type", 1000, 10, 1000, kAlarmMotion, true},
        {"tick wrapped, 4.4 s later", 0xFFFFF000u, 10, 0x100u, kAlarmInput, false},
        {"tick wrapped, 5.1 s later", 0xFFFFF000u, 10, 0x100u + 700u, kAlarmInput, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecentAlarmList recent;
        ASSERT_TRUE(recent.Accept(10, kAlarmInput, c.firstTick));
        EXPECT_EQ(recent.IsRepeat(c.deviceId, c.type, c.secondTick), !c.secondAccepted);
        EXPECT_EQ(recent.Accept(c.deviceId, c.type, c.secondTick), c.secondAccepted);
    }
}

TEST(RecentAlarmList, ARepeatDoesNotMoveTheWindow)
{
    // Alarms every 3 s: the 5 s run from the last accepted one, not the last one seen.
    RecentAlarmList recent;
    std::vector<bool> accepted;
    for (uint32_t t = 0; t <= 12000; t += 3000)
        accepted.push_back(recent.Accept(10, kAlarmMotion, t));
    EXPECT_EQ(accepted, (std::vector<bool>{true, false, true, false, true}));
    EXPECT_EQ(recent.Size(), 1u);
}

AlarmQueueEntry Entry(uint32_t deviceId, uint32_t tick, int32_t type = kAlarmInput)
{
    AlarmQueueEntry e;
    e.deviceId = deviceId;
    e.tick = tick;
    e.type = type;
    e.triggerId = 1;
    return e;
}

TEST(AlarmQueue, KeepsOrderSignalsAndDropsBeyondItsCapacity)
{
    AlarmQueue queue(3);
    EXPECT_FALSE(queue.Event().IsSet());
    for (uint32_t id = 10; id <= 50; id += 10)
        queue.Push(Entry(id, 100));
    EXPECT_TRUE(queue.Event().IsSet());
    EXPECT_EQ(queue.Size(), 3u);
    EXPECT_EQ(queue.Dropped(), 2u);

    // A repeat of a queued alarm is no drop: it is one alarm.
    EXPECT_FALSE(queue.Push(Entry(10, 200)));
    EXPECT_EQ(queue.Dropped(), 2u);

    std::vector<uint32_t> taken;
    while (auto e = queue.Take())
        taken.push_back(e->deviceId);
    EXPECT_EQ(taken, (std::vector<uint32_t>{10, 20, 30}));
    EXPECT_FALSE(queue.Event().IsSet());  // reset by the Take that found none

    // Devices dropped while it was full are taken once there is room.
    EXPECT_TRUE(queue.Push(Entry(40, 300)));
    EXPECT_TRUE(queue.Event().IsSet());
    EXPECT_EQ(queue.Dropped(), 2u);
}

TEST(AlarmQueue, AFloodOfOneDeviceQueuesOneAlarmPerFiveSeconds)
{
    AlarmQueue queue;
    int queued = 0;
    for (uint32_t tick = 0; tick < 20000; ++tick)  // one alarm every millisecond for 20 s
        queued += queue.Push(Entry(10, tick)) ? 1 : 0;
    EXPECT_EQ(queued, 4);
    EXPECT_EQ(queue.Dropped(), 0u);

    // Many devices at once: the capacity holds.
    AlarmQueue small(100);
    for (uint32_t id = 1; id <= 100000; ++id)
        small.Push(Entry(id * 10, 1));
    EXPECT_EQ(small.Size(), 100u);
    EXPECT_EQ(small.Dropped(), 99900u);
    small.Clear();
    EXPECT_EQ(small.Size(), 0u);
    EXPECT_TRUE(small.Push(Entry(10, 2)));  // the repeat rule forgets with the entries
}

TEST(AlarmFeed, QueuesByTheDevicesLinkageForTheType)
{
    devicemodel::CIPCamera camera;
    camera.SetID(30);
    camera.SetName(u"Gate");
    camera.SetTrigger(0, 0);  // no linkage for motion detection
    camera.SetTrigger(1, 7);  // every other type

    struct Case {
        const char* what;
        int32_t type;
        bool queued;
    };
    const Case cases[] = {
        {"motion without entry 0", kAlarmMotion, false},
        {"alarm input by entry 1", kAlarmInput, true},
        {"abnormal reboot by entry 1", kAlarmAbnormalReboot, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlarmQueue queue;
        EXPECT_EQ(AlarmFeed(queue, c.type, 1, camera, u"admin", 4242), c.queued);
        const auto e = queue.Take();
        ASSERT_EQ(e.has_value(), c.queued);
        if (!e)
            continue;
        EXPECT_EQ(e->tick, 4242u);
        EXPECT_EQ(e->deviceId, 30u);
        EXPECT_EQ(e->triggerId, 7u);
        EXPECT_EQ(e->stream, 1);
        EXPECT_EQ(e->type, c.type);
        EXPECT_EQ(e->user, u"admin");
        EXPECT_EQ(e->deviceName, u"Gate");
    }
}

TEST(AlarmFeed, CutsLongNamesWithoutSplittingACharacter)
{
    // 125 units, then a character of two units: the entry keeps 126 units at most.
    const std::u16string longName = std::u16string(125, u'a') + u"\U0001F514" + u"tail";
    devicemodel::CIPCamera camera;
    camera.SetID(40);
    camera.SetName(longName.c_str());
    camera.SetTrigger(0, 3);
    AlarmQueue queue;
    ASSERT_TRUE(AlarmFeed(queue, kAlarmMotion, 0, camera, std::u16string(100, u'u'), 1));
    const auto e = queue.Take();
    ASSERT_TRUE(e);
    EXPECT_EQ(camera.GetName(), longName);  // the device name field holds it whole
    EXPECT_EQ(e->deviceName, std::u16string(125, u'a'));
    EXPECT_EQ(e->user, std::u16string(62, u'u'));
}

TEST(AlarmFeed, EventClassesOfAlarms)
{
    EXPECT_EQ(AlarmTypeOfEventClass(0x0), kAlarmMotion);
    EXPECT_EQ(AlarmTypeOfEventClass(0x14), kAlarmInput);
    EXPECT_EQ(AlarmTypeOfEventClass(0x15), kAlarmAbnormalReboot);
    for (uint32_t other : {0x1u, 0x7u, 0x100u, 0x101u, 0x102u, 0xFFFFu})
        EXPECT_FALSE(AlarmTypeOfEventClass(other)) << other;
}

}  // namespace
}  // namespace client
