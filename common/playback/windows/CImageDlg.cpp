/*
 * Runs one video pane of the player: it opens a record file into the video control, plays, pauses
 * and stops it, and shows its path in the title strip. The replay handle holds the state that
 * matters: zero means nothing is open, and the methods that open a file close the previous handle
 * first. Clicks select the pane among the shared window list and are posted to the parent, while
 * menu commands go to the owner, which decides what happens to the panes. Files can also be
 * dropped on the pane.
 */
#include "playback/windows/CImageDlg.h"

#include <ctime>

#include "devlink/devlink.h"
#include "devlink/replay.h"
#include "devlink/view.h"
#include "lang/CLanguage2.h"
#include "playback/Snapshot.h"
#include "playback/windows/PlayerWindowSupport.h"
#include "ui/Dc.h"
#include "ui/DropTarget.h"
#include "ui/Menu.h"
#include "ui/Post.h"
#include "ui/Resources.h"


namespace {

constexpr int kTitleHeight = 15;
constexpr std::size_t kOpenPathLimit = 261;  // with the terminating zero; 260 characters are refused

}  // namespace

// Shared by the panes and not owned: the array behind the span must outlive its use here. Entries
// may be null.
std::span<CImageDlg* const> CImageDlg::s_windows;
int CImageDlg::s_current = 0;

CImageDlg::CImageDlg() : CImageDlg(Options{}) {}

CImageDlg::CImageDlg(Options options) : ui::Dialog(kTemplateId), m_options(options) {}

CImageDlg::~CImageDlg()
{
    // Harmless after WM_DESTROY has already stopped the pane: the handle is 0 by then and is not
    // closed twice.
    Stop();
}

bool CImageDlg::Create(ui::WindowHandle parent, int index, IImageDlgOwner* owner)
{
    // Set before the window exists, so messages handled during creation already find them.
    m_index = index;
    m_owner = owner;
    if (!createChild(parent))
        return false;
    showWindow(ui::SW_SHOW);
    return true;
}

void CImageDlg::SetWindowList(std::span<CImageDlg* const> windows)
{
    s_windows = windows;
    s_current = 0;
}

bool CImageDlg::onInitDialog()
{
    // Keeps the pane's own painting off its child windows, so the video is not painted over.
    modifyStyle(0, ui::WS_CLIPCHILDREN);
    replaceDlgItem(kTitleId, m_title, QStringLiteral("Static"));
    replaceDlgItem(kVideoId, m_video, QStringLiteral("Static"));
    // The sink and the drop target need the video control's window, which exists only after the
    // replacement above.
    m_video.AttachSink();
    m_dropTarget.Register(m_video.handle(), handle());
    ui::DropTarget::dragAcceptFiles(handle(), true);
    ui::DropTarget::dragAcceptFiles(m_video.handle(), true);
    // Lays out the two new controls at once. The zero size is harmless because the handler reads
    // the client rectangle instead.
    windowProc(ui::WM_SIZE, 0, 0);
    return true;
}

void CImageDlg::SetTitle(const QString& text)
{
    if (m_title)
        m_title.setWindowText(text);
    if (m_title)
        m_title.invalidate();
}

std::intptr_t CImageDlg::OpenIntoVideo(const QString& path)
{
    const std::string ansi = playback::DevlinkPath(path, kOpenPathLimit);
    return DURED_OpenFile(ansi.c_str(), ui::toU32(m_video.handle()), 0, 0);
}

// Returns 1 when the file plays and 0 when it doesn't. The previous replay is closed first, so it
// is gone even if the new file fails. The path is stored only on success, so OpenFile later
// reopens the last file that worked here.
int CImageDlg::OpenPath(const QString& path)
{
    if (path.isEmpty())
        return 0;
    if (m_handle)
        Close();
    if (!m_handle)
        RepaintIfEmpty();
    const std::intptr_t h = OpenIntoVideo(path);
    if (!h)
        return 0;
    const int total = DURED_ReplayTotalTime(h);
    // A file without playing time is refused unless the options accept it; its handle must be
    // closed here because no member holds it yet.
    if (total == 0 && !m_options.acceptZeroLength) {
        DURED_CloseFile(h);
        return 0;
    }
    m_handle = h;
    m_totalTime = total;
    DURED_ClientStopAudio(h);
    m_bAudio = false;
    m_bStep = false;
    m_bPlaying = true;
    m_video.m_bPicture = true;
    m_path = path;
    SetTitle(path);
    // The speed belongs to the pane and outlives a file, so it is applied to the new handle again.
    DURED_SetSpeed(h, m_speed);
    return 1;
}

// Returns 0 for failure, 1 for playing and 2 for paused. Without toggle the path is opened afresh
// even if something is playing. With toggle an open replay switches between pause and play and the
// path is ignored; with nothing open the path is opened.
int CImageDlg::PlayPause(const QString& path, bool toggle)
{
    if (!toggle || !m_handle) {
        if (!toggle)
            Close();
        const int result = OpenPath(path);
        if (result)
            m_bStopped = false;
        return result;
    }
    if (m_bPlaying) {
        DURED_ReplayPause(m_handle);
        m_bPaused = true;
        m_bPlaying = false;
        return 2;
    }
    DURED_ReplayContinue(m_handle);
    m_bPlaying = true;
    m_bPaused = false;
    return 1;
}

