// The view's hub with recording doubles of the forms and the host: the play
// clock's intervals and steps, the end of the day, the forward and back
// limits, the commands, the choice of PlayLocal, StartReplay and
// UpdateReplayTime by query mode, snapshots and clip exports.

#include "rewind3/PlayerViewHub.h"
#include "rewind3/tests/HubQueries.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devlink/recorder.h"
#include "rewind3/tests/RecordingForms.h"

namespace rewind3 {
namespace {

namespace fs = std::filesystem;
using testing::Log;

// Drives the hub through its public commands and ticks. The doubles and the host write to one log,
// so the order of calls between them can be compared line by line. Time moves just when a test
// changes the host's tick count, so nothing here waits for a real timer.
class HubTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = fs::temp_directory_path() / ("rewind3_hub_" + std::to_string(::getpid()));
        fs::remove_all(home);
        fs::create_directories(home);
        ::setenv("TARVO_HOME", home.c_str(), 1);  // the record server login keeps its default
        hub.SetCaptureFolder((home / "Capture").string());
    }
    void TearDown() override { fs::remove_all(home); }

    // Delivers what the hub posted to itself, as the message loop would.
    void DeliverPosts()
    {
        // Each post is copied and taken off the list before it is handled, because handling it may
        // post again. The loop then also delivers those later posts, in their order.
        while (!host.posted.empty()) {
            const auto [code, arg] = host.posted.front();
            host.posted.erase(host.posted.begin());
            hub.OnPlayerCommand(code, arg);
        }
    }
    void PlayFrom(int second)
    {
        hub.OnPlayerCommand(PLAYCMD_SEEK, second);
        // What the seek posted is delivered here, so a caller sees the state after the play has
        // begun.
        DeliverPosts();
    }
    // One tick of the timer, when its interval has passed on the host's clock.
    void Tick()
    {
        // The clock measures the host's tick count, so calling the tick handler without moving the
        // count would play nothing.
        host.tick += host.interval_ms;
        hub.OnClockTick();
    }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

    // These values come back in the expected log lines: the host, port and login in the replay
    // calls, the ID in the recorder's clip export.
    static devicemodel::DeviceRecord Recorder()
    {
        devicemodel::DeviceRecord r;
        r.Type = devicemodel::kDeviceRecorder;
        r.ID = 50;
        r.Name = u"nvr";
        r.Host = u"192.168.1.20";
        r.RtspPort = 554;
        r.User = u"admin";
        r.Password = u"12345";
        return r;
    }
    // Sets the query mode as a query does; no query with channels is sent.
    void EnterMode(int mode)
    {
        // The date is the first part of the replay times that the tests expect, such as
        // 20261214100010.
        const QueryDateTime date = QueryDateTime::Of(2026, 12, 14);
        devicemodel::DeviceRecord dvs;
        dvs.Type = devicemodel::kDeviceDvs;
        dvs.ID = 10;
        dvs.Name = u"dvs";
        switch (mode) {
        case kQueryLocal: hub.QueryLocalDvs(dvs, {}, date); break;
        case kQueryRecordServer: rewind3::testing::QueryRecordServer(hub, "10.0.0.9", 8000, {}, date); break;
        default: rewind3::testing::QueryRecorder(hub, Recorder(), {}, date); break;
        }
        // A failed assertion leaves this helper alone; the calling test goes on after it.
        ASSERT_EQ(hub.QueryMode(), mode);
        // Drops the calls that the query itself made, so a test sees what follows it.
        log.clear();
    }

    fs::path home;
    Log log;
    testing::RecordingVideoForm video{log};
    testing::RecordingBars bars{log};
    testing::RecordingHost host{log};
    std::time_t now = 0;
    // The hub asks this function for the time, which reads the member at each call, so a test can
    // set the time after the hub was built. The hub stands last because it needs the doubles above
    // it.
    PlayerViewHub hub{video, bars, host, [this] { return now; }};
};

