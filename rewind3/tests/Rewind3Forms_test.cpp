// The channel video form and the channel time-bar form offscreen, on the
// real Devlink with record files of the record writer: the control bar's
// buttons and keys, the panes that play, the busy-channel notice, the time
// bars' drawing and marker, a local clip exported and read by ffprobe, and
// the host name lookups of replays and clips beside the form.

#include <gtest/gtest.h>

#include <QApplication>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "lang/CLanguage2.h"
#include "media/tests/MediaPeer.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "profile/Profile.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/tests/HeldClipEnds.h"
#include "rewind3/windows/CChannelForm.h"
#include "rewind3/windows/CCheckBoxTree.h"
#include "rewind3/windows/CChnVideoForm.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "rewind3/windows/CVQPlayerView.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "support/ConnectLoopback.h"
#include "toolkit/Skin.h"
#include "ui/Dispatcher.h"
#include "ui/WidgetVideoSink.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/tests/FakeHost.h"

// Declared at global scope on purpose of linkage: inside the unnamed namespace below, these
// declarations would name different functions with internal linkage, and the link would fail.
void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

namespace fs = std::filesystem;
using rewind3::VideoBar;
using ui::testing::Input;

// One WM_PLAYER_COMMAND as the owner window received it: the code from wParam and the argument
// from lParam. The defaulted comparison lets whole lists be compared, so a surplus command or a
// wrong order fails as well.
struct Command {
    int code;
    long lParam;
    friend bool operator==(const Command&, const Command&) = default;
};

// Base of the fixtures here: a visible owner window of 1000 by 700 that collects the commands its
// child forms post, plus a home folder for files. Derived fixtures must run its SetUp first, since
// their windows are created as children of view.
class FormsTest : public ::testing::Test {
protected:
    // googletest runs this once for each fixture class derived from it, not once per process, so
    // these calls have to bear being repeated.
    static void SetUpTestSuite()
    {
        registerRewind3Dialogs();
        registerRewind3Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber);
        SetSkin(2052);
        DURED_SetClipCallback(&CVQPlayerApp::ClipProgressCallback);
    }
    void SetUp() override
    {
        // The language belongs to a process-wide object and some tests switch it to 1033. Setting
        // it again here keeps a test that stopped halfway from changing the texts of the next one.
        CLanguage2::instance()->SetLang(2052);
        ASSERT_TRUE(view.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 1000, 700},
                                ui::WindowHandle::None));
        view.handler = [this](ui::MsgId m, ui::WParam w, ui::LParam l, ui::LResult&) {
            // wParam is unsigned, so the code goes through a signed integer of pointer width
            // before it is narrowed; a negative code keeps its sign that way.
            if (m == rewind3::WM_PLAYER_COMMAND)
                commands.push_back({static_cast<int>(static_cast<std::intptr_t>(w)), static_cast<long>(l)});
            return false;
        };
    }
    void TearDown() override { view.destroyWindow(); }

    // Commands that arrive within the pump after `act`.
    std::vector<Command> After(const std::function<void()>& act)
    {
        // Drops whatever arrived earlier, so the result belongs to act alone. The predicate that
        // stays false makes the pump run its full 50 ms, which gives posted messages time to
        // arrive and also lets an empty result mean that nothing was posted.
        commands.clear();
        act();
        ui::testing::pumpUntil([] { return false; }, 50);
        return commands;
    }

    playback::testing::RecordRoots roots{"rewind3_forms"};
    ui::testing::MessageLog view;
    std::vector<Command> commands;
};

// Adds the video form at a fixed size of 1000 by 600, the size from which the expected rectangles
// of bar and panes follow.
class VideoFormTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // The services are callbacks: the query mode is read from the field at each call, so a
        // test can change mode later without setting the services again. Tips and message ids are
        // collected, and the last entry, the name resolver, is left empty.
        form.SetServices({[this] { return mode; }, [this](const QString& t) { tips.push_back(t); }, [this](int id) { messages.push_back(id); }, {}});
        ASSERT_TRUE(form.Create(view.handle()));
        form.moveWindow(0, 0, 1000, 600);
    }
    void TearDown() override
    {
        // Plays are stopped while the form still has its window; the owner window goes last, in
        // the base class.
        form.StopAll();
        form.destroyWindow();
        FormsTest::TearDown();
    }
    // Gives the middle of a button in the form's own coordinates: Play at {10, 572, 36, 598} gives
    // (23, 585).
    ui::Point Centre(int button) const
    {
        const ui::Rect& r = form.Bar().buttons[static_cast<std::size_t>(button)];
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Writes a playable file into the home folder and returns its path. It checks with EXPECT
    // because googletest's ASSERT macros return without a value and do not compile in a function
    // that returns one.
    fs::path Record(const std::string& name, int seconds = 3)
    {
        const fs::path path = roots.Home() / name;
        EXPECT_TRUE(playback::testing::WritePlayableRecord(path, seconds));
        return path;
    }

    CChnVideoForm form;
    int mode = rewind3::kQueryLocal;
    std::vector<QString> tips;
    std::vector<int> messages;
};

// At 1000 by 600 the plain buttons are 26 pixels square, 13 apart, and end 2 pixels above the
// lower edge. The clip texts take 60 pixels with the same gap on both sides, hence the step from
// 335 to 421 (13 + 60 + 13). The play time is laid out from the right: it ends at 980, 20 pixels
// short of the edge.
TEST_F(VideoFormTest, BarGeometryAndSpeedLabels)
{
    const VideoBar& bar = form.Bar();
    const std::vector<std::pair<int, ui::Rect>> expected{
        {rewind3::kBarPlay, {10, 572, 36, 598}}, {rewind3::kBarStop, {49, 572, 75, 598}}, {rewind3::kBarStep, {88, 572, 114, 598}}, {rewind3::kBarFullScreen, {127, 572, 153, 598}}, {rewind3::kBarSound, {166, 572, 192, 598}}, {rewind3::kBarSnapshot, {205, 572, 231, 598}}, {rewind3::kBarSpeed, {244, 572, 296, 598}}, {rewind3::kBarClipStart, {309, 572, 335, 598}}, {rewind3::kBarClipEnd, {421, 572, 447, 598}}, {rewind3::kBarClip, {533, 572, 559, 598}}, {rewind3::kBarSetTime, {869, 572, 895, 598}}};
    for (const auto& [button, rect] : expected)
        EXPECT_EQ(bar.buttons[static_cast<std::size_t>(button)], rect) << button;
    EXPECT_EQ(bar.clipStartText, (ui::Rect{348, 572, 408, 598}));
    EXPECT_EQ(bar.playTimeText, (ui::Rect{900, 572, 980, 598}));
    // A speed is an exponent of two: 4 is 2 to the 4th, "16x", and -4 is its inverse, "1/16x"; 0
    // is normal speed.
    const std::vector<std::pair<int, std::string>> labels{{4, "16x"}, {1, "2x"}, {0, "1x"}, {-1, "1/2x"}, {-4, "1/16x"}};
    for (const auto& [speed, label] : labels)
        EXPECT_EQ(VideoBar::SpeedLabel(speed), label);
}

