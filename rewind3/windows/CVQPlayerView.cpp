/*
 * Joins the video form, the time bars, the query page and the pop-up pane into one child window of
 * the frame. Player commands arrive as window messages and go to the hub, which acts on the two
 * forms and calls back into the view for timers, messages and full screen. The hub is made in
 * AttachForms, so code that uses it checks for null first. Folders and the client identifier are
 * kept in the view as well and handed to the hub once it exists. Apart from the hub, the view
 * handles commands for its four single-file panes and opens files in the pop-up.
 */
#include "rewind3/windows/CVQPlayerView.h"

#include <algorithm>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "playback/PlayerMapping.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "rewind3/CommandLine.h"
#include "rewind3/PlayerCommands.h"
#include "rewind3/windows/CClipPathCfgDlg.h"
#include "rewind3/windows/CVQPlayerApp.h"
#include "rewind3/windows/CVQPlayerViewQuery.h"
#include "ui/Clock.h"
#include "ui/Dc.h"
#include "ui/FileDialogs.h"
#include "ui/MessageBox.h"
#include "ui/Post.h"
#include "ui/WindowRegistry.h"

namespace {

constexpr int kCmdSnapshot = 1020;
constexpr int kCmdPlay = 1021;
constexpr int kCmdAudio = 1023;
constexpr int kCmdStep = 1024;
constexpr int kStringDownloadFailed = 110;
constexpr int kStringConnectFailed = 21;
constexpr int kDroppedPathLimit = 255;  // characters, with the terminating zero

}  // namespace

// The pop-up gets a function instead of a folder, so it sees a capture folder that is set later.
// QueryHost only stores the reference to the view, which is why it can be made while the view is
// still under construction.
CVQPlayerView::CVQPlayerView(playback::RewindSettings& settings)
    : ui::Dialog(kTemplateId), m_settings(settings), m_popup([this] { return m_captureFolder; }),
      m_queryHost(std::make_unique<QueryHost>(*this))
{
    for (auto& pane : m_panes)
        pane = std::make_unique<CImageDlg>();
    for (int i = 0; i < kPaneCount; ++i)
        m_panes[static_cast<std::size_t>(i)]->m_index = i;
}

// Defined here because the header only declares QueryHost, and a unique_ptr can delete its object
// only where the type is complete.
CVQPlayerView::~CVQPlayerView() = default;

bool CVQPlayerView::Create(ui::WindowHandle frame)
{
    if (!createChild(frame))
        return false;
    // The frame lays out its pane by this control ID.
    ui::WindowRegistry::instance().setCtrlId(handle(), static_cast<int>(ui::AFX_IDW_PANE_FIRST));
    // A WM_SIZE that arrives before the forms exist is harmless to the layout: LayoutForms returns
    // until both have a window.
    showWindow(ui::SW_SHOW);
    if (!CreateForms())
        return false;
    // The pane is a window of its own, not owned by the frame.
    return m_popup.Create(ui::WindowHandle::None);
}

bool CVQPlayerView::CreateForms()
{
    if (!m_videoForm.Create(handle()) || !m_channelForm.Create(handle()))
        return false;
    // The services look up m_hub when they are called, not now, since AttachForms creates it only
    // further down. Without a hub the query mode reads as 0.
    m_videoForm.SetServices({[this] { return m_hub ? m_hub->QueryMode() : 0; },
                             [](const QString& text) {
                                 if (CVQPlayerApp* app = CVQPlayerApp::Instance())
                                     app->ShowMessageTip(text);
                             },
                             {},
                             {}});
    // This is how the time bars reach the rest: clock changes and record items go through the hub,
    // while stopping a channel goes straight to the video form.
    m_channelForm.SetHooks({handle(),
                            [this](int seconds) {
                                if (m_hub)
                                    m_hub->SetPlayClock(seconds);
                            },
                            [this](int channel) { m_videoForm.StopChannel(channel); },
                            [this](int channel, int recordId, int itemStart, int clock, const std::string& path) {
                                if (m_hub)
                                    m_hub->PlayRecordItem(channel, recordId, itemStart, clock, path);
                            }});
    AttachForms(m_videoForm, m_channelForm);
    LayoutForms();
    return true;
}

