#pragma once
// The device configuration pane (template 159): a tree of the devices of
// one family with their channels on the left, the chosen device's page on
// the right, and Add, Delete, Delete all and Batch configuration above the
// tree. Mode 1 shows IP cameras and encoders, mode 2 relay servers, mode 3
// recorders. The pane never writes the database itself: new, changed and
// removed devices go through the frame's DeviceMap, which also keeps the
// main device tree, the device list, the panes and the groups in step.
//
// The opener runs it modally on the GUI thread. Channel lists and the PTZ
// auto-poll thread's pause for a delete are waited for on a worker thread
// under the wait cursor (the pane paints but ignores input until the answer
// is back).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/dialogs/CAddDev.h"
#include "client/dialogs/CChannelProperty.h"
#include "client/dialogs/CDVSProperty.h"
#include "client/dialogs/CIPCamProperty.h"
#include "client/dialogs/CNVRProperty.h"
#include "client/dialogs/CTransmitProperty.h"
#include "devicemodel/DeviceMap.h"
#include "ui/Dialog.h"
#include "ui/controls/TreeCtrl.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class IDeviceConfigFrame;

class CDevConfigPane : public ui::Dialog {
public:
    static constexpr int kTemplateId = 159;
    static constexpr int kTree = 1069;
    static constexpr int kAddButton = 1075;
    static constexpr int kDeleteButton = 1070;
    static constexpr int kDeleteAllButton = 1017;
    static constexpr int kBatchButton = 1018;

    // Images of the tree's image list, by skin number.
    static constexpr int kSkinImages[] = {74, 63, 59, 61, 77, 76, 75, 75};

    struct Limits {
        // IP cameras and channel objects the Client holds at most.
        int32_t maxVideoChannels = devicemodel::DeviceMap::kMaxVideoChannels;
    };

    CDevConfigPane(IDeviceConfigFrame& frame, int mode, devicemodel::CIDevice* preselect = nullptr,
                   ui::WindowHandle parent = ui::WindowHandle::None);
    CDevConfigPane(IDeviceConfigFrame& frame, int mode, devicemodel::CIDevice* preselect, ui::WindowHandle parent,
                   Limits limits);
    ~CDevConfigPane() override;

    int Mode() const { return m_mode; }
    ui::TreeCtrl Tree() const { return ui::TreeCtrl(getDlgItem(kTree)); }
    // The device whose page is shown; null when none.
    devicemodel::CIDevice* ShownDevice() const { return m_shown; }

    // The Add operation after the add dialog ended with OK: builds the
    // device from the dialog's fields, asks a relay server or recorder for
    // its channels, stores the device with its channels and shows them in
    // the tree. Returns the new device, or null after a refusal (already
    // shown; nothing is left behind).
    devicemodel::CIDevice* AddDevice(const CAddDev::Fields& fields);
    // The root item of the device's family; 0 when it has none.
    ui::TreeItem GetTypeRoot(const devicemodel::CIDevice* device) const;
    // Shows the page of the device, or hides the page for null.
    void ShowDevicePage(devicemodel::CIDevice* device);
    // After a page changed the device: the tree follows a new name, the
    // device map writes the row and restarts what the change asks for.
    // Writes the page's change (see CDevicePage::SaveHandler).
    bool SaveDevice(devicemodel::CIDevice& device, const CDevicePage::Change& change);
    // The page now shown; null when none.
    CDevicePage* ShownPage() const { return m_page; }
    CDVSProperty& EncoderPage() { return m_encoderPage; }
    CChannelProperty& ChannelPage() { return m_channelPage; }
    CIPCamProperty& CameraPage() { return m_cameraPage; }
    CTransmitProperty& RelayPage() { return m_relayPage; }
    CNVRProperty& RecorderPage() { return m_recorderPage; }
    // The image of a device's tree item.
    static int ImageOf(int32_t type);

protected:
    bool onInitDialog() override;
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;

private:
    void FillTree();
    void OnAddDevice();
    void OnDeleteDevice();
    void OnDeleteAll();
    void OnBatchConfig();
    ui::LResult OnTreeClick(const ui::NotifyHeader& header);
    // Runs `work` on a worker thread under the wait cursor; the pane
    // paints meanwhile and takes no input until it is over.
    void WaitOnWorker(const std::function<void()>& work);
    // Takes a channel list from the device on a worker thread, under the
    // wait cursor; the list's result.
    int32_t AskChannels(devicemodel::CIDevice& device);
    // The PTZ auto-poll thread's pause for a delete: false (with the
    // message shown) when it did not pause in time.
    bool PausePoll();
    void ResumePoll();
    ui::TreeItem InsertDeviceItem(devicemodel::CIDevice& device, ui::TreeItem parent);
    bool Confirm(int textId);
    void EnableDelete(bool enable);
    std::vector<CDevicePage*> Pages();

    IDeviceConfigFrame& m_frame;
    CDVSProperty m_encoderPage;
    CChannelProperty m_channelPage;
    CIPCamProperty m_cameraPage;
    CTransmitProperty m_relayPage;
    CNVRProperty m_recorderPage;
    CDevicePage* m_page = nullptr;
    const int m_mode;
    devicemodel::CIDevice* const m_preselect;
    const Limits m_limits;
    devicemodel::CIDevice* m_shown = nullptr;
    ui::TreeItem m_encoderRoot = 0;  // never created: encoders sit at the top level
    ui::TreeItem m_cameraRoot = 0;
    ui::TreeItem m_relayRoot = 0;
    ui::TreeItem m_recorderRoot = 0;
    ui::TreeItem m_current = 0;
    struct ChannelLists;
    std::unique_ptr<ChannelLists> m_lists;
};

}  // namespace client