TEST_F(HubTest, ClockIntervalFollowsTheSpeed)
{
    // The speed is two to the power of the exponent. At 1x and below the timer stays at one
    // second; 2x and 4x use 500 ms, 8x 250 ms and 16x 125 ms. From 4x on a tick therefore plays
    // two seconds.
    const struct {
        int exponent;
        unsigned interval_ms;
    } cases[] = {{-4, 1000}, {-3, 1000}, {-2, 1000}, {-1, 1000}, {0, 1000}, {1, 500}, {2, 500}, {3, 250}, {4, 125}};
    for (const auto& c : cases) {
        EXPECT_EQ(ClockInterval(c.exponent), c.interval_ms) << c.exponent;
        // Cleared so that the check after the command proves that this command armed the timer,
        // not the case before it.
        host.timerArmed = false;
        video.speedExponent = c.exponent;
        hub.OnPlayerCommand(PLAYCMD_SPEED, c.exponent);
        EXPECT_TRUE(host.timerArmed) << c.exponent;
        EXPECT_EQ(host.interval_ms, c.interval_ms) << c.exponent;

        hub.OnPlayerCommand(PLAYCMD_PAUSE, 0);
        EXPECT_FALSE(host.timerArmed) << "pause stops the clock";
        hub.OnPlayerCommand(PLAYCMD_PAUSE, 1);
        EXPECT_TRUE(host.timerArmed) << "continue re-arms it at the speed's interval";
        EXPECT_EQ(host.interval_ms, c.interval_ms) << c.exponent;
    }
    // Nine speeds, each with one pause and one continue.
    EXPECT_EQ(std::count(log.begin(), log.end(), "video TogglePause"), 18);
}

TEST_F(HubTest, PlayNeedsChannelsOnTheBars)
{
    bars.usedRows = 0;
    hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
    EXPECT_TRUE(log.empty()) << "nothing plays and no timer is armed";

    bars.usedRows = 2;
    hub.SetPlayClock(120);
    log.clear();
    hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
    // The bars come first because they may move the position over a gap; the time shown afterwards
    // is the one they leave.
    EXPECT_EQ(log, (Log{"bars AdvanceTo 120", "video SetPlayTime 120", "video SetPlaying 1", "host SetClockTimer 1000"}));
}

TEST_F(HubTest, EachTickMovesTheClockBySpeedCheckingEverySecond)
{
    // A tick plays the time passed multiplied by the speed, and hands each whole second to the
    // bars on its own. At 16x, 250 ms are four seconds: 101, 102, 103 and 104 are checked, so no
    // record's start is stepped over. When the bars move the position, the tick ends there: at 4x,
    // 101 becomes 500 and 102 is never asked.
    const struct {
        const char* what;
        int exponent;
        unsigned tickMs;  // after the run started at 100
        int jumpFrom;     // AdvanceTo moves this position to jumpTo (-1: never)
        int jumpTo;
        std::vector<float> positions;  // given to AdvanceTo in one tick
        float clock;                   // after the tick
    } cases[] = {
        {"normal speed: one second", 0, 1000, -1, 0, {101}, 101},
        {"1/16x: a second in 16 s", -4, 16000, -1, 0, {101}, 101},
        {"1/16x: not yet after 8 s", -4, 8000, -1, 0, {}, 100},
        {"2x: one second a tick", 1, 500, -1, 0, {101}, 101},
        {"4x: two seconds, both checked", 2, 500, -1, 0, {101, 102}, 102},
        {"16x: two seconds, both checked", 4, 125, -1, 0, {101, 102}, 102},
        {"16x, a tick twice as late: four seconds", 4, 250, -1, 0, {101, 102, 103, 104}, 104},
        {"4x over a gap: the jump ends the tick", 2, 500, 101, 500, {101}, 500},
        {"4x to the day's end: no second check", 2, 500, 101, 86400, {101}, 86400},
    };
    for (const auto& c : cases) {
        video.speedExponent = c.exponent;
        bars.usedRows = 1;
        hub.SetPlayClock(100);
        hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
        // The play's own call to the bars, at 100, does not belong to the tick under test.
        bars.positions.clear();
        // The bars' double runs this on the position that the hub passes by reference, as real
        // bars would jump a gap. It stays in place while the next case starts its play, which does
        // no harm because that play starts at 100 and the jumps begin at 101.
        bars.advance = [&c](float& position) {
            if (static_cast<int>(position) == c.jumpFrom)
                position = static_cast<float>(c.jumpTo);
        };
        log.clear();
        // Moves the time by the case's own amount instead of the timer's interval, so that early
        // and late ticks can be tried.
        host.tick += c.tickMs;
        hub.OnClockTick();
        EXPECT_EQ(bars.positions, c.positions) << c.what;
        EXPECT_EQ(hub.PlayClock(), c.clock) << c.what;
        EXPECT_EQ(log.back(), "video SetPlayTime " + std::to_string(static_cast<int>(c.clock))) << c.what;
    }
}