// The query page takes the left edge at full height, the time bars the bottom 200 pixels of the
// rest, and the video form what remains. In a client area of 1280 x 800 with a page 332 wide, the
// video form gets 948 x 600 and the bars 948 x 200.
void CVQPlayerView::LayoutForms()
{
    if (!m_videoForm || !m_channelForm)
        return;
    ui::Rect client = getClientRect();
    if (m_queryDlg && *m_queryDlg) {
        // In a view narrower than the page, the page takes the whole width and the forms shrink to
        // zero, not below.
        const int width = std::min(m_queryPageWidth, client.width());
        m_queryDlg->moveWindow(client.left, client.top, width, client.height());
        client.left += width;
    }
    // With a height of 150 the bars would start at -50; the maximum holds them at the top edge, so
    // they get all 150 and the video form none.
    const int barsTop = std::max(client.top, client.bottom - kChannelFormHeight);
    m_videoForm.moveWindow(client.left, client.top, client.width(), barsTop - client.top);
    m_channelForm.moveWindow(client.left, barsTop, client.width(), client.bottom - barsTop);
}

bool CVQPlayerView::CreateQueryPage(const std::string& commandLine)
{
    // A second call keeps the existing page. After a failed creation the pointer is empty again,
    // so QueryDialog() gives null, the forms keep the full width and a later call may retry.
    if (!m_queryDlg) {
        m_queryDlg = std::make_unique<CQueryRecFileDlg>(*m_queryHost, m_settings.File(), commandLine);
        if (!m_queryDlg->Create(handle()))
            m_queryDlg.reset();
        else
            m_queryPageWidth = std::max(kQueryPageWidth, m_queryDlg->getWindowRect().width());
        LayoutForms();
    }
    return m_queryDlg != nullptr;
}

void CVQPlayerView::OnInitialUpdate(const std::string& commandLine)
{
    CLanguage2::instance()->TranslateDialog(handle(), kTemplateId);
    // The test for an empty path is needed: OpenPopupFile would take it as a request to show the
    // file dialog.
    const std::string file = rewind3::PopupFilePath(commandLine);
    if (!file.empty())
        OpenPopupFile(QString::fromStdString(file));
}

void CVQPlayerView::AttachForms(rewind3::IChnVideoForm& video, rewind3::IChannelForm& bars)
{
    // A new hub knows none of the values set so far, so the ones kept in the view are passed on;
    // setters called before this point therefore still count.
    m_hub = std::make_unique<rewind3::PlayerViewHub>(video, bars, *this);
    m_hub->SetCaptureFolder(m_captureFolder);
    m_hub->SetDownloadFolder(m_downloadFolder);
    m_hub->SetClientIdentifier(m_clientId);
}

void CVQPlayerView::SetCaptureFolder(const std::string& folder)
{
    m_captureFolder = folder;
    if (m_hub)
        m_hub->SetCaptureFolder(folder);
}

void CVQPlayerView::SetDownloadFolder(const std::string& folder)
{
    m_downloadFolder = folder;
    if (m_hub)
        m_hub->SetDownloadFolder(folder);
}

void CVQPlayerView::SetClientIdentifier(std::uint32_t id)
{
    m_clientId = id;
    if (m_hub)
        m_hub->SetClientIdentifier(id);
}

void CVQPlayerView::SetFullScreenHandlers(std::function<void(int)> toggle, std::function<bool()> isOn)
{
    m_toggleFullScreen = std::move(toggle);
    m_isFullScreen = std::move(isOn);
}

