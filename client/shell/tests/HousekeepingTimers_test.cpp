// The housekeeping as the frame will drive it: a window whose timers
// 5001-5005 run under the window layer's manual timers and clock, with
// heartbeats to a peer registered as the watchdog; and the frame messages
// 0x46E and 0x4CB refused from other programs by the accept policy.

#include <gtest/gtest.h>

#include "client/shell/tests/HousekeepingDoubles.h"
#include "client/shell/tests/ShellTestHome.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"
#include "ui/Clock.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageLog.h"
#include "wirelib/tests/TestPeers.h"

namespace client {
namespace {

using Strings = std::vector<std::string>;
using ui::testing::MessageLog;

// The frame's clock: the window layer's ticks, and calendar time moving
// with them.
class WindowClock : public IShellClock {
public:
    std::uint32_t TickCount() const override { return ui::Clock::current().tickCount(); }
    std::time_t Now() const override { return base + ui::Clock::current().tickCount() / 1000; }
    std::time_t base = 1778580000;
};

class TimersTest : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();
        peerLog = (m_root / "peer.log").string();
        peer = std::make_unique<tarvo::testsupport::PeerProcess>(
            std::vector<std::string>{IPC_PEER, "serve", "WATCHDOGAPP", "TarvoGuardian"},
            tarvo::testsupport::PeerProcess::Options::LogTo(peerLog));
        ASSERT_TRUE(peer->WaitForLine("ready")) << peer->Output();
        FrameHousekeeping::Options options;
        options.clock = &windowClock;
        options.space = &space;
        options.watchdogProgram = IPC_PEER;
        housekeeping = std::make_unique<FrameHousekeeping>(
            FrameHousekeeping::Parts{devices, schedules, settings, mails}, frame.Services(), options);
        housekeeping->SetRecordDrive('C');
        space.free = {{'C', std::int64_t(5) << 30}};
    }
    void TearDown() override
    {
        housekeeping.reset();
        peer.reset();
        ShellTestHome::TearDown();
    }
    size_t Heartbeats() const
    {
        const std::string text = wirelib::testing::ReadFile(peerLog);
        size_t n = 0;
        for (size_t at = 0; (at = text.find("post 5 3524 1 0", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    ui::testing::ManualTimerService timers;
    WindowClock windowClock;
    std::string peerLog;
    std::unique_ptr<tarvo::testsupport::PeerProcess> peer;
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle(), {}};
    devicemodel::ScheduleList schedules;
    LocalSettings settings;
    MailQueue mails;
    testing::FakeDiskSpace space;
    testing::RecordingHousekeepingFrame frame;
    std::unique_ptr<FrameHousekeeping> housekeeping;
};

TEST_F(TimersTest, TimersRunTheirWorkAndFeedTheWatchdog)
{
    MessageLog window;
    window.handler = [&](ui::MsgId m, ui::WParam w, ui::LParam, ui::LResult& r) {
        if (m != ui::WM_TIMER || !housekeeping->OnTimer(w)) return false;
        r = 0;
        return true;
    };
    ASSERT_TRUE(window.create("HousekeepingTest", "", 0, ui::Rect{0, 0, 10, 10}, ui::WindowHandle::None));
    for (const HousekeepingTimer& t : {kTimerPurge, kTimerDiskCheck, kTimerSchedule, kTimerWatchdog, kTimerLoad})
        window.setTimer(t.id, t.periodMs);

    // StartWatchDog off: no heartbeat in ten seconds.
    timers.advance(10000);
    EXPECT_EQ(frame.Calls("load").size(), 10u);
    EXPECT_EQ(frame.Calls("watchmonitors").size(), 2u);
    EXPECT_TRUE(frame.Calls("savelayout").empty());

    LocalCfgRecord cfg = settings.Snapshot();
    cfg.StartWatchDog = 1;
    settings.Replace(cfg);
    timers.advance(10000);
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return Heartbeats() == 5; }, 10000)) << wirelib::testing::ReadFile(peerLog);

    // Half an hour: one purge and one layout save.
    timers.advance(1800000 - 20000);
    EXPECT_EQ(frame.Calls("savelayout").size(), 1u);
    window.destroyWindow();
}

}  // namespace
}  // namespace client