// The clock follows the host's clock, not the count of ticks: ticks that
// come late or at odd times lose nothing, at every speed, and a change of
// speed keeps the part of a second already played.
TEST_F(HubTest, TheClockKeepsTimeWithLateTicksAndSpeedChanges)
{
    bars.usedRows = 1;
    for (const int exponent : {-4, -1, 0, 2, 4}) {
        video.speedExponent = exponent;
        hub.SetPlayClock(1000);
        hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
        // 64 s of the host's clock in ticks of 130 to 1300 ms.
        for (unsigned elapsed = 0, step = 130; elapsed < 64000; step = step % 1300 + 130) {
            // The last step is cut short so that the total is exactly 64 s.
            const unsigned ms = std::min(step, 64000 - elapsed);
            host.tick += ms;
            elapsed += ms;
            hub.OnClockTick();
        }
        // 64 s give 4 s at 1/16x, 32 s at 1/2x, 64 s at 1x, 256 s at 4x and 1024 s at 16x. The
        // ticks seldom end on a whole second, so a clock that dropped the remainder of each tick
        // would fall behind.
        EXPECT_EQ(hub.PlayClock(), 1000.0f + std::ldexp(64.0f, exponent)) << "speed exponent " << exponent;
    }

    // Half a second at 1x, then 1/16x: the next second comes 8 s later.
    video.speedExponent = 0;
    hub.SetPlayClock(100);
    hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
    host.tick += 500;
    hub.OnClockTick();
    video.speedExponent = -4;
    hub.OnPlayerCommand(PLAYCMD_SPEED, -4);
    // Half of the second was played at 1x; at 1/16x the other half takes 8 s. The clock has to
    // stay at 100 up to the eighth tick and then go to 101.
    for (int second = 1; second <= 8; ++second) {
        EXPECT_EQ(hub.PlayClock(), 100.0f) << second;
        host.tick += 1000;
        hub.OnClockTick();
    }
    EXPECT_EQ(hub.PlayClock(), 101.0f);
    // A pause holds what was played: 8 s more of 1/16x after it.
    host.tick += 4000;
    hub.OnClockTick();
    // The 4 s before the pause are a quarter of a second at 1/16x. The 60 s of the pause must not
    // count, and the 12 s after it add the other three quarters, which makes 102.
    hub.OnPlayerCommand(PLAYCMD_PAUSE, 0);
    host.tick += 60000;
    hub.OnPlayerCommand(PLAYCMD_PAUSE, 1);
    host.tick += 12000;
    hub.OnClockTick();
    EXPECT_EQ(hub.PlayClock(), 102.0f);
}

