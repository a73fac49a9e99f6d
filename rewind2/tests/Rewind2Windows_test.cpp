// Rewind2's windows offscreen, on the real Devlink with a record file that
// has pictures: the view's player layout and controls, the command line's
// files, the position slider's seeks, steps, speed and the loop at the end;
// the query pane's checks, presets and the command line's device; a local
// search and a record server's list (the simulated record server in this
// process) through the frame, a download played.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QTimeEdit>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "ipc/SharedMapping.h"
#include "lang/CLanguage2.h"
#include "playback/PlayerMapping.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "profile/Profile.h"
#include "rewind2/tests/Rewind2Frame.h"
#include "rewind2/windows/CVQPlayerApp.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"
#include "toolkit/Skin.h"
#include "ui/WindowRegistry.h"
#include "ui/controls/ComboBox.h"
#include "ui/testing/Input.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

namespace rewind2 {
namespace {

namespace fs = std::filesystem;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never

using Rewind2WindowsTest = testing::Rewind2WindowsTest;

TEST_F(Rewind2WindowsTest, StartUpHelpers)
{
    int calls = 0;
    EXPECT_TRUE(CVQPlayerApp::OpenDatabase([&] { return ++calls == 10 ? 1 : 0; }));
    EXPECT_EQ(calls, 10) << "the tenth try opens it";
    calls = 0;
    EXPECT_FALSE(CVQPlayerApp::OpenDatabase([&] { return ++calls, 0; }));
    EXPECT_EQ(calls, 10);

    const fs::path config = roots.Home() / "Data" / "Config.ini";
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("Rewind2")) << "no file";
    WritePrivateProfileString("REWIND_V2", "Window Text", "", config);
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("Rewind2")) << "an empty value";
    WritePrivateProfileString("REWIND_V2", "Window Text", "录像回放 2", config);
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("录像回放 2"));
}

TEST_F(Rewind2WindowsTest, PlayersLayOutInAGridAndSwitchToOneByDoubleClick)
{
    CVQPlayerView& view = MakeFrame().View();
    const ui::Rect area = view.VideoArea();
    ASSERT_GT(area.width(), 100);
    ASSERT_GT(area.height(), 100);
    const int cw = (area.width() - 3) / 2;
    const int ch = (area.height() - 3) / 2;
    for (int i = 0; i < 4; ++i) {
        const ui::Rect r = view.screenToClient(view.Player(i).getWindowRect());
        EXPECT_EQ(r, (ui::Rect{(i % 2) * (cw + 1) + 1, (i / 2) * (ch + 1) + 1, (i % 2) * (cw + 1) + 1 + cw,
                               (i / 2) * (ch + 1) + 1 + ch}))
            << i;
        EXPECT_TRUE(view.Player(i).isWindowVisible());
    }

    // Player 3 double-clicked: alone over the video area; again: the grid,
    // player 3 still selected. Then another player from the grid.
    view.sendMessage(CVQPlayerView::WM_PLAYER_DBLCLK, 3);
    EXPECT_EQ(view.Layout(), 1);
    EXPECT_EQ(view.SelectedPlayer(), 3);
    EXPECT_EQ(view.screenToClient(view.Player(3).getWindowRect()),
              (ui::Rect{1, 1, area.width() - 1, area.height() - 1}));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(view.Player(i).isWindowVisible()) << i;
    view.sendMessage(CVQPlayerView::WM_PLAYER_DBLCLK, 3);
    EXPECT_EQ(view.Layout(), 4);
    EXPECT_EQ(view.SelectedPlayer(), 3);
    view.sendMessage(CVQPlayerView::WM_PLAYER_DBLCLK, 1);
    EXPECT_EQ(view.Layout(), 1);
    EXPECT_EQ(view.SelectedPlayer(), 1);
    EXPECT_TRUE(view.Player(1).isWindowVisible());
}

// A player without a file is black, as the suite's other players are; the
// selected one keeps its lighter colour.
TEST_F(Rewind2WindowsTest, EmptyPlayersAreBlack)
{
    CVQPlayerView& view = MakeFrame().View();
    for (int i = 0; i < 4; ++i) {
        CImageDlg& player = view.Player(i);
        const ui::Rect r = player.m_video.getClientRect();
        const ui::testing::Pixels px = ui::testing::Pixels::ofClient(player.m_video.handle());
        EXPECT_EQ(px.at(r.width() / 2, r.height() / 2),
                  player.m_video.m_bSelected ? player.m_video.m_selectedColour : ui::rgb(0, 0, 0))
            << i;
    }
}

