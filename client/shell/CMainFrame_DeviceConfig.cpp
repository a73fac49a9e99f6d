// The main frame's device configuration: the menu commands and the device
// tree's and device list's messages that open the configuration pane, each
// behind the device configuration right. The relay server and recorder
// modes park the device-state thread, which rebuilds those devices'
// channels, while the pane is open: the pane opens once a worker has seen
// the thread stand still, which may take the recorder request in hand.

#include "client/shell/CMainFrame.h"

#include <chrono>

#include "client/dialogs/CDevConfigPane.h"
#include "client/dialogs/IDeviceConfigFrame.h"
#include "client/shell/FrameMessages.h"
#include "devicemodel/OperatorRights.h"

namespace {

constexpr ui::MsgId kMsgDeviceSetup = 0x465;
constexpr ui::MsgId kMsgServerSetup = 0x468;
constexpr ui::MsgId kMsgRecorderSetup = 0x46A;
constexpr std::chrono::milliseconds kStatePauseLimit{10000};
constexpr int kStrStateBusy = 9102;  // the device-state thread did not pause

// What the pane needs of the frame.
class DeviceConfigHost : public client::IDeviceConfigFrame {
public:
    explicit DeviceConfigHost(CMainFrame& frame) : m_frame(frame) {}
    devicemodel::DeviceMap& Devices() override { return m_frame.m_devices; }
    devicemodel::ScheduleList& Schedules() override { return m_frame.m_schedules; }
    devicemodel::TriggerMap& Triggers() override { return m_frame.m_triggers; }
    bool HasRight(uint32_t right) override { return m_frame.CheckRight(right, false); }
    int IsDeviceNameUnique(const std::u16string& name, uint32_t id) override
    {
        return m_frame.IsDeviceNameUnique(name, id);
    }
    int IsDeviceAddressUnique(const std::u16string& host, int32_t port, uint32_t id) override
    {
        return m_frame.IsDeviceAddressUnique(host, port, id);
    }
    std::u16string DefaultDevicePassword() override { return client::DefaultDevicePassword(); }
    void ShowErrorBox(const std::u16string& text) override { m_frame.ShowErrorBox(text); }

private:
    CMainFrame& m_frame;
};

}  // namespace

void CMainFrame::InitDeviceConfig()
{
    onCommand(client::kCmdDeviceConfig, [this] { OnDeviceConfig(client::CAddDev::kModeGeneral, nullptr); });
    onCommand(client::kCmdServerConfig, [this] { OnDeviceConfig(client::CAddDev::kModeRelayServer, nullptr); });
    onCommand(client::kCmdRecorderSetup, [this] { OnDeviceConfig(client::CAddDev::kModeRecorder, nullptr); });
}

std::optional<ui::LResult> CMainFrame::OnDeviceConfigMessage(ui::MsgId message, ui::WParam w, ui::LParam /*l*/)
{
    int mode = 0;
    switch (message) {
    case kMsgDeviceSetup: mode = client::CAddDev::kModeGeneral; break;
    case kMsgServerSetup: mode = client::CAddDev::kModeRelayServer; break;
    case kMsgRecorderSetup: mode = client::CAddDev::kModeRecorder; break;
    default: return std::nullopt;
    }
    // A device that is gone by now preselects nothing.
    devicemodel::CIDevice* preselect = nullptr;
    for (const auto& [id, device] : m_devices.Devices())
        if (reinterpret_cast<uintptr_t>(device.get()) == w)
            preselect = device.get();
    OnDeviceConfig(mode, preselect);
    return 0;
}

void CMainFrame::OnDeviceConfig(int mode, devicemodel::CIDevice* preselect)
{
    // A request while the state thread is being paused for one: the pane
    // of that one is about to open.
    if (m_statePause.busy() || !CheckRight(devicemodel::kRightDeviceConfig, true))
        return;
    const uint32_t preselectId = preselect ? preselect->GetID() : 0;
    client::DeviceStateThread* state = mode != client::CAddDev::kModeGeneral ? m_workers->DeviceState() : nullptr;
    if (!state) {
        RunDeviceConfig(mode, preselectId, false);
        return;
    }
    m_statePauseCursor.emplace(ui::WaitCursor::Kind::Background);
    m_statePause.run([state](std::stop_token stop) { return state->Pause(kStatePauseLimit, stop); },
                     [this, mode, preselectId](bool paused) {
                         m_statePauseCursor.reset();
                         if (paused)
                             RunDeviceConfig(mode, preselectId, true);
                         else
                             ShowMessage(TranslateString(kStrStateBusy));
                     });
}

void CMainFrame::RunDeviceConfig(int mode, uint32_t preselectId, bool paused)
{
    {
        // A device that is gone by now preselects nothing.
        DeviceConfigHost host(*this);
        client::CDevConfigPane pane(host, mode, preselectId ? m_devices.Find(preselectId) : nullptr, handle());
        pane.doModal();
    }
    if (paused)
        if (client::DeviceStateThread* state = m_workers->DeviceState())
            state->Resume();
}
