// The playback view with its real forms against the real record file
// server (Vaultlib, in this process, over recordings written by the record
// writer): a query fills the time bars, playing replays the recording into
// the channel's pane, and a clip of the server's backup exchange is read
// back by ffprobe. In recorder mode the simulated recorder answers the
// query and the clip download, and Vaultlib the recorder's replay URL.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "lang/CLanguage2.h"
#include "media/RecordServerLogin.h"
#include "media/tests/MediaPeer.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/tests/HeldClipEnds.h"
#include "rewind3/tests/HubQueries.h"
#include "rewind3/windows/CClipPathCfgDlg.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "rewind3/windows/CVQPlayerView.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "toolkit/Skin.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/PumpUntil.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/tests/FakeHost.h"

void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

namespace fs = std::filesystem;
using playback::testing::At;

class ServerReplayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerRewind3Dialogs();
        registerRewind3Resources();
        CLanguage2::instance()->SetInitLang(11);
        SetSkin(2052);
        DURED_Startup(0, 0, &CVQPlayerApp::ClientMsgCallback, 0);
        DURED_SetClipCallback(&CVQPlayerApp::ClipProgressCallback);
    }
    void SetUp() override
    {
        CLanguage2::instance()->SetLang(2052);
        // Four seconds of pictures of "cam" channel 1 from 10:00:00.
        const fs::path path = roots.Write('D', "Normal", "cam", 1, At("2026-12-14 10:00:00"), At("2026-12-14 10:00:04"));
        ASSERT_TRUE(playback::testing::WritePlayableRecord(path, 4));
        const std::time_t end = At("2026-12-14 10:00:04");
        const timespec times[2] = {{end, 0}, {end, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);

        vaultHost.devices = {{1000, 1, "cam"}};
        vaultHost.server = &server;
        server.SetClientLoginCB(&vaultHost);
        // As the record file server program does: the login of the setting,
        // here the shipped one.
        const devlink::RecordServerLogin login = devlink::LoadRecordServerLogin();
        server.SetBackupCredentials(login.user.c_str(), login.password.c_str());
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = static_cast<uint16_t>(server.Impl()->ListenPort());

        ASSERT_TRUE(frame.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 1200, 800},
                                 ui::WindowHandle::None));
        ASSERT_TRUE(view.Create(frame.handle()));
        view.moveWindow(0, 0, 1200, 800);
    }
    void TearDown() override
    {
        view.VideoForm().StopAll();
        view.destroyWindow();
        frame.destroyWindow();
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }

    playback::testing::RecordRoots roots{"rewind3_replay"};
    vault::testing::FakeHost vaultHost;
    CVaultlib server;
    uint16_t port = 0;
    ui::testing::MessageLog frame;
    playback::RewindSettings settings{roots.Home()};
    CVQPlayerView view{settings};
};

devicemodel::DeviceRecord ServerChannel(int code, const char16_t* name)
{
    devicemodel::DeviceRecord r;
    r.ChannelNum = code;
    r.Name = name;
    return r;
}

TEST_F(ServerReplayTest, QueryPlaysTheRecordingAndClipsItsSpan)
{
    rewind3::PlayerViewHub& hub = *view.Hub();
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 14);
    ASSERT_EQ(rewind3::testing::QueryRecordServer(hub, "127.0.0.1", port, {ServerChannel(1001, u"cam 1")}, date).result, 1);
    ASSERT_EQ(view.ChannelForm().UsedRowCount(), 1);
    CChnVideoForm& video = view.VideoForm();
    EXPECT_TRUE(video.IsOnePane());
    EXPECT_EQ(video.PaneChannel(0), 1001);

    // Play from the start of the day: the clock skips to the recording and
    // the pane replays it.
    hub.OnPlayerCommand(rewind3::PLAYCMD_STOP, 1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return video.PaneHandle(0) != 0; }, 10000));
    EXPECT_EQ(static_cast<int>(hub.PlayClock()), 36000);
    EXPECT_TRUE(video.State().playing);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !video.Pane(0).m_sink->newestImage().isNull(); }, 20000))
        << "the server's pictures reach the pane";
    hub.OnPlayerCommand(rewind3::PLAYCMD_STOP, 0);
    EXPECT_EQ(video.PaneHandle(0), 0);

    // The span as a clip through the server's backup exchange.
    const devlink::RecordServerLogin login = devlink::LoadRecordServerLogin();
    video.SetClipStart(36000);
    video.SetClipEnd(36004);
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(CLanguage2::instance()->TranslatePublicString(100020));
        video.ExportServerClip({"127.0.0.1", port, login.user, login.password}, roots.Home().string(), date);
        ASSERT_TRUE(video.ClipRunning());
        // The box once the clip's stop is over.
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() == 1; }, 30000));
        EXPECT_FALSE(video.ClipRunning());
    }
    const fs::path avi = roots.Home() / "Clipping" / "127.0.0.1_1001_20261214100000_20261214100004.avi";
    ASSERT_TRUE(fs::exists(avi));
    const fs::path out = roots.Home() / "probe.txt";
    ASSERT_EQ(devlink::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                     "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi.string()},
                                    out),
              0);
    std::ifstream in(out);
    int frames = 0;
    in >> frames;
    EXPECT_NEAR(frames, 100, 30) << "four seconds of 25 pictures a second";
}