// Each case brings the form into one state, clicks one button and compares the full list of
// commands. Stepping, sound, snapshot and the clip export need a single pane, and in the grid
// their buttons post nothing.
TEST_F(VideoFormTest, ButtonsPostTheirCommandsByLayoutAndState)
{
    using rewind3::PlayState;
    struct Case {
        int button;
        bool onePane;
        PlayState state;
        std::vector<Command> posted;
    };
    // Filled by position: the first member is playing, the third stepping and the fourth paused.
    // Stepping has playing off, while paused keeps it on, which is why the Play button treats the
    // two differently below.
    const PlayState idle{}, playing{true}, paused{true, false, false, true}, stepping{false, false, true};
    // The argument of PAUSE tells the state before the click: 0 while running, 1 while paused.
    // Play while stepping takes two commands, a restart and then the play.
    const std::vector<Case> cases{
        {rewind3::kBarPlay, false, idle, {{rewind3::PLAYCMD_PLAY, 0}}},
        {rewind3::kBarPlay, true, playing, {{rewind3::PLAYCMD_PAUSE, 0}}},
        {rewind3::kBarPlay, true, paused, {{rewind3::PLAYCMD_PAUSE, 1}}},
        {rewind3::kBarPlay, true, stepping, {{rewind3::PLAYCMD_RESTART, 1}, {rewind3::PLAYCMD_PLAY, 0}}},
        {rewind3::kBarStop, false, idle, {}},
        {rewind3::kBarStop, false, playing, {{rewind3::PLAYCMD_STOP, 0}}},
        {rewind3::kBarStop, true, stepping, {{rewind3::PLAYCMD_STOP, 0}}},
        {rewind3::kBarStep, true, playing, {{rewind3::PLAYCMD_STEP, 0}}},
        {rewind3::kBarStep, false, playing, {}},
        {rewind3::kBarFullScreen, false, idle, {{rewind3::PLAYCMD_FULLSCREEN, 0}}},
        {rewind3::kBarSound, true, playing, {{rewind3::PLAYCMD_SOUND, 0}}},
        {rewind3::kBarSound, true, idle, {}},
        {rewind3::kBarSound, false, playing, {}},
        {rewind3::kBarSnapshot, true, stepping, {{rewind3::PLAYCMD_SNAPSHOT, 0}}},
        {rewind3::kBarSnapshot, false, playing, {}},
        {rewind3::kBarClipStart, true, idle, {{rewind3::PLAYCMD_CLIP_START, 0}}},
        {rewind3::kBarClipEnd, true, idle, {{rewind3::PLAYCMD_CLIP_END, 0}}},
        {rewind3::kBarClip, true, idle, {{rewind3::PLAYCMD_EXPORT, 0}}},
        {rewind3::kBarClip, false, idle, {}},
        {rewind3::kBarSpeed, false, playing, {}},
    };
    // The restart is sent before the play is posted; record the order.
    for (const Case& c : cases) {
        form.SetLayout(c.onePane ? 1 : 4);
        // No file is opened; the state is set directly. A stepping case first needs the playing
        // state, because Step then turns playing off and stepping on.
        form.SetPlaying(c.state.playing || c.state.stepping);
        if (c.state.stepping)
            form.Step();
        if (c.state.paused)
            form.TogglePause();
        // Confirms that the calls above reached the wanted state, so that a failure of the click
        // below is about the button and not about the preparation.
        ASSERT_EQ(form.State().playing, c.state.playing) << c.button;
        ASSERT_EQ(form.State().stepping, c.state.stepping) << c.button;
        EXPECT_EQ(After([&] { Input::click(form.handle(), Centre(c.button)); }), c.posted)
            << "button " << c.button << (c.onePane ? " alone" : " grid");
        // Returns the form to idle, so no case inherits the playing, stepping or paused state of
        // the one before.
        form.StopAll();
    }
}

TEST_F(VideoFormTest, KeysSpeedAndEscapeNeverCloses)
{
    form.SetLayout(1);
    // Escape sends the full-screen command with 1, where the bar's button sends it with 0.
    EXPECT_EQ(After([&] { Input::key(form.handle(), Qt::Key_Escape); }),
              (std::vector<Command>{{rewind3::PLAYCMD_FULLSCREEN, 1}}));
    EXPECT_TRUE(form.isWindowVisible()) << "Escape does not close the form";
    // Nothing plays, so the space bar does what a click on Play does in the idle state.
    EXPECT_EQ(After([&] { Input::key(form.handle(), Qt::Key_Space); }),
              (std::vector<Command>{{rewind3::PLAYCMD_PLAY, 0}}));
    // Arrow keys: mode 0 only, one per 200 ms.
    ui::testing::ManualTimerService timers;
    // Both keys fall into the same 200 ms, so the first one is posted and the second dropped. The
    // clock is the manual one, which moves by advance, so the pump inside After does not use up
    // the interval.
    EXPECT_EQ(After([&] {
                  Input::key(form.handle(), Qt::Key_Right);
                  Input::key(form.handle(), Qt::Key_Left);
              }),
              (std::vector<Command>{{rewind3::PLAYCMD_FORWARD, 1}}));
    // One millisecond past the limit, the smallest step after which a key must count again.
    timers.advance(201);
    EXPECT_EQ(After([&] { Input::key(form.handle(), Qt::Key_Left); }),
              (std::vector<Command>{{rewind3::PLAYCMD_BACKWARD, 1}}));
    mode = rewind3::kQueryRecorder;
    // Well beyond the 200 ms, so that the missing command can be due to the query mode alone and
    // not to the key limit.
    timers.advance(500);
    EXPECT_TRUE(After([&] { Input::key(form.handle(), Qt::Key_Right); }).empty());
    // The speed pop-up's choice posts the speed only while a pane plays.
    form.sendMessage(playback::WM_SPEED_SELECTED, static_cast<ui::WParam>(-2), 0);
    // The choice is remembered although nothing plays, and the negative exponent has survived the
    // trip through the unsigned wParam.
    EXPECT_EQ(form.SpeedExponent(), -2);
    EXPECT_TRUE(commands.empty());
}

// Runs the grid from start to stop: four files play at once, a double click reduces the form to
// one pane, and the other channels' plays end. Panes count from 0 and channels from 1 here, so
// pane 2 shows channel 3.
TEST_F(VideoFormTest, FourPanesPlayFourChannelsAndOneAlone)
{
    form.SetPaneChannels({1, 2, 3, 4});
    form.SetLayout(4);
    std::vector<fs::path> files;
    for (int ch = 1; ch <= 4; ++ch)
        files.push_back(Record("ch" + std::to_string(ch) + ".h264"));
    for (int ch = 1; ch <= 4; ++ch)
        form.PlayLocal(files[static_cast<std::size_t>(ch - 1)].string(), ch, 0);
    // A pane's handle is its Devlink client; 0 means that nothing plays there.
    for (int pane = 0; pane < 4; ++pane)
        EXPECT_NE(form.PaneHandle(pane), 0) << pane;
    EXPECT_TRUE(form.State().playing);
    EXPECT_TRUE(ui::testing::pumpUntil(
        [&] {
            // A sink has a null image until its first picture arrives, so this waits for the
            // slowest of the four decoders.
            for (int pane = 0; pane < 4; ++pane)
                if (form.Pane(pane).m_sink->newestImage().isNull())
                    return false;
            return true;
        },
        20000))
        << "every pane shows its channel's pictures";
    const ui::Rect second = form.Pane(1).getWindowRect();
    // The panes share the width less one pixel between them: (1000 - 1) / 2 gives 499. In height
    // the 30 pixels of the control bar go off as well: (600 - 1 - 30) / 2 is 284 after the integer
    // division.
    EXPECT_EQ(second.width(), 499);
    EXPECT_EQ(second.height(), (600 - 1 - 30) / 2);

    // A double click on pane 2 shows it alone and asks for its channel.
    const ui::Rect third = form.screenToClient(form.Pane(2).getWindowRect());
    // The click goes to the form and not to the pane's window, hence the pane's corner converted
    // to the form's coordinates, with 5 pixels added to be inside the pane.
    EXPECT_EQ(After([&] { Input::dblClick(form.handle(), {third.left + 5, third.top + 5}); }),
              (std::vector<Command>{{rewind3::PLAYCMD_LAYOUT, 3}}));
    EXPECT_TRUE(form.IsOnePane());
    EXPECT_EQ(form.SelectedPane(), 2);
    // The argument is a channel, not a pane: channel 3 sits in pane 2, which therefore keeps its
    // handle while pane 0 loses its own.
    form.StopAllExcept(3);
    EXPECT_EQ(form.PaneHandle(0), 0);
    EXPECT_NE(form.PaneHandle(2), 0);
    form.TogglePause();
    EXPECT_TRUE(form.State().paused);
    form.StopAll();
    EXPECT_EQ(form.PlayTime(), 0);
    EXPECT_EQ(form.PaneHandle(2), 0);
}

