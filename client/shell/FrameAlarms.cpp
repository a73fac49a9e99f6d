#include "client/shell/FrameAlarms.h"

#include "client/shell/AlarmMessages.h"
#include "client/shell/CVQ_OstrelView.h"
#include "client/shell/LinkedRecording.h"
#include "toolkit/Translate.h"
#include "ui/Codes.h"

namespace {

constexpr int kTextLiveView = 153;
constexpr int kTextEMap = 130;
constexpr int kTextDeviceState = 293;

}  // namespace

FrameAlarms::FrameAlarms(Host& host) : m_host(host)
{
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
    if (show) {
        player->setWindowPos(ui::HWND_TOPMOST, 0, 0, 0, 0, ui::SWP_NOMOVE | ui::SWP_NOSIZE);
        player->showWindow(ui::SW_SHOW);
    }
    player->SetInUse(true);
    player->StartPlay(deviceId);
    return player;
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
    if (!device || !drive) return;
    client::StartLinkedRecording(*device, alarmType, seconds, static_cast<char16_t>(*drive), m_host.Now());
}

std::optional<int> FrameAlarms::CaptionOf(ui::WindowHandle window) const
{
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
    if (const std::optional<int> caption = CaptionOf(m_popOut.Hosted())) m_popOut.setWindowText(tr(*caption));
}

void FrameAlarms::OnGiveBack(ui::WindowHandle window)
{
    CVQ_OstrelView* view = m_host.CentreView();
    if (!view || window == ui::WindowHandle::None) return;
    const int panes = m_host.PaneCount();
    if (window == m_host.LivePane0()) {
        const QString text = tr(kTextLiveView);
        view->AddTab(window, panes == 1 ? text : QStringLiteral("%1-%2").arg(text).arg(1), -1, 0);
    } else if (window == m_host.MapViewWindow()) {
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
        StartLinkedRecording(static_cast<uint32_t>(w), client::AlarmRecordType(l), client::AlarmRecordSeconds(l));
        return 0;
    case kMsgTabDeleted:
        OnTabDeleted(ui::handleFromU32(static_cast<uint32_t>(w)));
        return 0;
    case CPopWndPane::kMsgGiveBack:
        OnGiveBack(ui::handleFromU32(static_cast<uint32_t>(w)));
        return 0;
    default:
        return std::nullopt;
    }
}