TEST_F(ServerReplayTest, ServerErrorsOfAClipShowTheirMessages)
{
    CChnVideoForm& video = view.VideoForm();
    video.SetPaneChannels({1001});
    video.SetLayout(1);
    video.SetClipStart(36000);
    video.SetClipEnd(36004);
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 14);
    // A code from the clip thread ends the export with its message.
    for (const auto& [code, message] : std::vector<std::pair<int, int>>{{-3, 100015}, {-4, 100019}, {-5, 100016}}) {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(CLanguage2::instance()->TranslatePublicString(message));
        video.sendMessage(CChnVideoForm::WM_CLIP_PROGRESS, static_cast<ui::WParam>(code), 0);
    }
    // A server that is not there: -3 from the real clip thread.
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(CLanguage2::instance()->TranslatePublicString(100015));
        server.StopService();
        video.ExportServerClip({"127.0.0.1", port, "tvkor", "tvkor"}, roots.Home().string(), date);
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() == 1; }, 30000));
        EXPECT_FALSE(video.ClipRunning());
    }
    // A folder on a full disk: -5.
    {
        ui::testing::MessageBoxScript boxes;
        boxes.expect(CLanguage2::instance()->TranslatePublicString(100016));
        std::vector<rewind3::RecordItem> items{{1, 0, -1, 1, 0, (roots.Home() / "none.h264").string()}};
        playback::testing::WritePlayableRecord(roots.Home() / "none.h264", 1);
        video.ExportLocalClip(items, "/dev/full", date, "cam");
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() == 1; }, 30000));
        EXPECT_EQ(video.ClipHandle(), 0);
    }
}

// Recorder mode: the row's HTTP port is the simulated recorder, which
// answers the query and the clip download; its RTSP port is Vaultlib, which
// answers the recorder's replay URL ("/replay/01?stime=...": device 0,
// channel 1) from the record writer's files.
class RecorderReplayTest : public ServerReplayTest {
protected:
    void SetUp() override
    {
        ServerReplayTest::SetUp();
        if (HasFatalFailure())
            return;
        // The record after the fixture's: 10:00:04 to 10:00:08.
        const fs::path next = roots.Write('D', "Normal", "cam", 1, At("2026-12-14 10:00:04"), At("2026-12-14 10:00:08"));
        ASSERT_TRUE(playback::testing::WritePlayableRecord(next, 4));
        const std::time_t end = At("2026-12-14 10:00:08");
        const timespec times[2] = {{end, 0}, {end, 0}};
        ::utimensat(AT_FDCWD, next.c_str(), times, 0);
        vaultHost.devices.push_back({0, 1, "cam"});

        // The recorder lists the two files of channel 1 as records that
        // follow each other without a gap: the second begins the second
        // after the first ends.
        devsim::SimRecorderState s;
        s.records = {
            {1, "1", "20261214100000", "20261214100003", 0, 11},
            {1, "1", "20261214100004", "20261214100008", 0, 12},
            {2, "1", "20261214100000", "20261214100004", 0, 13},  // a channel Vaultlib has no file of
        };
        recorder.SetState(s);
        ASSERT_TRUE(sim.Start());
        nvr.Type = devicemodel::kDeviceRecorder;
        nvr.ID = 50;
        nvr.Name = u"nvr";
        nvr.Host = u"127.0.0.1";
        nvr.HttpPort = sim.Port();
        nvr.RtspPort = port;
        nvr.User = u"admin";
        nvr.Password = u"12345";
    }
    void TearDown() override
    {
        ServerReplayTest::TearDown();
        sim.Stop();
    }