// Compares pictures over time to tell holding from playing. The order matters: the file must first
// be shown to change by itself, or an unchanged picture after the pause would prove nothing.
TEST_F(VideoFormTest, PauseHoldsThePictureAndStepShowsOneMore)
{
    form.SetPaneChannels({1});
    form.SetLayout(1);
    // Twenty seconds of record, so that its end is not near during the settling times below; a
    // picture that held because the file had ended would look the same as a pause.
    form.PlayLocal(Record("pause.h264", 20).string(), 1, 0);
    ASSERT_NE(form.PaneHandle(0), 0);
    // The test pattern changes from picture to picture.
    const auto picture = [&] { return form.Pane(0).m_sink->newestImage(); };
    // Pumps instead of sleeping: late pictures are then still delivered during the wait, and a
    // picture that should not come has the chance to show up.
    const auto settle = [](int ms) { ui::testing::pumpUntil([] { return false; }, ms); };
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !picture().isNull(); }, 20000)) << "the file plays";
    // QImage shares its data and compares by content, so this copy stays as it is while the sink
    // goes on to newer pictures.
    const QImage early = picture();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return picture() != early; }, 10000)) << "pictures follow";
    form.TogglePause();
    EXPECT_TRUE(form.State().paused);
    settle(500);  // a picture on its way may still arrive
    const QImage held = picture();
    // A second of play at 25 pictures a second would replace the picture about 25 times, so
    // finding it equal afterwards means that it was held.
    settle(1000);
    EXPECT_TRUE(picture() == held) << "the picture holds while paused";
    // Ends the pause before the first step, so that stepping is entered from the playing state.
    form.TogglePause();
    form.Step();
    EXPECT_TRUE(form.State().stepping);
    EXPECT_FALSE(form.State().playing);
    // The first step is not judged by its picture, since one may still be on its way from the
    // play; the wait makes the second step start from a settled picture.
    settle(500);
    const QImage stepped = picture();
    form.Step();
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return picture() != stepped; }, 10000)) << "a step shows the next picture";
    // A short wait takes in anything the step still delivers; the long one after it would expose a
    // form that went on playing.
    settle(300);
    const QImage next = picture();
    settle(1000);
    EXPECT_TRUE(picture() == next) << "stepping does not play on";
}

// One pane at each speed of the speed pop-up: the speed reaches Devlink and
// the pictures keep coming in the record's order (the play position, which
// follows the drawn pictures' time stamps, never goes back). Above 2x
// Devlink draws only the first pictures of each group: fewer pictures than
// the 25 a second the record holds over the seconds the position crossed.
// The pace of each speed is the pacer's, checked on a clock its tests drive.
TEST_F(VideoFormTest, EverySpeedPlaysInOrder)
{
    constexpr int kWaitMs = 60000;  // generous: a loaded machine decodes slowly
    form.SetPaneChannels({1});
    form.SetLayout(1);
    // One file serves the nine speeds. At the fastest, 16x, its 180 seconds still last about 11
    // seconds, which leaves room for the three-second stretch measured below.
    const fs::path file = Record("speeds.h264", 180);
    // The count covers the whole process and is not reset between speeds, so it is used as a
    // difference from an earlier reading.
    const auto presented = [] { return ui::WidgetVideoSink::totals().presented; };
    for (int speed = -4; speed <= 4; ++speed) {
        SCOPED_TRACE("speed " + VideoBar::SpeedLabel(speed));
        form.PlayLocal(file.string(), 1, 0);
        // StopAll at the end of each round ends the play, so the handle has to be read again for
        // each speed.
        const intptr_t pane = form.PaneHandle(0);
        ASSERT_NE(pane, 0);
        form.sendMessage(playback::WM_SPEED_SELECTED, static_cast<ui::WParam>(speed), 0);
        EXPECT_EQ(DURED_GetSpeed(pane), speed);

        int position = DURED_ReplayCurTime(pane);
        bool back = false;
        // Records a step backwards once and for good: back stays true even if later positions rise
        // again. It also leaves the newest position in position for the checks that follow.
        const auto follow = [&] {
            const int now = DURED_ReplayCurTime(pane);
            back = back || now < position;
            position = now;
        };
        const std::uint64_t before = presented();
        // The comma operator runs follow at each poll and takes the count as the result. Without
        // that, a position that fell back and recovered during the wait would go unseen.
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return follow(), presented() >= before + 3; }, kWaitMs));
        // The exponent 1 is 2x, so this part starts at 4x, the first speed at which pictures are
        // left out.
        if (speed > 1) {
            // From one second of the record to three seconds later.
            const int from = position;
            // Positions are whole seconds, so this waits for the number to change. The count then
            // starts at the edge of a second and not somewhere within one.
            ASSERT_TRUE(ui::testing::pumpUntil([&] { return follow(), position > from; }, kWaitMs));
            const int start = position;
            const std::uint64_t pictures = presented();
            ASSERT_TRUE(ui::testing::pumpUntil([&] { return follow(), position >= start + 3; }, kWaitMs));
            // From second 10 to 13, for instance, the record holds 25 * 3 = 75 pictures, and fewer
            // must have been drawn. The difference is taken from the real position, since a poll
            // may find that more than three seconds have passed.
            EXPECT_LT(presented() - pictures, static_cast<std::uint64_t>(25 * (position - start)));
        }
        EXPECT_FALSE(back);
        form.StopAll();
    }
}

TEST_F(VideoFormTest, ABusyChannelShowsItsNoticeForFiveSeconds)
{
    // Created before the notice is shown, so that the notice's timer runs on this clock and five
    // seconds need no real waiting.
    ui::testing::ManualTimerService timers;
    CVQPlayerApp app;
    // Replaces the fixture's services: tips now go to the application's notice window instead of
    // the list.
    form.SetServices({[] { return 0; }, [&](const QString& t) { app.ShowMessageTip(t); }, {}, {}});
    form.SetPaneChannels({3});
    form.SetLayout(1);
    form.PlayLocal(Record("busy.h264").string(), 3, 0);
    ASSERT_NE(form.PaneHandle(0), 0);
    // The event names its client by handle, from which the form finds the channel for the text.
    // This event and the next differ in a single value, 3 against 9, and just the latter is the
    // busy notice.
    form.sendMessage(CChnVideoForm::WM_CLIENT_EVENT, static_cast<ui::WParam>(form.PaneHandle(0)),
                     ui::makeLParam(256, 3));
    EXPECT_FALSE(app.MessageWindow()) << "other events show nothing";
    form.sendMessage(CChnVideoForm::WM_CLIENT_EVENT, static_cast<ui::WParam>(form.PaneHandle(0)),
                     ui::makeLParam(256, 9));
    ASSERT_TRUE(app.MessageWindow().isWindowVisible());
    // The text says that channel 3 is already being played on another client; the 3 is the
    // channel, while its pane is number 0.
    EXPECT_EQ(app.MessageWindow().Text(), QStringLiteral("通道3已经在其它客户端播放！"));
    timers.advance(5000);
    EXPECT_FALSE(app.MessageWindow().isWindowVisible());
    form.StopAll();
    app.MessageWindow().destroyWindow();
}

