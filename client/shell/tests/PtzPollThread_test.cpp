// The PTZ auto-poll pass: which devices move to which preset, and how.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "client/shell/PtzPollThread.h"
#include "devicemodel/CChannel.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"

namespace client {
namespace {

// Checks the poll pass in two ways: by calling PollDue directly while moving the tick by hand, and
// by letting Begin run it on a thread that is paused, resumed and stopped. The device subclasses
// replace the sending of commands with recording, counting or blocking. In the threaded tests each
// granted Pause is matched by one Resume before Stop, while a refused or withdrawn one needs none.
class Clock : public IShellClock {
public:
    uint32_t TickCount() const override { return tick; }
    std::time_t Now() const override { return 0; }
    uint32_t tick = 100000;
};

// The interval is in seconds while ticks are milliseconds, so 5 means due again after 5000 ticks.
devicemodel::DeviceRecord Polled(devicemodel::DeviceType type, uint32_t id, int on, int interval, std::vector<uint32_t> presets)
{
    devicemodel::DeviceRecord r;
    r.Type = type;
    r.ID = id;
    r.PTZEnableAutoPoll = on;
    r.PTZPollInterval = interval;
    r.PTZPreset = std::move(presets);
    return r;
}

// Wraps a camera, recorder or channel class alike. Both overrides append to the same list, so a
// pair is command and preset when sent to a camera, but channel and preset when sent through a
// recorder.
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    int32_t PTZControl(int32_t command, int32_t value) override
    {
        calls.push_back({command, value});
        return 1;
    }
    int32_t GotoPTZPreset(int32_t channel, int32_t preset, int32_t) override
    {
        calls.push_back({channel, preset});
        return 1;
    }
    std::vector<std::pair<int32_t, int32_t>> calls;
};

using Calls = std::vector<std::pair<int32_t, int32_t>>;

TEST(PtzPollThread, DueDevicesStepThroughTheirToursAndRecorderChannelsGoThroughTheRecorder)
{
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    auto* due = new Recording<devicemodel::CIPCamera>(Polled(devicemodel::kDeviceIpCamera, 10, 1, 5, {3, 7}));
    auto* off = new Recording<devicemodel::CIPCamera>(Polled(devicemodel::kDeviceIpCamera, 20, 0, 5, {3}));
    auto* empty = new Recording<devicemodel::CIPCamera>(Polled(devicemodel::kDeviceIpCamera, 30, 1, 5, {}));
    // The recorder has polling on and a preset of its own, yet only its channel's move is expected
    // in its calls.
    auto* recorder = new Recording<devicemodel::CNVR>(Polled(devicemodel::kDeviceRecorder, 40, 1, 5, {1}));
    devicemodel::DeviceRecord channelRecord = Polled(devicemodel::kDeviceChannel, 42, 1, 5, {4});
    channelRecord.ChannelNum = 2;
    auto* channel = new Recording<devicemodel::CChannel>(channelRecord);
    // The parent link gives the channel its route: its ChannelNum 2 and preset 4 arrive at the
    // recorder as {2, 4}.
    channel->AttachParent(recorder);
    for (devicemodel::CIDevice* d : std::initializer_list<devicemodel::CIDevice*>{due, off, empty, recorder, channel}) map.Register(d);

    Clock clock;
    PtzPollThread poll(map, clock);
    // The first pass sends at once; a device does not wait out an interval before its first
    // preset.
    poll.PollDue();
    EXPECT_EQ(due->calls, (Calls{{PtzPollThread::kGotoPreset, 3}}));
    EXPECT_TRUE(off->calls.empty());
    EXPECT_TRUE(empty->calls.empty());            // no preset: nothing is sent
    EXPECT_EQ(recorder->calls, (Calls{{2, 4}}));  // the channel's preset through its recorder
    EXPECT_TRUE(channel->calls.empty());

    // At 104999 only 4999 ticks have passed since the visit at 100000. One more tick makes the
    // device due, and it moves on from preset 3 to 7.
    clock.tick += 4999;  // not yet due again
    poll.PollDue();
    EXPECT_EQ(due->calls.size(), 1u);
    clock.tick += 1;
    poll.PollDue();
    EXPECT_EQ(due->calls, (Calls{{PtzPollThread::kGotoPreset, 3}, {PtzPollThread::kGotoPreset, 7}}));
}

TEST(PtzPollThread, ToursRepeatOnACameraAndOnARecorderChannelAcrossTheTickWrap)
{
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    auto* camera = new Recording<devicemodel::CIPCamera>(Polled(devicemodel::kDeviceIpCamera, 10, 1, 5, {3, 1, 2}));
    // Polling is off for the recorder itself, which must not keep its channel from being toured
    // through it.
    auto* recorder = new Recording<devicemodel::CNVR>(Polled(devicemodel::kDeviceRecorder, 40, 0, 5, {}));
    devicemodel::DeviceRecord channelRecord = Polled(devicemodel::kDeviceChannel, 42, 1, 5, {3, 1, 2});
    channelRecord.ChannelNum = 4;
    auto* channel = new Recording<devicemodel::CChannel>(channelRecord);
    channel->AttachParent(recorder);
    for (devicemodel::CIDevice* d : std::initializer_list<devicemodel::CIDevice*>{camera, recorder, channel}) map.Register(d);

    Clock clock;
    // Visits fall 0, 5000, 10000 and 15000 ticks after the start. The half-way pass at 7500
    // already reads 499, and only unsigned 32-bit subtraction still gives 2500 ticks since the
    // last visit.
    clock.tick = 0xFFFFFFFFu - 7000;  // the tick count wraps during the tour
    PtzPollThread poll(map, clock);
    // Four visits over three presets show the tour starting over at 3. The order 3, 1, 2 is the
    // list's own, not sorted.
    for (int visit = 0; visit < 4; ++visit) {
        poll.PollDue();
        clock.tick += 2500;
        poll.PollDue();  // half way: nothing
        clock.tick += 2500;
    }
    const int goTo = PtzPollThread::kGotoPreset;
    EXPECT_EQ(camera->calls, (Calls{{goTo, 3}, {goTo, 1}, {goTo, 2}, {goTo, 3}}));
    EXPECT_EQ(recorder->calls, (Calls{{4, 3}, {4, 1}, {4, 2}, {4, 3}}));
}

// A camera that counts its preset commands.
class Counting : public devicemodel::CIPCamera {
public:
    using devicemodel::CIPCamera::CIPCamera;
    int32_t PTZControl(int32_t, int32_t) override
    {
        ++calls;
        return 1;
    }
    // Atomic because the poll thread increments it while the test thread reads it.
    std::atomic<int> calls{0};
};

// A camera whose preset command blocks until released.
class Stuck : public devicemodel::CIPCamera {
public:
    using devicemodel::CIPCamera::CIPCamera;
    // Counts the call and wakes WaitCalls before blocking. The wait gives up the mutex, without
    // which neither WaitCalls nor Release could get in.
    int32_t PTZControl(int32_t command, int32_t value) override
    {
        std::unique_lock lock(m);
        ++calls;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
        (void)command;
        (void)value;
        return 1;
    }
    void Release()
    {
        std::lock_guard lock(m);
        released = true;
        changed.notify_all();
    }
    // Returns false if the count is not reached within 10 seconds, so a thread that never polls
    // fails the test instead of hanging it.
    bool WaitCalls(int n)
    {
        std::unique_lock lock(m);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return calls >= n; });
    }
    std::mutex m;
    std::condition_variable changed;
    // Never set back, so calls after Release return without blocking.
    bool released = false;
    int calls = 0;
};

