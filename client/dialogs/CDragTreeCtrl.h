#pragma once
// The device tree pane of the main frame (child 20002): the installation's
// IP cameras below the root "IP Camera" and the relay servers below
// "RTSP Server", each server with its channels; encoders and recorders,
// whose roots the tree never makes, sit at the top level. Double-click
// starts live view, IP cameras drag onto players, the group tree and the
// map, and a context menu offers configuration, channel refresh, the web
// page, record playback and sorting. Each device or channel item carries
// its device object, owned by the frame's device map; the tree never owns
// one, and a device's items go (DeleteDevice) before the object is freed.
// GUI thread only.

#include <array>
#include <vector>
#include <cstdint>

#include "client/shell/CommandIds.h"
#include "devicemodel/IDeviceTree.h"
#include "ui/CmdTarget.h"
#include "ui/Menu.h"
#include "ui/MessageStructs.h"
#include "ui/controls/TreeCtrlWnd.h"

namespace devicemodel {
class CIDevice;
class DeviceMap;
class IMainFrame;
}  // namespace devicemodel

namespace client {

class CDragTreeCtrl : public ui::TreeCtrlWnd, public ui::CmdTarget, public devicemodel::IDeviceTree {
public:
    static constexpr int kWindowId = 20002;
    // Images of the tree's image list.
    enum Image : int {
        kImageServer = 1,  // encoders and recorders
        kImageCamera = 2,  // channels, IP cameras; state unknown
        kImageCameraRoot = 3,
        kImageViewing = 4,
        kImageRelayRoot = 6,
        kImageRelayServer = 7,
        kImageChannelOnline = 8,
        kImageChannelOffline = 9,
    };

    explicit CDragTreeCtrl(devicemodel::IMainFrame& frame);
    ~CDragTreeCtrl() override;

    // Creates the tree as child 20002 of the frame with its image list.
    bool Create(const ui::Rect& rect, ui::WindowHandle parent);

    // The two roots, then every encoder, IP camera and relay server of the
    // map in ID order with its channels. Nothing without a map.
    void FillFromDevices(const devicemodel::DeviceMap* devices);
    // Appends the device with its channels below its type root (at the top
    // level when that is empty) and expands the root.
    void AddDeviceWithChannels(devicemodel::CIDevice* device) override;
    // Inserts a new channel of a relay server below its server, in channel
    // number order (after those with the same number); 0 when the channel
    // has no parent or the parent no item below its type root.
    ui::TreeItem AddChannel(devicemodel::CIDevice* channel);
    // Deletes the device's item with its children, wherever it lies.
    void DeleteDevice(devicemodel::CIDevice* device) override;
    void UpdateDeviceText(devicemodel::CIDevice* device) override;
    // Image 4 while viewing, else by channel state 8 (1), 9 (0) or 2.
    void UpdateDeviceIcon(devicemodel::CIDevice* device);
    // The item carrying the device: the start item, its following
    // siblings, then their children; 0 when none.
    ui::TreeItem FindDeviceItem(const devicemodel::CIDevice* device, ui::TreeItem start) const;
    // The root below which the device's item lies; 0 for none (encoders,
    // recorders and their channels).
    ui::TreeItem GetTypeRoot(const devicemodel::CIDevice* device) const;
    // The root texts again after a language change.
    void RetranslateTexts();

    // The device of an item; null for a root.
    devicemodel::CIDevice* DeviceOf(ui::TreeItem item) const;
    ui::TreeItem CameraRoot() const { return m_roots[kSlotCamera]; }
    ui::TreeItem RelayRoot() const { return m_roots[kSlotRelay]; }
    // The item of the last click or right-click.
    ui::TreeItem ClickedItem() const { return m_clicked; }

    // Record playback has a handler only while a starter is installed.
    bool onCmdMsg(unsigned id, ui::CmdUI* ui) override;
    bool hasCommandHandler(unsigned id) const override;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    enum Slot { kSlotDvs,
                kSlotCamera,
                kSlotRelay,
                kSlotRecorder,
                kSlotCount };

    // IDeviceTree's names for AddChannel and UpdateDeviceIcon.
    void AddDevice(devicemodel::CIDevice* channel) override { AddChannel(channel); }
    void RefreshDeviceIcon(devicemodel::CIDevice* device) override { UpdateDeviceIcon(device); }

    ui::TreeItem SlotOfType(int32_t type) const;
    // The device's item below its type root; 0 when none.
    ui::TreeItem LocateDeviceItem(const devicemodel::CIDevice* device) const;
    // Inserts the device last below `parent` with its existing channels.
    ui::TreeItem InsertDeviceItems(devicemodel::CIDevice* device, ui::TreeItem parent);
    ui::TreeItem InsertItem(devicemodel::CIDevice* device, ui::TreeItem parent, ui::TreeItem after);
    bool IsTopLevel(ui::TreeItem item) const { return item && getParentItem(item) == 0; }

    ui::LResult OnClick(const ui::NmTreeView& nm);
    ui::LResult OnDoubleClick(const ui::NmTreeView& nm);
    void OnContextMenu(const ui::NmTreeView& nm);
    void OnBeginDrag(const ui::NmTreeView& nm);
    void RemoveMenuItems(ui::Menu& popup, ui::TreeItem item) const;

    void OnRefreshChannels();
    void OnWebPage();
    void OnRecordPlayback();
    void SortClickedLevel(int (*compare)(ui::LParam, ui::LParam, ui::LParam));
    static int CompareAddress(ui::LParam a, ui::LParam b, ui::LParam);
    static int CompareName(ui::LParam a, ui::LParam b, ui::LParam);

    devicemodel::IMainFrame& m_frame;
    std::array<ui::TreeItem, kSlotCount> m_roots{};
    ui::TreeItem m_clicked = 0;
};

}  // namespace client