    // The recorder serves clip downloads on the row's RTSP port: 50
    // pictures for any span, the recorder going silent after `stallAfter`
    // of them (-1: never).
    void ServeClips(int stallAfter = -1)
    {
        nvr.RtspPort = sim.Port();
        const fs::path stream = roots.Home() / "clip.h264";
        ASSERT_EQ(devlink::testing::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-frames:v", "50",
                                            "-c:v", "libx264", "-g", "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f",
                                            "h264", stream.string()}),
                  0);
        const std::vector<std::uint8_t> bytes = devlink::testing::ReadFile(stream);
        devsim::SimRecorderState s = recorder.State();
        for (const auto& picture : devsim::SimRecorder::PicturesOf(std::string(bytes.begin(), bytes.end()))) {
            std::string unit;
            for (const auto& nal : picture)
                unit += std::string("\0\0\0\1", 4) + nal;
            s.backupFrames.push_back(unit);
        }
        ASSERT_EQ(s.backupFrames.size(), 50u);
        s.backupStallAfter = stallAfter;
        recorder.SetState(s);
    }

    // A channel form of its own in the one-pane layout on channel 1 in
    // recorder mode, its messages kept, clipping 10:00:02 to 10:00:06.
    std::unique_ptr<CChnVideoForm> RecorderForm()
    {
        auto form = std::make_unique<CChnVideoForm>();
        form->SetServices({[] { return rewind3::kQueryRecorder; }, {}, [this](int id) { messages.push_back(id); }, {}});
        EXPECT_TRUE(form->Create(frame.handle()));
        form->moveWindow(0, 0, 1000, 600);
        form->SetPaneChannels({1});
        form->SetLayout(1);
        form->SetClipStart(36002);
        form->SetClipEnd(36006);
        return form;
    }

    // Frames and duration of an AVI file as ffprobe reads them; a file
    // without its index has no duration.
    std::pair<int, double> Probe(const fs::path& avi)
    {
        const fs::path out = roots.Home() / "probe.txt";
        int frames = -1;
        double duration = 0;
        if (devlink::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                   "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi.string()},
                                  out) == 0)
            std::ifstream(out) >> frames;
        if (devlink::testing::Run({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                   avi.string()},
                                  out) == 0)
            std::ifstream(out) >> duration;
        return {frames, duration};
    }

    devsim::SimRecorder recorder;
    devsim::SimServer sim{recorder};
    devicemodel::DeviceRecord nvr;
    std::vector<int> messages;
};

TEST_F(RecorderReplayTest, QueryPlaysFromVaultlibAndANextRecordKeepsTheReplay)
{
    CVQPlayerApp app;  // shows the form's notices
    rewind3::PlayerViewHub& hub = *view.Hub();
    const auto date = rewind3::QueryDateTime::Of(2026, 12, 14);
    ASSERT_EQ(rewind3::testing::QueryRecorder(hub, nvr, {1, 2}, date).result, 1);
    EXPECT_EQ(hub.QueryMode(), rewind3::kQueryRecorder);
    EXPECT_TRUE(recorder.State().loggedIn) << "the query went to the row's HTTP port";
    ASSERT_EQ(view.ChannelForm().UsedRowCount(), 2);
    CChnVideoForm& video = view.VideoForm();
    EXPECT_EQ(video.PaneChannel(0), 1);
    EXPECT_EQ(video.PaneChannel(1), 2);

    hub.OnPlayerCommand(rewind3::PLAYCMD_STOP, 1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return video.PaneHandle(0) != 0; }, 10000));
    EXPECT_GE(static_cast<int>(hub.PlayClock()), 36000);
    const std::intptr_t replay = video.PaneHandle(0);
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return !video.Pane(0).m_sink->newestImage().isNull(); }, 20000))
        << "Vaultlib's pictures of channel 1 reach its pane";

    // Channel 2 has no file at Vaultlib: 404, and the notice of string 71.
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return app.MessageWindow() && app.MessageWindow().isWindowVisible(); },
                                       20000));
    EXPECT_EQ(app.MessageWindow().Text(), QStringLiteral("通道2已经在其它客户端播放！"));

    // From 10:00:04 the record that follows without a gap is the current
    // one, and the recorder's replay goes on: no second replay is opened.
    // (Vaultlib ends its stream with the file; a recorder streams on.)
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return hub.PlayClock() >= 36005; }, 20000));
    EXPECT_LT(hub.PlayClock(), 36008);
    EXPECT_EQ(video.PaneHandle(0), replay);
    hub.OnPlayerCommand(rewind3::PLAYCMD_STOP, 0);
    EXPECT_EQ(video.PaneHandle(0), 0);
    if (app.MessageWindow())
        app.MessageWindow().destroyWindow();
}