TEST(PtzPollThread, PausersHoldTheThreadUntilEachHasResumed)
{
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    // Interval 0 keeps the camera due on every pass, although the test clock never moves.
    auto* camera = new Counting(Polled(devicemodel::kDeviceIpCamera, 10, 1, 0, {3}));
    map.Register(camera);
    Clock clock;
    PtzPollThread poll(map, clock);
    ASSERT_TRUE(poll.Begin());
    const auto calls = [&] { return camera->calls.load(); };
    ASSERT_TRUE(poll.Pause(std::chrono::seconds(5)));
    ASSERT_TRUE(poll.Pause(std::chrono::seconds(5)));  // a second pauser
    // Read only after a pause was granted, when the thread stands still and the count cannot
    // change.
    const int seen = calls();
    poll.Resume();
    // Still paused: the other pauser holds it. Two steps of the thread
    // would have polled the camera (interval 0).
    ASSERT_TRUE(poll.Pause(std::chrono::seconds(5)));  // granted at once: it stands still
    EXPECT_EQ(calls(), seen);
    // Three pauses were granted and one was resumed above; these two release the rest, and only
    // then may polling go on.
    poll.Resume();
    poll.Resume();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Uses real time, since the test clock stands still. The loop ends at the first new call or
    // after 10 seconds, and the check below tells which.
    while (calls() == seen && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GT(calls(), seen);
    poll.Stop();
}

TEST(PtzPollThread, AStuckCameraNeitherBlocksAPauseBeyondItsLimitNorTheStop)
{
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    auto* stuck = new Stuck(Polled(devicemodel::kDeviceIpCamera, 10, 1, 5, {3}));
    map.Register(stuck);
    Clock clock;
    PtzPollThread poll(map, clock);
    ASSERT_TRUE(poll.Begin());
    // Makes sure the thread is already inside the camera's command; otherwise the pause below
    // could be granted.
    ASSERT_TRUE(stuck->WaitCalls(1));
    // The thread is inside the camera's request: a pause is refused after
    // its limit, and the request is withdrawn.
    EXPECT_FALSE(poll.Pause(std::chrono::milliseconds(200)));
    // Lets the blocked command return, after which the thread can reach a point where it grants a
    // pause.
    stuck->Release();  // the request times out
    EXPECT_TRUE(poll.Pause(std::chrono::seconds(5)));
    poll.Resume();
    poll.Stop();
    // Stop has ended the thread by the time it returns, so no waiting is needed here.
    EXPECT_FALSE(poll.IsRunning());
}

// A pause asked from a worker (the preset tour's OK) has no limit: it
// waits while the thread is inside a camera's request, and is withdrawn
// when the asker stops waiting.
TEST(PtzPollThread, APauseWithoutLimitWaitsForAStuckCameraUntilGrantedOrWithdrawn)
{
    devicemodel::DeviceMap map{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    auto* stuck = new Stuck(Polled(devicemodel::kDeviceIpCamera, 10, 1, 5, {3}));
    map.Register(stuck);
    Clock clock;
    PtzPollThread poll(map, clock);
    ASSERT_TRUE(poll.Begin());
    ASSERT_TRUE(stuck->WaitCalls(1));

    std::stop_source withdrawn;
    // Pause blocks its caller, so it runs on a thread of its own. A deferred launch would make
    // wait_for report deferred instead of timeout.
    auto first = std::async(std::launch::async, [&] { return poll.Pause(withdrawn.get_token()); });
    EXPECT_EQ(first.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    // The stop request is what ends this wait; the camera is still blocked, so the pause returns
    // false.
    withdrawn.request_stop();
    EXPECT_FALSE(first.get());

    // A stop source cannot be reset once stopped, so the second asker needs a fresh one.
    std::stop_source kept;
    auto second = std::async(std::launch::async, [&] { return poll.Pause(kept.get_token()); });
    // The release may come before or after the second pause starts waiting; it is granted either
    // way.
    stuck->Release();  // the request times out
    EXPECT_TRUE(second.get());
    // One Resume is enough, because the withdrawn pause never held the thread.
    poll.Resume();
    poll.Stop();
}

}  // namespace
}  // namespace client
