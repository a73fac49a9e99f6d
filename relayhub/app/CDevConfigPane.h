#pragma once
// The device configuration (dialog 159): the relay server's devices in a
// tree under the roots "DVS " and "IP Camera", the property page of the
// clicked device beside it, and the buttons Add, Delete and Delete all.
// Every change goes through the device list, which stores it and keeps the
// frame's device tree current. The frame runs it modally while the
// reachability thread stands still. Tree items carry device IDs.
// GUI thread.

#include <QString>
#include <cstdint>
#include <memory>
#include <string>

#include "relayhub/app/CDeviceProperties.h"
#include "ui/Dialog.h"
#include "ui/controls/TreeCtrl.h"

namespace relayhub {

class RelayDeviceList;

class CDevConfigPane : public ui::Dialog, public IDevicePageOwner {
public:
    static constexpr int kTemplateId = 159;
    enum Control { kTree = 1069,
                   kAdd = 1075,
                   kDelete = 1070,
                   kDeleteAll = 1017 };
    // Images of the tree.
    enum Image { kImageDvsRoot = 0,
                 kImageDvs = 1,
                 kImageCamera = 2,
                 kImageCameraRoot = 3 };

    struct Defaults {
        std::string user;
        std::string password;
    };

    // `selectedId`: the device or channel shown first (0: none).
    CDevConfigPane(ui::WindowHandle parent, RelayDeviceList& devices, int32_t selectedId, Defaults defaults);
    ~CDevConfigPane() override;

    // Shows the page of the device (0: none) and its ID in the caption.
    void ShowPage(int32_t id);

    bool IsNameFree(const std::string& name) const override;
    bool IsAddressFree(const std::string& host, int rtspPort, int32_t ownId) const override;
    bool OnDeviceChanged(int32_t id, const std::function<void(CIDevice&)>& change) override;

    ui::TreeCtrl Tree() const { return ui::TreeCtrl(getDlgItem(kTree)); }
    CDevicePropertyPage* ShownPage() const { return m_page; }
    CDVSProperty& DvsPage() { return m_dvsPage; }
    CChannelProperty& ChannelPage() { return m_channelPage; }
    CIPCamProperty& CameraPage() { return m_cameraPage; }

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void FillTree();
    // Appends the device's item (and its channels') under its type root.
    ui::TreeItem AppendDevice(const CIDevice& device);
    ui::TreeItem FindItem(int32_t id) const;
    ui::LResult OnTreeClick(const ui::NotifyHeader& header);
    void OnAdd();
    void OnDelete();
    void OnDeleteAll();
    void EnableButton(int id, bool enable);
    std::shared_ptr<CIDevice> DeviceOf(int32_t id) const;

    RelayDeviceList& m_devices;
    const int32_t m_preselected;
    const Defaults m_defaults;
    CDVSProperty m_dvsPage;
    CChannelProperty m_channelPage;
    CIPCamProperty m_cameraPage;
    CDevicePropertyPage* m_page = nullptr;
    QString m_caption;
    ui::TreeItem m_dvsRoot = 0;
    ui::TreeItem m_cameraRoot = 0;
    ui::TreeItem m_selected = 0;
};

}  // namespace relayhub
