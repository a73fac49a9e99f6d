#pragma once
// The live-view panes of all monitors in use, with the host windows that
// carry every pane but the first onto its monitor. The set creates and
// destroys panes when the monitor configuration changes, forwards
// device-wide operations to every pane, runs patrol over all panes, and
// saves and restores the live layout in Data/config.ini. GUI thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devicemodel/CIDevice.h"

#include "devicemodel/IVideoPaneSet.h"
#include "ui/Dialog.h"
#include "ui/WorkerQueue.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class CVideoPane;
class CVideoPlayer;
class ILiveViewFrame;

// A monitor number (1-based, in order of discovery) and its rectangle in
// virtual-screen coordinates.
struct MonitorRecord {
    int32_t number = 0;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The monitors of the desktop as records, from the window layer's screens.
std::vector<MonitorRecord> MonitorRecordsFromScreens();

// The host window of a further monitor's pane (template 270): it writes
// "Configuring..." wherever no pane covers it.
class CVideoPaneContainer : public ui::Dialog {
public:
    static constexpr int kTemplateId = 270;
    CVideoPaneContainer() : ui::Dialog(kTemplateId) {}
    ui::LResult windowProc(ui::MsgId message, ui::WParam w, ui::LParam l) override;
};

class CVideoPaneSet : public devicemodel::IVideoPaneSet {
public:
    static constexpr int kMaxPanes = 9;
    // The frame's device map (DeviceMap::Devices), in ascending ID.
    using DeviceMapView = std::map<uint32_t, std::unique_ptr<devicemodel::CIDevice>>;

    explicit CVideoPaneSet(ILiveViewFrame& frame);
    ~CVideoPaneSet() override;

    // Pane 0 becomes a child of pane0Parent when given (the view's tab
    // window), else a window of its own until the frame places it.
    int CreatePanes(int count, const MonitorRecord* records, ui::WindowHandle pane0Parent = ui::WindowHandle::None);
    void DestroyPanes();
    // Destroys every pane but pane 0, once the devices their players show
    // have stopped their live view.
    void DestroyExtraPanes();
    void TranslatePanes();
    CVideoPlayer* FindPlayerOfDevice(devicemodel::CIDevice* device) const;
    void UpdateDeviceCaption(devicemodel::CIDevice* device) override;
    void StopDevice(devicemodel::CIDevice* device, int forget) override;
    void RecordDevice(devicemodel::CIDevice* device, int on, int skipRights, int automaticType) override;
    void ToggleDeviceRecord(int mode, devicemodel::CIDevice* device);
    void RestartDevice(devicemodel::CIDevice* device, int restartView, int restartRecord) override;
    std::u16string BuildRecordFileName(devicemodel::CIDevice* device, int recordType) const;
    void SaveLiveLayout(const DeviceMapView& devices, bool withRecord);
    void RestoreLiveLayout(const DeviceMapView& devices, bool withRecord);
    void RestoreManualRecording(const DeviceMapView& devices);
    void StartPatrol(int playMode);
    void StopPatrol(int playMode);
    void PausePatrol();
    void ResumePatrol();
    void RestorePaneWindow(int paneIndex);
    void ApplyStreamLimit();

    // CIDevice::StartView into the player's surface, for the panes and their
    // players. A start that must look a host name up is reserved at once
    // (the device counts as viewing) and made once the device's lookup lane
    // has the answer, unless the device was stopped or started again
    // meanwhile; the player that shows it then updates its caption. A
    // failed start is logged.
    void StartDeviceView(devicemodel::CIDevice& device, CVideoPlayer& player, int32_t streamChoice);
    // CIDevice::StartRecord, for the panes' recordings, in the same way: a
    // start that must look a host name up is reserved at once (the device
    // counts as recording) and made once the answer is in, unless the
    // recording was stopped or started again meanwhile. A recording that
    // starts is marked a background recording; the player that shows the
    // device updates its buttons; the outcome is logged.
    void StartDeviceRecord(devicemodel::CIDevice& device, const std::u16string& path, int32_t seconds);
    // Looks the host name up on the device's lane, after what is queued
    // there already, and then runs done(answer) on the GUI thread (dotted;
    // empty when the name does not resolve). The resolver cannot be
    // interrupted: the set does not wait for a lookup when it goes, and
    // the answers still to come are dropped.
    void LookUpHost(uint32_t deviceId, std::string name, std::function<void(const std::string&)> done);

    int PaneCount() const { return m_paneCount; }
    CVideoPane* Pane(int index) const { return index >= 0 && index < kMaxPanes ? m_panes[size_t(index)].get() : nullptr; }
    CVideoPaneContainer* Host(int index) const { return index >= 1 && index < kMaxPanes ? m_hosts[size_t(index)].get() : nullptr; }
    // The monitor the pane was made for (a zero record for no pane).
    MonitorRecord Monitor(int index) const { return index >= 0 && index < kMaxPanes ? m_monitors[size_t(index)] : MonitorRecord{}; }

    // Data/config.ini of the Client.
    static std::filesystem::path ConfigFile();

private:
    void DestroyPane(int index);
    // Looks `name` up and then, on the GUI thread, runs start(device) in a
    // KnownHost scope of the answer, when the device is still there; when
    // hostNow(device), the name the start would look up by now, is another
    // one, that one is looked up first.
    void StartAfterLookUp(uint32_t deviceId, std::string name,
                          std::function<std::string(const devicemodel::CIDevice&)> hostNow,
                          std::function<void(devicemodel::CIDevice&)> start);
    // What follows a recording's start (`started` StartRecord's result).
    void RecordStarted(devicemodel::CIDevice& device, int32_t started);

    ILiveViewFrame& m_frame;
    int32_t m_paneCount = 0;
    std::array<std::unique_ptr<CVideoPane>, kMaxPanes> m_panes;
    std::array<MonitorRecord, kMaxPanes> m_monitors{};
    std::array<std::unique_ptr<CVideoPaneContainer>, kMaxPanes> m_hosts;
    // One abandoning lane of host lookups per device ID, made at its first
    // lookup; last, so that no answer reaches the set while it goes.
    std::map<uint32_t, std::unique_ptr<ui::WorkerQueue>> m_hostLookups;
};

}  // namespace client