TEST_F(Rewind2WindowsTest, CommandLineFilesPlayThenPause)
{
    // The second file presses play again: the player's own file pauses.
    const fs::path second = roots.Home() / "second.H264";
    fs::copy_file(playable, second);
    const std::string line = "\"rewind2\" \"" + playable.string() + "\" \"" + second.string() + "\"";
    CVQPlayerView& view = MakeFrame(line).View();
    CImageDlg& player = view.Player(0);
    ASSERT_NE(player.m_handle, 0);
    EXPECT_EQ(player.m_path, QString::fromStdString(playable.string()));
    EXPECT_TRUE(player.m_bPaused);
    EXPECT_EQ(view.CurrentFile(), QString::fromStdString(second.string()));
    EXPECT_EQ(view.TotalTime(), DURED_ReplayTotalTime(player.m_handle));
    EXPECT_GT(view.TotalTime(), 0);

    // Play continues; stop resets the controls and keeps the name.
    view.PlaySelected();
    EXPECT_TRUE(player.m_bPlaying);
    view.StopSelected();
    EXPECT_EQ(player.m_handle, 0);
    EXPECT_EQ(view.getDlgItemText(CVQPlayerView::kTimeText), QStringLiteral("00:00/00:00"));
    EXPECT_EQ(player.m_path, QString::fromStdString(playable.string()));
}

// The speed ruler's seven ticks 1/8x ... 8x each carry their label: normal
// speed is the middle tick's "1".
TEST_F(Rewind2WindowsTest, TheSpeedRulerLabelsEveryTick)
{
    CRuleCtrl& ruler = MakeFrame().View().Ruler();
    const std::vector<int> xs = ruler.TickPositions();
    ASSERT_EQ(xs.size(), 7u);
    EXPECT_EQ(ruler.LabelOf(3), QStringLiteral("1"));
    ruler.updateWindow();
    const ui::testing::Pixels px = ui::testing::Pixels::ofClient(ruler.handle());
    const ui::Rect client = ruler.getClientRect();
    const int belowGroove = client.top + client.height() / 2 + 2 + ruler.thumbHeight;
    ASSERT_LT(belowGroove, client.bottom);
    for (std::size_t i = 0; i < xs.size(); ++i) {
        bool ink = false;
        for (int x = xs[i] - 3; x <= xs[i] + 3; ++x)
            for (int y = belowGroove; y < client.bottom; ++y) ink = ink || px.at(x, y) != ruler.backColor;
        EXPECT_TRUE(ink) << "no label under tick " << i;
    }
}

