// Rewind3's windows offscreen, on the real Devlink with record files of the
// record writer: the application's start-up helpers, the main frame (its
// settings, copy-data, message 1325, the Escape filter, its limits), the
// pop-up pane (its skin pictures), the speed pop-up, the single-file window and the settings
// dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "ipc/SharedMapping.h"
#include "lang/CLanguage2.h"
#include "lang/LangTable.h"
#include "playback/PlayerMapping.h"
#include "playback/tests/PlayableRecord.h"
#include "playback/tests/RecordRoots.h"
#include "playback/windows/CImageDlg.h"
#include "playback/windows/CSysConfig.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "profile/Profile.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/tests/RecordingForms.h"
#include "rewind3/windows/CClipPathCfgDlg.h"
#include "rewind3/windows/CColorCheckBox.h"
#include "rewind3/windows/CMainFrame.h"
#include "rewind3/windows/CPopVideoPane.h"
#include "rewind3/windows/CSetTimeDlg.h"
#include "rewind3/windows/CSpeedCfgDlg.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "toolkit/Skin.h"
#include "ui/DeviceDrag.h"
#include "ui/DropTarget.h"
#include "ui/FileDialogs.h"
#include "ui/SystemMetrics.h"
#include "ui/testing/DialogScript.h"
#include "toolkit/CAutoHideFrame.h"
#include "ui/DockBar.h"
#include "ui/MessageBox.h"
#include "ui/Screens.h"
#include "ui/WindowRegistry.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MenuTexts.h"
#include "ui/testing/MessageBoxScript.h"
#include "ui/testing/MessageLog.h"
#include "ui/testing/Pixels.h"
#include "ui/testing/PumpUntil.h"

// Drives the player's windows inside the test process with sent and posted messages, synthetic
// input and scripted dialogs, then reads the outcome from accessors, painted pixels and the
// settings file. The base fixture makes the scratch home and record files; the frame, pane and
// image fixtures run its set-up first and then create their own window. A sent message has acted
// when the call returns, while a posted one needs the event loop pumped before the check.
// Language, skin folder, dialog hooks and the image window list are shared by the whole process,
// so tests reset or restore them.
void registerRewind3Dialogs();
void registerRewind3Resources();

namespace {

namespace fs = std::filesystem;
using ui::testing::Input;

// The suite's home in a scratch folder, the program's resources, and two
// record files: 3 s of pictures and one whose total time is 0.
class Rewind3WindowsTest : public ::testing::Test {
protected:
    // gtest runs this once for a test suite, and the fixtures derived from this one inherit it. It
    // therefore runs again in the same process for the frame, pane and image suites, and whatever
    // is added here must bear being repeated.
    static void SetUpTestSuite()
    {
        registerRewind3Dialogs();
        registerRewind3Resources();
        CLanguage2::instance()->SetInitLang(CVQPlayerApp::kProgramNumber);
        SetSkin(2052);
    }
    void SetUp() override
    {
        // The language belongs to one shared instance, and some tests switch it to English.
        // Setting it before every test keeps the Chinese texts expected below independent of the
        // order the tests run in.
        CLanguage2::instance()->SetLang(2052);
        playable = roots.Home() / "playable.h264";
        ASSERT_TRUE(playback::testing::WritePlayableRecord(playable, 3));
        playback::testing::RecordRoots::WriteRecordFile(roots.Home() / "zero.h264", true);
        zeroLength = roots.Home() / "zero.h264";
    }

    playback::testing::RecordRoots roots{"rewind3_windows"};
    fs::path playable;
    fs::path zeroLength;
};

TEST_F(Rewind3WindowsTest, DatabaseTriesAndWindowText)
{
    int calls = 0;
    // A non-zero result from the opener counts as success. It returns 0 nine times and 1 on the
    // tenth call, so the function has to keep trying that long, and a limit of nine would fail
    // here.
    EXPECT_TRUE(CVQPlayerApp::OpenDatabase([&] { return ++calls == 10 ? 1 : 0; }));
    EXPECT_EQ(calls, 10) << "the tenth try opens it";
    calls = 0;
    // The comma operator counts the call and then yields 0, so this opener never succeeds. The
    // count of 10 afterwards shows that the tries are bounded and that no eleventh is made.
    EXPECT_FALSE(CVQPlayerApp::OpenDatabase([&] { return ++calls, 0; }));
    EXPECT_EQ(calls, 10);
    EXPECT_EQ(CLanguage2::instance()->TranslateString(CVQPlayerApp::kStringDatabaseFailed),
              QStringLiteral("连接系统数据库失败!"));

    // The three reads go through one file in order: absent, present with an empty value, present
    // with a text. The first two fall back to the fixed name, so the read before the first write
    // must stay first.
    const fs::path config = roots.Home() / "Data" / "Config.ini";
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("Rewind3")) << "no file";
    WritePrivateProfileString("REWIND_V3", "Window Text", "", config);
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("Rewind3")) << "an empty value";
    WritePrivateProfileString("REWIND_V3", "Window Text", "录像回放 2", config);
    EXPECT_EQ(CVQPlayerApp::ReadWindowText(config), QStringLiteral("录像回放 2"));
}

TEST_F(Rewind3WindowsTest, DevlinkEventsBecomeMessagesOfTheWindowInTheUserValue)
{
    ui::testing::MessageLog wnd;
    ASSERT_TRUE(wnd.create("T", "", ui::WS_POPUP, ui::Rect{0, 0, 10, 10}, ui::WindowHandle::None));
    std::vector<std::tuple<ui::MsgId, ui::WParam, ui::LParam>> got;
    wnd.handler = [&](ui::MsgId m, ui::WParam w, ui::LParam l, ui::LResult&) {
        if (m == CVQPlayerApp::WM_CLIENT_EVENT || m == CVQPlayerApp::WM_CLIP_PROGRESS) got.emplace_back(m, w, l);
        return false;
    };
    // The callbacks get their target as a plain integer, the window handle, and turn it back into
    // a window. It is the same value a caller hands to Devlink as user data.
    const auto user = static_cast<std::intptr_t>(ui::toU32(wnd.handle()));
    // 0x12345 keeps 0x2345 and 0x10002 keeps 2. The two halves then share one LParam, 0x2345 in
    // the low word and 2 in the high word, while the event number 77 travels in the WParam.
    CVQPlayerApp::ClientMsgCallback(77, 0x12345, 0x10002, user);  // both cut to their low 16 bits
    // This call stands between the two that must arrive. Were it delivered, it would take the
    // second place in the list, and the check of got[1] below would fail.
    CVQPlayerApp::ClientMsgCallback(78, 1, 1, 0);                 // no window: nothing
    // The first argument, 5, does not reach the window. The message carries 0 as its WParam and 64
    // as its LParam.
    CVQPlayerApp::ClipProgressCallback(5, 0, 64, user);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return got.size() == 2; }));
    EXPECT_EQ(got[0], std::make_tuple(CVQPlayerApp::WM_CLIENT_EVENT, ui::WParam{77}, ui::makeLParam(0x2345, 2)));
    EXPECT_EQ(got[1], std::make_tuple(CVQPlayerApp::WM_CLIP_PROGRESS, ui::WParam{0}, ui::LParam{64}));
}

