// Rewind2's main frame offscreen: its bars, pages and limits, the settings
// file and dialog, copy-data of every size, the language commands, the
// pane commands, Esc and full screen, the time-section pane's scrolling,
// and a search through the panes docked in the frame.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "playback/tests/RecordRoots.h"
#include "playback/windows/CSysConfig.h"
#include "profile/Profile.h"
#include "rewind2/tests/Rewind2Frame.h"
#include "ui/CmdUI.h"
#include "ui/Screens.h"
#include "ui/controls/ComboBox.h"
#include "ui/testing/DialogScript.h"
#include "ui/testing/Input.h"
#include "ui/testing/ManualTimerService.h"
#include "ui/testing/MenuTexts.h"
#include "ui/testing/PumpUntil.h"

namespace rewind2 {
namespace {

namespace fs = std::filesystem;
using ui::testing::pumpUntil;

constexpr int kWait_ms = 60000;

class Rewind2FrameTest : public testing::Rewind2WindowsTest {
protected:
    // The command's state as its update handler gives it (most of the
    // frame's commands have no menu item): MF_GRAYED and MF_CHECKED.
    unsigned MenuState(unsigned command)
    {
        struct Probe : ui::CmdUI {
            explicit Probe(unsigned command) : ui::CmdUI(command, 0) {}
            void enable(bool on) override
            {
                ui::CmdUI::enable(on);
                state = on ? state & ~ui::MF_GRAYED : state | ui::MF_GRAYED;
            }
            void setCheck(int check) override { state = check ? state | ui::MF_CHECKED : state & ~ui::MF_CHECKED; }
            unsigned state = 0;
        } probe(command);
        probe.doUpdate(*frame, true);
        return probe.state;
    }
    ui::Rect ScreenRect(const ui::Wnd& w) const { return w.getWindowRect(); }
};

TEST_F(Rewind2FrameTest, BarsPagesMenuAndSizeLimits)
{
    CMainFrame& f = MakeFrame();
    // The work bar left of the view with the query and time-section pages,
    // the file bar below it with the file list.
    ASSERT_EQ(f.WorkBar().PageCount(), 2);
    EXPECT_EQ(f.WorkBar().Page(0)->window, &f.QueryPane());
    EXPECT_EQ(f.WorkBar().Page(1)->window, &f.TimeSection());
    ASSERT_EQ(f.FileBar().PageCount(), 1);
    EXPECT_EQ(f.FileBar().Page(0)->window, &f.FileList());
    const ui::Rect view = ScreenRect(f.View());
    EXPECT_LE(ScreenRect(f.WorkBar()).right, view.left);
    EXPECT_GE(ScreenRect(f.FileBar()).top, view.bottom);
    EXPECT_EQ(f.getDlgItem(static_cast<int>(ui::AFX_IDW_PANE_FIRST)), f.View().handle());
    EXPECT_EQ(f.StatusBar().getPaneText(1), CLanguage2::instance()->TranslateString(121));
    EXPECT_TRUE(f.TimeSection().Picker().handle() != ui::WindowHandle::None);

    // The menu is owner-drawn: its items carry the owner-drawn flag.
    EXPECT_TRUE(f.MenuBar().GetMenu()->getSubMenu(0)->getMenuState(playback::kCmdFullScreen, ui::MF_BYCOMMAND) &
                ui::MF_OWNERDRAW);

    // 1080 x 500 at least, in and out of full screen.
    for (bool fullScreen : {false, true}) {
        if (fullScreen)
            f.ToggleFullScreen();
        ui::MinMaxInfo info{};
        f.sendMessage(ui::WM_GETMINMAXINFO, 0, reinterpret_cast<ui::LParam>(&info));
        EXPECT_EQ(info.minTrackSize.x, 1080) << fullScreen;
        EXPECT_EQ(info.minTrackSize.y, 500) << fullScreen;
    }
    f.ToggleFullScreen();
    EXPECT_FALSE(f.IsFullScreen());
}

TEST_F(Rewind2FrameTest, SettingsAreRepairedAndChangedByTheDialog)
{
    const fs::path file = settings.File();
    const struct {
        const char* text;  // nullptr: no file
        bool downloadKept;
    } cases[] = {
        {nullptr, false},
        {"[Download]\nPath=\n[Capture]\nPath=/srv/cap\n", false},
        {"[Download]\nPath=/srv/dl\n", true},
    };
    for (const auto& c : cases) {
        fs::remove(file);
        if (c.text)
            std::ofstream(file) << c.text;
        CMainFrame& f = MakeFrame();
        const std::string download = c.downloadKept ? "/srv/dl" : (roots.Home() / "DownLoad").string();
        EXPECT_EQ(f.DownloadFolder(), download) << (c.text ? c.text : "no file");
        EXPECT_EQ(GetPrivateProfileString("Download", "Path", "", file), download) << "written back";
        EXPECT_FALSE(GetPrivateProfileString("Capture", "Path", "", file).empty());
        frame.reset();
    }

    // Command 32790: the dialog shows the folders; OK takes a new download
    // folder, an empty capture folder changes nothing; Cancel nothing.
    CMainFrame& f = MakeFrame();
    const std::string capture = f.CaptureFolder();
    ui::testing::DialogScript script;
    script.onOpen(CSysConfig::kTemplateId, [&](ui::Dialog& d) {
        auto& dlg = static_cast<CSysConfig&>(d);
        EXPECT_EQ(dlg.m_page.getDlgItemText(CConfigDlg::kDownloadEdit).toStdString(), f.DownloadFolder());
        dlg.m_page.setDlgItemText(CConfigDlg::kDownloadEdit, QStringLiteral("/srv/new"));
        dlg.m_page.setDlgItemText(CConfigDlg::kCaptureEdit, QString());
        d.sendMessage(ui::WM_COMMAND, ui::IDOK, 0);
    });
    script.onOpen(CSysConfig::kTemplateId, [](ui::Dialog& d) {
        static_cast<CSysConfig&>(d).m_page.setDlgItemText(CConfigDlg::kDownloadEdit, QStringLiteral("/srv/other"));
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    f.sendMessage(ui::WM_COMMAND, playback::kCmdSettings, 0);
    EXPECT_EQ(f.DownloadFolder(), "/srv/new");
    EXPECT_EQ(GetPrivateProfileString("Download", "Path", "", file), "/srv/new");
    EXPECT_EQ(f.CaptureFolder(), capture);
    f.sendMessage(ui::WM_COMMAND, playback::kCmdSettings, 0);
    EXPECT_EQ(f.DownloadFolder(), "/srv/new");
    EXPECT_EQ(script.opened().size(), 2u);
}

TEST_F(Rewind2FrameTest, CopyDataOfEverySize)
{
    CMainFrame& f = MakeFrame();
    const auto send = [&](std::uint64_t id, const std::vector<std::uint8_t>& bytes) {
        const ui::CopyData data{id, static_cast<std::uint32_t>(bytes.size()), bytes.data()};
        f.sendMessage(ui::WM_COPYDATA, 0, reinterpret_cast<ui::LParam>(&data));
    };

    // 34358: the bytes sent replace the low bytes of 0xFFFFFFFF, at most 4.
    const struct {
        std::vector<std::uint8_t> bytes;
        std::uint32_t id;
    } ids[] = {
        {{0x34, 0x12}, 0xFFFF1234u},
        {{1, 2, 3, 4}, 0x04030201u},
        {{5, 6, 7, 8, 9, 10}, 0x08070605u},
    };
    for (const auto& c : ids) {
        send(playback::kCopyDataClientId, c.bytes);
        EXPECT_EQ(f.View().Search().ClientId(), c.id) << c.bytes.size() << " bytes";
    }

    // 34357: a preset of 3000 bytes counts its first 2068 (12 channels
    // shown); one of 100 bytes holds only the name, the rest is zero: a
    // stored preset (flag 0) of one channel.
    const ui::ComboBox names(f.QueryPane().getDlgItem(CQueryRecFileDlg::kDeviceName));
    const ui::ComboBox channel(f.QueryPane().getDlgItem(CQueryRecFileDlg::kChannel));
    std::vector<std::uint8_t> big(3000, 0xFF);
    std::fill(big.begin(), big.begin() + 2068, 0);
    const std::u16string name = u"Big";
    std::memcpy(big.data(), name.data(), name.size() * 2);
    const std::uint32_t values[] = {12, 6000, 1, 0, 1};
    std::memcpy(big.data() + 1024, &values[0], 4);
    std::memcpy(big.data() + 2052, &values[1], 16);
    send(playback::kCopyDataPreset, big);
    EXPECT_EQ(channel.getCount(), 13);

    std::vector<std::uint8_t> small(big.begin(), big.begin() + 100);
    const std::u16string shortName = u"Short";
    std::fill(small.begin(), small.end(), 0);
    std::memcpy(small.data(), shortName.data(), shortName.size() * 2);
    send(playback::kCopyDataPreset, small);
    EXPECT_EQ(channel.getCount(), 13) << "stored, not shown";
    const int shortRow = names.findStringExact(-1, QStringLiteral("Short"));
    ASSERT_GE(shortRow, 0);
    names.setCurSel(shortRow);
    f.QueryPane().OnDeviceChanged(CQueryRecFileDlg::kDeviceName);
    EXPECT_EQ(channel.getCount(), 2) << "所有 and its one channel";

    send(12345, {1, 2, 3, 4});
    EXPECT_EQ(f.View().Search().ClientId(), 0x08070605u) << "other copy-data changes nothing";
}

TEST_F(Rewind2FrameTest, LanguagesSwitchOnceAndKeepTheirMenus)
{
    // A program folder with a Spanish table beside the shipped ones.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString shipped = CLanguage2::resourceRoot();
    ASSERT_TRUE(QDir().mkpath(root.filePath(QStringLiteral("rewind2/lang"))));
    for (const char* name : {"2052.lang", "1033.lang"})
        ASSERT_TRUE(QFile::copy(shipped + QStringLiteral("/rewind2/lang/") + QLatin1String(name),
                                root.filePath(QStringLiteral("rewind2/lang/")) + QLatin1String(name)));
    QFile spanish(root.filePath(QStringLiteral("rewind2/lang/1034.lang")));
    ASSERT_TRUE(spanish.open(QIODevice::WriteOnly));
    spanish.write("[strings]\n103\tConsulta\n\n[menu 187]\n32782\tPantalla &completa\n");
    spanish.close();
    CLanguage2::setResourceRoot(root.path());
    CLanguage2::instance()->SetLang(2052);

    CMainFrame& f = MakeFrame();
    EXPECT_EQ(f.Language(), 2052u);
    // The four languages without a table are off; those with one are on.
    for (unsigned command : {kCmdRussian, kCmdPortuguese, kCmdFrench})
        EXPECT_TRUE(MenuState(command) & ui::MF_GRAYED) << command;
    for (unsigned command : {playback::kCmdEnglish, playback::kCmdChinese, kCmdSpanish})
        EXPECT_FALSE(MenuState(command) & ui::MF_GRAYED) << command;
    EXPECT_TRUE(MenuState(playback::kCmdChinese) & ui::MF_CHECKED);

    const std::vector<std::string> chineseMenus = ui::testing::menuTexts(*f.MenuBar().GetMenu());
    // The language in force: nothing happens, no menu is loaded.
    const ui::Menu* before = f.MenuBar().GetMenu();
    f.sendMessage(ui::WM_COMMAND, playback::kCmdChinese, 0);
    EXPECT_EQ(f.MenuBar().GetMenu(), before);
    EXPECT_EQ(f.ChineseMenuResource(), 0);
    EXPECT_EQ(f.OtherMenuResource(), 0);

    // English, Spanish, English: the other-language holder keeps the
    // English menu it loaded first; each switch translates it.
    const auto itemText = [&](unsigned command) {
        return f.MenuBar().GetMenu()->getSubMenu(0)->getMenuString(command, ui::MF_BYCOMMAND);
    };
    const auto fullScreenText = [&] { return itemText(playback::kCmdFullScreen); };
    f.sendMessage(ui::WM_COMMAND, playback::kCmdEnglish, 0);
    EXPECT_EQ(f.Language(), 1033u);
    EXPECT_EQ(f.OtherMenuResource(), 177);
    EXPECT_EQ(fullScreenText(), QStringLiteral("&Full screen"));
    EXPECT_EQ(itemText(32790), QStringLiteral("Set the &download folder"));  // menu 177's own item
    EXPECT_EQ(f.WorkBar().Page(0)->caption, QStringLiteral("Query"));
    f.sendMessage(ui::WM_COMMAND, kCmdSpanish, 0);
    EXPECT_EQ(f.Language(), 1034u);
    EXPECT_EQ(f.OtherMenuResource(), 177);
    EXPECT_EQ(fullScreenText(), QStringLiteral("Pantalla &completa"));
    EXPECT_EQ(f.WorkBar().Page(0)->caption, QStringLiteral("Consulta"));
    EXPECT_TRUE(MenuState(kCmdSpanish) & ui::MF_CHECKED);
    f.sendMessage(ui::WM_COMMAND, playback::kCmdEnglish, 0);
    EXPECT_EQ(f.Language(), 1033u);
    EXPECT_EQ(f.OtherMenuResource(), 177);
    EXPECT_EQ(fullScreenText(), QStringLiteral("&Full screen"));

    // Back to Chinese: menu 128 in its own holder; the list page's caption
    // keeps its count.
    f.sendMessage(ui::WM_COMMAND, playback::kCmdChinese, 0);
    EXPECT_EQ(f.ChineseMenuResource(), 128);
    EXPECT_EQ(fullScreenText(), QStringLiteral("全屏(&F)"));
    EXPECT_EQ(itemText(32790), QStringLiteral("配置(&C)"));
    EXPECT_EQ(f.WorkBar().Page(1)->caption, QStringLiteral("时间段"));
    EXPECT_EQ(ui::testing::menuTexts(*f.MenuBar().GetMenu()), chineseMenus);
    EXPECT_TRUE(f.XPMenu().GetMenu() == f.MenuBar().GetMenu()) << "the owner-drawn menu follows";

    frame.reset();
    CLanguage2::setResourceRoot(shipped);
    CLanguage2::instance()->SetLang(2052);
}

TEST_F(Rewind2FrameTest, PaneCommandsWorkOnlyWhenThePaneIsGone)
{
    CMainFrame& f = MakeFrame();
    for (unsigned command : {kCmdShowTimeSection, kCmdShowQuery})
        EXPECT_TRUE(MenuState(command) & ui::MF_GRAYED) << "a page: " << command;

    // Closed by its page bar, the time-section pane comes back by 32777.
    f.WorkBar().RemovePage(&f.TimeSection());
    EXPECT_FALSE(MenuState(kCmdShowTimeSection) & ui::MF_GRAYED);
    EXPECT_TRUE(MenuState(kCmdShowQuery) & ui::MF_GRAYED);
    f.sendMessage(ui::WM_COMMAND, kCmdShowTimeSection, 0);
    EXPECT_EQ(f.WorkBar().PageOf(&f.TimeSection()), 1);
    EXPECT_EQ(f.WorkBar().activePage, 1);
    EXPECT_TRUE(MenuState(kCmdShowTimeSection) & ui::MF_GRAYED);

    // The bars' commands hide and show them, checked while shown.
    EXPECT_TRUE(MenuState(kCmdWorkBar) & ui::MF_CHECKED);
    f.sendMessage(ui::WM_COMMAND, kCmdWorkBar, 0);
    EXPECT_FALSE(f.WorkBar().isVisible());
    EXPECT_FALSE(MenuState(kCmdWorkBar) & ui::MF_CHECKED);
    f.sendMessage(ui::WM_COMMAND, kCmdWorkBar, 0);
    EXPECT_TRUE(f.WorkBar().isVisible());

    // Top-most through the layer's flag, both ways.
    f.sendMessage(ui::WM_COMMAND, playback::kCmdTopmost, 0);
    EXPECT_TRUE(f.IsTopmost());
    EXPECT_TRUE(f.isTopMost());
    EXPECT_TRUE(MenuState(playback::kCmdTopmost) & ui::MF_CHECKED);
    f.sendMessage(ui::WM_COMMAND, playback::kCmdTopmost, 0);
    EXPECT_FALSE(f.isTopMost());
}

TEST_F(Rewind2FrameTest, EscTogglesFullScreenWhileTheFrameIsInFront)
{
    ui::testing::ManualTimerService timers;
    CMainFrame& f = MakeFrame();

    // Not yet armed: Esc is not the frame's.
    ui::testing::Input::key(f.View().handle(), Qt::Key_Escape);
    EXPECT_FALSE(f.IsFullScreen());
    // But full screen chosen from the menu is left by Esc even before the
    // frame is armed (the window manager activates it late).
    f.ToggleFullScreen();
    ASSERT_TRUE(f.IsFullScreen());
    ui::testing::Input::key(f.View().handle(), Qt::Key_Escape);
    EXPECT_FALSE(f.IsFullScreen()) << "Esc leaves full screen, armed or not";

    f.widget()->activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return ui::getActiveWindow() == f.handle(); }, kWait_ms));
    timers.advance(CMainFrame::kTimerInterval_ms);
    EXPECT_TRUE(f.EscapeArmed());
    ui::testing::Input::key(f.View().handle(), Qt::Key_Escape);
    ASSERT_TRUE(f.IsFullScreen());
    // The frame is in the desktop's full screen and the view covers the
    // screen, the bars hidden.
    const ui::Rect view = ScreenRect(f.View());
    EXPECT_TRUE(f.widget()->isFullScreen());
    EXPECT_EQ(view, ui::primaryScreen().geometry);
    EXPECT_FALSE(f.WorkBar().isWindowVisible());
    EXPECT_FALSE(f.MenuBar().isWindowVisible());
    EXPECT_TRUE(MenuState(playback::kCmdFullScreen) & ui::MF_CHECKED);
    ui::testing::Input::key(f.View().handle(), Qt::Key_Escape);
    EXPECT_FALSE(f.IsFullScreen());
    EXPECT_FALSE(f.widget()->isFullScreen());
    EXPECT_TRUE(f.WorkBar().isWindowVisible()) << "the bars come back";
    EXPECT_TRUE(f.MenuBar().isWindowVisible());

