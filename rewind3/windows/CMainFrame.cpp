/*
 * Builds the main window around the player view and connects menu commands, settings and messages
 * from other programs to it. Create has to succeed before InitFrame, which needs the frame's
 * handle, its menu and the view. The two folders are held here and passed on to the view whenever
 * they change, so settings, frame and view agree. Commands are registered in the constructor and
 * act through the members. WM_CLOSE ends playback before Devlink is shut down.
 */
#include "rewind3/windows/CMainFrame.h"

#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "playback/windows/CAboutDlg.h"
#include "playback/windows/RewindFrameSupport.h"
#include "rewind3/CommandLine.h"
#include "ui/CmdUI.h"
#include "ui/MessageLoop.h"

namespace {

// Key messages, the only ones whose wParam is a key code.
bool IsKeyMessage(ui::MsgId message)
{
    return message == ui::WM_KEYDOWN || message == ui::WM_KEYUP || message == ui::WM_CHAR ||
           message == ui::WM_SYSKEYDOWN || message == ui::WM_SYSKEYUP || message == ui::WM_SYSCHAR;
}

}  // namespace

CMainFrame::CMainFrame(playback::RewindSettings& settings, std::string& captureFolder)
    : m_settings(settings), m_captureFolder(captureFolder), m_view(settings)
{
    RegisterCommands();
}

CMainFrame::~CMainFrame()
{
    // The main window entry is cleared only if it still names this frame, so another window
    // registered since then keeps its place.
    if (ui::getMainWnd() == handle())
        ui::setMainWnd(ui::WindowHandle::None);
}

bool CMainFrame::Create(const QString& title)
{
    if (!createFrame(title, ui::WS_OVERLAPPEDWINDOW, ui::Rect{0, 0, kMinWidth, 720}))
        return false;
    ui::setMainWnd(handle());
    if (!m_menuBar.Create(handle()))
        return false;
    LoadMenu();
    if (!m_view.Create(handle()))
        return false;
    setActiveView(&m_view);
    // The view asks the frame for full screen through these two functions, since the state belongs
    // to the frame.
    m_view.SetFullScreenHandlers([this](int leaveOnly) { ToggleFullScreen(leaveOnly); },
                                 [this] { return m_bFullScreen; });
    recalcLayout();
    return true;
}

// Runs from Create and again on a language switch. The menu is loaded anew before it is translated
// and made owner-drawn; if loading fails, both later steps are skipped.
void CMainFrame::LoadMenu()
{
    if (!m_menuBar.LoadMenuBar(playback::kMenuMain))
        return;
    CLanguage2::instance()->TranslateMenu(*m_menuBar.GetMenu(), playback::kMenuMain);
    MakeMenuOwnerDrawn();
}

bool CMainFrame::InitFrame(const std::string& commandLine)
{
    m_lang = CLanguage2::instance()->GetLangID();
    if (rewind3::StartedByClient(commandLine)) {
        // The Client starts the program: the second menu loses its items at
        // positions 2 and 1 (the shipped menu has only the About item there).
        if (ui::Menu* bar = m_menuBar.GetMenu(); bar && bar->getSubMenu(1)) {
            // Position 2 goes first: deleting position 1 first would move the item at 2 down to 1,
            // and the second call would miss it.
            bar->getSubMenu(1)->deleteMenu(2, ui::MF_BYPOSITION);
            bar->getSubMenu(1)->deleteMenu(1, ui::MF_BYPOSITION);
            m_menuBar.InitItems();
        }
    }
    if (!playback::CreateQueryStatusBar(m_statusBar, handle()))
        return false;
    m_statusBar.showWindow(ui::SW_HIDE);

    // Load comes before the two folder getters, which would otherwise not see the file's values.
    // m_captureFolder is a reference, so assigning it also updates the application's string.
    m_settings.Load();
    m_downloadFolder = m_settings.DownloadFolder();
    m_captureFolder = m_settings.CaptureFolder();
    EnableDocking(ui::CBRS_ALIGN_ANY);
    m_view.SetDownloadFolder(m_downloadFolder);
    m_view.SetCaptureFolder(m_captureFolder);
    recalcLayout();
    return true;
}

void CMainFrame::SetPresetHandler(std::function<void(const playback::PresetBlock&)> handler)
{
    m_presetHandler = std::move(handler);
}

