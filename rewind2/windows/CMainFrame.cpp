#include "CMainFrame.h"

#include "CAboutDlg.h"
#include "CopyData.h"
#include "lang/CLanguage2.h"
#include "ui/CmdUI.h"
#include "ui/MessageLoop.h"
#include "ui/Screens.h"

namespace rewind2 {

namespace {

constexpr int kStringReady = 121;
constexpr int kStringQuerying = 122;
constexpr int kStringQueryDone = 123;
constexpr int kStringDownloading = 25;
constexpr int kStringDownloaded = 29;

}  // namespace

CMainFrame::CMainFrame(rewind3::RewindSettings& settings, std::string commandLine)
    : m_settings(settings), m_commandLine(std::move(commandLine)), m_queryPane(m_view, settings.File(), m_commandLine),
      m_fileList(m_view)
{
    onCommand(kCmdFullScreen, [this] { ToggleFullScreen(); });
    onUpdateCommandUI(kCmdFullScreen, [this](ui::CmdUI& cmd) { cmd.setCheck(m_bFullScreen ? 1 : 0); });
    onCommand(kCmdEnglish, [this] { SwitchLanguage(1033); });
    onUpdateCommandUI(kCmdEnglish, [this](ui::CmdUI& cmd) { cmd.setCheck(m_lang == 1033 ? 1 : 0); });
    onCommand(kCmdChinese, [this] { SwitchLanguage(2052); });
    onUpdateCommandUI(kCmdChinese, [this](ui::CmdUI& cmd) { cmd.setCheck(m_lang == 2052 ? 1 : 0); });
    onCommand(kCmdAbout, [this] {
        CAboutDlg about(handle());
        about.doModal();
    });
    onCommand(kCmdExit, [this] { postMessage(ui::WM_CLOSE); });
}

CMainFrame::~CMainFrame()
{
    if (ui::getMainWnd() == handle())
        ui::setMainWnd(ui::WindowHandle::None);
}

bool CMainFrame::Create(const QString& title)
{
    if (!createFrame(title, ui::WS_OVERLAPPEDWINDOW, ui::Rect{0, 0, kMinWidth, 720}))
        return false;
    ui::setMainWnd(handle());
    m_lang = CLanguage2::instance()->GetLangID();
    if (!m_menuBar.Create(handle()))
        return false;
    LoadMenu();
    if (!m_statusBar.create(handle()) ||
        !m_statusBar.setIndicators({ui::ID_SEPARATOR, 1}, [](unsigned id) {
            return id == 1 ? CLanguage2::instance()->TranslateString(kStringReady) : QString();
        }))
        return false;
    m_statusBar.setPaneStyle(0, m_statusBar.getPaneStyle(0) | ui::SBPS_STRETCH);

    if (!m_view.Create(handle()) || !m_queryPane.Create(handle()) || !m_fileList.Create(handle()))
        return false;
    m_view.SetFileList(&m_fileList);
    m_view.SetSearchEndedHandler([this] { m_queryPane.SearchEnded(); });
    m_view.SetFullScreenHandlers([this] { ToggleFullScreen(); }, [this] { return m_bFullScreen; });
    setActiveView(&m_view);

    m_settings.Load();
    m_view.SetDownloadFolder(m_settings.DownloadFolder());
    m_view.SetCaptureFolder(m_settings.CaptureFolder());
    if (!CreateDownloadPanes())
        return false;
    recalcLayout();
    return true;
}

// The download panes, hidden at first, and the view's ties to them.
bool CMainFrame::CreateDownloadPanes()
{
    if (!m_downloading.Create(handle()) || !m_downloaded.Create(handle()))
        return false;
    m_downloading.showWindow(ui::SW_HIDE);
    m_downloaded.showWindow(ui::SW_HIDE);
    m_downloading.SetView(&m_view);
    m_downloaded.SetView(&m_view);
    m_downloading.SetCountHandler([this](int count) { SetDownloadingTitle(count); });
    m_downloaded.SetCountHandler([this](int count) { SetDownloadedTitle(count); });
    m_downloaded.SetFolder(m_settings.DownloadFolder());
    m_view.SetDownloadPanes(m_downloading.handle(), m_downloaded.handle());
    return true;
}

void CMainFrame::SetDownloadingTitle(int count)
{
    const QString title = CLanguage2::instance()->TranslateString(kStringDownloading);
    m_downloading.setWindowText(count > 0 ? title + QStringLiteral(":%1").arg(count) : title);
}

void CMainFrame::SetDownloadedTitle(int count)
{
    const QString title = CLanguage2::instance()->TranslateString(kStringDownloaded);
    m_downloaded.setWindowText(count > 0 ? title + QStringLiteral(":%1").arg(count) : title);
}

void CMainFrame::LoadMenu()
{
    if (!m_menuBar.LoadMenuBar(kMenuId))
        return;
    CLanguage2::instance()->TranslateMenu(*m_menuBar.GetMenu(), kMenuId);
    m_menuBar.InitItems();
    m_menuBar.RefreshBar();
}

void CMainFrame::recalcLayout()
{
    CAutoHideFrame::recalcLayout();
    if (!m_view)
        return;
    // The bars have taken their parts; the query pane takes the left of
    // the rest, the file list its bottom, the view what remains.
    const ui::Rect rest = repositionBars(true);
    const int paneWidth = m_bFullScreen ? 0 : std::min(kQueryPaneWidth, rest.width() / 2);
    const int listHeight = m_bFullScreen ? 0 : std::min(kFileListHeight, rest.height() / 3);
    m_queryPane.showWindow(m_bFullScreen ? ui::SW_HIDE : ui::SW_SHOW);
    m_fileList.showWindow(m_bFullScreen ? ui::SW_HIDE : ui::SW_SHOW);
    m_queryPane.moveWindow(rest.left, rest.top, paneWidth, rest.height());
    // The downloading pane, once shown, takes the right of the file list's strip.
    const int stripWidth = rest.width() - paneWidth;
    const int downloadingWidth = m_showDownloading ? std::min(kDownloadingWidth, stripWidth / 2) : 0;
    if (m_downloading) {
        m_downloading.showWindow(m_showDownloading && !m_bFullScreen ? ui::SW_SHOW : ui::SW_HIDE);
        m_downloading.moveWindow(rest.right - downloadingWidth, rest.bottom - listHeight, downloadingWidth, listHeight);
    }
    m_fileList.moveWindow(rest.left + paneWidth, rest.bottom - listHeight, stripWidth - downloadingWidth, listHeight);
    m_view.moveWindow(rest.left + paneWidth, rest.top, rest.width() - paneWidth, rest.height() - listHeight);
}

void CMainFrame::ToggleFullScreen()
{
    if (m_bFullScreen) {
        m_bFullScreen = false;
        m_statusBar.showWindow(ui::SW_SHOW);
        m_menuBar.showWindow(ui::SW_SHOW);
        moveWindow(m_savedRect);
        showWindow(ui::SW_SHOWMAXIMIZED);
    } else {
        m_savedRect = getWindowRect();
        m_bFullScreen = true;
        m_statusBar.showWindow(ui::SW_HIDE);
        m_menuBar.showWindow(ui::SW_HIDE);
        showWindow(ui::SW_SHOWNORMAL);
        moveWindow(ui::primaryScreen().geometry);
    }
    recalcLayout();
}

void CMainFrame::SwitchLanguage(std::uint32_t lang)
{
    if (lang == m_lang || !CLanguage2::instance()->SetLang(lang))
        return;
    m_lang = lang;
    LoadMenu();
    m_view.RetranslateView();
    m_queryPane.Retranslate();
    m_fileList.Retranslate();
    m_downloading.Retranslate();
    m_downloaded.Retranslate();
    SetDownloadingTitle(m_downloading.RowCount());
    SetDownloadedTitle(m_downloaded.RowCount());
    m_statusBar.setPaneText(1, CLanguage2::instance()->TranslateString(kStringReady));
}

void CMainFrame::OnCopyData(const ui::CopyData* data)
{
    if (!data)
        return;
    const rewind3::CopyDataCommand command = rewind3::DecodeCopyData(data->dwData, data->lpData, data->cbData);
    switch (command.kind) {
    case rewind3::CopyDataCommand::kPreset:
        m_queryPane.ApplyPreset(command.preset);
        break;
    case rewind3::CopyDataCommand::kClientId:
        m_view.SetClientId(command.clientId);
        break;
    case rewind3::CopyDataCommand::kIgnored:
        break;
    }
}

bool CMainFrame::preTranslateMessage(ui::Msg& msg)
{
    if (m_menuBar.TranslateFrameMessage(msg))
        return true;
    return CAutoHideFrame::preTranslateMessage(msg);
}

ui::LResult CMainFrame::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_GETMINMAXINFO:
        if (auto* info = reinterpret_cast<ui::MinMaxInfo*>(l))
            info->minTrackSize = ui::Point{kMinWidth, kMinHeight};
        return CAutoHideFrame::windowProc(message, w, l);
    case ui::WM_COPYDATA:
        OnCopyData(reinterpret_cast<const ui::CopyData*>(l));
        return 0;
    case CVQPlayerView::WM_PLAY_MAPPED_FILE:
        return m_view.sendMessage(message, w, l);
    case ui::WM_SIZE: {
        const ui::LResult r = CAutoHideFrame::windowProc(message, w, l);
        recalcLayout();
        return r;
    }
    case ui::WM_CLOSE:
        m_view.StopAll();
        return CAutoHideFrame::windowProc(message, w, l);
    case ui::WM_DESTROY:
        ui::postQuitMessage(0);
        return CAutoHideFrame::windowProc(message, w, l);
    case WM_QUERY_RUNNING:
        m_statusBar.setPaneText(1, CLanguage2::instance()->TranslateString(kStringQuerying));
        return 0;
    case WM_QUERY_DONE:
        m_statusBar.setPaneText(1, CLanguage2::instance()->TranslateString(kStringQueryDone));
        return 0;
    case CDownLoadDlg::WM_TASK_ADDED:
        SetDownloadingTitle(m_downloading.RowCount());
        m_showDownloading = true;
        recalcLayout();
        return 0;
    default:
        return CAutoHideFrame::windowProc(message, w, l);
    }
}

}  // namespace rewind2