// Each case is stopped by a different obstacle: a name that does not resolve (the .invalid domain
// is reserved for that), a user of 40 characters, a password of 70, and channel 2 while the single
// pane shows channel 1.
TEST_F(VideoFormTest, ReplayThatCannotStartLeavesTheFormIdle)
{
    mode = rewind3::kQueryRecorder;
    form.SetPaneChannels({1});
    form.SetLayout(1);
    const struct Case {
        const char* name;
        rewind3::ReplaySource source;
        int channel;
    } cases[] = {
        {"an unknown host", {"no-such-host.invalid", 554, "admin", "pw"}, 1},
        {"a user beyond the start block", {"127.0.0.1", 554, std::string(40, 'u'), "pw"}, 1},
        {"a password beyond the start block", {"127.0.0.1", 554, "admin", std::string(70, 'p')}, 1},
        {"a channel no pane shows", {"127.0.0.1", 554, "admin", "pw"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.StartReplay(c.source, c.channel, "20260101100000", 0);
        // The result is judged after the lookups are over. Before that, a handle of 0 would merely
        // mean that the replay had not started yet.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !form.LookupsPending(); }, 60000));
        EXPECT_EQ(form.PaneHandle(0), 0);
        EXPECT_FALSE(form.State().playing);
    }
}

// A name server that answers when the test lets it: each lookup waits
// until Release, then gets `answer`. Owned by the form's lookups too, which
// may outlive the test's hold on it.
class HeldNameServer {
public:
    // An answer without a value stands for a host name that cannot be resolved.
    explicit HeldNameServer(std::optional<std::string> answer) : m_answer(std::move(answer)) {}

    // The returned function holds its own shared pointer, so the lock and the condition stay alive
    // for a lookup still blocked in it after the test has let go of the server.
    static std::function<std::optional<std::string>(const std::string&)> Resolver(
        const std::shared_ptr<HeldNameServer>& server)
    {
        return [server](const std::string& host) {
            std::unique_lock g(server->m_lock);
            // The name is entered before the wait, so Asked can tell the test that a lookup has
            // arrived while its answer is still held back.
            server->m_asked.push_back(host);
            // The wait gives up the lock, which lets Asked and Release in. The condition covers
            // spurious wake-ups and also a Release that came before the lookup, in which case it
            // does not wait at all.
            server->m_open.wait(g, [&] { return server->m_released; });
            return server->m_answer;
        };
    }
    // Opens the server for good: later lookups are answered at once. The inner block ends the lock
    // before the notification, so a woken thread does not run straight into it.
    void Release()
    {
        {
            std::lock_guard g(m_lock);
            m_released = true;
        }
        m_open.notify_all();
    }
    // Returns a copy made under the lock, since lookups add to the list from other threads while
    // the test compares it.
    std::vector<std::string> Asked()
    {
        std::lock_guard g(m_lock);
        return m_asked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_open;
    bool m_released = false;
    const std::optional<std::string> m_answer;
    std::vector<std::string> m_asked;
};

// The name of a replay's host is looked up beside the form: the start
// returns at once and the replay starts once the address is in, unless its
// channel was stopped meanwhile.
TEST_F(VideoFormTest, AReplayStartsOnceItsHostsAddressIsIn)
{
    mode = rewind3::kQueryRecorder;
    // The name resolves to the local machine. Nothing has to answer on port 1: the test looks at
    // the client handle and the playing state, not at pictures.
    const auto names = std::make_shared<HeldNameServer>("127.0.0.1");
    form.SetServices({[this] { return mode; }, [this](const QString& t) { tips.push_back(t); },
                      [this](int id) { messages.push_back(id); }, HeldNameServer::Resolver(names)});
    form.SetPaneChannels({1, 2});
    form.SetLayout(2);
    const rewind3::ReplaySource nvr{"nvr.example", 1, "admin", "pw"};
    form.StartReplay(nvr, 1, "20260101100000", 0);
    form.StartReplay(nvr, 2, "20260101100000", 0);
    // Read directly after the two starts, with no pump in between: both calls came back while
    // their names were still unanswered.
    EXPECT_TRUE(form.LookupsPending());
    // Two replays are waiting but a single name has been asked: the lookups go one after the
    // other, and the second is asked once the first has its answer.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return names->Asked().size() == 1; }, 60000));
    EXPECT_EQ(form.PaneHandle(0), 0);
    EXPECT_FALSE(form.State().playing);
    // Must come before Release, while the address of channel 2 is still outstanding; afterwards it
    // would stop a replay that had already begun.
    form.StopChannel(2);
    names->Release();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !form.LookupsPending(); }, 60000));
    // The name appears twice, so stopping channel 2 did not withdraw its lookup; its result was
    // simply not used.
    EXPECT_EQ(names->Asked(), (std::vector<std::string>{"nvr.example", "nvr.example"}));
    EXPECT_NE(form.PaneHandle(0), 0);
    EXPECT_TRUE(form.State().playing);
    EXPECT_EQ(form.PaneHandle(1), 0) << "stopped while its address was looked up";
}

// A recorder's or server's clip waits for its host's address beside the
// form: meanwhile the export runs (a second one is refused) and an
// unknown host then ends it with its message.
TEST_F(VideoFormTest, AClipWaitsForItsHostsAddressAndAnUnknownHostEndsIt)
{
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 15);
    devicemodel::DeviceRecord recorder;
    recorder.Host = u"nvr.example";
    recorder.RtspPort = 1;
    // One span of channel 1 from second 36000 to 36004 of the day, 10:00:00 to 10:00:04, with no
    // local file behind it.
    const std::vector<rewind3::RecordItem> items{{1, 36000, 36004, 1, 0, ""}};
    const struct Case {
        const char* name;
        int mode;
        // The export is a function so that it can be called twice, the second time while the first
        // is still running.
        std::function<void()> run;
        const char* host;
    } cases[] = {
        {"recorder", rewind3::kQueryRecorder,
         [&] { form.ExportRecorderClip(items, recorder, roots.Home().string(), date); }, "nvr.example"},
        {"server", rewind3::kQueryRecordServer,
         [&] { form.ExportServerClip({"vault.example", 1, "u", "p"}, roots.Home().string(), date); },
         "vault.example"},
    };
    form.SetPaneChannels({1});
    form.SetLayout(1);
    form.SetClipStart(36000);
    form.SetClipEnd(36004);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mode = c.mode;
        messages.clear();
        // A new server for each case, so its list starts empty and holds names of this case alone;
        // without an answer value the host stays unknown.
        const auto names = std::make_shared<HeldNameServer>(std::nullopt);
        form.SetServices({[this] { return mode; }, [this](const QString& t) { tips.push_back(t); },
                          [this](int id) { messages.push_back(id); }, HeldNameServer::Resolver(names)});
        c.run();
        // The export counts as running from the call on, although Devlink has no clip yet and the
        // handle is still 0. Code that asks whether a clip runs must therefore not go by the
        // handle.
        EXPECT_TRUE(form.ClipRunning());
        EXPECT_EQ(form.ClipHandle(), 0);
        // Refused without a message, as the empty list below shows; the names asked at the end
        // prove that it did not wait in a queue either.
        c.run();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !names->Asked().empty(); }, 60000));
        EXPECT_TRUE(messages.empty());
        EXPECT_TRUE(form.ClipRunning());
        names->Release();
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !form.ClipRunning(); }, 60000));
        EXPECT_EQ(messages, std::vector<int>{rewind3::kStringClipHostUnknown});
        EXPECT_EQ(names->Asked(), std::vector<std::string>{c.host}) << "the second export was not refused";
    }
}

// Checks the refusals first, then exports three files of three seconds and looks at the finished
// AVI twice: at the moment the operator is told, and afterwards picture by picture.
TEST_F(VideoFormTest, LocalClipOverThreeFilesIsOneAvi)
{
    std::vector<rewind3::RecordItem> items;
    // A start of 0 with an end of -1 takes in the whole file, as the count of pictures at the end
    // confirms.
    for (int i = 0; i < 3; ++i)
        items.push_back({1, 0, -1, 1, 0, Record("clip" + std::to_string(i) + ".h264").string()});
    form.SetPaneChannels({1});
    // Refused in the grid, and for spans of 0 s and over an hour.
    form.SetLayout(4);
    form.SetClipStart(36000);
    form.SetClipEnd(36009);
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 15);
    form.ExportLocalClip(items, roots.Home().string(), date, "../Door");
    EXPECT_EQ(messages, (std::vector<int>{rewind3::kStringClipFailed}));
    form.SetLayout(1);
    form.SetClipEnd(36000);
    form.ExportLocalClip(items, roots.Home().string(), date, "Door");
    // One second over the hour. The hour itself is still accepted, as the export further down with
    // 3600 seconds shows.
    form.SetClipEnd(36000 + 3601);
    form.ExportLocalClip(items, roots.Home().string(), date, "Door");
    // The three refusals in order: the grid, the empty span and the span that is too long, each
    // with a message of its own.
    EXPECT_EQ(messages, (std::vector<int>{rewind3::kStringClipFailed, 15, 100014}));
    EXPECT_EQ(form.ClipHandle(), 0);

    messages.clear();
    form.SetClipEnd(36000 + 3600);
    // When the operator hears that the clip is exported, the export is
    // over and the file whole: its index gives players its duration.
    const fs::path avi = roots.Home() / "Clipping" / "___Door_1_20261215100000_20261215110000.avi";
    const fs::path out = roots.Home() / "probe.txt";
    // Starts at -1 and not 0, because 0 is the expected value: if the message never came, the
    // check below would fail instead of passing by chance.
    std::intptr_t handleAtMessage = -1;
    std::string durationAtMessage;
    // The probe runs inside the message callback, so it sees the file exactly as it is when the
    // operator is told. Other messages are recorded and skip the probe.
    form.SetServices({[this] { return mode; }, [this](const QString& t) { tips.push_back(t); }, [&](int id) {
                          messages.push_back(id);
                          if (id != rewind3::kStringClipDone)
                              return;
                          handleAtMessage = form.ClipHandle();
                          if (devlink::testing::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                                     "-of", "csv=p=0", avi.string()},
                                                    out) == 0) {
                              std::ifstream in(out);
                              std::getline(in, durationAtMessage);
                          } }, {}});
    std::vector<int> percents;
    // The marks give the file name its times, 36000 seconds being 10:00:00 and 39600 being
    // 11:00:00. Each of the three characters "../" becomes an underscore, so the name stays one
    // file in the Clipping folder.
    form.ExportLocalClip(items, roots.Home().string(), date, "../Door");
    ASSERT_NE(form.ClipHandle(), 0);
    // The percents while the export runs; the form is idle before the
    // message comes, once the clip's stop is over.
    ASSERT_TRUE(ui::testing::pumpUntil(
        [&] {
            if (form.ClipRunning())
                percents.push_back(form.ClipPercent());
            // Ends at the first message of whatever kind, so a failed export is reported at once
            // by the comparison below and not by the time limit.
            return !messages.empty();
        },
        30000));
    EXPECT_EQ(messages, (std::vector<int>{rewind3::kStringClipDone}));
    EXPECT_EQ(form.ClipHandle(), 0);
    EXPECT_EQ(handleAtMessage, 0) << "the clip was still running when the box showed";
    // atof gives 0 for an empty or unreadable text, so a file without a duration fails here as
    // well.
    EXPECT_GT(std::atof(durationAtMessage.c_str()), 0.0) << "duration at the box: " << durationAtMessage;
    // Sorted means that progress did not go backwards; equal values from neighbouring polls are
    // allowed.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    ASSERT_TRUE(fs::exists(avi));
    // With -count_frames ffprobe reads through the stream and counts, so the number comes from the
    // pictures in the file and not from a figure in its header.
    ASSERT_EQ(devlink::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi.string()},
                                    out),
              0);
    std::ifstream in(out);
    int frames = 0;
    in >> frames;
    // Three files of three seconds at 25 pictures a second: 225.
    EXPECT_EQ(frames, 3 * 3 * 25) << "every picture of the three files";
}