void CMainFrame::RegisterCommands()
{
    onCommand(playback::kCmdTopmost, [this] { OnTopmost(); });
    onUpdateCommandUI(playback::kCmdTopmost, [this](ui::CmdUI& cmd) { cmd.setCheck(m_bTopmost ? 1 : 0); });
    onCommand(playback::kCmdFullScreen, [this] { ToggleFullScreen(0); });
    onUpdateCommandUI(playback::kCmdFullScreen, [this](ui::CmdUI& cmd) { cmd.setCheck(m_bFullScreen ? 1 : 0); });
    onCommand(playback::kCmdSettings, [this] { OnSettings(); });
    onCommand(playback::kCmdEnglish, [this] { SwitchLanguage(1033); });
    onUpdateCommandUI(playback::kCmdEnglish, [this](ui::CmdUI& cmd) { cmd.setCheck(m_lang == 1033 ? 1 : 0); });
    onCommand(playback::kCmdChinese, [this] { SwitchLanguage(2052); });
    onUpdateCommandUI(playback::kCmdChinese, [this](ui::CmdUI& cmd) { cmd.setCheck(m_lang == 2052 ? 1 : 0); });
    onCommand(playback::kCmdAbout, [this] {
        playback::CAboutDlg about(handle());
        about.doModal();
    });
    // Posting WM_CLOSE sends the menu's Exit through the same shutdown steps in windowProc as
    // closing the window.
    onCommand(playback::kCmdExit, [this] { postMessage(ui::WM_CLOSE); });
}

void CMainFrame::SwitchLanguage(std::uint32_t lang)
{
    if (lang == m_lang)
        return;
    // m_lang changes only after SetLang has succeeded, so a refused language leaves the texts and
    // the menu's check mark as they were.
    if (!CLanguage2::instance()->SetLang(lang))
        return;
    m_lang = lang;
    LoadMenu();
    CLanguage2& tr = *CLanguage2::instance();
    tr.TranslateDialog(m_view.handle(), 101);
    // The pages beside the view: the record query and the channel form.
    if (CQueryRecFileDlg* query = m_view.QueryDialog(); query && *query) {
        tr.TranslateDialog(query->handle(), CQueryRecFileDlg::kTemplateId);
        query->invalidate();
    }
    if (m_view.ChannelForm())
        m_view.ChannelForm().Retranslate();
    m_view.invalidate();
}

void CMainFrame::OnSettings()
{
    playback::FolderChoice choice;
    if (!playback::RunSettingsDialog(handle(), m_downloadFolder, m_captureFolder, choice))
        return;
    // An empty folder in the choice leaves the present one in place, so one folder can change
    // without the other. A new one goes to the member, the settings and the view together.
    if (!choice.download.empty()) {
        m_downloadFolder = choice.download;
        m_settings.SetDownloadFolder(m_downloadFolder);
        m_view.SetDownloadFolder(m_downloadFolder);
    }
    if (!choice.capture.empty()) {
        m_captureFolder = choice.capture;
        m_settings.SetCaptureFolder(m_captureFolder);
        m_view.SetCaptureFolder(m_captureFolder);
    }
}

void CMainFrame::OnPreset(const playback::PresetBlock& preset)
{
    if (m_presetHandler)
        m_presetHandler(preset);
}

void CMainFrame::OnClientId(std::uint32_t clientId)
{
    m_view.SetClientIdentifier(clientId);
}

bool CMainFrame::preTranslateMessage(ui::Msg& msg)
{
    // An Escape key that no window used ends here, leaving full screen;
    // other messages with the value 27 (a click at 0.27 s on a seek bar)
    // pass.
    if (IsKeyMessage(msg.message) && msg.wParam == static_cast<ui::WParam>(ui::VK_ESCAPE)) {
        // Key-down does the work, while the matching key-up and character messages are swallowed
        // too, so no window gets half of an Escape press. The argument 1 asks to leave full
        // screen, not to toggle it.
        if (msg.message == ui::WM_KEYDOWN) ToggleFullScreen(1);
        return true;
    }
    return PlaybackFrame::preTranslateMessage(msg);
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_CLOSE:
        // Playback stops before DURED_Cleanup because Stop still closes its file through Devlink.
        // Stop also zeroes the pop-up's handle, so its destructor makes no Devlink call after the
        // cleanup. The base class then carries on with closing.
        m_view.PopupPane().Stop();
        m_view.StopAllPanes();
        DURED_Cleanup();
        break;
    case ui::WM_DESTROY:
        ui::postQuitMessage(0);
        break;
    case WM_QUERY_RUNNING:
    case WM_QUERY_DONE:
        playback::ShowQueryState(m_statusBar, message == WM_QUERY_RUNNING);
        return 0;
    default:
        break;
    }
    return PlaybackFrame::windowProc(message, w, l);
}