TEST_F(Rewind3WindowsTest, MessageTipShowsAtTheBottomRightForFiveSeconds)
{
    // Takes the place of real timers for this test, so that the seconds pass only through
    // advance(). It has to exist before the tip starts its timer.
    ui::testing::ManualTimerService timers;
    CVQPlayerApp app;
    ASSERT_EQ(CVQPlayerApp::Instance(), &app);
    app.ShowMessageTip(QStringLiteral("通道 3 正在被其他客户端播放"));
    CMsgWnd& tip = app.MessageWindow();
    EXPECT_TRUE(tip.isWindowVisible());
    EXPECT_EQ(tip.Text(), QStringLiteral("通道 3 正在被其他客户端播放"));
    const ui::Rect r = tip.getWindowRect();
    EXPECT_EQ(r.width(), CMsgWnd::kWidth);
    EXPECT_EQ(r.height(), CMsgWnd::kHeight);
    EXPECT_EQ(r.right, ui::workArea().right);
    EXPECT_EQ(r.bottom, ui::workArea().bottom);
    timers.advance(4000);
    // The second tip comes at 4000 ms. At 8000 ms the first tip's 5 s are long over but only 4 s
    // of the second have passed, so the window must still show; at 9000 ms the second tip's time
    // is up.
    app.ShowMessageTip(QStringLiteral("again"));
    timers.advance(4000);
    EXPECT_TRUE(tip.isWindowVisible()) << "a new tip starts the 5 s again";
    timers.advance(1000);
    EXPECT_FALSE(tip.isWindowVisible());
    tip.destroyWindow();
}

class FrameTest : public Rewind3WindowsTest {
protected:
    // Creates the frame but does not call InitFrame. Each test does that itself, because the
    // command line differs and some settings have to be written before the frame reads them.
    void SetUp() override
    {
        Rewind3WindowsTest::SetUp();
        ASSERT_TRUE(frame.Create(QStringLiteral("Rewind3")));
    }
    // Stopping the pane first closes a file that a test left open, for example after a failed
    // assertion, while the pane's window still exists.
    void TearDown() override
    {
        frame.PopupPane().Stop();
        frame.destroyWindow();
    }
    // Sends the block as another program's copy-data would arrive. The structure lives on this
    // stack and the data with the caller, so the frame may use both only during the call and must
    // copy what it wants to keep.
    ui::LResult copyData(std::uint64_t id, const void* data, std::size_t size)
    {
        ui::CopyData cd{static_cast<std::uintptr_t>(id), static_cast<std::uint32_t>(size), data};
        return frame.sendMessage(ui::WM_COPYDATA, 0, reinterpret_cast<ui::LParam>(&cd));
    }

    playback::RewindSettings settings{roots.Home()};
    // InitFrame writes the repaired folder into this very string, so the frame works on it by
    // reference. It has to be declared before the frame, which makes it live longer, as do the
    // settings above.
    std::string captureFolder;
    CMainFrame frame{settings, captureFolder};
};

// A window shown and hidden at once is mapped after all: the window manager
// takes the map request late, may activate the window, and the keys then go
// to it, hidden, and never to the frame's menu bar.
TEST_F(Rewind3WindowsTest, MakingTheFrameShowsNoWindowOfItsOwn)
{
    // Notes the name of every top-level widget that gets a show event. A check of visibility
    // afterwards would miss a window that was shown and hidden again at once.
    struct ShownWindows : QObject {
        QStringList shown;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget*>(o)->isWindow())
                shown << o->objectName();
            // False lets the event go on to its receiver, so watching does not change how the
            // frame is made.
            return false;
        }
    } filter;
    // Installed on the application, the filter sees the events of widgets that do not exist yet.
    // That is why this test makes its own frame: the frame fixture would have created one before
    // the filter was in place.
    qApp->installEventFilter(&filter);
    playback::RewindSettings settings{roots.Home()};
    std::string captureFolder;
    CMainFrame frame{settings, captureFolder};
    ASSERT_TRUE(frame.Create(QStringLiteral("Rewind3")));
    qApp->removeEventFilter(&filter);
    EXPECT_TRUE(filter.shown.isEmpty()) << filter.shown.join(u' ').toStdString();
    frame.destroyWindow();
}

TEST_F(FrameTest, SettingsFileRepairAndClientStartMenu)
{
    // The empty value has to be in the file before InitFrame, which reads the folder, puts the
    // default in its place and writes that back. The checks below cover the caller's string, the
    // file and the view.
    WritePrivateProfileString("Capture", "Path", "", settings.File());
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\" \"-Soft-ID=7&CHANNEL=3\""));
    EXPECT_EQ(captureFolder, settings.DefaultCaptureFolder()) << "an empty capture folder is repaired";
    EXPECT_EQ(GetPrivateProfileString("Capture", "Path", "", settings.File()), settings.DefaultCaptureFolder());
    EXPECT_EQ(frame.View().CaptureFolder(), captureFolder);
    EXPECT_FALSE(frame.StatusBar().isWindowVisible()) << "the status bar is made and hidden";
    ASSERT_NE(frame.MenuBar().GetMenu(), nullptr);
    EXPECT_EQ(frame.MenuBar().GetMenu()->getSubMenu(1)->getMenuItemCount(), 1)
        << "\"Soft\": the help menu keeps its one item";
    // Both query messages change the text of pane 1 although the status bar is hidden, so its text
    // can be read without showing it.
    frame.sendMessage(CMainFrame::WM_QUERY_RUNNING);
    EXPECT_EQ(frame.StatusBar().getPaneText(1), QStringLiteral("正在查询,请稍候......"));
    frame.sendMessage(CMainFrame::WM_QUERY_DONE);
    EXPECT_EQ(frame.StatusBar().getPaneText(1), QStringLiteral("查询完成"));
}

TEST_F(FrameTest, CopyDataPresetAndClientIdentifier)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    std::vector<playback::PresetBlock> presets;
    frame.SetPresetHandler([&](const playback::PresetBlock& b) { presets.push_back(b); });
    // The value before a message has come. The steps below build on each other, each one replacing
    // the identifier that the step before it left.
    EXPECT_EQ(frame.View().ClientIdentifier(), 2u);
    EXPECT_EQ(copyData(playback::kCopyDataClientId, nullptr, 0), 0);
    EXPECT_EQ(frame.View().ClientIdentifier(), 0xFFFFFFFFu) << "an empty payload";
    // The bytes are read with the lowest first: 21 43 00 00 gives 0x00004321. The two trailing
    // nines lie beyond the four bytes of the identifier and have no effect.
    const std::uint8_t id[6] = {0x21, 0x43, 0, 0, 9, 9};
    copyData(playback::kCopyDataClientId, id, sizeof id);
    EXPECT_EQ(frame.View().ClientIdentifier(), 0x4321u) << "the first four bytes";
    // The two bytes 01 00 fill the low half and the high half stays FFFF, giving 0xFFFF0001. The
    // identifier 0x4321 set just before leaves no trace: a short payload starts from 0xFFFFFFFF
    // and not from the old value.
    const std::uint8_t two[2] = {1, 0};
    copyData(playback::kCopyDataClientId, two, sizeof two);
    EXPECT_EQ(frame.View().ClientIdentifier(), 0xFFFF0001u) << "a short payload over 0xFFFFFFFF";

    // A preset reaches the handler as a block of fixed size. Of 5000 bytes the first 2068 are
    // kept, so index 2067 is the last; of 10 bytes indices 0 to 9 are filled, and index 10 is the
    // first zero.
    std::vector<std::uint8_t> big(5000, 0xAB);
    copyData(playback::kCopyDataPreset, big.data(), big.size());
    std::vector<std::uint8_t> small(10, 0x11);
    copyData(playback::kCopyDataPreset, small.data(), small.size());
    copyData(99, big.data(), big.size());
    ASSERT_EQ(presets.size(), 2u) << "other identifiers are ignored";
    EXPECT_EQ(presets[0].size(), 2068u);
    EXPECT_EQ(presets[0][2067], 0xAB) << "cut to 2068 bytes";
    EXPECT_EQ(presets[1][9], 0x11);
    EXPECT_EQ(presets[1][10], 0) << "the rest of a short block is zero";
}

