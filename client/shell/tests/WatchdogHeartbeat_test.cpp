// Heartbeats reach a test peer registered as the watchdog's window, and
// only when StartWatchDog is set and the window is the watchdog program's.

#include "sharedwindows/WatchdogHeartbeat.h"

#include <gtest/gtest.h>

#include "client/shell/tests/HousekeepingDoubles.h"
#include "client/shell/tests/ShellTestHome.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"
#include "wirelib/tests/TestPeers.h"

namespace client {
namespace {

namespace fs = std::filesystem;

// Each test talks to a real second process: the peer plays the watchdog's window and writes the
// posts it gets to peer.log, and Heartbeats() judges the outcome by counting lines in that log.
class HeartbeatTest : public testing::ShellTestHome {
protected:
    void SetUp() override
    {
        ShellTestHome::SetUp();  // a private inter-program folder for this test
        peerLog = (m_root / "peer.log").string();
        peer = std::make_unique<tarvo::testsupport::PeerProcess>(
            std::vector<std::string>{IPC_PEER, "serve", "WATCHDOGAPP", "TarvoGuardian"},
            tarvo::testsupport::PeerProcess::Options::LogTo(peerLog));
        // Nothing is posted until the peer has reported that it is ready, so no heartbeat can come
        // too early to be logged.
        ASSERT_TRUE(peer->WaitForLine("ready")) << peer->Output();
    }
    void TearDown() override
    {
        // The peer ends first, before the base class tears down the home its log lies in.
        peer.reset();
        ShellTestHome::TearDown();
    }
    std::unique_ptr<FrameHousekeeping> Housekeeping(const fs::path& watchdog)
    {
        FrameHousekeeping::Options options;
        options.clock = &clock;
        options.watchdogProgram = watchdog;
        return std::make_unique<FrameHousekeeping>(FrameHousekeeping::Parts{devices, schedules, settings, mails},
                                                   frame.Services(), options);
    }
    void Watchdog(int on)
    {
        // One field is changed in a copy of the whole record, so the other settings keep their
        // values.
        LocalCfgRecord cfg = settings.Snapshot();
        cfg.StartWatchDog = on;
        settings.Replace(cfg);
    }
    size_t Heartbeats() const
    {
        const std::string text = wirelib::testing::ReadFile(peerLog);
        size_t n = 0;
        // The pattern includes the posted value 1, so a post of 7 is not counted. Stepping `at`
        // forward by one makes the next search start behind the match.
        for (size_t at = 0; (at = text.find("post 5 3524 1 0", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    std::string peerLog;
    std::unique_ptr<tarvo::testsupport::PeerProcess> peer;
    devicemodel::DeviceMap devices{tarvo::store::ConnectionHandle(), {}};
    devicemodel::ScheduleList schedules;
    LocalSettings settings;
    MailQueue mails;
    testing::RecordingHousekeepingFrame frame;
};

TEST_F(HeartbeatTest, OnlyWithStartWatchDogToTheWatchdogProgram)
{
    auto housekeeping = Housekeeping(IPC_PEER);
    // StartWatchDog has not been set yet, so this tick must send nothing; a heartbeat from it
    // would make the final count 4.
    housekeeping->OnTimer(kTimerWatchdog.id);
    Watchdog(1);
    for (int i = 0; i < 3; ++i) housekeeping->OnTimer(kTimerWatchdog.id);
    // The log is written by another process, hence the polling instead of a single look.
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return Heartbeats() == 3; }, 10000)) << wirelib::testing::ReadFile(peerLog);
    EXPECT_NE(wirelib::testing::ReadFile(peerLog).find("post 5 3524 1 0 client_shell_peer_test"), std::string::npos)
        << "sent by this program";

    // Another program that registers the watchdog's window class gets nothing.
    auto impostor = Housekeeping("/usr/bin/VQVigilor");
    impostor->OnTimer(kTimerWatchdog.id);
    sharedwindows::WatchdogHeartbeat beat(IPC_PEER);
    ASSERT_TRUE(beat.Post(7));  // a marker after which nothing else may arrive
    ASSERT_TRUE(peer->WaitForLine("post 5 3524 7 0")) << peer->Output();
    // Still 3 once the marker has arrived: neither the first tick nor the impostor's added a
    // heartbeat.
    EXPECT_EQ(Heartbeats(), 3u);
    EXPECT_NE(LogText().find("belongs to"), std::string::npos);
}

}  // namespace
}  // namespace client