// The form closes while one export's clip is being stopped and the next
// one's stop waits behind it: the close waits for the first stop, makes the
// second itself and tells the operator nothing more; both files are whole.
TEST_F(VideoFormTest, ClosingWhileClipStopsWaitFinishesEveryFile)
{
    // Holds back the stop of each clip until ReleaseAll, which brings about the moment to be
    // tested: one stop under way and another waiting.
    rewind3::testing::HeldClipEnds ends;
    // A form of its own, on the heap, so that the test can destroy it at a chosen point while the
    // fixture's form remains for TearDown.
    auto closing = std::make_unique<CChnVideoForm>();
    closing->SetServices({[this] { return mode; }, {}, [this](int id) { messages.push_back(id); }, {}});
    ASSERT_TRUE(closing->Create(view.handle()));
    closing->moveWindow(0, 0, 1000, 600);
    closing->SetPaneChannels({1});
    closing->SetLayout(1);
    closing->SetClipStart(36000);
    closing->SetClipEnd(36003);
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 15);
    std::vector<std::intptr_t> clips;
    for (const std::string name : {"first", "second"}) {
        SCOPED_TRACE(name);
        closing->ExportLocalClip({{1, 0, -1, 1, 0, Record(name + ".h264").string()}}, roots.Home().string(), date,
                                 name);
        ASSERT_NE(closing->ClipHandle(), 0);
        // Kept now, because the form's handle no longer names this clip once the export has ended;
        // the list is needed for the check after the close, and its size tells how many stops
        // should be held.
        clips.push_back(closing->ClipHandle());
        // Its file is copied and its stop held: the form is idle at once.
        ASSERT_TRUE(ui::testing::pumpUntil(
            [&] { return ends.Held() == static_cast<int>(clips.size()) && !closing->ClipRunning(); }, 60000));
        ASSERT_FALSE(ends.TimedOut()) << "the window waited for the stop";
    }
    EXPECT_TRUE(messages.empty()) << "told before the stop was over";

    // Let go from the close: the first stop runs then, the second waits.
    bool closingNow = false;
    // Three outcomes are needed: not released yet (no value), released during the close, and
    // released after it.
    std::optional<bool> releasedWhileClosing;
    // The other thread hands the release to the GUI thread, which next serves such calls inside
    // the form's destructor if that one waits by running them. Otherwise the release would happen
    // in the pump further down, with closingNow false again. The flag needs no lock, since it is
    // read and written on the GUI thread alone.
    std::jthread release([&] {
        ui::invokeOnGui([&] {
            releasedWhileClosing = closingNow;
            ends.ReleaseAll();
        });
    });
    closingNow = true;
    closing.reset();
    closingNow = false;
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return releasedWhileClosing.has_value(); }, 60000));
    EXPECT_TRUE(*releasedWhileClosing) << "the close did not wait for the stop under way";
    // Leaves time for a message posted during the close, so the empty list means that none was
    // sent.
    ui::testing::pumpUntil([] { return false; }, 50);
    EXPECT_TRUE(messages.empty());
    // A result of 0 shows that Devlink no longer has a running clip under this handle, including
    // the one whose stop the close had to make itself.
    for (const std::intptr_t clip : clips)
        EXPECT_EQ(DURED_ClientReplayPauseClip(clip), 0) << "clip " << clip << " was never stopped";
    int files = 0;
    const fs::path out = roots.Home() / "probe.txt";
    for (const auto& entry : fs::directory_iterator(roots.Home() / "Clipping")) {
        ++files;
        ASSERT_EQ(devlink::testing::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                         "csv=p=0", entry.path().string()},
                                        out),
                  0);
        // Stays or becomes 0 when nothing can be read, so a file without an index fails the
        // comparison.
        double duration = 0;
        std::ifstream(out) >> duration;
        EXPECT_GT(duration, 0.0) << entry.path() << " has no index";
    }
    // Guards the loop as well: with an empty folder its checks would not run once and would prove
    // nothing.
    EXPECT_EQ(files, 2);
}

// Adds the time-bar form. Commands still go to the owner window; the clock hook collects the
// seconds that the form reports, and the remaining two hooks do nothing.
class ChannelFormTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        form.SetHooks({view.handle(), [this](int s) { clock.push_back(s); }, [](int) {},
                       [](int, int, int, int, const std::string&) {}});
        ASSERT_TRUE(form.Create(view.handle()));
        form.moveWindow(0, 0, 1570, 200);  // a bar of 1440 px: one pixel a minute
    }
    void TearDown() override
    {
        form.destroyWindow();
        FormsTest::TearDown();
    }
    CChannelForm form;
    std::vector<int> clock;
};

TEST_F(ChannelFormTest, BarsAreDrawnInTheirTypeColours)
{
    const ui::Rect bar = form.BarRect();
    ASSERT_EQ(bar, (ui::Rect{100, 24, 1540, 150}));
    // Channel 2 is recorded from 10:00 to 11:00 and from 12:00 to 13:00, channel 5 from 01:00 to
    // 02:00. The channels take rows 0 and 1, and the fourth value is the record type that selects
    // the colour.
    form.LoadRecordItems({{2, 600 * 60, 660 * 60, 9, 0, {}}, {2, 720 * 60, 780 * 60, 2, 0, {}}, {5, 60 * 60, 120 * 60, 7, 0, {}}});
    float pos = 0;
    form.AdvanceTo(pos, 0);
    // The position is passed by reference and moved: nothing is recorded at 00:00, so it jumps to
    // the earliest span, at 01:00, which is second 3600.
    EXPECT_EQ(pos, 3600.0f);
    const auto pixels = ui::testing::Pixels::ofClient(form.handle());
    // A row is 31 pixels high; the samples are taken in its middle, away from its borders.
    const int row0 = bar.top + 31 / 2;
    const int row1 = bar.top + 31 + 31 / 2;
    // With one pixel a minute, 630 is 10:30, inside the first span. In the same way 750 is 12:30,
    // 690 the gap at 11:30 and 90 is 01:30.
    EXPECT_EQ(pixels.at(bar.left + 630, row0), rewind3::kRecordTypeColours[0]) << "manual, row 0";
    EXPECT_EQ(pixels.at(bar.left + 750, row0), rewind3::kRecordTypeColours[3]) << "motion, row 0";
    EXPECT_EQ(pixels.at(bar.left + 690, row0), CChannelForm::kBackground) << "the gap";
    EXPECT_EQ(pixels.at(bar.left + 90, row1), rewind3::kRecordTypeColours[5]) << "IPC alarm, row 1";
    EXPECT_EQ(pixels.at(bar.left + 61, bar.top + 2), CChannelForm::kMarker) << "the marker at 01:00";

    // Unticking motion detection hides its span and stops the play.
    EXPECT_EQ(After([&] { form.SetTypeCheck(1092, false); }),
              (std::vector<Command>{{rewind3::PLAYCMD_STOP, 0}}));
    // The same pixel as before, read from a new picture of the form: the hidden span leaves plain
    // background.
    EXPECT_EQ(ui::testing::Pixels::ofClient(form.handle()).at(bar.left + 750, row0), CChannelForm::kBackground);
}