TEST_F(Rewind2WindowsTest, SliderSeeksStepsSpeedAndTheLoop)
{
    CVQPlayerView& view = MakeFrame().View();
    view.PlayLocalFile(QString::fromStdString(playable.string()));
    CImageDlg& player = view.Player(0);
    ASSERT_NE(player.m_handle, 0);
    CVQMediaSlider& slider = view.Slider();
    const int total = DURED_ReplayTotalTime(player.m_handle);
    ASSERT_GE(total, 2);
    EXPECT_EQ(slider.GetRangeMax(), total);
    const QString end = QString::asprintf("%02d:%02d", total / 60, total % 60);

    // Two clicks on one position seek once; the time text shows it.
    slider.SetPos(1);
    const int before = view.SeekCount();
    view.sendMessage(CVQPlayerView::WM_SLIDER_CLICKED, CVQPlayerView::kSlider, 1);
    view.sendMessage(CVQPlayerView::WM_SLIDER_CLICKED, CVQPlayerView::kSlider, 1);
    EXPECT_EQ(view.SeekCount(), before + 1);
    EXPECT_EQ(view.getDlgItemText(CVQPlayerView::kTimeText), QStringLiteral("00:01/") + end);
    view.sendMessage(CVQPlayerView::WM_SLIDER_CLICKED, 999, 1);  // another control: ignored
    EXPECT_EQ(view.SeekCount(), before + 1);

    // The slider tip: minutes and seconds of the click, clamped.
    view.sendMessage(CVQPlayerView::WM_SLIDER_TIP, CVQPlayerView::kSlider, 70);
    EXPECT_EQ(view.SliderTip(), end);

    // A real click on the bar's end seeks there and tips its time.
    const int seeks = view.SeekCount();
    ui::testing::Input::click(slider.handle(), ui::Point{slider.PosToPixel(total), 8});
    ASSERT_TRUE(pumpUntil([&] { return view.SeekCount() == seeks + 1; }, kWait_ms));
    EXPECT_EQ(slider.GetPos(), total);
    EXPECT_EQ(view.SliderTip(), end);

    // Speed: ruler position 5 is speed 2.
    view.sendMessage(CVQPlayerView::WM_RULER_MOVED, 5);
    EXPECT_EQ(player.m_speed, 2);
    EXPECT_EQ(view.Ruler().pos, 5);
    view.sendMessage(CVQPlayerView::WM_RULER_MOVED, 3);

    // The sound button shows pressed exactly while the sound is on.
    view.ToggleSound();
    EXPECT_EQ(view.SoundPressed(), player.m_bAudio);

    // A step enters step mode; play in step mode starts the file over.
    view.StepSelected();
    EXPECT_TRUE(player.m_bStep);
    view.PlaySelected();
    EXPECT_FALSE(player.m_bStep);
    EXPECT_NE(player.m_handle, 0);
    EXPECT_TRUE(player.m_bPlaying);

    // At the end the timer starts the file again.
    const std::intptr_t first = player.m_handle;
    ASSERT_TRUE(pumpUntil([&] { return DURED_ReplayCurTime(player.m_handle) >= DURED_ReplayTotalTime(player.m_handle); },
                          kWait_ms));
    view.OnTimer();
    EXPECT_NE(player.m_handle, 0);
    EXPECT_NE(player.m_handle, first) << "opened again";
    EXPECT_TRUE(player.m_bPlaying);
}

TEST_F(Rewind2WindowsTest, MappedFileAndDroppedPath)
{
    CVQPlayerView& view = MakeFrame().View();
    EXPECT_EQ(frame->sendMessage(CVQPlayerView::WM_PLAY_MAPPED_FILE), 0);
    EXPECT_EQ(view.Player(0).m_handle, 0) << "no mapping";

    ipc::SharedMapping mapping;
    ASSERT_TRUE(mapping.create(playback::kPlayerMappingName, playback::kPlayerMappingSize));
    const std::u16string path = playable.u16string();
    std::memcpy(static_cast<char*>(mapping.data()) + 8, path.data(), path.size() * 2);
    frame->sendMessage(CVQPlayerView::WM_PLAY_MAPPED_FILE);
    EXPECT_NE(view.Player(0).m_handle, 0);
    EXPECT_EQ(Played(0), QString::fromStdString(playable.string()));

    // A record path dragged onto player 2 plays there from its start.
    playback::RecordPathDrop drop{QString::fromStdString(playable.string())};
    view.sendMessage(CVQPlayerView::WM_ITEM_DROPPED, reinterpret_cast<ui::WParam>(&drop),
                     static_cast<ui::LParam>(ui::toU32(view.Player(2).handle())));
    EXPECT_NE(view.Player(2).m_handle, 0);
    EXPECT_EQ(view.SelectedPlayer(), 2);
    view.StopAll();
}