void CVQPlayerView::OpenPopupFile(const QString& path)
{
    QString file = path;
    if (file.isEmpty()) {
        const auto chosen =
            ui::FileDialogs::openFile(handle(), QStringLiteral("(*.H264)|*.h264;*.H264|ALL(*.*)|*||"));
        // Cancelling leaves the pending file as it was and does not show the pane.
        if (!chosen)
            return;
        file = *chosen;
    }
    m_pendingFile = file;
    m_popup.centerWindow();
    m_popup.showWindow(ui::SW_SHOW);
    m_popup.OpenPath(file);
}

void CVQPlayerView::PlayInPane(CImageDlg* pane, const QString& path, bool toggle)
{
    if (!pane || CurrentPane()->m_bStep)
        return;
    if (pane->PlayPause(path, toggle))
        m_paneTotalTime = pane->m_handle ? pane->m_totalTime : 0;
}

void CVQPlayerView::TogglePanePlay()
{
    CImageDlg* pane = CurrentPane();
    // An open stream is toggled with its own path; an idle pane starts the file last handed to the
    // pop-up.
    PlayInPane(pane, pane->m_handle ? pane->m_path : m_pendingFile, true);
}

void CVQPlayerView::StopAllPanes()
{
    for (auto& pane : m_panes)
        pane->Stop();
}

void CVQPlayerView::TogglePanePlay(CImageDlg&)
{
    TogglePanePlay();
}

void CVQPlayerView::StopPane(CImageDlg& window)
{
    window.Stop();
}

bool CVQPlayerView::IsFullScreen() const
{
    return m_isFullScreen && m_isFullScreen();
}

void CVQPlayerView::SetClockTimer(unsigned interval_ms)
{
    setTimer(kClockTimer, interval_ms);
}

void CVQPlayerView::KillClockTimer()
{
    killTimer(kClockTimer);
}

std::uint32_t CVQPlayerView::TickCount() const
{
    return ui::Clock::current().tickCount();
}

void CVQPlayerView::PostPlayerCommand(int code, std::intptr_t arg)
{
    // Posted, not called, so the command comes back through windowProc to the hub after the code
    // that asked for it has returned.
    postMessage(rewind3::WM_PLAYER_COMMAND, static_cast<ui::WParam>(code), static_cast<ui::LParam>(arg));
}

void CVQPlayerView::ToggleFullScreen(int leaveOnly)
{
    if (m_toggleFullScreen)
        m_toggleFullScreen(leaveOnly);
}

void CVQPlayerView::ShowMessage(const playback::PlayerMessage& message)
{
    // The snapshot results go to the playback library's own display function; other messages are
    // shown as a translated warning, and string id 0 shows nothing.
    if (message.stringId == playback::kStringSnapshotSaved || message.stringId == playback::kStringSnapshotFailed ||
        message.stringId == playback::kStringSnapshotNoFolder) {
        playback::ShowPlayerMessage(handle(), message);
        return;
    }
    if (message.stringId != 0)
        ui::messageBox(handle(), CLanguage2::instance()->TranslateString(message.stringId), QString(),
                       ui::MB_ICONWARNING);
}

bool CVQPlayerView::AskClipFolder(std::string& folder)
{
    CClipPathCfgDlg dlg(m_settings, handle());
    // On cancel the caller's folder stays unchanged, and only the false result tells of it.
    if (dlg.doModal() != ui::IDOK)
        return false;
    folder = dlg.m_clipFolder.toStdString();
    return true;
}

void CVQPlayerView::OnPaneCommand(int id)
{
    CImageDlg* pane = CurrentPane();
    switch (id) {
    case kCmdSnapshot:
        pane->Snapshot(m_captureFolder);
        break;
    case kCmdPlay:
        TogglePanePlay();
        break;
    case kCmdAudio:
        if (pane->m_handle) {
            // The flag follows the device call: it flips only when Devlink reports success, so a
            // refused start or stop leaves m_bAudio as it was. Stepping below works the same way,
            // passing 1 to enter and 0 to leave.
            const int ok = pane->m_bAudio ? DURED_ClientStopAudio(pane->m_handle) : DURED_ClientPlayAudio(pane->m_handle);
            if (ok)
                pane->m_bAudio = !pane->m_bAudio;
        }
        break;
    case kCmdStep:
        if (pane->m_handle && DURED_ReplayStepByStep(pane->m_handle, pane->m_bStep ? 0 : 1, 0))
            pane->m_bStep = !pane->m_bStep;
        break;
    default:
        break;
    }
}

