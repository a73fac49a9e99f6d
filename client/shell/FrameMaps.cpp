#include "client/shell/FrameMaps.h"

#include <cstdio>

#include "CMainFrame.h"
#include "client/dialogs/CMapTree.h"
#include "client/shell/CPopPlayer.h"
#include "client/shell/FrameAlarms.h"
#include "devicemodel/CIDevice.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "ui/Codes.h"

namespace {

std::filesystem::path ConfigFile() { return tarvo::paths::DataDir() / "config.ini"; }

}  // namespace

void FrameMaps::LoadEMaps()
{
    m_frame.m_eMaps = std::make_unique<client::EMapList>(
        client::EMapServices{&m_frame.m_wndMapTree, &m_frame.m_wndMapView, &m_frame, &m_frame, &m_frame},
        tarvo::store::SystemDatabase(), tarvo::paths::MapDir(), ConfigFile());
    m_frame.m_eMaps->LoadEMaps();
}

void FrameMaps::FillMapTree()
{
    if (m_frame.m_eMaps) m_frame.m_wndMapTree.FillMapTree(m_frame.m_eMaps->Records());
}

std::optional<ui::LResult> FrameMaps::OnMessage(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    using client::CMapTree;
    if (message < CMapTree::kMsgAddMap || message > CMapTree::kMsgShowMap || !m_frame.m_eMaps) return std::nullopt;
    auto* map = reinterpret_cast<client::EMapRecord*>(w);
    const auto* text = reinterpret_cast<const std::u16string*>(l);
    client::EMapList& maps = *m_frame.m_eMaps;
    switch (message) {
    case CMapTree::kMsgAddMap: return text ? maps.OnAddEMap(map, *text) : 0;
    case CMapTree::kMsgDeleteMap: return maps.OnDeleteEMap(map);
    case CMapTree::kMsgChangePicture: return text ? maps.OnChangeEMapPicture(map, *text) : 0;
    case CMapTree::kMsgRenameMap: return text ? maps.OnRenameEMap(map, *text) : 0;
    default: return maps.OnShowEMap(map);
    }
}

void FrameMaps::PrepareExit()
{
    if (!m_frame.m_eMaps) return;
    m_frame.m_wndMapView.UnzoomAll(m_frame.m_eMaps->Records());
    const client::EMapRecord* shown = m_frame.m_wndMapView.ShownMap();
    if (!shown) return;
    char value[16];
    std::snprintf(value, sizeof value, "%u", shown->ID);
    WritePrivateProfileString("EMAP", "show map id", value, ConfigFile());
    std::snprintf(value, sizeof value, "%u", shown->flags);
    WritePrivateProfileString("EMAP", "map state", value, ConfigFile());
}

void FrameMaps::ShowAlarmOnMap(uint32_t deviceId)
{
    client::EMapRecord* map = FindEMapOfElement(deviceId);
    if (!map) return;
    client::CElectroMapView& view = m_frame.m_wndMapView;
    view.ShowMap(*map, 1, 0);
    view.ScrollToIcon(*map, deviceId);
    if (client::CDragIcon* icon = view.IconOf(*map, deviceId)) icon->StartBlinking();
}

bool FrameMaps::MayEditMaps() { return CheckRight(client::CMapTree::kRightMaps, true); }

std::u16string FrameMaps::GetDeviceName(uint32_t deviceId) { return m_frame.GetDeviceName(deviceId); }

int FrameMaps::DeviceType(uint32_t deviceId)
{
    const client::CIDevice* device = m_frame.FindDevice(deviceId);
    return device ? device->GetType() : 0;
}

client::EMapRecord* FrameMaps::FindEMapOfElement(uint32_t deviceId) { return m_frame.FindEMapOfElement(deviceId); }

bool FrameMaps::CheckRight(uint32_t right, bool showMessage) { return m_frame.CheckRight(right, showMessage); }

client::IOperationLog& FrameMaps::OperationLog() { return m_frame; }

void FrameMaps::ShowDevicePopup(uint32_t deviceId, ui::Point screen)
{
    client::CPopPlayer* player = m_frame.ShowAlarmPopup(deviceId, 0);
    if (!player) return;
    player->setWindowPos(ui::HWND_TOPMOST, screen.x, screen.y, 0, 0, ui::SWP_NOSIZE);
    player->showWindow(ui::SW_SHOW);
}

bool FrameMaps::EnterMapFullScreen()
{
    FrameAlarms* alarms = m_frame.AlarmWindows();
    if (!alarms) return false;
    alarms->EnterFullScreen(m_frame.m_wndMapView.handle());
    return alarms->PopOut().IsFullScreen();
}

void FrameMaps::LeaveMapFullScreen()
{
    if (FrameAlarms* alarms = m_frame.AlarmWindows()) alarms->LeaveFullScreen();
    m_frame.invalidate();
    m_frame.updateWindow();
}