// Every record type box shows its whole text in either language, the
// boxes side by side, "Select All" first.
TEST_F(ChannelFormTest, RecordTypeBoxesShowTheirWholeTexts)
{
    for (const std::uint32_t langId : {2052u, 1033u}) {
        SCOPED_TRACE(langId);
        CLanguage2::instance()->SetLang(langId);
        // A new form for each language, created after the switch; the fixture's own form was built
        // with the Chinese texts.
        CChannelForm translated;
        translated.SetHooks({view.handle(), [](int) {}, [](int) {}, [](int, int, int, int, const std::string&) {}});
        ASSERT_TRUE(translated.Create(view.handle()));
        translated.moveWindow(0, 0, 1570, 200);
        int right = 0;
        // The ids stand in their order from left to right. Each box must begin beyond the right
        // edge of the one before, so an overlap or a changed order fails.
        for (const int id : {1095, 1089, 1090, 1091, 1092, 1093, 1094}) {
            const auto* box = dynamic_cast<const CColorCheckBox*>(ui::Wnd::fromHandle(translated.getDlgItem(id)));
            ASSERT_NE(box, nullptr) << id;
            const ui::Rect r = translated.screenToClient(box->getWindowRect());
            EXPECT_GE(r.width(), box->NeededWidth()) << id << " " << box->getWindowText().toStdString();
            EXPECT_GT(r.left, right) << id;
            right = r.right;
        }
        translated.destroyWindow();
    }
    CLanguage2::instance()->SetLang(2052);
}

TEST_F(ChannelFormTest, MarkerDragAndDoubleClick)
{
    // Channel 1 is recorded through the whole day, so a position has a record wherever the marker
    // goes and is not moved on to a later span.
    form.LoadRecordItems({{1, 0, 86399, 9, 0, {}}});
    float pos = 600;
    form.AdvanceTo(pos, 0);
    const ui::Rect marker = form.MarkerRect();
    const ui::Point grip{marker.left + 1, marker.top + 10};
    // The drag stops the play and starts it again at the end. The 120 pixels are 120 minutes, so
    // the marker goes from second 600 to about 7800; the tolerance of 120 seconds is two pixels.
    EXPECT_EQ(After([&] {
                  Input::press(form.handle(), grip);
                  Input::move(form.handle(), {grip.x + 120, grip.y});
                  Input::release(form.handle(), {grip.x + 120, grip.y});
              }),
              (std::vector<Command>{{rewind3::PLAYCMD_STOP, 0}, {rewind3::PLAYCMD_PLAY, 0}}));
    ASSERT_FALSE(clock.empty());
    EXPECT_NEAR(clock.back(), 600 + 120 * 60, 120);
    const ui::Rect bar = form.BarRect();
    // Pixel 602 of the bar counts as minute 600, so the command carries 36000 seconds, which is
    // 10:00.
    EXPECT_EQ(After([&] { Input::dblClick(form.handle(), {bar.left + 602, bar.top + 40}); }),
              (std::vector<Command>{{rewind3::PLAYCMD_STOP, 600 * 60}}));
}

}  // namespace

namespace {

// A tree with two devices and five cameras. Device rows have no check box; channels sit under
// their device, cameras at the top level. The numbers are user data: 100 and 200 for devices, 1 to
// 5 for channels, 300 to 304 for cameras.
class CheckTreeTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        // Replaces the base class's handler, so commands stays empty in these tests; refusals are
        // collected instead, and their codes are negative, hence the signed cast.
        view.handler = [this](ui::MsgId m, ui::WParam w, ui::LParam, ui::LResult&) {
            if (m == CCheckBoxTree::WM_CHECK_REFUSED)
                refused.push_back(static_cast<int>(static_cast<std::intptr_t>(w)));
            return false;
        };
        ASSERT_TRUE(tree.create(QStringLiteral("Static"), QString(), ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_NOTIFY,
                                ui::Rect{0, 0, 300, 440}, view.handle(), 1075));
        enc = tree.AddItem(QStringLiteral("Enc"), false, 100);
        for (int n = 1; n <= 4; ++n)
            channels.push_back(tree.AddItem(QStringLiteral("Channel %1").arg(n), true, n, enc));
        enc2 = tree.AddItem(QStringLiteral("Enc2"), false, 200);
        other = tree.AddItem(QStringLiteral("Channel 1"), true, 5, enc2);
        for (int c = 0; c < 5; ++c)
            cameras.push_back(tree.AddItem(QStringLiteral("Cam%1").arg(c), true, 300 + c));
        // The channels' rows have to be shown, because Click takes its position from RowRect.
        tree.Expand(enc, true);
        tree.Expand(enc2, true);
    }
    void TearDown() override
    {
        tree.destroyWindow();
        FormsTest::TearDown();
    }
    // Clicks an item's check box (or its text), then lets posts arrive.
    void Click(CCheckBoxTree::Item item, bool onText = false)
    {
        const ui::Rect r = tree.RowRect(item);
        // Five pixels from the left lies on the check box, 80 on the text; the height is the
        // middle of the row.
        Input::click(tree.handle(), {onText ? 80 : 5, (r.top + r.bottom) / 2});
        ui::testing::pumpUntil([] { return false; }, 30);
    }

    CCheckBoxTree tree;
    CCheckBoxTree::Item enc = 0, enc2 = 0, other = 0;
    std::vector<CCheckBoxTree::Item> channels, cameras;
    std::vector<int> refused;
};

}  // namespace

// The first tick decides the parent and later ticks must share it. A refusal is reported with -2
// for another parent and -1 for a fifth item, and leaves the ticks as they were.
TEST_F(CheckTreeTest, TicksStayUnderOneParentAndAtMostFour)
{
    Click(channels[1]);
    Click(channels[3]);
    EXPECT_EQ(tree.CheckedCount(), 2);
    std::vector<std::uintptr_t> values;
    std::vector<QString> texts;
    EXPECT_EQ(tree.GetCheckedItems(values, texts), 100u) << "the encoder's user data";
    EXPECT_EQ(values, (std::vector<std::uintptr_t>{2, 4}));
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Channel 2"), QStringLiteral("Channel 4")}));

    Click(other);
    Click(cameras[0]);
    EXPECT_EQ(refused, (std::vector<int>{-2, -2})) << "another device's channel, a camera";
    EXPECT_EQ(tree.CheckedCount(), 2);

    // A second click removes the tick. Once both are gone the parent is open again, so the cameras
    // can now be chosen.
    Click(channels[1]);
    Click(channels[3]);
    for (int c = 0; c < 4; ++c)
        Click(cameras[static_cast<std::size_t>(c)]);
    EXPECT_EQ(tree.CheckedCount(), 4) << "cameras share having no parent";
    refused.clear();
    Click(cameras[4]);
    EXPECT_EQ(refused, (std::vector<int>{-1}));
    EXPECT_FALSE(tree.IsChecked(cameras[4]));
    values.clear();
    texts.clear();
    // Items at the top level have no parent whose user data could be returned, so the result is 0.
    EXPECT_EQ(tree.GetCheckedItems(values, texts), 0u);
    EXPECT_EQ(values, (std::vector<std::uintptr_t>{300, 301, 302, 303}));

    // Sets the tick and does not toggle it, unlike a click: the item stays ticked and the count
    // stays at 4.
    tree.SetItemChecked(cameras[0]);
    EXPECT_EQ(tree.CheckedCount(), 4) << "an item already checked is not counted again";

    Click(channels[0], true);
    EXPECT_FALSE(tree.IsChecked(channels[0])) << "the text does not tick";
    EXPECT_EQ(tree.CurrentItem(), channels[0]);
    Click(enc);
    EXPECT_FALSE(tree.IsExpanded(enc)) << "a device row collapses wherever it is clicked";

    tree.RemoveAll();
    EXPECT_EQ(tree.CheckedCount(), 0);
    const auto again = tree.AddItem(QStringLiteral("Cam"), true, 9);
    // Four cameras were ticked when the tree was emptied. A count left over from them would refuse
    // this click as a fifth tick.
    Click(again);
    EXPECT_TRUE(tree.IsChecked(again));
}