TEST_F(FrameTest, EscapeFilterTakesKeyMessagesOnly)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    // Escape is 27 both as a key code and as a character, but other messages use the same
    // parameter for values of their own. A filter that looked at the number alone would swallow
    // them, so the table pairs 27 with messages of both kinds.
    const struct {
        ui::MsgId message;
        ui::WParam w;
        bool swallowed;
    } cases[] = {
        {ui::WM_KEYDOWN, ui::WParam(ui::VK_ESCAPE), true},
        {ui::WM_KEYUP, ui::WParam(ui::VK_ESCAPE), true},
        {ui::WM_CHAR, 27, true},
        {ui::WM_KEYDOWN, ui::WParam(ui::VK_RETURN), false},
        {ui::WM_LBUTTONDOWN, 27, false},  // a seek bar click at 0.27 s
        {playback::WM_SEEK_CLICKED, 27, false},
        {ui::WM_TIMER, 27, false},
    };
    // The messages are addressed to the view and offered to the frame, as happens when the view
    // has the focus. A true result means the message goes no further.
    for (const auto& c : cases) {
        ui::Msg msg{frame.View().handle(), c.message, c.w, 0, 0, {}};
        EXPECT_EQ(frame.preTranslateMessage(msg), c.swallowed) << c.message;
    }
}

TEST_F(FrameTest, TheViewIsTheFormOfTemplate101AndFillsTheFrame)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    CVQPlayerView& view = frame.View();
    EXPECT_EQ(view.templateId(), 101);
    EXPECT_EQ(frame.getDlgItem(static_cast<int>(ui::AFX_IDW_PANE_FIRST)), view.handle()) << "the frame's pane";
    frame.moveWindow(0, 0, 1300, 900);
    // Lays the view out in the frame's new size now, so that the rectangles read below are the
    // final ones.
    frame.recalcLayout();
    const ui::Rect client = view.getClientRect();
    EXPECT_GT(client.width(), 1200);
    EXPECT_EQ(view.VideoForm().getWindowRect().right, view.getWindowRect().right) << "the forms fill the view";
    // Enter and Escape end a dialog, never this form.
    const bool shown = view.isWindowVisible();
    // An ordinary dialog can be ended by the cancel command or by the keys themselves. Both ways
    // are tried, since closing one of them would leave the form open to the other.
    view.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    QWidget* form = view.widget();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form, &escape);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    // Runs whatever the keys may have posted, so that a form ended with a delay would be noticed
    // by the checks below.
    QApplication::processEvents();
    EXPECT_TRUE(ui::isWindow(view.handle()));
    EXPECT_EQ(view.isWindowVisible(), shown);
    // isVisibleTo tells whether the form would show if the frame did. It finds a form that was
    // hidden even when the frame itself is not on the screen, where isWindowVisible is false in
    // either case.
    EXPECT_TRUE(view.widget()->isVisibleTo(frame.widget())) << "not hidden by an ended dialog";
}

TEST_F(FrameTest, MinimumTrackingSizeAndFullScreenLimits)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    ui::MinMaxInfo info{};
    frame.sendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LParam>(&info));
    EXPECT_EQ(info.minTrackSize, (ui::Point{1080, 500}));
    // The argument 1 can only leave full screen, while 0 enters it from a normal window. Esc and
    // similar callers can thus ask to leave without first checking the state.
    frame.ToggleFullScreen(1);
    EXPECT_FALSE(frame.IsFullScreen()) << "leave only: nothing outside full screen";
    frame.ToggleFullScreen(0);
    EXPECT_TRUE(frame.IsFullScreen());
    frame.sendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LParam>(&info));
    EXPECT_EQ(info.minTrackSize, (ui::Point{1080, 500}));
    frame.ToggleFullScreen(1);
    EXPECT_FALSE(frame.IsFullScreen());
}

// Full screen is the desktop's: the frame covers the screen, its menu and
// both docked pages hidden so that the view alone does; Esc leaves it, from
// the view as from a page, and the bars come back.
TEST_F(FrameTest, FullScreenShowsTheViewAloneAndEscLeavesIt)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    // Maximised first, so that the end of the test can tell a return to the former state from a
    // return to a plain window.
    frame.showWindow(ui::SW_SHOWMAXIMIZED);
    // Gathers the bars the user sees now. Dock bars and auto-hide bars are left out, because they
    // are containers and edges rather than bars whose return is checked.
    std::vector<ui::ControlBar*> shown;
    for (ui::ControlBar* bar : frame.controlBars())
        if (bar->isWindowVisible() && !dynamic_cast<ui::DockBar*>(bar) && !dynamic_cast<CAutoHideBar*>(bar))
            shown.push_back(bar);
    // With an empty list both loops below would pass without checking a single bar.
    ASSERT_FALSE(shown.empty()) << "the menu bar";
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdFullScreen, 0);
    ASSERT_TRUE(frame.IsFullScreen());
    EXPECT_TRUE(frame.widget()->isFullScreen());
    for (ui::ControlBar* bar : shown) EXPECT_FALSE(bar->isWindowVisible());
    const ui::Rect view = frame.getActiveView()->getWindowRect();
    EXPECT_EQ(view, ui::primaryScreen().geometry);
    ui::testing::Input::key(frame.getActiveView()->handle(), Qt::Key_Escape);
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_FALSE(frame.widget()->isFullScreen());
    EXPECT_TRUE(frame.isZoomed()) << "back to maximised";
    for (ui::ControlBar* bar : shown) EXPECT_TRUE(bar->isWindowVisible()) << bar->getDlgCtrlId();
}

TEST_F(FrameTest, LanguageSwitchRetranslatesTheMenu)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    EXPECT_EQ(frame.MenuBar().GetMenu()->getMenuString(0, ui::MF_BYPOSITION), QStringLiteral("系统(&S)"));
    // The texts of the whole menu are kept and compared after the way to English and back. An item
    // that stayed English would pass the look at the first entry alone, but not this comparison.
    const std::vector<std::string> chinese = ui::testing::menuTexts(*frame.MenuBar().GetMenu());
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdEnglish, 0);
    EXPECT_EQ(frame.Language(), 1033u);
    EXPECT_EQ(frame.MenuBar().GetMenu()->getMenuString(0, ui::MF_BYPOSITION), QStringLiteral("&System"));
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdChinese, 0);
    EXPECT_EQ(ui::testing::menuTexts(*frame.MenuBar().GetMenu()), chinese);
}

// The menus are drawn by the frame's owner-drawn menu, which knows their
// access keys: Alt+S opens System, and a letter in it chooses its item
// (the settings dialog, template 188), in either language.
TEST_F(FrameTest, LettersInTheOpenMenuChooseTheirItems)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    frame.showWindow(ui::SW_SHOW);
    struct Case {
        ui::WParam language;
        Qt::Key letter;  // of the settings item: "配置(&C)", "&Settings"
    };
    for (const Case& c : {Case{playback::kCmdChinese, Qt::Key_C}, Case{playback::kCmdEnglish, Qt::Key_S}}) {
        frame.sendMessage(ui::WM_COMMAND, c.language, 0);
        bool opened = false;
        ui::testing::DialogScript script;
        // The settings dialog is modal, so the script has to be waiting before the letter is
        // typed. It notes that the dialog came up and ends it at once, or the test would stay
        // inside it.
        script.onOpen(CSysConfig::kTemplateId, [&](ui::Dialog& d) {
            opened = true;
            d.endDialog(ui::IDCANCEL);
        });
        // The letter once the menu is open; a menu still open after it is closed.
        QTimer typist;
        // The first tick that finds an open menu types the item's letter. A later tick that still
        // finds one types Escape, so a letter that chose nothing cannot leave the menu open.
        int typed = 0;
        QObject::connect(&typist, &QTimer::timeout, [&] {
            const std::vector<QWidget*> levels = ui::openPopupMenus();
            if (levels.empty()) return;
            QTest::keyClick(levels.front(), typed++ == 0 ? c.letter : Qt::Key_Escape);
        });
        typist.start(5);
        // The same keys serve both languages, since the menu is "系统(&S)" in one and "&System" in
        // the other. The typist already runs at this point, because the letter can be typed only
        // while the menu is open.
        Input::key(frame.View().handle(), Qt::Key_S, Qt::AltModifier);
        // More than one typed key means that the letter missed its item. The wait then ends at
        // once and the check below fails, instead of after the full minute.
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return opened || typed > 1; }, 60000));
        EXPECT_TRUE(opened) << c.language;
    }
}