// The query pane's refusals, each with its message and no search.
TEST_F(Rewind2WindowsTest, QueryPaneChecksItsInput)
{
    CMainFrame& f = MakeFrame();
    CQueryRecFileDlg& pane = f.QueryPane();
    auto* startTime = pane.control<QTimeEdit>(CQueryRecFileDlg::kStartTime);
    auto* endTime = pane.control<QTimeEdit>(CQueryRecFileDlg::kEndTime);
    ASSERT_TRUE(startTime && endTime);
    CLanguage2& lang = *CLanguage2::instance();
    struct Case {
        const char* what;
        std::function<void()> set;
        int stringId;
    } cases[] = {
        {"an empty device", [&] { pane.setDlgItemText(CQueryRecFileDlg::kDeviceName, QString()); }, 11},
        {"end equal to start",
         [&] {
             startTime->setTime(QTime(8, 0, 0));
             endTime->setTime(QTime(8, 0, 0));
         },
         15},
        {"no server address",
         [&] {
             pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
             pane.setDlgItemText(CQueryRecFileDlg::kAddress, QString());
         },
         18},
        {"port 1024",
         [&] {
             pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
             pane.setDlgItemText(CQueryRecFileDlg::kPort, QStringLiteral("1024"));
         },
         19},
        {"port 65536",
         [&] {
             pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
             pane.setDlgItemText(CQueryRecFileDlg::kPort, QStringLiteral("65536"));
         },
         19},
        {"port 1025 is taken; nothing listens there",
         [&] {
             pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
             pane.setDlgItemText(CQueryRecFileDlg::kPort, QStringLiteral("1025"));
         },
         21},
    };
    for (const Case& c : cases) {
        pane.setDlgItemText(CQueryRecFileDlg::kDeviceName, lang.TranslateString(14));
        startTime->setTime(QTime(0, 0, 0));
        endTime->setTime(QTime(23, 59, 59));
        pane.checkDlgButton(CQueryRecFileDlg::kRemote, false);
        pane.setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("127.0.0.1"));
        pane.setDlgItemText(CQueryRecFileDlg::kPort, QStringLiteral("5000"));
        c.set();
        ui::testing::MessageBoxScript boxes;
        boxes.expect(lang.TranslateString(c.stringId));
        pane.OnSearch();
        EXPECT_FALSE(pane.IsSearching()) << c.what;
        EXPECT_FALSE(f.View().IsSearching()) << c.what;
    }

    // A pane shorter than the dialog scrolls: 200 pixels short, a line is
    // 10 pixels and a page 20; 40 short, both are 5; the wheel stops at
    // the ends.
    EXPECT_EQ(PaneScroll::LineStep(200), 10);
    EXPECT_EQ(PaneScroll::PageStep(200), 20);
    EXPECT_EQ(PaneScroll::LineStep(40), 5);
    EXPECT_EQ(PaneScroll::PageStep(40), 5);
    const int full = pane.FullHeight();
    pane.moveWindow(0, 0, 300, 240);
    const int range = full - pane.getClientRect().height();
    ASSERT_GT(range, 100);
    const ui::Rect searchAt = pane.screenToClient(ui::windowSnapshot(pane.getDlgItem(CQueryRecFileDlg::kSearch)).windowRect);
    pane.sendMessage(ui::WM_VSCROLL, ui::SB_PAGEDOWN);
    EXPECT_EQ(pane.ScrollPosition(), PaneScroll::PageStep(range));
    const ui::Rect scrolled = pane.screenToClient(ui::windowSnapshot(pane.getDlgItem(CQueryRecFileDlg::kSearch)).windowRect);
    EXPECT_EQ(scrolled.top, searchAt.top - PaneScroll::PageStep(range)) << "the controls moved up";
    pane.sendMessage(ui::WM_VSCROLL, ui::makeWParam(ui::SB_THUMBTRACK, 10000));
    EXPECT_EQ(pane.ScrollPosition(), range);
    pane.sendMessage(ui::WM_MOUSEWHEEL, ui::makeWParam(0, -120));
    EXPECT_EQ(pane.ScrollPosition(), range) << "the wheel stops at the end";
    pane.sendMessage(ui::WM_MOUSEWHEEL, ui::makeWParam(0, 120));
    EXPECT_EQ(pane.ScrollPosition(), range - PaneScroll::LineStep(range));
    pane.moveWindow(0, 0, 300, full + 50);
    EXPECT_EQ(pane.ScrollPosition(), 0);
    EXPECT_EQ(pane.screenToClient(ui::windowSnapshot(pane.getDlgItem(CQueryRecFileDlg::kSearch)).windowRect), searchAt);

    // A last drive before the first one.
    roots.AddDrive('E');
    CMainFrame& g = MakeFrame();
    ASSERT_EQ(g.QueryPane().DriveLetters(), (std::vector<char>{'D', 'E'}));
    ui::ComboBox(g.QueryPane().getDlgItem(CQueryRecFileDlg::kFirstDrive)).setCurSel(1);
    ui::ComboBox(g.QueryPane().getDlgItem(CQueryRecFileDlg::kLastDrive)).setCurSel(0);
    ui::testing::MessageBoxScript boxes;
    boxes.expect(lang.TranslateString(20));
    g.QueryPane().OnSearch();
    EXPECT_FALSE(g.QueryPane().IsSearching());
}