TEST_F(HubTest, TheDayEndStopsPlayback)
{
    // The tick that finds the clock at 86399 or later ends the play, while the one that brings it
    // there does not. From 86395 at 8x, with two seconds a tick, the clock goes to 86397 and
    // 86399, and the third tick stops it. From 86398 at 4x the first tick goes to 86400 and the
    // second one stops.
    const struct {
        int clock;
        int exponent;
        int ticksBeforeStop;
    } cases[] = {{86399, 0, 0}, {86398, 0, 1}, {86398, 2, 1}, {86397, 2, 1}, {86395, 3, 2}};
    for (const auto& c : cases) {
        video.speedExponent = c.exponent;
        PlayFrom(c.clock);
        ASSERT_TRUE(host.timerArmed);
        for (int i = 0; i < c.ticksBeforeStop; ++i) {
            Tick();
            EXPECT_TRUE(host.timerArmed) << c.clock << " tick " << i;
        }
        // Cleared so that the stop looked for below comes from this last tick.
        log.clear();
        Tick();
        EXPECT_FALSE(host.timerArmed) << c.clock;
        EXPECT_TRUE(Logged("video StopAll")) << c.clock;
        EXPECT_EQ(hub.PlayClock(), 0.0f) << c.clock;
        EXPECT_TRUE(host.posted.empty()) << "a stop at the day's end plays nothing again";
    }
}

TEST_F(HubTest, ForwardAndBackStayWithinTheDay)
{
    // A jump is six seconds and works at normal speed; the cases at 2x and 1/2x do nothing. Back
    // stops at 0. Forward may land on 86400 exactly, from 86394, but a jump beyond it goes to
    // 86399: 86396 + 6 is 86402.
    const struct {
        int clock;
        int code;
        int exponent;
        int playsFrom;  // -1: the command does nothing
    } cases[] = {
        {100, PLAYCMD_FORWARD, 0, 106},
        {100, PLAYCMD_BACKWARD, 0, 94},
        {86396, PLAYCMD_FORWARD, 0, 86399},
        {86394, PLAYCMD_FORWARD, 0, 86400},
        {3, PLAYCMD_BACKWARD, 0, 0},
        {6, PLAYCMD_BACKWARD, 0, 0},
        {100, PLAYCMD_FORWARD, 1, -1},
        {100, PLAYCMD_BACKWARD, -1, -1},
    };
    for (const auto& c : cases) {
        // The play starts at normal speed in each case; the case's own speed is set after it, so
        // it affects just the jump.
        video.speedExponent = 0;
        PlayFrom(c.clock);
        video.speedExponent = c.exponent;
        log.clear();
        hub.OnPlayerCommand(c.code, 1);
        if (c.playsFrom < 0) {
            EXPECT_TRUE(log.empty()) << c.clock << " code " << c.code;
            continue;
        }
        EXPECT_EQ(log.front(), "host KillClockTimer") << "stop all first";
        EXPECT_TRUE(Logged("video StopAll"));
        ASSERT_EQ(host.posted.size(), 1u);
        // The jump sets the clock at once but leaves the play to a posted command, so until the
        // posts are delivered nothing plays.
        EXPECT_EQ(host.posted[0], std::make_pair(int{PLAYCMD_PLAY}, std::intptr_t{0}));
        EXPECT_EQ(hub.PlayClock(), static_cast<float>(c.playsFrom)) << c.clock << " code " << c.code;
        DeliverPosts();
        EXPECT_TRUE(host.timerArmed);
    }
    // From 86400 the next tick ends the play.
    video.speedExponent = 0;
    PlayFrom(86394);
    hub.OnPlayerCommand(PLAYCMD_FORWARD, 1);
    DeliverPosts();
    Tick();
    EXPECT_FALSE(host.timerArmed);
    EXPECT_EQ(hub.PlayClock(), 0.0f);
}