namespace {

// The query page over a system database of the suite's home with a
// recorder of ID 7, as the Client would start the player for its
// channel 3.
class QueryDialogTest : public FormsTest {
protected:
    void SetUp() override
    {
        FormsTest::SetUp();
        tarvo::store::SetStoreSettings(tarvo::store::LoadStoreSettings());
        tarvo::store::ConnectionHandle created;
        // The database is created with the system schema, closed, and then opened the way the
        // program opens it. The store functions used here return 1 on success.
        ASSERT_EQ(tarvo::store::OpenDatabaseConnection(
                      created, (roots.Home() / "Data" / "system data.accdb").string(),
                      tarvo::store::GetStoreSettings().password,
                      &tarvo::store::StoreSchema::Get(tarvo::store::StoreSchema::Kind::System)),
                  1);
        tarvo::store::CloseDatabaseConnection(created);
        ASSERT_EQ(tarvo::store::OpenSystemDatabase(), 1);
        // The recorder's web port is one nobody listens on.
        ASSERT_EQ(tarvo::store::ExecuteSql(tarvo::store::SystemDatabase(),
                                           "INSERT INTO [Device] (ID, Type, Host, Name, RtspPort, HttpPort) "
                                           "VALUES (7, 5, '127.0.0.1', 'Rec', 554, " +
                                               std::to_string(tarvo::testsupport::FreePort()) + ")"),
                  1);
        ASSERT_TRUE(player.Create(view.handle()));
        player.moveWindow(0, 0, 1200, 800);
        ASSERT_TRUE(player.CreateQueryPage("\"/opt/rewind3\" \"-Soft-ID=7&CHANNEL=3\""));
        // Taken from the player and not owned here; it must not be used once the player's window
        // is destroyed.
        dlg = player.QueryDialog();
    }
    void TearDown() override
    {
        // The player's windows go first, while the database they were built on is still open.
        player.destroyWindow();
        tarvo::store::CloseDatabases();
        FormsTest::TearDown();
    }
    // The default "-" tells a missing key from one that is present but empty.
    std::string Ini(const char* key) { return GetPrivateProfileString("UiConfig", key, "-", settings.File()); }

    playback::RewindSettings settings{roots.Home()};
    // Declared after settings, from which it is constructed, and therefore destroyed before it.
    CVQPlayerView player{settings};
    CQueryRecFileDlg* dlg = nullptr;
};

}  // namespace

// The page is 332 pixels wide, or as wide as its texts made it: in English
// the view gives it that width, and its controls lie within it.
TEST_F(QueryDialogTest, ThePageKeepsTheWidthItsTextsNeed)
{
    EXPECT_EQ(dlg->getWindowRect().width(), CVQPlayerView::kQueryPageWidth);
    CLanguage2::instance()->SetLang(1033);
    // A second view, made after the language switch, so its page is laid out with the English
    // texts from the start.
    CVQPlayerView english{settings};
    ASSERT_TRUE(english.Create(view.handle()));
    english.moveWindow(0, 0, 1200, 800);
    ASSERT_TRUE(english.CreateQueryPage(""));
    const QWidget* page = english.QueryDialog()->widget();
    EXPECT_GT(page->width(), CVQPlayerView::kQueryPageWidth);
    for (const QObject* o : page->children()) {
        // isVisibleTo asks whether a control would be visible if the page were shown. isVisible
        // would be false throughout for a page not on screen, and the loop would check nothing.
        if (const auto* c = qobject_cast<const QWidget*>(o); c && c->isVisibleTo(page)) {
            // QRect::right is the last pixel inside, left + width - 1, so one is added to compare
            // it with a width.
            EXPECT_LE(c->geometry().right() + 1, page->width()) << c->objectName().toStdString();
        }
    }
    english.destroyWindow();
    CLanguage2::instance()->SetLang(2052);
}

TEST_F(QueryDialogTest, CommandLineChannelIsPreselectedUnderTheRecorder)
{
    CCheckBoxTree& tree = dlg->DeviceTree();
    EXPECT_EQ(tree.Count(), 50u);
    EXPECT_EQ(tree.CheckedCount(), 1);
    std::vector<std::uintptr_t> values;
    std::vector<QString> texts;
    tree.GetCheckedItems(values, texts);
    EXPECT_EQ(texts, (std::vector<QString>{QStringLiteral("Channel 3")}));
    // Items are numbered in the order they were added: the recorder is item 1 and its channel 3
    // follows as item 4.
    EXPECT_TRUE(tree.IsExpanded(1)) << "the recorder's item is opened";
    EXPECT_FALSE(tree.RowRect(4).isEmpty()) << "its channel 3 is shown";
}

// The page lives inside the frame: Return and Escape in its fields end
// nothing, and the page keeps serving its fields afterwards.
TEST_F(QueryDialogTest, ReturnAndEscapeInTheFieldsKeepThePage)
{
    // The page must really be on screen here: focus and key input are the point of the test, and a
    // hidden page could not be seen to close.
    player.showWindow(ui::SW_SHOW);
    ASSERT_TRUE(dlg->isWindowVisible());
    for (int field : {CQueryRecFileDlg::kAddress, CQueryRecFileDlg::kPort}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            SCOPED_TRACE(std::to_string(field) + " " + std::to_string(key));
            // Focus is set before each key, since the key before it may have moved it elsewhere.
            dlg->control(field)->setFocus();
            Input::key(dlg->getDlgItem(field), key);
            QApplication::processEvents();
            EXPECT_TRUE(ui::isWindow(dlg->handle()));
            EXPECT_TRUE(dlg->isWindowVisible());
        }
    }
    Input::type(dlg->getDlgItem(CQueryRecFileDlg::kAddress), QStringLiteral("x"));
    EXPECT_TRUE(dlg->getDlgItemText(CQueryRecFileDlg::kAddress).endsWith(QLatin1Char('x')));
}

TEST_F(QueryDialogTest, RefusalsSearchWithoutChannelsAndPresets)
{
    {
        // The two boxes are expected in this order: code -1 brings "at most 4 channels", code -2
        // "the chosen channels are of different types".
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("最多只能选择 4 个通道!"));
        boxes.expect(QStringLiteral("所选通道的类型不一致!"));
        dlg->sendMessage(CCheckBoxTree::WM_CHECK_REFUSED, static_cast<ui::WParam>(-1), 0);
        dlg->sendMessage(CCheckBoxTree::WM_CHECK_REFUSED, static_cast<ui::WParam>(-2), 0);
    }
    // Nothing ticked: the bars are cleared, the operator told, the address
    // and port kept.
    dlg->DeviceTree().RemoveAll();
    dlg->setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("vault.local"));
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(QStringLiteral("至少选择一个通道!"));
        dlg->OnSearch();
    }
    // The address is stored although the search itself was refused; 5000 is the port the field
    // held before, as nothing here has set it.
    EXPECT_EQ(Ini("RecorderAddr"), "vault.local");
    EXPECT_EQ(Ini("RecorderPort"), "5000");
    EXPECT_EQ(player.ChannelForm().UsedRowCount(), 0);

    // Starts out as zeros, so the upper bytes of the address characters, its end mark and the
    // apply flag need no writing.
    playback::PresetBlock block{};
    const std::u16string address = u"10.1.2.3";
    // Characters take two bytes, low byte first: '1' goes to offset 1028, '0' to 1030. Writing the
    // low byte is enough for plain ASCII.
    for (std::size_t i = 0; i < address.size(); ++i)
        block[1028 + 2 * i] = static_cast<std::uint8_t>(address[i]);
    block[2052] = 0x39;  // 12345
    block[2053] = 0x30;
    dlg->ApplyPreset(block);
    EXPECT_EQ(dlg->StoredPresets(), 1u) << "a block without the apply flag is only stored";
    EXPECT_EQ(dlg->getDlgItemText(CQueryRecFileDlg::kAddress), QStringLiteral("vault.local"));
    // The flag turns the same block from one that is stored into one that is applied: the fields
    // change and the settings file follows.
    block[2056] = 1;
    dlg->ApplyPreset(block);
    EXPECT_EQ(dlg->getDlgItemText(CQueryRecFileDlg::kAddress), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(dlg->getDlgItemText(CQueryRecFileDlg::kPort), QStringLiteral("12345"));
    EXPECT_EQ(Ini("RecorderAddr"), "10.1.2.3");
    EXPECT_EQ(Ini("RecorderPort"), "12345");
}

