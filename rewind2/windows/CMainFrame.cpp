/*
 * Builds the playback window and joins its parts: a left bar with the query and time section
 * pages, a bottom bar with the file list and download pages, and the view. The panes do not know
 * each other; the frame passes pointers, window handles and callbacks between them, so creation
 * follows those needs, with the view after the file list and the download panes after the view.
 * Counts come back through the callbacks and become page titles. A language switch runs through
 * ApplyLanguage, which goes over the menu, panes, titles and status bar in turn. The frame also
 * holds the folders in use and hands a changed one to the view, the settings and, for downloads,
 * the downloaded pane.
 */
#include "rewind2/windows/CMainFrame.h"

#include <QFileInfo>
#include <array>

#include "lang/CLanguage2.h"
#include "playback/CopyData.h"
#include "playback/windows/CAboutDlg.h"
#include "playback/windows/RewindFrameSupport.h"
#include "toolkit/Skin.h"
#include "ui/CmdUI.h"
#include "ui/MessageLoop.h"
#include "ui/WindowRegistry.h"

namespace rewind2 {

namespace {

constexpr int kStringDownloading = 25;
constexpr int kStringDownloaded = 29;
constexpr int kStringTimeSection = 101;
constexpr int kStringWorkBar = 102;
constexpr int kStringQuery = 103;
constexpr int kStringFileList = 104;
constexpr int kStringFileListCount = 116;

constexpr int kIconFileList = 128;
constexpr int kIconQuery = 171;
constexpr int kIconTimeSection = 172;
constexpr int kIconDownloading = 184;

constexpr int kQueryTemplate = 131;
constexpr int kTimeSectionTemplate = 130;

constexpr ui::Size kWorkBarSize{320, 260};
// Rewind2's tabs: the caption's width + 28 pixels with an icon, + 19 without.
constexpr int kTabMargin = 19;
// Added to the margin of 19, this makes the 28 pixels of a tab with an icon.
constexpr int kTabIconWidth = 9;
constexpr ui::Size kFileBarSize{330, 200};

// One interface language: its command, the key its translation of the
// start menu uses, and the menu resource (also the key) a switch loads.
struct LanguageEntry {
    std::uint32_t id;
    unsigned command;
    int startKey;
    int switchMenu;
};

constexpr std::array<LanguageEntry, 6> kLanguages{{
    {1033, playback::kCmdEnglish, kMenuEnglish, kMenuEnglish},
    {2052, playback::kCmdChinese, playback::kMenuMain, playback::kMenuMain},
    {1049, kCmdRussian, kMenuRussian, kMenuRussian},
    {1034, kCmdSpanish, kMenuSpanish, kMenuSpanish},
    {2070, kCmdPortuguese, kMenuPortuguese, kMenuPortuguese},
    {1036, kCmdFrench, kMenuFrench, kMenuFrench},
}};

// Null for an id outside the table; Create then leaves the start menu untranslated, and
// ApplyLanguage leaves the menu alone.
const LanguageEntry* FindLanguage(std::uint32_t id)
{
    for (const LanguageEntry& language : kLanguages)
        if (language.id == id)
            return &language;
    return nullptr;
}

QString Translate(int id)
{
    return CLanguage2::instance()->TranslateString(id);
}

// "<text>" or, with a count above 0, "<text>:<count>".
QString CountCaption(int stringId, int count)
{
    return count > 0 ? Translate(stringId) + QLatin1Char(':') + QString::number(count) : Translate(stringId);
}

// A pane that has not been set has an empty function, and calling that would throw; it counts as 0
// rows.
int Rows(const CMainFrame::FilePane& pane)
{
    return pane.rowCount ? pane.rowCount() : 0;
}

// Release and character messages are included so that the whole Esc keystroke is swallowed, not
// just the press.
bool IsKeyMessage(ui::MsgId message)
{
    return message == ui::WM_KEYDOWN || message == ui::WM_KEYUP || message == ui::WM_CHAR;
}

}  // namespace

// The query pane is given the member m_commandLine, since the parameter has been moved from by
// then. This relies on the member being declared before m_queryPane: initialisation follows the
// declarations, not this list.
CMainFrame::CMainFrame(playback::RewindSettings& settings, std::string commandLine)
    : m_settings(settings), m_commandLine(std::move(commandLine)), m_queryPane(m_panesHost, settings.File(), m_commandLine),
      m_fileList(m_panesHost)
{
    RegisterCommands();
}

CMainFrame::~CMainFrame()
{
    // The registration is cleared only if it is still this frame's, so another window's is left
    // alone.
    if (ui::getMainWnd() == handle())
        ui::setMainWnd(ui::WindowHandle::None);
}

// Pairs each command with a handler that sets its menu state. The handlers capture `this` and read
// the members when they run, so they can be registered here, before any window exists.
void CMainFrame::RegisterCommands()
{
    onCommand(kCmdWorkBar, [this] { showControlBar(&m_workBar, !m_workBar.isVisible(), false); });
    onUpdateCommandUI(kCmdWorkBar, [this](ui::CmdUI& cmd) {
        // The check mark is left alone until the bar has a window.
        if (m_workBar.handle() != ui::WindowHandle::None)
            cmd.setCheck(m_workBar.isVisible() ? 1 : 0);
    });
    onCommand(kCmdFileBar, [this] { showControlBar(&m_fileBar, !m_fileBar.isVisible(), false); });
    onUpdateCommandUI(kCmdFileBar, [this](ui::CmdUI& cmd) {
        if (m_fileBar.handle() != ui::WindowHandle::None)
            cmd.setCheck(m_fileBar.isVisible() ? 1 : 0);
    });
    onCommand(kCmdShowTimeSection, [this] { ShowTimeSection(); });
    onUpdateCommandUI(kCmdShowTimeSection,
                      [this](ui::CmdUI& cmd) { cmd.enable(!IsPageOrVisible(m_timeSection)); });
    onCommand(kCmdShowQuery, [this] { ShowQuery(); });
    onUpdateCommandUI(kCmdShowQuery, [this](ui::CmdUI& cmd) { cmd.enable(!IsPageOrVisible(m_queryPane)); });
    onCommand(playback::kCmdTopmost, [this] { OnTopmost(); });
    onUpdateCommandUI(playback::kCmdTopmost, [this](ui::CmdUI& cmd) { cmd.setCheck(m_bTopmost ? 1 : 0); });
    onCommand(playback::kCmdFullScreen, [this] { ToggleFullScreen(); });
    onUpdateCommandUI(playback::kCmdFullScreen, [this](ui::CmdUI& cmd) { cmd.setCheck(m_bFullScreen ? 1 : 0); });
    onCommand(playback::kCmdSettings, [this] { OnSettings(); });
    for (const LanguageEntry& language : kLanguages) {
        // The handlers keep the id by value, as they run long after the loop has ended.
        const std::uint32_t id = language.id;
        onCommand(language.command, [this, id] { SwitchLanguage(id); });
        onUpdateCommandUI(language.command, [this, id](ui::CmdUI& cmd) {
            cmd.enable(HasLanguage(id));
            cmd.setCheck(m_lang == id ? 1 : 0);
        });
    }
    onCommand(playback::kCmdAbout, [this] {
        playback::CAboutDlg about(handle());
        about.doModal();
    });
    // Exit takes the same way as the window's close button, so the WM_CLOSE case stops the view
    // first. Posting lets the command handler finish before that.
    onCommand(playback::kCmdExit, [this] { postMessage(ui::WM_CLOSE); });
}

// A false return leaves the frame partly built, with what succeeded so far still in place. The
// settings are loaded before the panes, because CreatePanes passes the two folders on.
bool CMainFrame::Create(const QString& title)
{
    if (!createFrame(title, ui::WS_OVERLAPPEDWINDOW, ui::Rect{0, 0, playback::kFrameMinWidth, 720}))
        return false;
    ui::setMainWnd(handle());

    // The menu, translated for the language in force; a start by the
    // Client ("Soft") drops two items of the second menu where it has them.
    m_lang = CLanguage2::instance()->GetLangID();
    if (!m_menuBar.Create(handle()))
        return false;
    const LanguageEntry* language = FindLanguage(m_lang);
    // Key 0 means that no translation is applied.
    LoadMenu(playback::kMenuMain, language ? language->startKey : 0);
    if (m_commandLine.find("Soft") != std::string::npos)
        if (ui::Menu* bar = m_menuBar.GetMenu(); bar && bar->getSubMenu(1)) {
            // Position 7 goes before 6, because deleting 6 first would move the old 7 to 6. Each
            // position is checked against the current count, so a shorter menu loses just the
            // items it has.
            for (int position : {7, 6})
                if (bar->getSubMenu(1)->getMenuItemCount() > position)
                    bar->getSubMenu(1)->deleteMenu(static_cast<unsigned>(position), ui::MF_BYPOSITION);
            MakeMenuOwnerDrawn();
        }

    if (!playback::CreateQueryStatusBar(m_statusBar, handle()))
        return false;

    m_settings.Load();
    m_downloadFolder = m_settings.DownloadFolder();
    m_captureFolder = m_settings.CaptureFolder();

    if (!CreatePanes())
        return false;
    // The tick refreshes m_escapeArmed, on which the Esc handling in preTranslateMessage depends.
    setTimer(kTimer, kTimerInterval_ms);
    recalcLayout();
    return true;
}

bool CMainFrame::CreateBar(CDockPageBar& bar, int captionId, unsigned id)
{
    // The size is chosen by the bar's identity: any bar other than m_workBar gets the file bar's.
    const ui::Size size = &bar == &m_workBar ? kWorkBarSize : kFileBarSize;
    if (!bar.CreateBarWithSize(Translate(captionId), this, size, true, id,
                               ui::WS_CHILD | ui::WS_VISIBLE | ui::CBRS_TOP))
        return false;
    bar.setBarStyle(bar.getBarStyle() | ui::CBRS_TOOLTIPS | ui::CBRS_FLYBY | ui::CBRS_SIZE_DYNAMIC);
    bar.EnableDocking(ui::CBRS_ALIGN_ANY);
    bar.tabMargin = kTabMargin;
    bar.tabIconWidth = kTabIconWidth;
    return true;
}

// The bars come first, as pages are added to them and the file list takes the file bar as its
// parent. The view follows because it is given pointers to the file list and the time picker.
bool CMainFrame::CreatePanes()
{
    EnableDocking(ui::CBRS_ALIGN_ANY);
    if (!CreateBar(m_workBar, kStringWorkBar, kWorkBarId))
        return false;
    if (!m_timeSection.Create(handle()) || !m_queryPane.Create(handle()))
        return false;
    m_workBar.AddPage(&m_queryPane, Translate(kStringQuery), LoadSkinIcon(kIconQuery));
    m_workBar.AddPage(&m_timeSection, Translate(kStringTimeSection), LoadSkinIcon(kIconTimeSection));

    if (!CreateBar(m_fileBar, kStringFileList, kFileBarId))
        return false;
    if (!m_fileList.Create(m_fileBar.handle()))
        return false;
    m_fileBar.AddPage(&m_fileList, Translate(kStringFileList), LoadSkinIcon(kIconFileList));

    dockControlBar(&m_workBar, ui::AFX_IDW_DOCKBAR_LEFT);
    dockControlBar(&m_fileBar, ui::AFX_IDW_DOCKBAR_BOTTOM);

    if (!m_view.Create(handle()))
        return false;
    // This is the id by which an MFC-style frame layout finds the window that fills the space left
    // by the bars.
    ui::WindowRegistry::instance().setCtrlId(m_view.handle(), static_cast<int>(ui::AFX_IDW_PANE_FIRST));
    setActiveView(&m_view);
    m_view.SetDownloadFolder(m_downloadFolder);
    m_view.SetCaptureFolder(m_captureFolder);
    m_view.SetFileList(&m_fileList);
    m_view.SetTimeCtrl(&m_timeSection.Picker());
    // These callbacks are the view's way back to the frame and the query pane; they hold `this`,
    // so the view must not call them once the frame is gone.
    m_view.SetFileCountHandler([this](int count) { SetFileListTitle(count); });
    m_view.SetSearchEndedHandler([this] { m_queryPane.SearchEnded(); });
    m_view.SetFullScreenHandlers([this] { ToggleFullScreen(); }, [this] { return m_bFullScreen; });
    return CreateDownloadPanes();
}

// The download panes of the file bar, hidden until their first row, and the
// view's ties to them.
bool CMainFrame::CreateDownloadPanes()
{
    if (!m_downloadingDlg.Create(m_fileBar.handle()) || !m_downloadedDlg.Create(m_fileBar.handle()))
        return false;
    m_downloadingDlg.showWindow(ui::SW_HIDE);
    m_downloadedDlg.showWindow(ui::SW_HIDE);
    // The pane gets the address of the view's own download object, so the view has to outlive its
    // use there.
    m_downloadingDlg.SetDownloads(&m_view.Downloads());
    // The host and the count handler are in place before SetFolder, because the pane reports no
    // count while either is lacking.
    m_downloadedDlg.SetHost(&m_panesHost);
    m_downloadingDlg.SetCountHandler([this](int count) { SetDownloadingTitle(count); });
    m_downloadedDlg.SetCountHandler([this](int count) { SetDownloadedTitle(count); });
    m_downloadedDlg.SetFolder(m_downloadFolder);
    m_view.SetDownloadPanes(m_downloadingDlg.handle(), m_downloadedDlg.handle());
    // The frame's title and language code sees the panes through these records: the window, a row
    // count to ask for and a way to retranslate.
    SetDownloadPanes({&m_downloadingDlg, [this] { return m_downloadingDlg.RowCount(); },
                      [this] { m_downloadingDlg.Retranslate(); }},
                     {&m_downloadedDlg, [this] { return m_downloadedDlg.RowCount(); },
                      [this] { m_downloadedDlg.Retranslate(); }});
    return true;
}

// If the resource cannot be loaded, the function returns without translating anything. Owner
// drawing is set up last, on the items as translated.
void CMainFrame::LoadMenu(int resource, int key)
{
    if (!m_menuBar.LoadMenuBar(resource))
        return;
    if (key)
        CLanguage2::instance()->TranslateMenu(*m_menuBar.GetMenu(), key);
    MakeMenuOwnerDrawn();
}

// The default language needs no file. Any other is offered only if its file exists, for example
// lang/1036.lang under the program folder for id 1036.
bool CMainFrame::HasLanguage(std::uint32_t lang)
{
    return lang == CLanguage2::kDefaultLang ||
           QFileInfo::exists(CLanguage2::instance()->programFolderPath() +
                             QStringLiteral("/lang/%1.lang").arg(lang));
}

void CMainFrame::SwitchLanguage(std::uint32_t lang)
{
    // English and Chinese compare with the frame's language, the others
    // with the translation library's; both are the same here.
    const bool frameCompares = lang == 1033 || lang == 2052 || lang == 1049;
    if (lang == (frameCompares ? m_lang : CLanguage2::instance()->GetLangID()))
        return;
    // If the language cannot be set, the texts and the menu's check mark stay as they were, since
    // m_lang changes only at the end.
    if (!CLanguage2::instance()->SetLang(lang))
        return;
    ApplyLanguage(lang);
    m_lang = lang;
}

void CMainFrame::ApplyLanguage(std::uint32_t lang)
{
    // The Chinese menu and the menu of every other language each load
    // once; later switches translate what the holder has.
    if (const LanguageEntry* language = FindLanguage(lang)) {
        // The first switch fixes which resource a holder uses, and later ones change just the key.
        // Going to Spanish and then French loads kMenuSpanish both times, translated the second
        // time with the key kMenuFrench. The two holders keep Chinese apart from the rest.
        int& holder = lang == 2052 ? m_chineseMenu : m_otherMenu;
        if (!holder)
            holder = language->switchMenu;
        LoadMenu(holder, language->switchMenu);
    }
    CLanguage2& tr = *CLanguage2::instance();
    tr.TranslateDialog(m_queryPane.handle(), kQueryTemplate);
    m_queryPane.Retranslate();
    m_queryPane.invalidate();
    m_fileList.Retranslate();
    // Before SetDownloadPanes these records hold no function, so each is tested before the call.
    for (const FilePane* pane : {&m_downloading, &m_downloaded})
        if (pane->retranslate)
            pane->retranslate();
    tr.TranslateDialog(m_timeSection.handle(), kTimeSectionTemplate);
    m_timeSection.invalidate();
    m_timeSection.Picker().invalidate();
    m_view.RetranslateView();
    RetitlePages();
    // Before the first query there is no state to show, so the status bar is not touched.
    if (m_queryState != QueryState::kNone)
        playback::ShowQueryState(m_statusBar, m_queryState == QueryState::kRunning);
}

// Renames the pages without activating any, so a language switch does not change which page is in
// front. The counts are asked for anew, as the old titles cannot be translated in place.
void CMainFrame::RetitlePages()
{
    m_workBar.SetPageTitle(&m_timeSection, Translate(kStringTimeSection));
    m_workBar.SetPageTitle(&m_queryPane, Translate(kStringQuery));
    m_fileBar.SetPageTitle(&m_fileList, CountCaption(kStringFileList, m_fileList.RowCount()));
    if (m_downloading.window)
        m_fileBar.SetPageTitle(m_downloading.window, CountCaption(kStringDownloading, Rows(m_downloading)));
    if (m_downloaded.window)
        m_fileBar.SetPageTitle(m_downloaded.window, CountCaption(kStringDownloaded, Rows(m_downloaded)));
}

// A page that is not in the bar is added again with its icon; one that is there just gets the new
// caption. Either way it ends up in front.
void CMainFrame::ShowPage(CDockPageBar& bar, ui::Wnd& window, const QString& caption, int icon)
{
    if (bar.PageOf(&window) >= 0)
        bar.SetPageTitle(&window, caption);
    else
        bar.AddPage(&window, caption, LoadSkinIcon(icon));
    bar.ActivatePage(&window);
}

void CMainFrame::ShowTimeSection()
{
    ShowPage(m_workBar, m_timeSection, Translate(kStringTimeSection), kIconTimeSection);
}

void CMainFrame::ShowQuery()
{
    ShowPage(m_workBar, m_queryPane, Translate(kStringQuery), kIconQuery);
}

// Looks for the page in the work bar alone, so it suits that bar's panes and not those of the file
// bar.
bool CMainFrame::IsPageOrVisible(ui::Wnd& pane) const
{
    return m_workBar.PageOf(&pane) >= 0 || pane.isWindowVisible();
}

// Goes through ShowPage, so a reported count also brings the file list to the front, or back if it
// was closed. A count of 12 replaces "%d" in string 116; 0 or less gives the plain title.
void CMainFrame::SetFileListTitle(int count)
{
    const QString caption = count < 1 ? Translate(kStringFileList) : Translate(kStringFileListCount).replace(QStringLiteral("%d"), QString::number(count));
    ShowPage(m_fileBar, m_fileList, caption, kIconFileList);
}

// A count that arrives before SetDownloadPanes has no window to title and is dropped.
void CMainFrame::SetDownloadingTitle(int count)
{
    if (m_downloading.window)
        m_fileBar.SetPageTitle(m_downloading.window, CountCaption(kStringDownloading, count));
}

void CMainFrame::SetDownloadedTitle(int count)
{
    if (m_downloaded.window)
        m_fileBar.SetPageTitle(m_downloaded.window, CountCaption(kStringDownloaded, count));
}

void CMainFrame::SetDownloadPanes(FilePane downloading, FilePane downloaded)
{
    m_downloading = std::move(downloading);
    m_downloaded = std::move(downloaded);
}

void CMainFrame::OnSettings()
{
    // An empty folder in the choice means that it stays as it is, so the two are handled
    // separately and one can change without the other.
    playback::FolderChoice choice;
    if (!playback::RunSettingsDialog(handle(), m_downloadFolder, m_captureFolder, choice))
        return;
    if (!choice.download.empty()) {
        m_downloadFolder = choice.download;
        m_view.SetDownloadFolder(m_downloadFolder);
        // This lists the new folder at once, replacing the rows of the old one.
        m_downloadedDlg.SetFolder(m_downloadFolder);
        m_settings.SetDownloadFolder(m_downloadFolder);
    }
    if (!choice.capture.empty()) {
        m_captureFolder = choice.capture;
        m_view.SetCaptureFolder(m_captureFolder);
        m_settings.SetCaptureFolder(m_captureFolder);
    }
}

void CMainFrame::OnPreset(const playback::PresetBlock& preset)
{
    m_queryPane.ApplyPreset(preset);
}

void CMainFrame::OnClientId(std::uint32_t clientId)
{
    m_view.SetClientId(clientId);
}

// The state is sampled, not tracked, so it can lag behind the real active window by up to one
// timer interval.
void CMainFrame::OnTimer()
{
    // Esc is the frame's while it is in front, as a hot key would be.
    m_escapeArmed = ui::getActiveWindow() == handle();
}

bool CMainFrame::preTranslateMessage(ui::Msg& msg)
{
    // Esc ends here: while the frame is in front it toggles full screen,
    // and in full screen it always leaves it (the window manager may not
    // yet have made the full-screen frame the active one); the panes and
    // the view, being dialogs, would take it as Cancel.
    if (IsKeyMessage(msg.message) && msg.wParam == static_cast<ui::WParam>(ui::VK_ESCAPE)) {
        // Only the press toggles; acting on the release as well would undo it within the same
        // keystroke. The other parts are still swallowed by the return below.
        if ((m_escapeArmed || m_bFullScreen) && msg.message == ui::WM_KEYDOWN)
            ToggleFullScreen();
        return true;
    }
    return PlaybackFrame::preTranslateMessage(msg);
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_TIMER:
        if (w == kTimer) {
            OnTimer();
            return 0;
        }
        break;
    case ui::WM_CLOSE:
        // Disarmed and stopped before the base class handles the close, so playback has been told
        // to end while the windows still exist.
        m_escapeArmed = false;
        m_view.StopAll();
        break;
    case ui::WM_DESTROY:
        // Ends the message loop, and with it the program's window handling, once the frame is
        // destroyed.
        ui::postQuitMessage(0);
        break;
    case WM_SHOW_TIME_SECTION:
        ShowTimeSection();
        break;
    case WM_QUERY_RUNNING:
    case WM_QUERY_DONE:
        // The state is remembered as well as shown, so that ApplyLanguage can write the status
        // text again in a new language.
        m_queryState = message == WM_QUERY_RUNNING ? QueryState::kRunning : QueryState::kDone;
        playback::ShowQueryState(m_statusBar, m_queryState == QueryState::kRunning);
        break;
    case WM_DOWNLOAD_TASK_ADDED:
        // The download page first appears here, since CreateDownloadPanes keeps it out of the bar.
        // The count comes from the pane's own rows, not from the message.
        if (m_downloading.window)
            ShowPage(m_fileBar, *m_downloading.window, CountCaption(kStringDownloading, Rows(m_downloading)),
                     kIconDownloading);
        break;
    default:
        break;
    }
    return PlaybackFrame::windowProc(message, w, l);
}

}  // namespace rewind2
