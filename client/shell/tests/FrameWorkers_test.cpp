// Closing the frame's workers: every thread is joined, however long it is
// blocked, before the devices are stopped and the queues go; the PTZ
// auto-poll thread ends before the devices are touched. Run under ASan too:
// a queue freed under a running thread shows there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "AlarmTestSupport.h"
#include "client/shell/DeviceMapOperations.h"
#include "client/shell/FrameWorkers.h"
#include "client/shell/LocalCfgRecord.h"
#include "client/shell/RecordRecycler.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/TriggerMap.h"
#include "testing/PumpUntil.h"

namespace client::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kBlocked = 3s;

// Takes an alarm row only after being blocked for kBlocked.
class SlowAlarmFrame : public IAlarmFrame {
public:
    void SendAlarmLine(const AlarmQueueEntry&, std::time_t) override
    {
        entered = true;
        std::this_thread::sleep_for(kBlocked);
        done = true;
    }
    void ShowStoreFailure(const char*) override {}
    std::atomic<bool> entered{false}, done{false};
};

// A camera on auto-poll whose preset command blocks for kBlocked.
class SlowPtzCamera : public CIPCamera {
public:
    explicit SlowPtzCamera(const DeviceRecord& r) : CIPCamera(r) {}
    int32_t PTZControl(int32_t, int32_t) override
    {
        entered = true;
        std::this_thread::sleep_for(kBlocked);
        done = true;
        return 1;
    }
    int32_t StopSession(int32_t) override
    {
        sessionStoppedAfterPtz = done.load();
        return 1;
    }
    std::atomic<bool> entered{false}, done{false};
    bool sessionStoppedAfterPtz = false;
};

class FrameWorkersTest : public ShellTestHome {
protected:
    std::string LogText() const
    {
        std::string all;
        for (const auto& file : fs::directory_iterator(m_root / "log")) {
            std::ifstream in(file.path());
            std::stringstream s;
            s << in.rdbuf();
            all += s.str();
        }
        return all;
    }
};

TEST_F(FrameWorkersTest, BlockedWorkersAreJoinedBeforeDevicesStopAndQueuesGo)
{
    DeviceMap devices{tarvo::store::ConnectionHandle{}, DeviceMap::Services{}};
    DeviceRecord r;
    r.Type = kDeviceIpCamera;
    r.ID = 10;
    r.Host = u"127.0.0.1";
    r.PTZEnableAutoPoll = 1;
    r.PTZPollInterval = 0;
    r.PTZPreset = {1, 2};
    auto* camera = new SlowPtzCamera(r);
    devices.Register(camera);
    ChannelRebuild rebuild(devices);
    TriggerMap triggers;
    LocalSettings settings;
    RecordRecycler recycler(settings, clock, [] {});
    SlowAlarmFrame alarmFrame;
    auto workers = std::make_unique<FrameWorkers>(
        FrameWorkers::Parts{devices, rebuild, triggers, settings, alarmFrame, clock});

    workers->StartAlarmsAndRecycling(ui::WindowHandle::None, recycler);
    workers->StartPtzPoll();
    workers->StartDeviceStateAndMail(10ms);
    AlarmQueueEntry alarm;
    alarm.deviceId = 10;
    ASSERT_TRUE(workers->Alarms().Push(alarm));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return alarmFrame.entered && camera->entered; }, 10000));

    bool ptzEndedFirst = false, stateEndedFirst = false;
    const auto start = std::chrono::steady_clock::now();
    workers->Stop([&] {
        ptzEndedFirst = !workers->PtzPoll().IsRunning() && camera->done;
        stateEndedFirst = !workers->DeviceState()->IsRunning();
        DisconnectAllDevice(devices);
    });
    EXPECT_GE(std::chrono::steady_clock::now() - start, kBlocked - 500ms);

    EXPECT_TRUE(ptzEndedFirst);
    EXPECT_TRUE(stateEndedFirst);
    EXPECT_TRUE(camera->sessionStoppedAfterPtz);
    EXPECT_TRUE(alarmFrame.done);
    EXPECT_EQ(workers->Alarms().Size(), 0u);
    workers.reset();  // the queues go: nothing may run on them any more

    const std::string log = LogText();
    EXPECT_NE(log.find("PtzPollThread took"), std::string::npos);
    EXPECT_LT(log.find("PtzPollThread exit"), log.find("DelFileThread exit"));
    EXPECT_LT(log.find("DelFileThread exit"), log.find("SMTPSendThread exit"));
}

}  // namespace
}  // namespace client::testing