// The requests to a record file server or recorder run beside the page:
// Search and "获取设备名" wait disabled under the busy cursor (a second
// request is refused) and the failure shows when Devlink gives up, on a
// server that accepts and never answers as on a recorder nobody listens for.
TEST_F(QueryDialogTest, ServerAndRecorderRequestsRunBesideThePage)
{
    devsim::SimRecordServer device;
    devsim::SimServer silent(device);
    silent.SetSilence(devsim::SimServer::kSilentForever);
    ASSERT_TRUE(silent.Start());
    const QString cannotConnect = CLanguage2::instance()->TranslateString(playback::kStringCannotConnect);
    const auto enabled = [&](int id) { return dlg->control(id)->isEnabled(); };

    dlg->setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("127.0.0.1"));
    dlg->setDlgItemText(CQueryRecFileDlg::kPort, QString::number(silent.Port()));
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(cannotConnect);
        dlg->OnGetDeviceNames();
        // Checked directly after the call and before any pumping: the request has gone off to run,
        // and the page is already locked.
        EXPECT_FALSE(enabled(CQueryRecFileDlg::kSearch));
        EXPECT_FALSE(enabled(CQueryRecFileDlg::kGetNames));
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
        dlg->OnGetDeviceNames();  // refused: one box only
        dlg->OnSearch();
        // The pump keeps the page alive until Devlink gives up. The long limit is there because
        // the server never answers and the failure comes by time-out.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return !boxes.shown().empty(); }, 60000));
        EXPECT_TRUE(enabled(CQueryRecFileDlg::kSearch));
        // Qt keeps override cursors on a stack, so null means that each one set was taken back; a
        // refused request that had set another would leave it behind.
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_EQ(dlg->ServerTree().Count(), 0u);

    // The command line's channel of the recorder, whose web port nobody
    // listens on.
    ui::testing::MessageBoxScript boxes;
    boxes.expect(cannotConnect);
    dlg->OnSearch();
    EXPECT_FALSE(enabled(CQueryRecFileDlg::kSearch));
    // The channel ticked from the command line belongs to a recorder, and that decides where the
    // search goes.
    EXPECT_EQ(player.Hub()->QueryMode(), rewind3::kQueryRecorder);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !boxes.shown().empty(); }, 60000));
    EXPECT_TRUE(enabled(CQueryRecFileDlg::kSearch));
}

// A search of a record file server's ticked channels runs beside the page
// as well: the channels come from the real server (Vaultlib, in this
// process), the search goes to one that accepts and never answers, and
// fails with its message when Devlink gives up; the rows stay empty.
TEST_F(QueryDialogTest, ASearchOfASilentRecordFileServerRunsBesideThePage)
{
    vault::testing::FakeHost host;
    host.devices = {{1000, 3, "cam"}};
    CVaultlib server;
    host.server = &server;
    server.SetClientLoginCB(&host);
    // Port 0 lets the system pick a free one, so the test does not collide with a service in use;
    // ListenPort tells which it became.
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    dlg->checkDlgButton(CQueryRecFileDlg::kRemote, true);
    dlg->setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("127.0.0.1"));
    dlg->setDlgItemText(CQueryRecFileDlg::kPort, QString::number(server.Impl()->ListenPort()));
    dlg->OnGetDeviceNames();
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return dlg->ServerTree().Count() > 0; }, 60000));
    // The first item of the list the server delivered, its single camera.
    dlg->ServerTree().SetItemChecked(1);
    ASSERT_EQ(dlg->ServerTree().CheckedCount(), 1);
    // The real server was needed for the list alone. The ticked entry stays in the page's tree,
    // and the search can now be sent to the silent server.
    server.StopService();
    server.SetClientLoginCB(nullptr);

    devsim::SimRecordServer device;
    devsim::SimServer silent(device);
    silent.SetSilence(devsim::SimServer::kSilentForever);
    ASSERT_TRUE(silent.Start());
    // Just the port changes; the search takes its target from the fields and not from where the
    // names came from.
    dlg->setDlgItemText(CQueryRecFileDlg::kPort, QString::number(silent.Port()));
    ui::testing::MessageBoxScript boxes;
    boxes.expect(CLanguage2::instance()->TranslateString(playback::kStringCannotConnect));
    dlg->OnSearch();
    EXPECT_EQ(player.Hub()->QueryMode(), rewind3::kQueryRecordServer);
    EXPECT_FALSE(dlg->control(CQueryRecFileDlg::kSearch)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);
    dlg->OnSearch();  // refused: one box only
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !boxes.shown().empty(); }, 60000));
    EXPECT_TRUE(dlg->control(CQueryRecFileDlg::kSearch)->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(player.ChannelForm().UsedRowCount(), 0);
}

// The page scrolls when its pane is lower than the template: line steps of
// max(R / 20, 5) and page steps of max(R / 10, 5) pixels, never past R (the
// design height less the pane's); the wheel moves a line; a pane as tall as
// the design brings every control back.
TEST_F(QueryDialogTest, PageScrollsWhenItsPaneIsLowerThanItsDesign)
{
    const int design = dlg->DesignHeight();
    // The first case makes the pane 200 pixels lower than the design, which needs a design higher
    // than that.
    ASSERT_GT(design, 200);
    // Follows the device tree's upper edge in page coordinates, which shows that the controls
    // really move and not just the scroll bar's number.
    const auto top = [&] { return dlg->screenToClient(dlg->DeviceTree().getWindowRect()).top; };
    const auto scroll = [&](int code, int thumb = 0) {
        dlg->sendMessage(ui::WM_VSCROLL, ui::makeWParam(code, thumb), 0);
        return dlg->ScrollPos();
    };
    // The taller pane comes first, to get the unscrolled place of the controls as the reference
    // for the cases below.
    dlg->moveWindow(0, 0, 332, design + 50);
    ui::ScrollInfo info;
    ASSERT_TRUE(dlg->getScrollInfo(ui::SB_VERT, info));
    EXPECT_EQ(info.max, 0) << "a taller pane has nothing to scroll";
    EXPECT_EQ(scroll(ui::SB_LINEDOWN), 0);
    const int origin = top();

    struct Case {
        int lower;  // how much lower than the design the pane is
        int line, page;
    };
    // For 200 pixels a line is 200 / 20 = 10 and a page 200 / 10 = 20. For 30 the divisions give 1
    // and 3, so the minimum of 5 applies to both.
    for (const Case c : {Case{200, 10, 20}, Case{30, 5, 5}}) {
        dlg->moveWindow(0, 0, 332, design - c.lower);
        const int range = design - dlg->getClientRect().height();
        ASSERT_EQ(range, c.lower);
        ASSERT_TRUE(dlg->getScrollInfo(ui::SB_VERT, info));
        EXPECT_EQ(info.max, design);
        EXPECT_EQ(info.page, static_cast<unsigned>(design - c.lower));
        EXPECT_EQ(scroll(ui::SB_LINEDOWN), c.line);
        EXPECT_EQ(top(), origin - c.line) << "the controls move up with the page";
        EXPECT_EQ(scroll(ui::SB_PAGEDOWN), c.line + c.page);
        // Goes two pixels short of the end, so that the next step overshoots in either case: 198 +
        // 20 would be 218 and has to stop at 200.
        EXPECT_EQ(scroll(ui::SB_THUMBTRACK, range - 2), range - 2);
        EXPECT_EQ(scroll(ui::SB_PAGEDOWN), range) << "never past R";
        EXPECT_EQ(scroll(ui::SB_LINEDOWN), range);
        EXPECT_EQ(scroll(ui::SB_ENDSCROLL), range);
        dlg->sendMessage(ui::WM_MOUSEWHEEL, ui::makeWParam(0, 120), 0);
        EXPECT_EQ(dlg->ScrollPos(), range - c.line) << "the wheel forward is a line up";
        // The wheel's movement sits in the upper 16 bits; the cast keeps the bit pattern of -120,
        // which is 65416 there, for the receiver to read as signed.
        dlg->sendMessage(ui::WM_MOUSEWHEEL, ui::makeWParam(0, static_cast<std::uint16_t>(-120)), 0);
        EXPECT_EQ(dlg->ScrollPos(), range);
        EXPECT_EQ(top(), origin - range);
        // More lines than needed, 20 for the first case and 6 for the second, so the surplus shows
        // that the position stops at 0.
        for (int i = 0; i < 30; ++i)
            scroll(ui::SB_LINEUP);
        EXPECT_EQ(dlg->ScrollPos(), 0);
        EXPECT_EQ(top(), origin);
        // Scrolls away from the top first; otherwise the enlarged pane would find the content in
        // place already and the last two checks would prove nothing.
        scroll(ui::SB_PAGEDOWN);
        dlg->moveWindow(0, 0, 332, design + 50);
        EXPECT_EQ(dlg->ScrollPos(), 0);
        EXPECT_EQ(top(), origin) << "a taller pane scrolls the content back";
    }
}