    // Closing disarms it.
    f.sendMessage(ui::WM_CLOSE);
    EXPECT_FALSE(f.EscapeArmed());
}

TEST_F(Rewind2FrameTest, TimeSectionPaneScrollsWhenShorterThanItsDesign)
{
    CMainFrame& f = MakeFrame();
    CTimeSectionDlg& pane = f.TimeSection();
    ASSERT_GT(pane.DesignedHeight(), 600);
    const ui::Rect pickerAt = pane.screenToClient(pane.Picker().getWindowRect());
    EXPECT_EQ(pickerAt.top, 20);

    // Taller than designed: nothing scrolls.
    pane.moveWindow(0, 0, 260, pane.DesignedHeight() + 40);
    pane.sendMessage(ui::WM_VSCROLL, ui::SB_LINEDOWN);
    EXPECT_EQ(pane.ScrollPosition(), 0);

    // 300 pixels: a table of scroll codes from the top.
    pane.moveWindow(0, 0, 260, 300);
    const int range = pane.DesignedHeight() - pane.getClientRect().height();
    const struct {
        ui::WParam code;
        int expected;
    } steps[] = {
        {ui::SB_LINEUP, 0},
        {ui::SB_LINEDOWN, PaneScroll::LineStep(range)},
        {ui::SB_PAGEDOWN, PaneScroll::LineStep(range) + PaneScroll::PageStep(range)},
        {ui::SB_PAGEUP, PaneScroll::LineStep(range)},
        {ui::makeWParam(ui::SB_THUMBTRACK, 100000), range},
        {ui::SB_LINEDOWN, range},
    };
    for (const auto& s : steps) {
        pane.sendMessage(ui::WM_VSCROLL, s.code);
        EXPECT_EQ(pane.ScrollPosition(), s.expected) << s.code;
    }
    EXPECT_EQ(pane.screenToClient(pane.Picker().getWindowRect()).top, pickerAt.top - range) << "the picker moved up";
    EXPECT_GE(PaneScroll::LineStep(40), 5);
}

// A local search from the query pane docked in the frame: the status bar
// says it is done, the picker marks the file's hour, the time-section page is
// shown and the file list page counts the file; picking the hour lists it.
TEST_F(Rewind2FrameTest, SearchFromTheFrameFillsThePanes)
{
    const std::time_t begin = playback::testing::EarlierToday(120);
    PutRecord(begin);

    CMainFrame& f = MakeFrame();
    f.WorkBar().ActivatePage(&f.QueryPane());
    f.QueryPane().OnSearch();
    ASSERT_TRUE(pumpUntil([&] { return !f.QueryPane().IsSearching(); }, kWait_ms));
    EXPECT_EQ(f.StatusBar().getPaneText(1), CLanguage2::instance()->TranslateString(123));
    ASSERT_EQ(f.FileList().RowCount(), 1);
    EXPECT_EQ(f.FileBar().Page(0)->caption, QStringLiteral("文件列表: 1"));
    EXPECT_EQ(f.WorkBar().activePage, f.WorkBar().PageOf(&f.TimeSection()));

    std::tm local{};
    localtime_r(&begin, &local);
    CTimeCtrl& picker = f.TimeSection().Picker();
    EXPECT_TRUE(picker.Hour(local.tm_hour).hasRecords);
    picker.SelectHour((local.tm_hour + 1) % 24);
    EXPECT_EQ(f.FileList().RowCount(), 0);
    EXPECT_EQ(f.FileBar().Page(0)->caption, QStringLiteral("文件列表"));
    picker.SelectHour(local.tm_hour);
    EXPECT_EQ(f.FileList().RowCount(), 1);
    EXPECT_EQ(f.FileBar().Page(0)->caption, QStringLiteral("文件列表: 1"));
}

// After a search the status bar and the rows' record types follow a change
// of language, as the pages and the menu do.
TEST_F(Rewind2FrameTest, TheSearchsTextsFollowTheLanguage)
{
    PutRecord(playback::testing::EarlierToday(120));
    CMainFrame& f = MakeFrame();
    f.WorkBar().ActivatePage(&f.QueryPane());
    f.QueryPane().OnSearch();
    ASSERT_TRUE(pumpUntil([&] { return !f.QueryPane().IsSearching(); }, kWait_ms));
    ASSERT_EQ(f.FileList().RowCount(), 1);
    for (const auto& [command, lang] : {std::pair{playback::kCmdEnglish, 1033u}, std::pair{playback::kCmdChinese, 2052u}}) {
        f.sendMessage(ui::WM_COMMAND, command, 0);
        ASSERT_EQ(f.Language(), lang);
        EXPECT_EQ(f.StatusBar().getPaneText(1), CLanguage2::instance()->TranslateString(123)) << lang;
        EXPECT_EQ(f.FileList().Text(0, 2), CLanguage2::instance()->TranslateString(22)) << lang;
    }
}

}  // namespace
}  // namespace rewind2