// Plays the remembered path again from a new handle. This works after Stop because Stop clears the
// title but not the path.
int CImageDlg::OpenFile()
{
    if (m_path.isEmpty())
        return 0;
    m_bStopped = false;
    Close();
    const std::intptr_t h = OpenIntoVideo(m_path);
    if (!h)
        return 0;
    const int total = DURED_ReplayTotalTime(h);
    if (total == 0 && !m_options.acceptZeroLength) {
        DURED_CloseFile(h);
        return 0;
    }
    m_handle = h;
    m_totalTime = total;
    DURED_ClientStopAudio(h);
    m_bAudio = false;
    m_bPlaying = true;
    DURED_SetSpeed(h, m_speed);
    return 1;
}

// Ends playback for the user: besides closing the handle it clears the picture and the title and
// marks the pane stopped, which selects the Play entry in the context menu. The window checks are
// needed because it also runs from the destructor.
void CImageDlg::Stop()
{
    if (m_handle)
        DURED_CloseFile(m_handle);
    m_handle = 0;
    m_bPaused = false;
    m_bPlaying = false;
    m_video.m_bPicture = false;
    m_bStopped = true;
    if (m_video) {
        if (m_video.m_sink)
            m_video.m_sink->clear();
        m_video.invalidate();
    }
    SetTitle(QString());
}

// Only releases the replay, for a reopen that follows; the picture, title and stopped flag stay as
// they are, unlike in Stop.
void CImageDlg::Close()
{
    if (m_handle)
        DURED_CloseFile(m_handle);
    m_handle = 0;
    m_bPaused = false;
}

void CImageDlg::Snapshot(const std::string& captureFolder)
{
    if (!m_handle)
        return;
    // The lambda takes a copy of the handle and so doesn't depend on the pane.
    const std::intptr_t h = m_handle;
    const playback::PlayerMessage message =
        playback::TakeSnapshot(captureFolder, std::time(nullptr), [h](const std::string& path) {
            // An empty result means the path can't be passed on; it is reported as a failed
            // capture, and the library isn't called.
            const std::string ansi = playback::DevlinkPath(QString::fromStdString(path));
            return !ansi.empty() && DURED_ClientCapturePicture(h, ansi.c_str()) != 0;
        });
    playback::ShowPlayerMessage(handle(), message);
}

void CImageDlg::RepaintIfEmpty() const
{
    // With a replay open, WM_PAINT has the library refresh the picture, so only an empty pane
    // needs this.
    if (!m_handle && m_video)
        m_video.invalidate();
}

void CImageDlg::Select()
{
    const ui::WindowHandle parent = getParent();
    // Without a parent nobody can be told, so the selection stays unchanged too.
    if (parent == ui::WindowHandle::None)
        return;
    // Posted rather than sent, so the parent handles it after the selection below has been
    // updated.
    ui::post(parent, playback::WM_IMAGE_SELECTED, static_cast<ui::WParam>(m_index), 0);
    const int previous = s_current;
    s_current = m_index;
    // Going from pane 0 to pane 2 sets the flag on 2 and clears it on the others. Both then
    // repaint if they are empty.
    for (CImageDlg* window : s_windows)
        if (window)
            window->m_video.m_bSelected = window->m_index == s_current;
    // The previous pane's index is used as its position in the list, so the list must be ordered
    // by index.
    if (previous >= 0 && previous < static_cast<int>(s_windows.size()) && s_windows[previous])
        s_windows[previous]->RepaintIfEmpty();
    RepaintIfEmpty();
}

std::unique_ptr<ui::Menu> CImageDlg::BuildContextMenu() const
{
    std::unique_ptr<ui::Menu> menu = ui::loadMenu(kMenuId);
    if (!menu || !menu->getSubMenu(0))
        return nullptr;
    CLanguage2::instance()->TranslateMenu(*menu, kMenuId);
    // The template holds both entries and one is removed: a stopped pane offers Play, any other
    // offers Stop.
    menu->getSubMenu(0)->deleteMenu(m_bStopped ? kCmdStop : kCmdPlay, ui::MF_BYCOMMAND);
    return menu;
}

void CImageDlg::ShowContextMenu(ui::Point client)
{
    std::unique_ptr<ui::Menu> menu = BuildContextMenu();
    if (!menu)
        return;
    CXPMenu xpMenu;
    // The menu moves into xpMenu, which then owns it; the popup reference below is valid only as
    // long as xpMenu lives.
    xpMenu.Attach(std::move(menu));
    ui::Menu& popup = *xpMenu.GetMenu()->getSubMenu(0);
    if (m_owner && m_owner->IsFullScreen())
        popup.checkMenuItem(kCmdFullScreen, ui::MF_BYCOMMAND | ui::MF_CHECKED);
    xpMenu.MakeSubMenuOwnerDraw(popup);
    const ui::Point screen = clientToScreen(client);
    // While the popup is open, its measure and draw messages arrive at this window, and windowProc
    // passes them on through this pointer. It points to a local object, so it must be null again
    // before the function returns.
    m_contextMenu = &xpMenu;
    ui::trackPopupMenu(popup, ui::TPM_RIGHTBUTTON, screen.x, screen.y, handle());
    m_contextMenu = nullptr;
}

