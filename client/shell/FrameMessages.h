#pragma once
// The main frame's private messages: device events from Devlink's threads,
// the live-view request of the device tree, device icons, web pages and
// channel rebuilds, manual recording from the device list, the tab
// window's pane placement and close-all button, devices found by the
// search dialog and relayed cameras, and the window commands that right
// 0x4000 gates. The frame owns one and hands it every message first; the
// frame's windows (tabs, the remote configuration page, the alarm intake,
// prompts) are reached through Host. GUI thread only.
//
// Messages that carry a device pointer are taken only when the pointer is
// a device of the map at that moment: a device deleted between a post and
// its handling, or a pointer from elsewhere, is dropped. No other program
// reaches these messages (the Client's inter-program table lists none).
//
// A channel rebuild asks the recorder or relay server on a worker of its
// own (ChannelRebuild posts the changes back to the GUI thread), one
// device after another in the order asked for, with the background wait
// cursor meanwhile; a rebuild asked again for a device whose rebuild has
// not ended yet is dropped.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "scoutlib/IDeviceSeach.h"
#include "ui/Cursor.h"
#include "ui/UiTypes.h"
#include "ui/WorkerQueue.h"

namespace devicemodel {
class CIDevice;
class ChannelRebuild;
class DeviceMap;
}  // namespace devicemodel

namespace client {

class CVideoPaneSet;

enum FrameRequestMessage : uint32_t {
    kMsgPaneTabClicked = 0x4CA,  // wParam the tab active before, lParam the clicked tab
    kMsgOpenAllVideo = 0x4CD,
    kMsgCloseAllVideo = 0x4CE,
    kMsgRelayCameraFound = 1524,  // wParam camera IPv4, lParam relay server IPv4 (first part high)
};


// The most device and channel objects the map holds.
inline constexpr int32_t kMaxObjects = 100000;

// Strings shown.
inline constexpr int kStrTooManyChannels = 329;

class FrameMessages {
public:
    // What the messages use of the frame.
    class Host {
    public:
        virtual ~Host() = default;
        virtual int32_t PlayMode() const = 0;
        // The index of the centre view's active tab; -1 without the view.
        virtual int ActiveTab() const = 0;
        // Null until the panes exist.
        virtual CVideoPaneSet* Panes() = 0;
        virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
        // The remote configuration page is visible.
        virtual bool ExplorerVisible() const = 0;
        // The device's web page in the desktop's browser.
        virtual void OpenWebPage(const devicemodel::CIDevice& device) = 0;
        virtual void ShowErrorBox(int stringId) = 0;
        // The PTZ bar's zoom label for the device.
        virtual void RefreshZoomLabel(devicemodel::CIDevice* device) = 0;
        // A device alarm (alarm type 0 motion, 1 alarm input, 11 reboot).
        virtual void FeedAlarm(int32_t type, int32_t stream, const devicemodel::CIDevice& device) = 0;
        virtual void RecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device) = 0;
        virtual void OpenAllVideo() = 0;
        virtual void CloseAllVideo() = 0;
        // Shows pane `pane` (1 and up) in its tab host inside the frame.
        virtual void PlacePaneInTab(int pane) = 0;
        // The tab window's open-all and close-all buttons.
        virtual void ShowTabButtons(bool show) = 0;
        // Asks the user name and password for the devices of a search,
        // prefilled; false when cancelled.
        virtual bool AskSearchLogin(std::u16string& user, std::u16string& password) = 0;
        // A recorder whose channels the device state thread reads next.
        virtual void QueueChannelRefresh(uint32_t recorderId) = 0;
        // Devlink ended a recording of the device because a write failed
        // (alarm: its alarm record).
        virtual void RecordFailed(devicemodel::CIDevice& device, bool alarm) = 0;
    };

    // `maxObjects`: a search adds nothing once the map holds this many
    // device and channel objects, and no more channels than fit below it.
    FrameMessages(devicemodel::DeviceMap& devices, devicemodel::ChannelRebuild& rebuild, Host& host, int32_t maxObjects = kMaxObjects);

    // The result when the message is one of these; nothing for the others,
    // which go on to the frame's own handling.
    std::optional<ui::LResult> Handle(ui::MsgId message, ui::WParam w, ui::LParam l);

    // One search of the device search dialog: the devices found between
    // BeginSearch and EndSearch share one answer to the login prompt.
    // Without a search begun, the first found device asks and the answer
    // holds until the next search ends.
    void BeginSearch();
    void EndSearch();
    // Runs the search dialog owned by `owner`, as one search.
    void SearchDevices(ui::WindowHandle owner);

    // The name a found device gets: bad file-name characters and control
    // characters become '_', at most 31 characters, the address when empty,
    // and "_2", "_3", ... at the end while another device has it.
    std::u16string FoundDeviceName(std::u16string name, const std::u16string& address) const;

    // The handlers, by message.
    void OnDeviceEvent(uint32_t eventClass, uint32_t code, uint32_t deviceId, int32_t stream);
    void OnLiveViewRequest(devicemodel::CIDevice* device);
    void OnDeviceClicked(devicemodel::CIDevice* device);
    void OnPaneTabClicked(int before, int clicked);
    // Adds one found device; whether it did, or why not. A door station
    // (the search's cameras and intercoms) comes in as an IP camera, as the
    // suite's tools look for door stations among the cameras.
    DeviceSearchAnswer OnSearchResult(const DevicePropertyMap* properties);
    void OnRelayCameraFound(uint32_t cameraAddress, uint32_t relayAddress);

private:
    enum class SearchLogin { NotAsked,
                             Given,
                             Refused };

    // The device at that address in the map; null when none is.
    devicemodel::CIDevice* KnownDevice(uintptr_t pointer) const;
    // The pane of the active tab; null when the active tab is not a pane's.
    int ActivePane() const;
    void OnStreamStatus(devicemodel::CIDevice& device, uint32_t code, int32_t stream);
    void OnRecording(devicemodel::CIDevice& device, uint32_t code);
    bool TakeSearchLogin();
    // Host type 1, the ports, the host, a new ID, the name, channel 1, the
    // login and the sub stream for live view.
    void FillNewDevice(devicemodel::CIDevice& device, const std::u16string& host, const std::u16string& name, int32_t rtspPort,
                       int32_t httpPort);
    void RebuildChannels(uint32_t deviceId, int errorFlag);

    devicemodel::DeviceMap& m_devices;
    devicemodel::ChannelRebuild& m_rebuild;
    Host& m_host;
    const int32_t m_maxObjects;
    SearchLogin m_searchLogin = SearchLogin::NotAsked;
    std::u16string m_searchUser;
    std::u16string m_searchPassword;
    // The rebuilds asked for and not yet ended, by device ID; the cursor
    // while there are any. The queue's jobs use the map and the rebuild,
    // which outlive this object; a job in hand when it goes is waited for
    // (the device's time-outs bound it).
    std::set<uint32_t> m_rebuilding;
    std::optional<ui::WaitCursor> m_rebuildCursor;
    ui::WorkerQueue m_rebuilds;
};

// The default password of new devices: a protected setting, "tvkor" until
// one is stored.
std::u16string DefaultDevicePassword();

}  // namespace client
