// The PTZ auto-poll pass: which devices move to which preset, and how.

#include <gtest/gtest.h>

#include <vector>

#include "client/shell/PtzPollThread.h"
#include "client/store/CChannel.h"
#include "client/store/CIPCamera.h"
#include "client/store/CNVR.h"

namespace client {
namespace {

class Clock : public IShellClock {
public:
    uint32_t TickCount() const override { return tick; }
    std::time_t Now() const override { return 0; }
    uint32_t tick = 100000;
};

DeviceRecord Polled(DeviceType type, uint32_t id, int on, int interval, std::vector<uint32_t> presets)
{
    DeviceRecord r;
    r.Type = type;
    r.ID = id;
    r.PTZEnableAutoPoll = on;
    r.PTZPollInterval = interval;
    r.PTZPreset = std::move(presets);
    return r;
}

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
    DeviceMap map{tarvo::store::ConnectionHandle{}, DeviceMap::Services{}};
    auto* due = new Recording<CIPCamera>(Polled(kDeviceIpCamera, 10, 1, 5, {3, 7}));
    auto* off = new Recording<CIPCamera>(Polled(kDeviceIpCamera, 20, 0, 5, {3}));
    auto* empty = new Recording<CIPCamera>(Polled(kDeviceIpCamera, 30, 1, 5, {}));
    auto* recorder = new Recording<CNVR>(Polled(kDeviceRecorder, 40, 1, 5, {1}));
    DeviceRecord channelRecord = Polled(kDeviceChannel, 42, 1, 5, {4});
    channelRecord.ChannelNum = 2;
    auto* channel = new Recording<CChannel>(channelRecord);
    channel->AttachParent(recorder);
    for (CIDevice* d : std::initializer_list<CIDevice*>{due, off, empty, recorder, channel}) map.Register(d);

    Clock clock;
    PtzPollThread poll(map, clock);
    poll.PollDue();
    EXPECT_EQ(due->calls, (Calls{{PtzPollThread::kGotoPreset, 3}}));
    EXPECT_TRUE(off->calls.empty());
    EXPECT_TRUE(empty->calls.empty());  // no preset: nothing is sent
    EXPECT_EQ(recorder->calls, (Calls{{2, 4}}));  // the channel's preset through its recorder
    EXPECT_TRUE(channel->calls.empty());

    clock.tick += 4999;  // not yet due again
    poll.PollDue();
    EXPECT_EQ(due->calls.size(), 1u);
    clock.tick += 1;
    poll.PollDue();
    EXPECT_EQ(due->calls, (Calls{{PtzPollThread::kGotoPreset, 3}, {PtzPollThread::kGotoPreset, 7}}));
}

}  // namespace
}  // namespace client