bool CImageDlg::onCommand(ui::WParam w, ui::LParam l)
{
    if (!m_owner)
        return Dialog::onCommand(w, l);
    switch (ui::loWord(w)) {
    case kCmdPlay:
        m_owner->TogglePanePlay(*this);
        return true;
    case kCmdStop:
        m_owner->StopPane(*this);
        return true;
    case kCmdStopAll:
        m_owner->StopAllPanes();
        return true;
    case kCmdFullScreen:
        m_owner->ToggleFullScreen();
        return true;
    default:
        return Dialog::onCommand(w, l);
    }
}

bool CImageDlg::preTranslateMessage(ui::Msg& msg)
{
    // Swallows Enter and Escape, which a dialog would otherwise treat as OK and Cancel and close
    // the pane.
    if (msg.message == ui::WM_KEYDOWN && (msg.wParam == ui::VK_RETURN || msg.wParam == ui::VK_ESCAPE))
        return true;
    return Dialog::preTranslateMessage(msg);
}

ui::LResult CImageDlg::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        Select();
        return r;
    }
    case ui::WM_LBUTTONDBLCLK:
        if (getParent() != ui::WindowHandle::None) {
            ui::post(getParent(), playback::WM_IMAGE_DBLCLK, static_cast<ui::WParam>(m_index), 0);
            RepaintIfEmpty();
        }
        return Dialog::windowProc(message, w, l);
    case ui::WM_RBUTTONUP:
        Dialog::windowProc(message, w, l);
        // The menu runs after the default handling. The button press before it has already
        // selected this pane, so the commands concern the pane the user sees marked.
        ShowContextMenu(ui::pointFromLParam(l));
        return 0;
    case ui::WM_SIZE: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        const ui::Rect client = getClientRect();
        if (m_title) {
            // The title takes the bottom 15 pixels and the video the rest: at a height of 200 the
            // title starts at 185 and the video is 185 high.
            m_title.moveWindow(0, client.bottom - kTitleHeight, client.width(), kTitleHeight);
            if (m_video)
                m_video.moveWindow(0, 0, client.width(), client.height() - kTitleHeight);
        }
        return r;
    }
    case ui::WM_PAINT:
        // Called even with nothing open, because it marks the area as painted; otherwise the paint
        // message would keep coming.
        beginPaint();
        if (m_handle)
            DURED_ClientRefreshWnd(m_handle);
        return 0;
    case ui::WM_MEASUREITEM:
        // A control id of 0 marks a menu item rather than a control. Outside an open context menu
        // the pointer is null and the base class handles the message.
        if (w == 0 && m_contextMenu && m_contextMenu->MeasureItem(*reinterpret_cast<ui::MeasureItemInfo*>(l)))
            return 1;
        return Dialog::windowProc(message, w, l);
    case ui::WM_DRAWITEM:
        if (w == 0 && m_contextMenu && m_contextMenu->DrawItem(*reinterpret_cast<ui::DrawItemInfo*>(l)))
            return 1;
        return Dialog::windowProc(message, w, l);
    case ui::WM_ERASEBKGND:
        // Claims the background as erased, which avoids flicker behind the video.
        return 1;
    case ui::WM_DROPFILES: {
        const auto* drop = reinterpret_cast<const ui::DropFiles*>(w);
        if (!drop || drop->files.empty())
            return 0;
        // Only the first dropped file is used, cut to 260 characters, and it replaces whatever is
        // playing. The pane is selected only if the file opens.
        if (PlayPause(drop->files.front().left(260), false))
            Select();
        return 0;
    }
    case ui::WM_DESTROY: {
        const ui::LResult r = Dialog::windowProc(message, w, l);
        Stop();
        return r;
    }
    default:
        return Dialog::windowProc(message, w, l);
    }
}

ui::LResult CImageDlg::TitleStrip::windowProc(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    // The paint below fills the whole strip, so erasing first would only flicker.
    if (message == ui::WM_ERASEBKGND)
        return 1;
    if (message == ui::WM_PAINT) {
        if (ui::Dc* dc = beginPaint()) {
            ui::Rect r = getClientRect();
            dc->fillSolidRect(r, 0);
            dc->setTextColor(ui::rgb(255, 255, 255));
            dc->setBkMode(ui::TRANSPARENT);
            // A path too long for the strip is cut with an ellipsis at its end.
            dc->drawText(getWindowText(), r, ui::DT_LEFT | ui::DT_VCENTER | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
        }
        return 0;
    }
    return Wnd::windowProc(message, w, l);
}
