// Closing the frame's workers: every thread but the mail sender is joined,
// however long it is blocked, before the devices are stopped and the queues
// go; the PTZ auto-poll thread ends before the devices are touched; a mail
// sender held in an exchange is left behind. Run under ASan too: a queue
// freed under a running thread shows there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/shell/DeviceMapOperations.h"
#include "client/shell/FrameWorkers.h"
#include "client/shell/LocalCfgRecord.h"
#include "client/shell/MailQueue.h"
#include "client/shell/RecordRecycler.h"
#include "client/shell/tests/AlarmTestSupport.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/TriggerMap.h"
#include "ui/testing/PumpUntil.h"
#include "wirelib/tests/TestPeers.h"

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
class SlowPtzCamera : public devicemodel::CIPCamera {
public:
    explicit SlowPtzCamera(const devicemodel::DeviceRecord& r) : devicemodel::CIPCamera(r) {}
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
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    devicemodel::DeviceRecord r;
    r.Type = devicemodel::kDeviceIpCamera;
    r.ID = 10;
    r.Host = u"127.0.0.1";
    r.PTZEnableAutoPoll = 1;
    r.PTZPollInterval = 0;
    r.PTZPreset = {1, 2};
    auto* camera = new SlowPtzCamera(r);
    devices.Register(camera);
    devicemodel::ChannelRebuild rebuild(devices);
    devicemodel::TriggerMap triggers;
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

// A mail server that keeps the exchange going for ever (its greeting never
// ends) holds the close only the mail sender's second: the close goes on in
// its order while the sender is still in the exchange, the queues and the
// settings go, and the sender ends the exchange by itself once the server
// lets go.
TEST_F(FrameWorkersTest, AMailSenderHeldByItsServerIsLeftBehindAtTheClose)
{
    std::atomic<bool> connected{false}, closed{false}, heldToTheCeiling{false};
    wirelib::testing::ScriptedPeer server([&](int fd) {
        connected = true;
        // A line of the greeting every 200 ms until the close has returned,
        // or a ceiling only a close that waits for the exchange reaches.
        const auto ceiling = std::chrono::steady_clock::now() + 60s;
        while (!closed && wirelib::testing::SendAll(fd, "220-busy\r\n")) {
            if (std::chrono::steady_clock::now() > ceiling) {
                heldToTheCeiling = true;
                return;
            }
            std::this_thread::sleep_for(200ms);
        }
    });
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle{}, devicemodel::DeviceMap::Services{}};
    devicemodel::ChannelRebuild rebuild(devices);
    devicemodel::TriggerMap triggers;
    auto settings = std::make_unique<LocalSettings>();
    LocalCfgRecord cfg;
    cfg.EnableSMTP = 1;
    cfg.ServerAddress = u"127.0.0.1";
    cfg.SMTPPort = server.Port();
    cfg.Field27 = 0;
    cfg.ToAddress = u"duty@example.test";
    settings->Replace(cfg);
    SlowAlarmFrame alarmFrame;
    auto workers = std::make_unique<FrameWorkers>(
        FrameWorkers::Parts{devices, rebuild, triggers, *settings, alarmFrame, clock});
    workers->StartDeviceStateAndMail(10ms);
    ASSERT_TRUE(workers->Mails().Push({"disk full", "C"}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return connected.load(); }, 10000));

    workers->Stop({});
    closed = true;
    EXPECT_FALSE(heldToTheCeiling) << "the close waited for the exchange";
    workers.reset();  // the queues go, and the settings: the sender no longer uses them
    settings.reset();
    const std::string log = LogText();
    EXPECT_NE(log.find("SMTPSendThread still in a mail exchange after 1000 ms"), std::string::npos) << log;
    EXPECT_NE(log.find("SMTPSendThread exit"), std::string::npos);

    server.Finish();  // the server lets go
    EXPECT_TRUE(ui::testing::pumpUntil(
        [&] { return LogText().find("Failed sending email to \"duty@example.test\"") != std::string::npos; },
        60000))
        << "the sender never ended its exchange";
}

}  // namespace
}  // namespace client::testing