ui::LResult CVQPlayerView::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_SIZE: {
        // The base class handles the new size first; the forms are then placed from the resulting
        // client rectangle.
        const ui::LResult r = Dialog::windowProc(message, w, l);
        LayoutForms();
        return r;
    }
    case ui::WM_ERASEBKGND:
        // Nothing is erased here because WM_PAINT fills the whole client area itself.
        return 0;
    case ui::WM_PAINT:
        if (ui::Dc* dc = beginPaint())
            dc->fillSolidRect(getClientRect(), ui::rgb(0x3C, 0x3C, 0x3C));
        return 0;
    case ui::WM_TIMER:
        // The clock timer belongs to the hub, which starts and ends it through SetClockTimer and
        // KillClockTimer; ticks of other timers are ignored.
        if (w == kClockTimer && m_hub)
            m_hub->OnClockTick();
        return 0;
    case rewind3::WM_PLAYER_COMMAND:
        if (m_hub)
            m_hub->OnPlayerCommand(static_cast<int>(w), static_cast<std::intptr_t>(l));
        return 0;
    case WM_DOWNLOAD_FAILED:
        ui::messageBox(handle(), CLanguage2::instance()->TranslateString(kStringDownloadFailed), QString(),
                       ui::MB_ICONWARNING);
        return 0;
    case WM_CONNECT_FAILED:
        ui::messageBox(handle(), CLanguage2::instance()->TranslateString(kStringConnectFailed), QString(),
                       ui::MB_ICONWARNING);
        return 0;
    case WM_PLAY_MAPPED_FILE: {
        // A program outside the suite names a record file in the mapping;
        // it plays in the pop-up pane, the one player with a window.
        const std::optional<std::string> path = playback::ReadPlayerMapping();
        // The result tells the sender whether a path was read: 0 if none, 1 once the file has been
        // passed to the pop-up.
        if (!path)
            return 0;
        m_pendingFile = QString::fromStdString(*path);
        OpenPopupFile(m_pendingFile);
        return 1;
    }
    case playback::WM_ITEM_DROPPED: {
        // wParam points to the dropped item and lParam holds the target pane's handle. The pointer
        // is read during this call, so the sender must keep the item alive until the message is
        // handled.
        const auto* drop = reinterpret_cast<const playback::RecordPathDrop*>(w);
        CImageDlg* target = nullptr;
        for (auto& pane : m_panes)
            if (pane->handle() != ui::WindowHandle::None && ui::toU32(pane->handle()) == static_cast<std::uint32_t>(l))
                target = pane.get();
        if (!drop || !target)
            return 0;
        // The limit includes the terminating zero: a path of 254 characters passes, one of 255 is
        // replaced by an empty string, not shortened.
        const QString path = drop->path.size() < kDroppedPathLimit ? drop->path : QString();
        PlayInPane(target, path, false);
        return 0;
    }
    case WM_SPEED_TICK: {
        CImageDlg* pane = CurrentPane();
        // The tick position is offset by 3: 3 gives speed 0, 5 gives 2 and 0 gives -3. The speed
        // is stored even when the pane has no open stream.
        pane->m_speed = static_cast<int>(w) - 3;
        if (pane->m_handle)
            DURED_SetSpeed(pane->m_handle, pane->m_speed);
        return 0;
    }
    case ui::WM_COMMAND:
        OnPaneCommand(ui::loWord(w));
        return 0;
    default:
        return Dialog::windowProc(message, w, l);
    }
}
