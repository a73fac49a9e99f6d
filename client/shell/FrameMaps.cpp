/*
 * Joins the map tree, the map view and the map list, which know each other only through the frame.
 * LoadEMaps has to run first: it gives the frame its list, and the other methods fetch that list
 * from Host at each use and do nothing while it is null. Tree messages become calls on the list,
 * alarms bring up a map in the view, and PrepareExit writes the view's last state to the
 * configuration file.
 */
#include "client/shell/FrameMaps.h"

#include <cstdio>

#include "client/dialogs/CMapTree.h"
#include "client/shell/CPopPlayer.h"
#include "client/shell/DeviceMapOperations.h"
#include "devicemodel/CIDevice.h"
#include "devicemodel/EMapList.h"
#include "devicemodel/OperatorRights.h"
#include "paths/Paths.h"
#include "profile/Profile.h"
#include "store/AccessDb.h"
#include "ui/Codes.h"

namespace {

std::filesystem::path ConfigFile() { return tarvo::paths::DataDir() / "config.ini"; }

}  // namespace

void FrameMaps::LoadEMaps()
{
    auto maps = std::make_unique<devicemodel::EMapList>(
        devicemodel::EMapServices{&m_host.MapTree(), &m_host.MapView(), &m_host.OperationLog(), &m_host.Messages(),
                                  &m_host.Texts()},
        tarvo::store::SystemDatabase(), tarvo::paths::MapDir(), ConfigFile());
    // Loading comes before the handover, so EMaps() stays null until the list is filled and tree
    // messages arriving earlier are left alone.
    maps->LoadEMaps();
    m_host.SetEMaps(std::move(maps));
}

void FrameMaps::FillMapTree()
{
    if (devicemodel::EMapList* maps = m_host.EMaps()) m_host.MapTree().FillMapTree(maps->Records());
}

std::optional<ui::LResult> FrameMaps::OnMessage(ui::MsgId message, ui::WParam w, ui::LParam l)
{
    using client::CMapTree;
    devicemodel::EMapList* list = m_host.EMaps();
    // The range test relies on the five message numbers being consecutive, with add the lowest and
    // show the highest. That is also why the default branch below can only mean show.
    if (message < CMapTree::kMsgAddMap || message > CMapTree::kMsgShowMap || !list) return std::nullopt;
    // Both parameters carry pointers, so the sender must keep the record and the text alive until
    // the call returns. A null text answers 0 without touching the list.
    auto* map = reinterpret_cast<devicemodel::EMapRecord*>(w);
    const auto* text = reinterpret_cast<const std::u16string*>(l);
    devicemodel::EMapList& maps = *list;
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
    devicemodel::EMapList* maps = m_host.EMaps();
    if (!maps) return;
    // Unzooming comes first, so the flags saved below are read after it.
    m_host.MapView().UnzoomAll(maps->Records());
    const devicemodel::EMapRecord* shown = m_host.MapView().ShownMap();
    // With no map shown, the values of an earlier run stay in the file.
    if (!shown) return;
    // A 32-bit number has at most 10 digits, so 16 characters leave room for the terminator.
    char value[16];
    std::snprintf(value, sizeof value, "%u", shown->ID);
    WritePrivateProfileString("EMAP", "show map id", value, ConfigFile());
    std::snprintf(value, sizeof value, "%u", shown->flags);
    WritePrivateProfileString("EMAP", "map state", value, ConfigFile());
}

void FrameMaps::ShowAlarmOnMap(uint32_t deviceId)
{
    devicemodel::EMapRecord* map = FindEMapOfElement(deviceId);
    if (!map) return;
    client::CElectroMapView& view = m_host.MapView();
    view.ShowMap(*map, 1, 0);
    view.ScrollToIcon(*map, deviceId);
    // The icon is looked up after the map is shown; without one, the map simply stays in view.
    if (client::CDragIcon* icon = view.IconOf(*map, deviceId)) icon->StartBlinking();
}

bool FrameMaps::MayEditMaps() { return CheckRight(devicemodel::kRightDeviceConfig, true); }

std::u16string FrameMaps::GetDeviceName(uint32_t deviceId) { return m_host.GetDeviceName(deviceId); }

int FrameMaps::DeviceType(uint32_t deviceId)
{
    const devicemodel::CIDevice* device = m_host.FindDevice(deviceId);
    return device ? device->GetType() : 0;
}

devicemodel::EMapRecord* FrameMaps::FindEMapOfElement(uint32_t deviceId)
{
    devicemodel::EMapList* maps = m_host.EMaps();
    // The namespace is needed: the bare name would find this method and not the free function.
    return maps ? client::FindEMapOfElement(*maps, deviceId) : nullptr;
}

bool FrameMaps::CheckRight(uint32_t right, bool showMessage) { return m_host.CheckRight(right, showMessage); }

devicemodel::IOperationLog& FrameMaps::OperationLog() { return m_host.OperationLog(); }

void FrameMaps::ShowDevicePopup(uint32_t deviceId, ui::Point screen)
{
    client::CPopPlayer* player = m_host.AlarmPopup(deviceId);
    if (!player) return;
    // Moved while still hidden, so it does not flash up at its old place. SWP_NOSIZE makes the two
    // zeros meaningless.
    player->setWindowPos(ui::HWND_TOPMOST, screen.x, screen.y, 0, 0, ui::SWP_NOSIZE);
    player->showWindow(ui::SW_SHOW);
}

bool FrameMaps::EnterMapFullScreen()
{
    return m_host.EnterFullScreen(m_host.MapView().handle());
}

void FrameMaps::LeaveMapFullScreen()
{
    m_host.LeaveFullScreen();
    m_host.RepaintFrame();
}