TEST_F(HubTest, StopRestartAndSeek)
{
    PlayFrom(300);
    Tick();
    Tick();
    EXPECT_EQ(hub.PlayClock(), 302.0f);

    hub.OnPlayerCommand(PLAYCMD_RESTART, 1);
    // The two ticks before brought the clock to 302; a restart goes back to the 300 that the seek
    // gave, not to the start of the day.
    EXPECT_EQ(hub.PlayClock(), 300.0f) << "restart plays from where the play last started";
    DeliverPosts();

    hub.OnPlayerCommand(PLAYCMD_RESTART, 0);
    EXPECT_TRUE(host.posted.empty()) << "restart with 0 only stops";
    EXPECT_FALSE(host.timerArmed);

    hub.OnPlayerCommand(PLAYCMD_STOP, 4500);
    EXPECT_EQ(hub.PlayClock(), 4500.0f) << "stop with a second jumps there";
    ASSERT_EQ(host.posted.size(), 1u);
    DeliverPosts();

    hub.OnPlayerCommand(PLAYCMD_STOP, 0);
    EXPECT_EQ(hub.PlayClock(), 0.0f);
    EXPECT_TRUE(host.posted.empty());
    // The last position given to the bars. A stop hands them -1, which is no second of the day, so
    // that a later play at the same second starts its item again.
    const float forget = bars.positions.back();
    EXPECT_EQ(forget, -1.0f) << "stopping makes every row forget its item";

    // With no rows on the bars there is nothing to play, so the second given with the stop is not
    // used and the clock stays at 0.
    bars.usedRows = 0;
    hub.OnPlayerCommand(PLAYCMD_STOP, 4500);
    EXPECT_EQ(hub.PlayClock(), 0.0f) << "without channels a stop stays a stop";
    EXPECT_TRUE(host.posted.empty());
}

TEST_F(HubTest, LayoutStopsTheOtherChannelsAndPlaysOn)
{
    hub.SetPlayClock(800);
    log.clear();
    hub.OnPlayerCommand(PLAYCMD_LAYOUT, 3);
    // The clock keeps its 800 here, unlike after a stop, and the play goes on within the same
    // command without a post. The -1 before the 800 makes the rows forget their items, so that the
    // item at 800 is started anew.
    EXPECT_EQ(log, (Log{"bars SelectChannel 3", "video StopAllExcept 3", "host KillClockTimer", "bars AdvanceTo -1",
                        "bars AdvanceTo 800", "video SetPlayTime 800", "video SetPlaying 1",
                        "host SetClockTimer 1000"}));
}

TEST_F(HubTest, CommandsThatReachOneCall)
{
    // A single step stops the clock before it moves the picture. The clip marks take the play
    // clock's second, 3723, not the command's argument. Codes without a meaning to the hub,
    // negative ones among them, must reach neither the forms nor the host.
    const struct {
        int code;
        std::intptr_t arg;
        Log expected;
    } cases[] = {
        {PLAYCMD_STEP, 0, {"host KillClockTimer", "video Step"}},
        {PLAYCMD_FULLSCREEN, 0, {"host ToggleFullScreen 0"}},
        {PLAYCMD_FULLSCREEN, 1, {"host ToggleFullScreen 1"}},
        {PLAYCMD_SOUND, 0, {"video ToggleAudio"}},
        {PLAYCMD_CLIP_START, 0, {"video SetClipStart 3723"}},
        {PLAYCMD_CLIP_END, 0, {"video SetClipEnd 3723"}},
        {8, 0, {}},
        {17, 0, {}},
        {-1, 0, {}},
        {10452, 0, {}},
    };
    for (const auto& c : cases) {
        hub.SetPlayClock(3723);
        log.clear();
        hub.OnPlayerCommand(c.code, c.arg);
        EXPECT_EQ(log, c.expected) << "code " << c.code;
    }
}