// The record query page beside the view changes its language with the
// menu, both ways.
TEST_F(FrameTest, LanguageSwitchRetranslatesThePages)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    // This frame has no device table to read: its box is answered.
    const ui::MessageBoxHook previous = ui::setMessageBoxHook([](const ui::MessageBoxRequest&) { return ui::IDOK; });
    ASSERT_TRUE(frame.View().CreateQueryPage("\"/opt/rewind3\""));
    ui::setMessageBoxHook(previous);
    CQueryRecFileDlg* query = frame.View().QueryDialog();
    ASSERT_NE(query, nullptr);
    constexpr int kRemoteQuery = 1031;
    // The expected English text is read straight from the language file, so the page is compared
    // with the source of its texts and not with what the language object returns.
    lang::LangTable english;
    english.load(CLanguage2::instance()->programFolderPath() + QStringLiteral("/lang/1033.lang"));
    ASSERT_NE(english.dialog(CQueryRecFileDlg::kTemplateId), nullptr);
    const QString remote = english.dialog(CQueryRecFileDlg::kTemplateId)->at(kRemoteQuery);
    const QString chinese = query->getDlgItemText(kRemoteQuery);
    // If both texts were equal, the checks after the switches would hold even for a page that
    // never changed.
    ASSERT_NE(chinese, remote);
    CChannelForm& form = frame.View().ChannelForm();
    ASSERT_TRUE(form);
    // The channel form's zoom box in the language, as wide as its hours
    // need, and its type boxes as wide as their texts.
    const auto expectChannelForm = [&](std::uint32_t lang) {
        auto* zoom = form.control<QComboBox>(CChannelForm::kZoomCombo);
        ASSERT_NE(zoom, nullptr);
        EXPECT_EQ(zoom->itemText(0), QStringLiteral("24 ") + CLanguage2::instance()->TranslateString(117)) << lang;
        // Each hour whole in the text field beside the arrow, at the box's
        // own height.
        QStyleOptionComboBox option;
        // The option takes the box's size, font and state, and the style then tells where the text
        // goes beside the arrow. Comparing with the whole width of the box would count the arrow
        // as room for text.
        option.initFrom(zoom);
        const QRect field = zoom->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, zoom);
        for (int i = 0; i < zoom->count(); ++i)
            EXPECT_GE(field.width(), zoom->fontMetrics().horizontalAdvance(zoom->itemText(i)) + 4)
                << lang << " " << zoom->itemText(i).toStdString() << " in " << zoom->width();
        // An identifier without a control, or with a control of another class, gives a null
        // pointer and is passed over by the loop. The count of seven at the end turns such a gap
        // into a failure.
        int boxes = 0;
        for (int id = CChannelForm::kFirstTypeBox; id <= CChannelForm::kFirstTypeBox + 6; ++id) {
            if (auto* box = dynamic_cast<CColorCheckBox*>(ui::WindowRegistry::instance().wnd(form.getDlgItem(id)))) {
                ++boxes;
                EXPECT_GE(box->getWindowRect().width(), box->NeededWidth()) << lang << " box " << id;
            }
        }
        EXPECT_EQ(boxes, 7) << lang;
    };
    // The font of a 144 dpi screen, where the hours outgrow the box's
    // least width.
    if (auto* zoom = form.control<QComboBox>(CChannelForm::kZoomCombo)) {
        // The pixel size grows by half, for example from 12 to 18, as from 96 to 144 dpi. It is
        // set before the language switches, so the widths checked after them have to come from
        // this larger font.
        QFont font = zoom->font();
        font.setPixelSize(QFontInfo(font).pixelSize() * 3 / 2);
        zoom->setFont(font);
    }
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdEnglish, 0);
    EXPECT_EQ(query->getDlgItemText(kRemoteQuery), remote);
    expectChannelForm(1033);
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdChinese, 0);
    EXPECT_EQ(query->getDlgItemText(kRemoteQuery), chinese);
    expectChannelForm(2052);
}

TEST_F(FrameTest, MappedFilePlaysInThePopupPane)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    // Without the mapping nothing happens.
    EXPECT_EQ(frame.sendMessage(CVQPlayerView::WM_PLAY_MAPPED_FILE), 0);
    EXPECT_EQ(frame.PopupPane().FileHandle(), 0);

    ipc::SharedMapping mapping;
    ASSERT_TRUE(mapping.create(playback::kPlayerMappingName, playback::kPlayerMappingSize));
    // The path lies in the mapping as UTF-16 from byte 8 on. Its length counts code units of two
    // bytes, hence the doubling; no final zero is copied, so the zeros already in the mapping end
    // the text.
    const std::u16string path = playable.u16string();
    std::memcpy(static_cast<char*>(mapping.data()) + 8, path.data(), path.size() * 2);
    EXPECT_EQ(frame.sendMessage(CVQPlayerView::WM_PLAY_MAPPED_FILE), 1);
    EXPECT_NE(frame.PopupPane().FileHandle(), 0);
    EXPECT_TRUE(frame.PopupPane().isWindowVisible());
    EXPECT_EQ(frame.View().PendingFile(), QString::fromStdString(playable.string()));
    // Closes the file, so that the handle of 0 at the end of the test shows that the refused path
    // opened nothing.
    frame.PopupPane().Stop();

    // A path that names no file is refused.
    std::memset(mapping.data(), 0, playback::kPlayerMappingSize);
    const std::u16string missing = u"/nonexistent/x.h264";
    std::memcpy(static_cast<char*>(mapping.data()) + 8, missing.data(), missing.size() * 2);
    EXPECT_EQ(frame.sendMessage(CVQPlayerView::WM_PLAY_MAPPED_FILE), 0);
    EXPECT_EQ(frame.PopupPane().FileHandle(), 0);
}