TEST_F(RecorderReplayTest, ClipOverTwoRecordsIsTwoFilesOfWholeRecords)
{
    ASSERT_NO_FATAL_FAILURE(ServeClips());

    rewind3::PlayerViewHub& hub = *view.Hub();
    ASSERT_EQ(rewind3::testing::QueryRecorder(hub, nvr, {1}, rewind3::QueryDateTime::Of(2026, 12, 14)).result, 1);
    CChnVideoForm& video = view.VideoForm();
    ASSERT_TRUE(video.IsOnePane());
    // A span from 10:00:02 to 10:00:06 touches both records; each goes
    // whole into its own file.
    video.SetClipStart(36002);
    video.SetClipEnd(36006);
    settings.SetClipFolder(roots.Home().string());
    {
        ui::testing::DialogScript folder;
        folder.onOpen(CClipPathCfgDlg::kTemplateId, [](ui::Dialog& d) { d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0); });
        ui::testing::MessageBoxScript boxes;
        boxes.expect(CLanguage2::instance()->TranslatePublicString(100020));
        hub.OnPlayerCommand(rewind3::PLAYCMD_EXPORT, 0);
        ASSERT_TRUE(video.ClipRunning());
        ASSERT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() == 1; }, 30000));
    }
    EXPECT_EQ(video.ClipHandle(), 0);
    EXPECT_EQ(recorder.State().backupInits,
              (std::vector<std::string>{"INIT&1&0&20261214100000&20261214100003&END",
                                        "INIT&1&0&20261214100004&20261214100008&END"}));
    for (const char* name : {"127.0.0.1_1_20261214100000_20261214100003.avi",
                             "127.0.0.1_1_20261214100004_20261214100008.avi"}) {
        const fs::path avi = roots.Home() / "Clipping" / name;
        ASSERT_TRUE(fs::exists(avi)) << name;
        const fs::path out = roots.Home() / "probe.txt";
        ASSERT_EQ(devlink::testing::Run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", avi.string()},
                                        out),
                  0);
        std::ifstream in(out);
        int frames = 0;
        in >> frames;
        EXPECT_EQ(frames, 50) << name;
    }
}

// A clip over two records whose stops take long: each runs beside the
// window. The second record's clip starts only once the first one's stop
// is over; after the last the form is idle at once, and the operator hears
// that the clip is exported once its stop is over and the files are whole.
TEST_F(RecorderReplayTest, ClipStopsRunBesideTheWindowAndEachInItsTurn)
{
    ASSERT_NO_FATAL_FAILURE(ServeClips());
    rewind3::testing::HeldClipEnds ends;
    const std::unique_ptr<CChnVideoForm> form = RecorderForm();
    const std::vector<rewind3::RecordItem> items{{1, 36000, 36003, 0, 11, ""}, {1, 36004, 36008, 0, 12, ""}};
    form->ExportRecorderClip(items, nvr, roots.Home().string(), rewind3::QueryDateTime::Of(2026, 12, 14));

    // The first clip's end is in and its stop held: the window goes on.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return ends.Held() == 1 && form->ClipHandle() == 0; }, 60000));
    ASSERT_FALSE(ends.TimedOut()) << "the window waited for the first clip's stop";
    EXPECT_TRUE(form->ClipRunning());
    EXPECT_FALSE(form->LookupsPending()) << "the next clip did not wait for the stop";
    EXPECT_EQ(recorder.State().backupInits.size(), 1u);

    ends.Release(1);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return ends.Held() == 2 && !form->ClipRunning(); }, 60000));
    ASSERT_FALSE(ends.TimedOut()) << "the window waited for the second clip's stop";
    EXPECT_EQ(form->ClipHandle(), 0);
    EXPECT_TRUE(messages.empty()) << "told before the stop was over";
    EXPECT_EQ(recorder.State().backupInits.size(), 2u);

    ends.Release(2);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return !messages.empty(); }, 60000));
    EXPECT_EQ(messages, std::vector<int>{rewind3::kStringClipDone});
    for (const char* name : {"127.0.0.1_1_20261214100000_20261214100003.avi",
                             "127.0.0.1_1_20261214100004_20261214100008.avi"}) {
        const auto [frames, duration] = Probe(roots.Home() / "Clipping" / name);
        EXPECT_EQ(frames, 50) << name;
        EXPECT_GT(duration, 0.0) << name;
    }
}

// The form closes while its recorder has gone silent in the middle of a
// clip: the clip is stopped, its file finished with the pictures that
// came, and the recorder told once.
TEST_F(RecorderReplayTest, ClosingMidClipOfASilentRecorderFinishesTheFile)
{
    ASSERT_NO_FATAL_FAILURE(ServeClips(20));
    std::unique_ptr<CChnVideoForm> form = RecorderForm();
    const std::vector<rewind3::RecordItem> items{{1, 36000, 36003, 0, 11, ""}};
    form->ExportRecorderClip(items, nvr, roots.Home().string(), rewind3::QueryDateTime::Of(2026, 12, 14));
    // The 20th picture (38 %) is in, and the recorder silent.
    ASSERT_TRUE(ui::testing::pumpUntil(
        [&] { return form->ClipPercent() >= 38 && recorder.State().backupStalled; }, 60000));
    form.reset();
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(ui::testing::pumpUntil([&] { return recorder.State().backupStops == 1; }, 60000));
    const auto [frames, duration] = Probe(roots.Home() / "Clipping" / "127.0.0.1_1_20261214100000_20261214100003.avi");
    EXPECT_EQ(frames, 20);
    EXPECT_GT(duration, 0.0);
}

}  // namespace