TEST_F(HubTest, ModesChooseLocalPlayReplayOrReplayUpdate)
{
    // On an idle pane a local item starts at its offset, 36010 - 36000 = 10, while the replays
    // start at the full date and time, 10:00:10. The item's 77 goes to the record server and 0 to
    // the recorder. On a pane that already plays, a local item does nothing and a replay is just
    // moved to the new time.
    const struct {
        int mode;
        std::string idle;     // what an item starts on an idle pane
        std::string playing;  // what it does on a pane that plays
        int keepReplay;
    } cases[] = {
        {kQueryLocal, "video PlayLocal /rec/a.h264 3 10", "", 0},
        {kQueryRecordServer, "video StartReplay 10.0.0.9:8000 tvkor/tvkor 3 20261214100010 77",
         "video UpdateReplayTime 3 20261214100012", 0},
        {kQueryRecorder, "video StartReplay 192.168.1.20:554 admin/12345 3 20261214100010 0",
         "video UpdateReplayTime 3 20261214100012", 1},
    };
    for (const auto& c : cases) {
        EnterMode(c.mode);
        // Channel 3 is shown by pane 1, which has no handle yet and so counts as idle.
        video.paneOfChannel = {{3, 1}};
        video.paneHandle.clear();
        // Two seconds off the 36010 passed below, so the expected lines show that the start comes
        // from the item's arguments and not from the play clock.
        hub.SetPlayClock(36012);
        log.clear();
        hub.PlayRecordItem(3, 77, 36000, 36010, "/rec/a.h264");
        EXPECT_EQ(log, Log{c.idle}) << c.mode;

        // A handle on pane 1 makes it a pane that plays.
        video.paneHandle = {{1, 9}};
        log.clear();
        hub.PlayRecordItem(3, 78, 36012, 36012, "/rec/b.h264");
        EXPECT_EQ(log, c.playing.empty() ? Log{} : Log{c.playing}) << "no second replay: " << c.mode;

        video.paneHandle.clear();
        log.clear();
        hub.PlayRecordItem(-1, 77, 36000, 36010, "/rec/a.h264");
        hub.PlayRecordItem(4, 77, 36000, 36010, "/rec/a.h264");
        EXPECT_TRUE(log.empty()) << "a negative channel and one no pane shows play nowhere: " << c.mode;

        bars.keepReplay.clear();
        // The flag goes to the bars with each move of the clock, so a play is enough to see which
        // one the mode gives. It is 1 for the recorder alone.
        hub.OnPlayerCommand(PLAYCMD_PLAY, 0);
        ASSERT_FALSE(bars.keepReplay.empty());
        EXPECT_EQ(bars.keepReplay.back(), c.keepReplay) << "recorder replays go on across adjacent records";
    }
}

TEST_F(HubTest, RecordServerReplaysUseTheSharedLogin)
{
    // The file lies below the home folder that the fixture set, so the login in it replaces the
    // default one seen in the test before.
    const fs::path config = home / "Data" / "config.ini";
    fs::create_directories(config.parent_path());
    std::ofstream(config) << "[RecordServer]\nuser=viewer\npassword=pw2\n";
    EnterMode(kQueryRecordServer);
    video.paneOfChannel = {{1001, 0}};
    // The item starts at second 0, which must come out as 000000 after the date, with no digits
    // left off.
    hub.PlayRecordItem(1001, 5, 0, 0, "");
    EXPECT_EQ(log, Log{"video StartReplay 10.0.0.9:8000 viewer/pw2 1001 20261214000000 5"});
}