TEST_F(FrameTest, CommandLineFilePlaysAndTheSettingsDialogWritesTheFolders)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    frame.View().OnInitialUpdate("\"/opt/rewind3\" \"" + playable.string() + "\"");
    EXPECT_NE(frame.PopupPane().FileHandle(), 0);
    EXPECT_EQ(frame.PopupPane().getWindowText(), QString::fromStdString(playable.string()));
    frame.PopupPane().Stop();

    const QString chosen = QString::fromStdString((roots.Home() / "shots").string());
    // Only a request for a folder is accepted, so a dialog of another kind would change nothing
    // and the checks below would fail. setHook returns the hook that was there, which is put back
    // after the dialog.
    auto hook = ui::FileDialogs::setHook([&](const ui::FileDialogRequest& r) {
        ui::FileDialogAnswer a;
        a.accepted = r.kind == ui::FileDialogRequest::Kind::Folder;
        a.paths = {chosen};
        return a;
    });
    ui::testing::DialogScript script;
    // Stands in for the user: a click on the browse button of the dialog's page, which the hook
    // above answers, then OK. It is set before the settings command, because that command runs the
    // whole dialog before it returns.
    script.onOpen(CSysConfig::kTemplateId, [](ui::Dialog& d) {
        auto& dlg = static_cast<CSysConfig&>(d);
        dlg.m_page.sendMessage(ui::WM_COMMAND, ui::makeWParam(CConfigDlg::kCaptureBrowse, ui::BN_CLICKED), 0);
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    frame.sendMessage(ui::WM_COMMAND, playback::kCmdSettings, 0);
    ui::FileDialogs::setHook(hook);
    EXPECT_EQ(captureFolder, chosen.toStdString() + "/Capture");
    EXPECT_EQ(GetPrivateProfileString("Capture", "Path", "", settings.File()), captureFolder);
    EXPECT_EQ(frame.View().CaptureFolder(), captureFolder);
}

TEST_F(FrameTest, ViewRunsThePlayClockOnItsTimerAndCarriesCommandsOut)
{
    ASSERT_TRUE(frame.InitFrame("\"/opt/rewind3\""));
    ui::testing::ManualTimerService timers;
    rewind3::testing::Log log;
    rewind3::testing::RecordingVideoForm video{log};
    rewind3::testing::RecordingBars bars{log};
    CVQPlayerView& view = frame.View();
    // Player commands before the forms are there change nothing.
    view.sendMessage(rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_PLAY, 0);
    EXPECT_FALSE(timers.isRunning(view.handle(), CVQPlayerView::kClockTimer));

    // From here the hub works on the recording doubles, so the clock can be checked without files
    // or panes.
    view.AttachForms(video, bars);
    EXPECT_EQ(view.Hub()->CaptureFolder(), frame.View().CaptureFolder());
    // The seek is sent, but the play command it causes is posted, so the timer is not armed when
    // this call returns. The pump below lets the posted command run.
    view.sendMessage(rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_SEEK, 100);
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return timers.isRunning(view.handle(), CVQPlayerView::kClockTimer); }))
        << "the seek posts the play command to the view, which arms timer 2";
    timers.advance(3000);
    EXPECT_EQ(static_cast<int>(view.Hub()->PlayClock()), 103) << "one second a tick at normal speed";
    // The speed is a power of two, so 2 stands for four times. Four seconds of recording for each
    // real second come as two seconds every 500 ms, and one tick takes the clock from 103 to 105.
    video.speedExponent = 2;
    view.sendMessage(rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_SPEED, 2);
    timers.advance(500);
    EXPECT_EQ(static_cast<int>(view.Hub()->PlayClock()), 105) << "500 ms, two seconds a tick at 4x";
    view.sendMessage(rewind3::WM_PLAYER_COMMAND, rewind3::PLAYCMD_STOP, 0);
    EXPECT_FALSE(timers.isRunning(view.handle(), CVQPlayerView::kClockTimer));
}

TEST(ConfigDlgTest, ChosenFolderGetsItsLeaf)
{
    // The root already ends in a slash, and the leaf must not bring a second one.
    EXPECT_EQ(CConfigDlg::FolderWithLeaf(QStringLiteral("/"), QStringLiteral("Capture")), QStringLiteral("/Capture"));
    EXPECT_EQ(CConfigDlg::FolderWithLeaf(QStringLiteral("/srv/x"), QStringLiteral("Download")),
              QStringLiteral("/srv/x/Download"));
    // The browser opens above the field's leaf, or on the field.
    EXPECT_EQ(CConfigDlg::StartOfBrowse(QStringLiteral("/srv/x/Download"), QStringLiteral("Download")),
              QStringLiteral("/srv/x"));
    // The field's last part is not the leaf, so the browser stays on the field's folder. In the
    // case above the leaf is taken off first: choosing /srv/x again gives /srv/x/Download and not
    // /srv/x/Download/Download.
    EXPECT_EQ(CConfigDlg::StartOfBrowse(QStringLiteral("/srv/shots"), QStringLiteral("Capture")),
              QStringLiteral("/srv/shots"));
}

class PopupPaneTest : public Rewind3WindowsTest {
protected:
    void SetUp() override
    {
        Rewind3WindowsTest::SetUp();
        ASSERT_TRUE(pane.Create(ui::WindowHandle::None));
        pane.showWindow(ui::SW_SHOW);
    }
    void TearDown() override { pane.destroyWindow(); }

    // Declared before the pane, so it is in place when the pane arms a timer and is still there
    // when the pane is destroyed.
    ui::testing::ManualTimerService timers;
    std::string capture;
    // The pane gets a function and not a copy of the folder, so it reads the value of `capture` at
    // the time it asks.
    CPopVideoPane pane{[this] { return capture; }};
};

TEST_F(PopupPaneTest, PlaysToTheEndAndShowsTheTimes)
{
    pane.OpenPath(QString::fromStdString(zeroLength.string() + std::string(300, 'x')));
    EXPECT_EQ(pane.FileHandle(), 0) << "a path too long for Devlink";
    pane.OpenPath(QString::fromStdString(playable.string()));
    ASSERT_NE(pane.FileHandle(), 0);
    EXPECT_TRUE(pane.IsOpen());
    EXPECT_TRUE(timers.isRunning(pane.handle(), CPopVideoPane::kTimer));
    EXPECT_EQ(pane.TimeText(), QStringLiteral("00:00/00:00"));
    const ui::Rect video = pane.VideoRect();
    // The test picture is 320 by 240. Multiplying crosswise compares the two ratios in whole
    // numbers: a rectangle of 640 by 480 gives 153600 on both sides.
    EXPECT_EQ(video.width() * 240, video.height() * 320) << "the picture's aspect";

    ASSERT_TRUE(ui::testing::pumpUntil(
        [&] {
            // The replay runs in real time while the pane's timer moves only by hand. Each round
            // of the wait therefore gives the pane one tick, in which it can notice that the file
            // has ended.
            timers.advance(CPopVideoPane::kTimerInterval_ms);
            return !pane.IsOpen();
        },
        20000))
        << "the pane stops at the end of the file";
    EXPECT_EQ(pane.FileHandle(), 0);
    EXPECT_EQ(pane.TimeText(), QStringLiteral("00:00/00:00"));
    EXPECT_FALSE(timers.isRunning(pane.handle(), CPopVideoPane::kTimer));

    // The play button with nothing open opens the file of the caption.
    pane.RunButton(CPopVideoPane::kPlay);
    // The earlier stop closed the handle but left the caption, and the button opens the file from
    // there. The next press pauses and ends the timer, and the one after that goes on.
    EXPECT_NE(pane.FileHandle(), 0);
    pane.RunButton(CPopVideoPane::kPlay);
    EXPECT_TRUE(pane.IsPaused());
    EXPECT_FALSE(timers.isRunning(pane.handle(), CPopVideoPane::kTimer));
    pane.RunButton(CPopVideoPane::kPlay);
    EXPECT_FALSE(pane.IsPaused());
    pane.RunButton(CPopVideoPane::kStep);
    EXPECT_TRUE(pane.IsStepping());
    // IsOpen is false in single steps just as it is after a stop. Code that needs to know whether
    // the file is closed has to look at FileHandle, as the check after the stop does.
    EXPECT_FALSE(pane.IsOpen());
    pane.RunButton(CPopVideoPane::kStop);
    EXPECT_EQ(pane.FileHandle(), 0);
}

TEST_F(PopupPaneTest, ArrowSeeksAtMostEvery200msAndOnlyAtNormalSpeed)
{
    pane.OpenPath(QString::fromStdString(playable.string()));
    ASSERT_NE(pane.FileHandle(), 0);
    // Paused in Devlink directly, so the replay stands still while the pane still regards itself
    // as playing at normal speed.
    DURED_ReplayPause(pane.FileHandle());
    auto right = [&] {
        ui::Msg msg{pane.handle(), ui::WM_KEYDOWN, ui::WParam(ui::VK_RIGHT), 0, 0, {}};
        pane.preTranslateMessage(msg);
        return pane.SeekBar().GetPos();
    };
    // -1 serves as a mark: a seek writes a new position over it, and a refused key leaves it. The
    // position counts hundredths of a second, so 600 is six seconds.
    pane.SeekBar().SetPos(-1);
    EXPECT_EQ(right(), 600) << "6 s on";
    pane.SeekBar().SetPos(-1);
    // The second key comes 150 ms after the first seek and is refused. After 60 ms more the
    // distance is 210 ms and the third is taken, so a refused key does not start the 200 ms again.
    timers.advance(150);
    EXPECT_EQ(right(), -1) << "within 200 ms of the last seek";
    timers.advance(60);
    EXPECT_NE(right(), -1);
    pane.sendMessage(playback::WM_SPEED_SELECTED, static_cast<ui::WParam>(-1), 0);
    EXPECT_EQ(pane.Speed(), -1);
    // Lets the 200 ms pass, so that the speed alone can be the reason why the next key is refused.
    timers.advance(300);
    pane.SeekBar().SetPos(-1);
    EXPECT_EQ(right(), -1) << "no arrow seek at another speed";
}

