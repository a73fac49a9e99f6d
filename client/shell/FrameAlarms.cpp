/*
 * Alarm messages reach Handle, which unpacks them and passes them to the pop-up players, the map
 * or the recording. The players are a fixed pool created once and reused, with visibility deciding
 * which one is free. The single pop-out window takes over pages whose tab was removed, and
 * OnGiveBack puts them back; CaptionOf decides which pages qualify. Create must run before a
 * pop-up can be shown, since a player without a window is passed over.
 */
#include "client/shell/FrameAlarms.h"

#include "client/shell/AlarmMessages.h"
#include "client/shell/CVQ_OstrelView.h"
#include "client/shell/LinkedRecording.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"
#include "ui/Screens.h"
#include "ui/SystemMetrics.h"

namespace {

constexpr int kTextLiveView = 153;
constexpr int kTextEMap = 130;
constexpr int kTextDeviceState = 293;

// The comparisons are strict, so rectangles that only share an edge do not meet: one ending at 308
// and one starting at 308 are both allowed. PopupPlace relies on this, as neighbouring places
// touch.
bool Meet(const ui::Rect& a, const ui::Rect& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

FrameAlarms::FrameAlarms(Host& host) : m_host(host)
{
    // Each player keeps a reference to the host for its device look-ups, so the host must outlive
    // this object.
    for (auto& popup : m_popups)
        popup = std::make_unique<client::CPopPlayer>([&host](uint32_t id) { return host.FindDevice(id); });
}

FrameAlarms::~FrameAlarms() = default;

void FrameAlarms::Create()
{
    for (auto& popup : m_popups) popup->Create(m_host.FrameWindow());
    m_popOut.Create(m_host.FrameWindow());
}

client::CPopPlayer* FrameAlarms::ShowAlarmPopup(uint32_t deviceId, bool show)
{
    // A device already on screen keeps its player, so a repeated alarm neither opens a second one
    // nor restarts the video.
    for (auto& popup : m_popups)
        if (popup->InUse() && popup->DeviceId() == deviceId && popup->isWindowVisible()) return popup.get();
    client::CPopPlayer* player = nullptr;
    for (auto& popup : m_popups)
        if (ui::isWindow(popup->handle()) && !popup->isWindowVisible()) {
            player = popup.get();
            break;
        }
    if (!player) return nullptr;
    player->setWindowText(QString::fromStdU16String(m_host.GetDeviceName(deviceId)));
    // Without show, the player is still titled, marked in use and started, but its window stays
    // hidden and unplaced.
    if (show) {
        // Beside the open ones, on the frame's screen.
        std::vector<ui::Rect> open;
        for (auto& popup : m_popups)
            if (popup.get() != player && popup->isWindowVisible()) open.push_back(popup->getWindowRect());
        const ui::Rect size = player->getWindowRect();
        const std::vector<ui::ScreenInfo> screens = ui::screens();
        const int screen = ui::screenFromRect(ui::windowSnapshot(m_host.FrameWindow()).windowRect);
        const ui::Point at = PopupPlace(screens[size_t(screen)].workArea, size.width(), size.height(), open);
        player->setWindowPos(ui::HWND_TOPMOST, at.x, at.y, 0, 0, ui::SWP_NOSIZE);
        player->showWindow(ui::SW_SHOW);
    }
    player->SetInUse(true);
    player->StartPlay(deviceId);
    return player;
}

// Example with a border of 4, a caption of 20 and a 300 by 200 pop-up: the steps are 308 and 228.
// A work area of 1000 by 500 from 0,0 then holds three columns and two rows, six places in all.
// The first window corner is 4,24, and its framed rectangle runs from 0,0 to 308,228.
ui::Point FrameAlarms::PopupPlace(const ui::Rect& workArea, int width, int height, const std::vector<ui::Rect>& open)
{
    // The window manager's frame around a window: borders and the caption.
    const int border = ui::getSystemMetrics(ui::SM_CXFRAME);
    const int caption = ui::getSystemMetrics(ui::SM_CYCAPTION);
    const auto framed = [&](const ui::Rect& r) {
        return ui::Rect{r.left - border, r.top - border - caption, r.right + border, r.bottom + border};
    };
    const int stepX = width + 2 * border, stepY = height + 2 * border + caption;
    // The window's top left corners of the places, row by row; at least
    // the first one, on a work area smaller than a pop-up.
    std::vector<ui::Point> places;
    // The empty test lets the first pass through both loops even when the work area is too small,
    // so places.front() exists below.
    for (int top = workArea.top; places.empty() || top + stepY <= workArea.bottom; top += stepY)
        for (int left = workArea.left; places.empty() || left + stepX <= workArea.right; left += stepX)
            places.push_back({left + border, top + border + caption});
    for (const ui::Point& p : places) {
        const ui::Rect mine = framed({p.x, p.y, p.x + width, p.y + height});
        bool free = true;
        for (const ui::Rect& r : open) free = free && !Meet(framed(r), mine);
        if (free) return p;
    }
    // The cascade only avoids an identical corner; overlapping an open pop-up is accepted here.
    const auto taken = [&](const ui::Point& p) {
        for (const ui::Rect& r : open)
            if (r.left == p.x && r.top == p.y) return true;
        return false;
    };
    // Each round shifts the places by one more caption: with a caption of 20, the place 4,24
    // becomes 24,44, then 44,64. With a positive caption the loop ends, because the shift in time
    // pushes the first place off the work area.
    for (int step = 1;; ++step)
        for (const ui::Point& place : places) {
            ui::Point p{place.x + step * caption, place.y + step * caption};
            if (p.x + width + border > workArea.right || p.y + height + border > workArea.bottom) {
                // The first place lies furthest up and left, so when it no longer fits after the
                // shift, none of the others can.
                if (&place == &places.front()) return places.front();  // nothing fits any more
                continue;
            }
            if (!taken(p)) return p;
        }
}

void FrameAlarms::SetPopupTitle(uint32_t deviceId, const std::u16string& text)
{
    for (auto& popup : m_popups)
        if (popup->InUse() && popup->DeviceId() == deviceId) popup->setWindowText(QString::fromStdU16String(text));
}

void FrameAlarms::SetPopupsZOrder(bool topMost)
{
    for (auto& popup : m_popups)
        if (popup->isWindowVisible())
            popup->setWindowPos(topMost ? ui::HWND_TOPMOST : ui::HWND_NOTOPMOST, 0, 0, 0, 0,
                                ui::SWP_NOMOVE | ui::SWP_NOSIZE);
}

void FrameAlarms::ClosePopupPlayers(uint32_t deviceId)
{
    for (auto& popup : m_popups)
        if (popup->InUse() && popup->DeviceId() == deviceId) popup->sendMessage(ui::WM_CLOSE);
}

void FrameAlarms::StartLinkedRecording(uint32_t deviceId, int32_t alarmType, int32_t seconds)
{
    devicemodel::CIDevice* device = m_host.FindDevice(deviceId);
    const std::optional<char> drive = m_host.RecordDriveLetter();
    // With no such device or no record drive yet, the request is dropped silently.
    if (!device || !drive) return;
    client::StartLinkedRecording(*device, alarmType, seconds, static_cast<char16_t>(*drive), m_host.Now());
}

std::optional<int> FrameAlarms::CaptionOf(ui::WindowHandle window) const
{
    // LivePane0 is None while there is no pane, so without the first test an empty handle would
    // pass for the live view.
    if (window != ui::WindowHandle::None && window == m_host.LivePane0()) return kTextLiveView;
    if (window == m_host.MapViewWindow()) return kTextEMap;
    if (window == m_host.DeviceViewWindow()) return kTextDeviceState;
    return std::nullopt;
}

void FrameAlarms::OnTabDeleted(ui::WindowHandle window)
{
    const std::optional<int> caption = CaptionOf(window);
    if (!caption) return;
    m_popOut.AttachWindow(window);
    m_popOut.setWindowText(tr(*caption));
    m_popOut.showWindow(ui::SW_SHOW);
}

void FrameAlarms::RetranslateCaption()
{
    // A pop-out that hosts none of the known pages keeps its caption.
    if (const std::optional<int> caption = CaptionOf(m_popOut.Hosted())) m_popOut.setWindowText(tr(*caption));
}

void FrameAlarms::OnGiveBack(ui::WindowHandle window)
{
    CVQ_OstrelView* view = m_host.CentreView();
    if (!view || window == ui::WindowHandle::None) return;
    const int panes = m_host.PaneCount();
    if (window == m_host.LivePane0()) {
        const QString text = tr(kTextLiveView);
        // The "-1" suffix marks pane 0 only when there are several panes; a single pane carries
        // the plain text.
        view->AddTab(window, panes == 1 ? text : QStringLiteral("%1-%2").arg(text).arg(1), -1, 0);
    } else if (window == m_host.MapViewWindow()) {
        // The last argument follows the pane count: four panes give 5.
        view->AddTab(window, tr(kTextEMap), -1, panes + 1);
    } else if (window == m_host.DeviceViewWindow()) {
        view->AddTab(window, tr(kTextDeviceState), -1, 1);
    } else {
        return;
    }
    view->ShowTab(window);
}

void FrameAlarms::EnterFullScreen(ui::WindowHandle pane)
{
    // The tab has to go first, since its removal is what hands the pane to the pop-out. If the
    // pop-out does not host the pane afterwards, full screen is not entered.
    if (CVQ_OstrelView* view = m_host.CentreView()) view->TabWnd().DeleteTab(pane);
    if (m_popOut.Hosted() == pane) m_popOut.EnterFullScreen();
}

void FrameAlarms::LeaveFullScreen() { m_popOut.LeaveFullScreen(); }

std::optional<ui::LResult> FrameAlarms::Handle(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    switch (message) {
    case client::kMsgAlarmPopup:
        ShowAlarmPopup(static_cast<uint32_t>(w), true);
        return 0;
    case client::kMsgAlarmOnMap:
        m_host.ShowAlarmOnMap(static_cast<uint32_t>(w));
        return 0;
    case client::kMsgAlarmRecord:
        // The message's second parameter packs both the alarm type and the duration, and the two
        // helpers take it apart.
        StartLinkedRecording(static_cast<uint32_t>(w), client::AlarmRecordType(l), client::AlarmRecordSeconds(l));
        return 0;
    case kMsgTabDeleted:
        OnTabDeleted(ui::handleFromU32(static_cast<uint32_t>(w)));
        return 0;
    case CPopWndPane::kMsgGiveBack:
        OnGiveBack(ui::handleFromU32(static_cast<uint32_t>(w)));
        return 0;
    default:
        // An empty result tells the frame that the message was not handled here, which a result of
        // 0 could not.
        return std::nullopt;
    }
}
