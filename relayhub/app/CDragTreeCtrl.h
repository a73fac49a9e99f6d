#pragma once
// The device tree of the frame's device bar (child 20002): the relay
// server's video servers with their channels under "DVS " and its IP
// cameras under "IP Camera", channels and cameras marked reachable or not,
// each with its relay source number, "name (1010)", the path of its stream's
// URL on the relay. Its context menu (popup of menu 178) opens the device
// configuration, a device's web page and the playback program for a channel
// or camera, copies a channel's or camera's relay URL to the clipboard, and
// sorts a level by address or name. Items carry device IDs; the device
// list owns the devices and tells the tree of every change.
// GUI thread, except SetDeviceState, which posts.

#include <cstdint>
#include <functional>

#include "relayhub/app/CommandIds.h"
#include "relayhub/core/RelayDeviceList.h"
#include "ui/CmdTarget.h"
#include "ui/Menu.h"
#include "ui/controls/TreeCtrlWnd.h"

namespace sharedwindows {
class IReplayStarter;
}  // namespace sharedwindows

namespace relayhub {

class CDragTreeCtrl : public ui::TreeCtrlWnd, public ui::CmdTarget, public IRelayDeviceTree {
public:
    static constexpr int kWindowId = 20002;
    enum Image : int {
        kImageDvsRoot = 0,
        kImageDvs = 1,
        kImageCamera = 2,
        kImageCameraRoot = 3,
        kImageOnline = 4,
        kImageOffline = 5,
    };
    // Posted to itself with the device ID and the state.
    static constexpr ui::MsgId WM_DEVICE_STATE = ui::WM_USER + 901;

    struct Services {
        const RelayDeviceList* devices = nullptr;
        // Where the configuration command goes (message 1125, wParam the
        // device ID).
        ui::WindowHandle frame = ui::WindowHandle::None;
        // Whether the operator may configure devices (no message shown).
        std::function<bool()> mayConfigure;
        sharedwindows::IReplayStarter* replay = nullptr;
        // The URL a viewer reaches the relay source at; empty when the
        // relay has no address to listen on.
        std::function<QString(int32_t sourceId)> relayUrl;
    };

    CDragTreeCtrl();
    void SetServices(Services services) { m_services = std::move(services); }
    const Services& GetServices() const { return m_services; }
    bool Create(const ui::Rect& rect, ui::WindowHandle parent);

    // A video server's item text is its name; a camera's or channel's is
    // its name and source number, "name (1010)".
    static QString ItemText(const CIDevice& device);

    // Both roots, then every video server with its channels and every
    // camera in ID order.
    void FillFromDevices();
    void ClearDevices();
    ui::TreeItem DvsRoot() const { return m_dvsRoot; }
    ui::TreeItem CameraRoot() const { return m_cameraRoot; }
    // The item of the device or channel; 0 when there is none.
    ui::TreeItem FindDeviceItem(int32_t id) const;

    void AddDeviceItem(const CIDevice& device) override;
    void RenameDeviceItem(const CIDevice& device) override;
    void DeleteDeviceItem(int32_t id) override;
    // Any thread: the mark changes on the GUI thread, for a device still there.
    void SetDeviceState(int32_t id, int online) override;
    // A video server's channels get the mark, a camera or channel its own.
    void ShowDeviceState(int32_t id, int online);

    // The commands on the item of the last right-click.
    void SetClickedItem(ui::TreeItem item) { m_clicked = item; }
    void OnConfigure();
    void OnOpenWebPage();
    void OnStartReplay();
    void OnCopyRelayUrl();
    void SortByAddress();
    void SortByName();
    // Removes what the menu offers not for the item's kind.
    void TrimMenu(ui::Menu& popup, ui::TreeItem item) const;

    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void OnRightClick(const ui::Point& at);
    // The device of an item (null for a root, a gone device).
    std::shared_ptr<CIDevice> DeviceOf(ui::TreeItem item) const;
    void Sort(int (*compare)(ui::LParam, ui::LParam, ui::LParam));
    static int CompareAddress(ui::LParam a, ui::LParam b, ui::LParam tree);
    static int CompareName(ui::LParam a, ui::LParam b, ui::LParam tree);

    Services m_services;
    ui::TreeItem m_dvsRoot = 0;
    ui::TreeItem m_cameraRoot = 0;
    ui::TreeItem m_clicked = 0;
};

}  // namespace relayhub