TEST_F(HubTest, SnapshotsOfOneSecondGetTheirOwnNames)
{
    // Months count from 0, so 11 is December. The -1 lets mktime find out whether summer time
    // applies, which keeps the hour at 10 in the local time zone that the file names use.
    std::tm tm{};
    tm.tm_year = 2026 - 1900;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_hour = 10;
    tm.tm_isdst = -1;
    now = std::mktime(&tm);
    const std::string folder = (home / "Capture" / "Playback" / "2026_12_14").string();

    // The time does not move between the three commands, so the second and third find the plain
    // name taken and get _2 and _3.
    hub.OnPlayerCommand(PLAYCMD_SNAPSHOT, 0);
    hub.OnPlayerCommand(PLAYCMD_SNAPSHOT, 0);
    hub.OnPlayerCommand(PLAYCMD_SNAPSHOT, 0);
    ASSERT_EQ(host.messages.size(), 3u);
    EXPECT_EQ(host.messages[0], (playback::PlayerMessage{playback::kStringSnapshotSaved, folder + "/10_00_00.jpg"}));
    EXPECT_EQ(host.messages[1], (playback::PlayerMessage{playback::kStringSnapshotSaved, folder + "/10_00_00_2.jpg"}));
    EXPECT_EQ(host.messages[2], (playback::PlayerMessage{playback::kStringSnapshotSaved, folder + "/10_00_00_3.jpg"}));

    video.captureSucceeds = false;
    hub.OnPlayerCommand(PLAYCMD_SNAPSHOT, 0);
    EXPECT_EQ(host.messages.back(), (playback::PlayerMessage{playback::kStringSnapshotFailed, {}}));
    EXPECT_FALSE(fs::exists(video.capturedPath)) << "a failed capture leaves no empty file";
    // The failed capture had tried the next free number.
    EXPECT_EQ(video.capturedPath, folder + "/10_00_00_4.jpg");

    // A folder can't be created below a plain file, so the command ends with the message about the
    // folder, not the one about a failed capture.
    std::ofstream(home / "blocker") << "a file where the capture folder should be";
    hub.SetCaptureFolder((home / "blocker").string());
    hub.OnPlayerCommand(PLAYCMD_SNAPSHOT, 0);
    EXPECT_EQ(host.messages.back(), (playback::PlayerMessage{playback::kStringSnapshotNoFolder, {}}));
}

TEST_F(HubTest, ClipExportByQueryMode)
{
    bars.clipItems = {{0, 30, 120, 9, 0, "/rec/a.h264"}};
    bars.clipLabel = "Channel 1";
    video.clipStart = 30;
    video.clipEnd = 600;

    devicemodel::DeviceRecord cam;
    cam.Name = u"gate";
    // A query over several devices has no single name for the clip, so the export takes the label
    // from the bars.
    hub.QueryLocalDevices({cam}, QueryDateTime::Of(2026, 12, 14));
    log.clear();
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    EXPECT_EQ(log, (Log{"host AskClipFolder", "bars CollectClipItems 30 600 offsets",
                        "video ExportLocalClip /clips 2026-12-14 Channel 1 1"}));

    EnterMode(kQueryLocal);  // a DVS query: the clip carries the device's name
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    EXPECT_EQ(log.back(), "video ExportLocalClip /clips 2026-12-14 dvs 1");

    EnterMode(kQueryRecorder);
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    // A recorder's items are collected with absolute times instead of offsets, and the recorder is
    // named by its ID.
    EXPECT_EQ(log, (Log{"host AskClipFolder", "bars CollectClipItems 30 600 absolute",
                        "video ExportRecorderClip /clips 2026-12-14 50 1"}));

    EnterMode(kQueryRecordServer);
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    // The record server gets no item list: the bars are not asked, and the export carries the
    // server's address and login instead.
    EXPECT_EQ(log, (Log{"host AskClipFolder", "video ExportServerClip 10.0.0.9:8000 tvkor/tvkor /clips 2026-12-14"}));

    host.clipDialogConfirms = false;
    log.clear();
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    EXPECT_EQ(log, Log{"host AskClipFolder"}) << "nothing unless the dialog ends with OK";

    host.clipDialogConfirms = true;
    // The folder is asked for before the items are collected, so the dialog still appears, but
    // with an empty list no export may follow.
    bars.clipItems.clear();
    EnterMode(kQueryLocal);
    hub.OnPlayerCommand(PLAYCMD_EXPORT, 0);
    EXPECT_EQ(log.back(), "bars CollectClipItems 30 600 offsets") << "no items, no export";
}

TEST_F(HubTest, QueryErrorsBecomeTheirMessages)
{
    // The first three codes have messages of their own; the other codes in the table share 324.
    const struct {
        int result;
        int stringId;
    } cases[] = {{-1, 264}, {-2, 363}, {-3, 364}, {-4, 324}, {-5, 324}, {-7, 324}, {-11, 324}};
    for (const auto& c : cases)
        EXPECT_EQ(QueryErrorString(c.result), c.stringId) << c.result;
}

}  // namespace
}  // namespace rewind3