TEST_F(PopupPaneTest, SeekBarClickSeeksAndHoldsThePendingPosition)
{
    pane.OpenPath(QString::fromStdString(playable.string()));
    ASSERT_NE(pane.FileHandle(), 0);
    // This tick gives the bar its range from the open file. With a range of 0 a click could not be
    // turned into a position.
    timers.advance(CPopVideoPane::kTimerInterval_ms);
    CPlayPane& bar = pane.SeekBar();
    ASSERT_GT(bar.GetRange(), 0);
    std::vector<ui::WParam> clicks;
    Input::click(bar.handle(), ui::Point{0, 5});
    Input::click(bar.handle(), ui::Point{bar.getClientRect().width() / 2, 5});
    // Whole-number division can end just below the middle, hence the 1 in the wait. With a range
    // of 300 and a width of 401 the click at 200 gives 300 * 200 / 401 = 149, while half the range
    // is 150.
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return bar.GetPos() >= bar.GetRange() / 2 - 1; }));
    const int pending = bar.GetPos();
    EXPECT_EQ(pending, bar.GetRange() * (bar.getClientRect().width() / 2) / bar.getClientRect().width());
    // With the replay held, the next tick finds it away from the clicked place. The bar must keep
    // the pending position then, or it would jump back and forth after every click.
    DURED_ReplayPause(pane.FileHandle());
    timers.advance(CPopVideoPane::kTimerInterval_ms);
    EXPECT_EQ(bar.GetPos(), pending) << "the bar does not jump back before the replay gets there";
}

TEST_F(PopupPaneTest, ToolTipsFollowTheButtons)
{
    Input::move(pane.handle(), ui::Point{pane.ButtonRect(CPopVideoPane::kStop).left + 3,
                                         pane.ButtonRect(CPopVideoPane::kStop).top + 3});
    EXPECT_EQ(pane.ToolTipText(), QStringLiteral("停止"));
    Input::move(pane.handle(), ui::Point{pane.ButtonRect(CPopVideoPane::kSpeed).left + 3,
                                         pane.ButtonRect(CPopVideoPane::kSpeed).top + 3});
    EXPECT_EQ(pane.ToolTipText(), QStringLiteral("快放|慢放"));
    // A point outside the buttons has to clear the text, not leave the last button's tip standing.
    Input::move(pane.handle(), ui::Point{5, 5});
    EXPECT_TRUE(pane.ToolTipText().isEmpty());
}

// The glyphs' cells in the pane's skin pictures: 198 for every glyph but
// play, which 200 holds.
struct GlyphCell {
    int button;
    // Matters for the play button alone, which has a row for each state. The other glyphs have one
    // row and are checked in both states.
    bool playing;
    int picture;
    // The cell's left edge in pixels; the cell is a square of kGlyphSize that begins at the top of
    // the picture.
    int left;
};
constexpr GlyphCell kGlyphCells[] = {
    {CPopVideoPane::kPlay, false, 200, 0},
    {CPopVideoPane::kPlay, true, 198, 70},
    {CPopVideoPane::kStop, false, 198, 123},
    {CPopVideoPane::kStep, false, 198, 176},
    {CPopVideoPane::kFull, false, 198, 314},
    {CPopVideoPane::kAudio, false, 198, 415},
    {CPopVideoPane::kSnapshot, false, 198, 577},
};

// What a button shows: its cell of the picture over the strip's grey.
QImage ButtonOverStrip(const QImage& picture, int left)
{
    QImage cell(CPopVideoPane::kGlyphSize, CPopVideoPane::kGlyphSize, QImage::Format_RGB32);
    // Drawing over the strip's grey mixes in the transparent parts of the picture as the pane
    // does, so the result can be compared with a screenshot.
    cell.fill(QColor(0x7A, 0x7A, 0x7A));
    QPainter p(&cell);
    p.drawImage(QPoint(0, 0), picture, QRect(left, 0, CPopVideoPane::kGlyphSize, CPopVideoPane::kGlyphSize));
    return cell;
}

// The largest difference of a colour channel between two pictures of one size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Red, green and blue are compared one by one and alpha is left out. The loops run
            // over the size of the first picture, so the second has to be at least as large.
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// Each glyph of a pane opened on `playable`, paused or not, against its cell
// of the current skin pictures.
void ExpectGlyphsFromTheSkin(CPopVideoPane& pane, const fs::path& playable)
{
    // The pane has to come in with nothing open. The first round looks at it that way, the second
    // after opening the file.
    for (const bool playing : {false, true}) {
        if (playing) {
            pane.OpenPath(QString::fromStdString(playable.string()));
            ASSERT_TRUE(pane.IsOpen());
        }
        const ui::testing::Pixels shot = ui::testing::Pixels::ofClient(pane.handle());
        for (const GlyphCell& c : kGlyphCells) {
            if (c.button == CPopVideoPane::kPlay && c.playing != playing)
                continue;
            // Loaded from the skin folder set at this moment, so the same check serves the
            // program's skin and the solid one.
            const QImage picture = LoadSkinBitmap(c.picture);
            ASSERT_FALSE(picture.isNull()) << c.picture;
            const ui::Rect& r = pane.ButtonRect(c.button);
            const QImage shown = shot.image().copy(r.left, r.top, r.width(), r.height());
            // Allows a difference of 2 in a colour channel, which leaves room for rounding when
            // half-transparent edges are mixed.
            EXPECT_LE(LargestDifference(shown, ButtonOverStrip(picture, c.left)), 2)
                << "button " << c.button << (playing ? " playing" : "");
        }
    }
    pane.Stop();
}

TEST_F(PopupPaneTest, ButtonsShowTheSkinPicturesOrTheirOwnGlyphs)
{
    // The program's own pictures.
    ExpectGlyphsFromTheSkin(pane, playable);

    // A skin whose cells are solid, each in its own colour, shows where the
    // pane takes each glyph from.
    const fs::path solid = roots.Home() / "solid skin";
    fs::create_directories(solid);
    // The last cell begins at 577, so the strip ends one glyph after that. What lies between the
    // cells is magenta, and a pane that cut its glyph a little beside the cell would show it.
    QImage strip(577 + CPopVideoPane::kGlyphSize, CPopVideoPane::kGlyphSize, QImage::Format_RGB32);
    strip.fill(Qt::magenta);
    QPainter painter(&strip);
    // The hue comes from the cell's left edge modulo 360: 577 gives 217 and 415 gives 55. The six
    // cells get six different hues, so a mixed-up cell cannot pass for another.
    for (const GlyphCell& c : kGlyphCells)
        if (c.picture == 198)
            painter.fillRect(QRect(c.left, 0, CPopVideoPane::kGlyphSize, CPopVideoPane::kGlyphSize),
                             QColor::fromHsv(c.left % 360, 200, 200));
    painter.end();
    QImage play(CPopVideoPane::kGlyphSize, CPopVideoPane::kGlyphSize, QImage::Format_RGB32);
    play.fill(QColor(0x20, 0xC0, 0x40));
    ASSERT_TRUE(strip.save(QString::fromStdString((solid / "strip.png").string())));
    ASSERT_TRUE(play.save(QString::fromStdString((solid / "play.png").string())));
    // The section is the skin number chosen in the suite's set-up, the key is the picture number,
    // and the value names a file in the same folder.
    WritePrivateProfileString("2052", "198", "strip.png", solid / "skin.ini");
    WritePrivateProfileString("2052", "200", "play.png", solid / "skin.ini");
    // The skin folder holds for the whole process. It is kept here and put back at the end, or
    // later tests would draw with the solid cells or with none.
    const QString programSkin = GetSkinFolder();
    SetSkinFolder(QString::fromStdString(solid.string()));
    {
        CPopVideoPane solidPane;
        ASSERT_TRUE(solidPane.Create(ui::WindowHandle::None));
        solidPane.showWindow(ui::SW_SHOW);
        ExpectGlyphsFromTheSkin(solidPane, playable);
        solidPane.destroyWindow();
    }

    // Without pictures the pane draws its own glyphs: light shapes on the
    // strip's grey.
    SetSkinFolder(QString::fromStdString((roots.Home() / "no skin").string()));
    {
        CPopVideoPane bare;
        ASSERT_TRUE(bare.Create(ui::WindowHandle::None));
        bare.showWindow(ui::SW_SHOW);
        const ui::testing::Pixels shot = ui::testing::Pixels::ofClient(bare.handle());
        for (const GlyphCell& c : kGlyphCells) {
            if (c.playing)
                continue;
            const ui::Rect& r = bare.ButtonRect(c.button);
            // There is no picture to compare with here, so pixels are counted: some of the light
            // glyph colour and more of the strip's grey show that a shape was drawn and that it
            // does not fill the button.
            EXPECT_GT(shot.count(r, ui::rgb(0xF0, 0xF0, 0xF0)), 10) << "button " << c.button;
            EXPECT_GT(shot.count(r, CPopVideoPane::kStripColour), 100) << "button " << c.button;
        }
        bare.destroyWindow();
    }
    SetSkinFolder(programSkin);
}

