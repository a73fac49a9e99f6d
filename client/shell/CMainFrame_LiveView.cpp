// The main frame's live-view operations: the pane on the active tab and
// filling a pane from the tree.

#include "client/shell/CMainFrame.h"

#include "client/liveview/CVideoPane.h"
#include "client/shell/FrameLiveView.h"
#include "devicemodel/CIDevice.h"

// Returns the active tab's index if that tab is a pane, else -1.
int CMainFrame::ActivePaneIndex() const
{
    if (!m_pView || !m_liveView) return -1;
    const int active = m_pView->TabWnd().GetActiveIndex();
    // Pane tabs come first, so with two panes the index 2 already belongs to another tab and gives
    // -1. Both counts must allow the index.
    return active >= 0 && active < m_liveView->Panes().PaneCount() && active < m_paneCount ? active : -1;
}

// Returns 0 only when every window of the pane already has a device. All other cases, such as a
// null device or an unsuitable type, return 1 so that OpenAllVideo goes on with the next item.
int CMainFrame::OpenInFreePlayer(devicemodel::CIDevice* device)
{
    if (!m_pView || !m_liveView) return 1;
    int index = m_pView->TabWnd().GetActiveIndex();
    // When another tab is active, the device goes to pane 0.
    if (index < 0 || index >= m_liveView->Panes().PaneCount()) index = 0;
    if (!device) return 1;
    const int32_t type = device->GetType();
    if (type != devicemodel::kDeviceIpCamera && type != devicemodel::kDeviceChannel) return 1;
    client::CVideoPane* pane = m_liveView->Panes().Pane(index);
    if (!pane) return 1;
    for (int k = 0; k < pane->WindowCount(); ++k) {
        client::CVideoPlayer* player = pane->PlayerAt(k);
        if (player->Device()) continue;
        pane->StartLiveView(device, player);
        return 1;
    }
    return 0;
}

// Fills the active pane in a fixed order: children of DVS devices, cameras, channels below the
// relay servers, then children of recorders. It stops at the first device that finds no free
// window.
void CMainFrame::OpenAllVideo()
{
    if (ActivePaneIndex() < 0) return;
    client::CDragTreeCtrl& tree = m_wndDeviceTree;
    // Each group of the tree's items in its order; false once the pane is full.
    const auto openChildren = [&](ui::TreeItem parent) {
        for (ui::TreeItem item = tree.getChildItem(parent); item; item = tree.getNextSiblingItem(item))
            if (!OpenInFreePlayer(tree.DeviceOf(item))) return false;
        return true;
    };
    const auto openTopLevel = [&](int32_t type) {
        for (ui::TreeItem item = tree.getRootItem(); item; item = tree.getNextSiblingItem(item)) {
            const devicemodel::CIDevice* device = tree.DeviceOf(item);
            // The type test comes first, so only a full pane ends the walk; items of other types
            // are passed over.
            if (device && device->GetType() == type && !openChildren(item)) return false;
        }
        return true;
    };
    if (!openTopLevel(devicemodel::kDeviceDvs)) return;
    if (tree.CameraRoot() && !openChildren(tree.CameraRoot())) return;
    if (tree.RelayRoot())
        for (ui::TreeItem server = tree.getChildItem(tree.RelayRoot()); server;
             server = tree.getNextSiblingItem(server))
            if (!openChildren(server)) return;
    // The result is dropped because no group follows.
    openTopLevel(devicemodel::kDeviceRecorder);
}

void CMainFrame::StopPaneLiveView(int paneIndex)
{
    if (!m_liveView) return;
    client::CVideoPane* pane = m_liveView->Panes().Pane(paneIndex);
    if (!pane) return;
    // The pane's devices are found through the device map: those being viewed whose monitor index
    // equals this pane's index.
    for (const auto& [id, device] : m_devices.Devices())
        if (device->IsViewing() && device->GetMonitorIndex() == paneIndex) pane->StopLiveView(device.get(), false);
}