TEST_F(Rewind2WindowsTest, DeviceListPresetsAndTheClientsDevice)
{
    CQueryRecFileDlg& pane = MakeFrame("\"rewind2\" -Soft Cam").QueryPane();
    const ui::ComboBox names(pane.getDlgItem(CQueryRecFileDlg::kDeviceName));
    ASSERT_EQ(names.getCount(), 2) << "所有 and Camera 1; the recorder is left out";
    EXPECT_EQ(names.getCurSel(), 1) << "\"Cam\" preselects Camera 1";

    const auto preset = [](const std::u16string& name, uint32_t channels, uint32_t flag, uint32_t type,
                           uint32_t whole, const std::u16string& mapped) {
        playback::PresetBlock block{};
        std::memcpy(block.data(), name.data(), name.size() * 2);
        std::memcpy(block.data() + 512, name.data(), name.size() * 2);
        const std::u16string address = u"10.0.0.9";
        std::memcpy(block.data() + 1028, address.data(), address.size() * 2);
        std::memcpy(block.data() + 1540, mapped.data(), mapped.size() * 2);
        const uint32_t values[] = {channels, 6000, flag, type, whole};
        std::memcpy(block.data() + 1024, &values[0], 4);
        std::memcpy(block.data() + 2052, &values[1], 16);
        return block;
    };
    const ui::ComboBox channel(pane.getDlgItem(CQueryRecFileDlg::kChannel));

    // Flag 0: stored, the selection stays until the name is picked.
    pane.ApplyPreset(preset(u"Stored", 8, 0, 0, 1, u""));
    EXPECT_EQ(names.getCurSel(), 1);
    EXPECT_EQ(channel.getCount(), 5);
    names.setCurSel(names.getCount() - 1);
    pane.OnDeviceChanged(CQueryRecFileDlg::kDeviceName);
    EXPECT_EQ(channel.getCount(), 9) << "its 8 channels";
    EXPECT_EQ(pane.getDlgItemText(CQueryRecFileDlg::kAddress), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(pane.getDlgItemText(CQueryRecFileDlg::kPort), QStringLiteral("6000"));

    // Type 2: the channel list stays at 所有, disabled.
    pane.ApplyPreset(preset(u"Door", 4, 1, 2, 0, u""));
    EXPECT_EQ(channel.getCurSel(), 0);
    EXPECT_FALSE(channel.widget()->isEnabled());

    // A whole device of 500 channels offers 64; the mapped address wins.
    pane.ApplyPreset(preset(u"Big", 500, 1, 0, 1, u"192.0.2.1"));
    EXPECT_EQ(channel.getCount(), 65);
    EXPECT_TRUE(channel.widget()->isEnabled());
    EXPECT_EQ(pane.getDlgItemText(CQueryRecFileDlg::kAddress), QStringLiteral("192.0.2.1"));
    EXPECT_TRUE(pane.isDlgButtonChecked(CQueryRecFileDlg::kMapped));
    EXPECT_EQ(GetPrivateProfileString("UiConfig", "RecorderAddr", "", settings.File()), "192.0.2.1");
    pane.checkDlgButton(CQueryRecFileDlg::kMapped, false);
    pane.OnMappedAddress();
    EXPECT_EQ(pane.getDlgItemText(CQueryRecFileDlg::kAddress), QStringLiteral("10.0.0.9"));

    // Copy-data 34357 reaches the pane through the frame.
    const playback::PresetBlock block = preset(u"Sent", 2, 1, 0, 1, u"");
    const ui::CopyData data{playback::kCopyDataPreset, static_cast<uint32_t>(block.size()), block.data()};
    frame->sendMessage(ui::WM_COPYDATA, 0, reinterpret_cast<ui::LParam>(&data));
    EXPECT_EQ(channel.getCount(), 3);
}

// A local search through the pane: the file on drive D is listed, the pane
// is ready again, and a double click on the row plays it.
TEST_F(Rewind2WindowsTest, LocalSearchListsAndPlays)
{
    const std::time_t begin = playback::testing::EarlierToday(120);
    const fs::path file = PutRecord(begin);

    CMainFrame& f = MakeFrame();
    f.QueryPane().OnSearch();
    EXPECT_TRUE(f.QueryPane().IsSearching());
    ASSERT_TRUE(pumpUntil([&] { return !f.QueryPane().IsSearching(); }, kWait_ms));
    ASSERT_EQ(f.FileList().RowCount(), 1);
    EXPECT_EQ(f.FileList().Text(0, 0), QString::fromStdString(file.string()));
    EXPECT_EQ(f.FileList().Text(0, 1), QStringLiteral("2"));
    EXPECT_EQ(f.FileList().Text(0, 2), CLanguage2::instance()->TranslateString(22));
    f.FileList().OpenRow(0);
    EXPECT_NE(f.View().Player(0).m_handle, 0);
    EXPECT_EQ(Played(0), QString::fromStdString(file.string()));
    f.View().StopAll();

    // With the hour and minute picker: the search marks the file's hour,
    // another hour empties the list, the file's hour lists it again.
    CTimeCtrl picker;
    ASSERT_TRUE(picker.Create(ui::Rect{0, 0, 210, 630}, f.handle(), 10000));
    f.View().SetTimeCtrl(&picker);
    f.QueryPane().OnSearch();
    ASSERT_TRUE(pumpUntil([&] { return !f.QueryPane().IsSearching(); }, kWait_ms));
    std::tm local{};
    localtime_r(&begin, &local);
    EXPECT_TRUE(picker.Hour(local.tm_hour).hasRecords);
    picker.SelectHour((local.tm_hour + 1) % 24);
    EXPECT_EQ(f.FileList().RowCount(), 0);
    picker.SelectHour(local.tm_hour);
    ASSERT_EQ(f.FileList().RowCount(), 1);
    EXPECT_EQ(f.FileList().Text(0, 0), QString::fromStdString(file.string()));
    EXPECT_TRUE(picker.Minute(local.tm_min).hasRecords);
    f.View().SetTimeCtrl(nullptr);
}

// The hidden remote box checked: a record server's list, a download of
// its file that then plays, and a second double click that plays the
// downloaded file at once.
TEST_F(Rewind2WindowsTest, RecordServerListsAndDownloads)
{
    const fs::path served = roots.Home() / "served";
    fs::create_directories(served / "Normal");
    fs::copy_file(playable, served / "Normal" / "Camera 1_1_2026_01_01_00_00_00.h264");
    devsim::SimRecordServer device;
    device.SetRoot(served.string());
    devsim::SimServer server{device};
    ASSERT_TRUE(server.Start());

    CMainFrame& f = MakeFrame();
    const fs::path downloads = roots.Home() / "downloads";
    f.View().SetDownloadFolder(downloads.string());
    CQueryRecFileDlg& pane = f.QueryPane();
    pane.checkDlgButton(CQueryRecFileDlg::kRemote, true);
    pane.setDlgItemText(CQueryRecFileDlg::kAddress, QStringLiteral("127.0.0.1"));
    pane.setDlgItemText(CQueryRecFileDlg::kPort, QString::number(server.Port()));
    pane.control<QDateEdit>(CQueryRecFileDlg::kStartDate)->setDate(QDate(2000, 1, 1));
    pane.OnSearch();
    // The view's search thread ends a moment after the pane shows the list.
    ASSERT_TRUE(pumpUntil([&] { return !pane.IsSearching() && !f.View().IsSearching(); }, kWait_ms));
    ASSERT_EQ(f.FileList().RowCount(), 1);
    ASSERT_NE(f.FileList().Entry(0), nullptr);
    EXPECT_EQ(f.FileList().Entry(0)->origin, 1u);

    f.FileList().OpenRow(0);
    const fs::path local = downloads / "Camera 1_1_2026_01_01_00_00_00.h264";
    ASSERT_TRUE(pumpUntil([&] { return fs::exists(local) && f.View().Downloads().RunningCount() == 0; }, kWait_ms));
    EXPECT_EQ(fs::file_size(local), fs::file_size(playable));
    EXPECT_EQ(f.View().Player(0).m_handle, 0) << "a download does not play";
    f.FileList().OpenRow(0);
    EXPECT_NE(f.View().Player(0).m_handle, 0) << "the downloaded file plays";
    EXPECT_EQ(Played(0), QString::fromStdString(local.string()));
    f.View().StopAll();
    server.Stop();
}

}  // namespace
}  // namespace rewind2