TEST_F(Rewind3WindowsTest, SpeedPopupRowsPostTheirSpeed)
{
    ui::testing::MessageLog owner;
    ASSERT_TRUE(owner.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 300, 300}, ui::WindowHandle::None));
    std::vector<int> speeds;
    owner.handler = [&](ui::MsgId m, ui::WParam w, ui::LParam, ui::LResult&) {
        // The speed can be negative but travels in an unsigned parameter. Going through the signed
        // type of the same width brings -4 back as -4.
        if (m == playback::WM_SPEED_SELECTED) speeds.push_back(static_cast<int>(static_cast<std::intptr_t>(w)));
        return false;
    };
    CSpeedCfgDlg popup;
    ASSERT_TRUE(popup.Create(owner.handle()));
    EXPECT_FALSE(popup.isWindowVisible());
    // 180 high (40 wide, or as its widest name needs) with a thin border
    // and no caption.
    const int width = CSpeedCfgDlg::Width();
    EXPECT_GE(width, 40);
    popup.ShowAt(ui::Point{20, 20});
    EXPECT_EQ(popup.getWindowRect(), (ui::Rect{20, 20, 20 + width, 200}));
    // The caption style contains the border bit. Only a mask over both that leaves the border
    // alone proves a border without a caption.
    EXPECT_EQ(popup.getStyle() & (ui::WS_CAPTION | ui::WS_BORDER), ui::WS_BORDER);
    // The border takes one pixel on each side, so 180 pixels of height leave 178 for the rows.
    EXPECT_EQ(popup.getClientRect(), (ui::Rect{0, 0, width - 2, 178}));
    const ui::testing::Pixels frame = ui::testing::Pixels::ofWindow(popup.handle());
    EXPECT_EQ(frame.at(0, 90), ui::rgb(100, 100, 100));
    EXPECT_EQ(frame.at(width - 1, 0), ui::rgb(100, 100, 100));
    EXPECT_EQ(frame.at(1, 1), CSpeedCfgDlg::kBackground);
    for (int row : {0, 4, 8}) {
        // A choice hides the popup, so it has to be shown again for each row. Row r stands for the
        // speed 4 - r: rows 0, 4 and 8 give 4, 0 and -4.
        popup.ShowAt(ui::Point{20, 20});
        const ui::Rect r = popup.RowRect(row);
        const ui::Point at{r.left + 5, r.top + r.height() / 2};
        popup.sendMessage(ui::WM_MOUSEMOVE, 0, ui::lParamFromPoint(at));
        EXPECT_EQ(popup.HoveredRow(), row);
        popup.sendMessage(ui::WM_LBUTTONUP, 0, ui::lParamFromPoint(at));
        EXPECT_FALSE(popup.isWindowVisible());
    }
    popup.ShowAt(ui::Point{20, 20});
    // This point lies outside the rows and must post nothing. The three speeds expected below come
    // from the loop alone.
    popup.sendMessage(ui::WM_LBUTTONUP, 0, ui::lParamFromPoint(ui::Point{-5, 300}));
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return speeds.size() == 3; }));
    EXPECT_EQ(speeds, (std::vector<int>{4, 0, -4}));
    EXPECT_EQ(playback::SpeedName(4), QStringLiteral("16x"));
    EXPECT_EQ(playback::SpeedName(-4), QStringLiteral("1/16x"));
    // Every name whole in its row ("1/16x" is wider than the 40 pixels).
    popup.ShowAt(ui::Point{20, 20});
    ui::ClientDc dc;
    ui::LogFont font;
    font.height = 15;
    font.face = QStringLiteral("宋体");
    dc.selectFont(font);
    for (int row = 0; row < CSpeedCfgDlg::kRows; ++row)
        EXPECT_GE(popup.RowRect(row).width(), dc.getTextExtent(playback::SpeedName(4 - row)).cx + 4) << row;
    popup.destroyWindow();
}

class ImageDlgTest : public Rewind3WindowsTest, public IImageDlgOwner {
protected:
    void SetUp() override
    {
        Rewind3WindowsTest::SetUp();
        ASSERT_TRUE(parent.create("T", "", ui::WS_POPUP | ui::WS_VISIBLE, ui::Rect{0, 0, 800, 400},
                                  ui::WindowHandle::None));
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(windows[i].Create(parent.handle(), i, this));
            windows[i].moveWindow(i * 400, 0, 360, 300);
        }
        // The list is shared by the class, not kept by a window; a click on one window uses it to
        // take the selection from the other. TearDown empties it, because the windows it points to
        // end with the fixture.
        CImageDlg::SetWindowList(list);
    }
    void TearDown() override
    {
        for (auto& w : windows) w.destroyWindow();
        parent.destroyWindow();
        CImageDlg::SetWindowList({});
    }
    void TogglePanePlay(CImageDlg&) override { calls.push_back("play"); }
    // Besides noting the call, this one really stops the window, as its owner is expected to. The
    // other commands are only noted.
    void StopPane(CImageDlg& w) override
    {
        calls.push_back("stop");
        w.Stop();
    }
    void StopAllPanes() override { calls.push_back("stop all"); }
    void ToggleFullScreen() override { calls.push_back("full screen"); }
    bool IsFullScreen() const override { return false; }

    ui::testing::MessageLog parent;
    CImageDlg windows[2];
    CImageDlg* const list[2] = {&windows[0], &windows[1]};
    std::vector<std::string> calls;
};

TEST_F(ImageDlgTest, OpenRefusesZeroLengthAndOverlongPaths)
{
    CImageDlg& w = windows[0];
    EXPECT_EQ(w.OpenPath(QString()), 0);
    EXPECT_EQ(w.OpenPath(QString::fromStdString(zeroLength.string())), 0);
    EXPECT_EQ(w.m_handle, 0) << "a file of total time 0 leaves no handle";
    std::string longPath = playable.string();
    // Slashes in front fill the path up to 260 characters and still name the same file. Taking one
    // off gives 259, so the two calls differ in length alone and show exactly where the limit
    // lies.
    longPath.insert(0, 260 - longPath.size(), '/');
    ASSERT_EQ(longPath.size(), 260u);
    EXPECT_EQ(w.OpenPath(QString::fromStdString(longPath)), 0) << "260 characters";
    EXPECT_EQ(w.OpenPath(QString::fromStdString(longPath.substr(1))), 1) << "259 characters";
    EXPECT_TRUE(w.m_bPlaying);
    EXPECT_GT(w.m_totalTime, 0);
    // The result tells what the call did: 2 for paused, 1 for playing. The empty path is no
    // obstacle while a file is open.
    EXPECT_EQ(w.PlayPause(QString(), true), 2);
    EXPECT_TRUE(w.m_bPaused);
    EXPECT_EQ(w.PlayPause(QString(), true), 1);
    EXPECT_TRUE(w.m_bPlaying);
    w.Stop();
    EXPECT_TRUE(w.m_bStopped);
    // Stop closes the file but keeps its path, and OpenFile without an argument relies on that.
    EXPECT_EQ(w.OpenFile(), 1) << "the remembered path again";
    w.Stop();

    CImageDlg rewind2Copy(CImageDlg::Options{true});
    ASSERT_TRUE(rewind2Copy.Create(parent.handle(), 3, this));
    EXPECT_EQ(rewind2Copy.OpenPath(QString::fromStdString(zeroLength.string())), 1)
        << "Rewind2 keeps a file of total time 0";
    rewind2Copy.destroyWindow();
}

TEST_F(ImageDlgTest, KeysCommandsClicksAndDrops)
{
    CImageDlg& w = windows[1];
    for (int key : {ui::VK_RETURN, ui::VK_ESCAPE}) {
        // A dialog would normally take these two keys as OK and Cancel and close. The window
        // swallows them before they get that far.
        ui::Msg msg{w.handle(), ui::WM_KEYDOWN, ui::WParam(key), 0, 0, {}};
        EXPECT_TRUE(w.preTranslateMessage(msg)) << key;
    }
    for (unsigned cmd : {CImageDlg::kCmdPlay, CImageDlg::kCmdStop, CImageDlg::kCmdStopAll, CImageDlg::kCmdFullScreen})
        w.sendMessage(ui::WM_COMMAND, cmd, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"play", "stop", "stop all", "full screen"}));

    std::vector<std::pair<ui::MsgId, ui::WParam>> posted;
    parent.handler = [&](ui::MsgId m, ui::WParam wp, ui::LParam l, ui::LResult& r) {
        if (m == playback::WM_IMAGE_SELECTED || m == playback::WM_IMAGE_DBLCLK) posted.emplace_back(m, wp);
        if (m == playback::WM_ITEM_DROPPED) {
            const auto* drop = reinterpret_cast<const playback::RecordPathDrop*>(wp);
            // The parameter points to a block that belongs to the sender and is good only during
            // this call, so the length of the path is noted and not the pointer.
            posted.emplace_back(m, static_cast<ui::WParam>(drop->path.size()));
            EXPECT_EQ(static_cast<std::uint32_t>(l), ui::toU32(w.handle()));
            // Returning true marks the message as handled, with r as its result. Other messages
            // return false and take their usual way.
            r = 0;
            return true;
        }
        return false;
    };
    Input::click(w.handle(), ui::Point{3, 3});
    Input::dblClick(w.handle(), ui::Point{3, 3});
    ASSERT_TRUE(ui::testing::pumpUntil([&] { return posted.size() >= 2; }));
    EXPECT_EQ(posted.front(), std::make_pair(ui::MsgId(playback::WM_IMAGE_SELECTED), ui::WParam{1}));
    EXPECT_EQ(CImageDlg::CurrentIndex(), 1);
    EXPECT_TRUE(w.m_video.m_bSelected);
    EXPECT_FALSE(windows[0].m_video.m_bSelected);

    // A dropped file plays; a record path dragged inside the program goes to
    // the parent with its path.
    posted.clear();
    ui::DropFiles files{{1, 1}, {QString::fromStdString(playable.string())}};
    w.sendMessage(ui::WM_DROPFILES, reinterpret_cast<ui::WParam>(&files), 0);
    EXPECT_NE(w.m_handle, 0);
    EXPECT_EQ(w.m_path, QString::fromStdString(playable.string()));
    // The Qt events only point to this data, so it has to outlive both of them.
    std::unique_ptr<QMimeData> mime(ui::makeRecordPathMime(QStringLiteral("/rec/a.h264")));
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QDragEnterEvent enter(QPoint(10, 10), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    // Sent before the drop, as in a real drag, where the target first accepts the data that enters
    // it.
    QApplication::sendEvent(w.m_video.widget(), &enter);
    QApplication::sendEvent(w.m_video.widget(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_FALSE(posted.empty());
    // "/rec/a.h264" has 11 characters, which is the length the parent's handler noted.
    EXPECT_EQ(posted.back(), std::make_pair(ui::MsgId(playback::WM_ITEM_DROPPED), ui::WParam{11}));
}

TEST_F(ImageDlgTest, ContextMenuOffersStopOrStart)
{
    CImageDlg& w = windows[0];
    auto menuIds = [&] {
        std::vector<unsigned> ids;
        std::unique_ptr<ui::Menu> menu = w.BuildContextMenu();
        // The commands sit in the first submenu, as popup menus are kept in resources. The zeros
        // in the expected list are the separators between them.
        for (int i = 0; menu && i < menu->getSubMenu(0)->getMenuItemCount(); ++i)
            ids.push_back(menu->getSubMenu(0)->getMenuItemId(i));
        return ids;
    };
    EXPECT_EQ(menuIds(), (std::vector<unsigned>{CImageDlg::kCmdStop, 0, CImageDlg::kCmdStopAll, 0,
                                                CImageDlg::kCmdFullScreen}))
        << "never started: stop is offered";
    w.Stop();
    EXPECT_EQ(menuIds().front(), CImageDlg::kCmdPlay) << "stopped: start is offered";
}

TEST_F(Rewind3WindowsTest, ClipFolderDialogWritesTheChosenFolderAtOnce)
{
    playback::RewindSettings settings(roots.Home());
    QString startedIn;
    auto hook = ui::FileDialogs::setHook([&](const ui::FileDialogRequest& request) {
        startedIn = request.path;
        ui::FileDialogAnswer a;
        a.accepted = true;
        a.paths = {QStringLiteral("/srv/clips")};
        return a;
    });
    ui::testing::DialogScript script;
    QString shown;
    // The dialog is cancelled on purpose after browsing. If the folder were written only on OK,
    // the setting would still be empty when it is checked below.
    script.onOpen(CClipPathCfgDlg::kTemplateId, [&](ui::Dialog& d) {
        shown = d.getDlgItemText(CClipPathCfgDlg::kFolderEdit);
        d.sendMessage(ui::WM_COMMAND, ui::makeWParam(CClipPathCfgDlg::kBrowse, ui::BN_CLICKED), 0);
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    CClipPathCfgDlg dlg(settings);
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    ui::FileDialogs::setHook(hook);
    EXPECT_EQ(shown.toStdString(), settings.DefaultClipFolder()) << "a missing folder gets the default";
    EXPECT_EQ(settings.ClipFolder(), "/srv/clips") << "written before the dialog is confirmed";
    EXPECT_EQ(startedIn, shown) << "the browser opens on the field's folder";

    ui::testing::DialogScript timeScript;
    timeScript.onOpen(CSetTimeDlg::kTemplateId, [](ui::Dialog& d) {
        auto* edit = d.control<QTimeEdit>(CSetTimeDlg::kTimeCtrl);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->time(), QTime(10, 15, 0));
        edit->setTime(QTime(23, 59, 58));
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    CSetTimeDlg time;
    // The member is the dialog's way in and out: it fills the edit before the script runs, and
    // after OK it holds the time the script entered.
    time.m_time = QTime(10, 15, 0);
    EXPECT_EQ(time.doModal(), ui::IDOK);
    EXPECT_EQ(time.m_time, QTime(23, 59, 58));
}

}  // namespace
