#pragma once
// The relay server's devices while it runs: an ordered map from [Device].ID
// to device object (video servers, their channels and cameras alike) with
// the operations the frame and its dialogs call on the GUI thread (load,
// add from the device search or a relayed camera, add, update, delete,
// uniqueness tests), and the views the engine's threads take of it.
//
// The map lock guards the map and the device objects: every change takes
// it, and readers on other threads (query callback, reachability thread)
// copy what they need under it and never hold it while they wait. Database
// writes happen outside it.
//
// IDs come from a counter that starts at 100, is raised at load to the
// largest ID / 10, and gives counter x 10 to each new device and channel.

#include "relayhub/core/RelayDevice.h"
#include "relayhub/core/RelayLog.h"
#include "store/DbConnection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace relayhub {

// The device tree of the frame; the windows implement it. GUI thread,
// except SetDeviceState (any thread: it posts).
class IRelayDeviceTree {
public:
    virtual ~IRelayDeviceTree() = default;
    virtual void AddDeviceItem(const CIDevice& device) = 0;
    virtual void RenameDeviceItem(const CIDevice& device) = 0;
    virtual void DeleteDeviceItem(int32_t id) = 0;
    virtual void SetDeviceState(int32_t id, int online) = 0;
};

// What a reader of another thread takes of one device.
struct RelayDeviceView {
    int32_t id = 0;
    int32_t type = 0;
    int32_t channelNum = 0;
    std::string name;
    std::string host;  // a channel's: its video server's
    int32_t rtspPort = 0;
    int online = 0;        // the device's own flag (channels: 0)
    int parentOnline = 0;  // a channel's video server's flag; else the own flag
};

class RelayDeviceList {
public:
    // The one entry limit of every addition: channels count as entries.
    static constexpr size_t kMaxEntries = 200;

    struct Services {
        tarvo::store::ConnectionHandle conn;
        RelayOperationLog* log = nullptr;
        IRelayDeviceTree* tree = nullptr;                     // may be null
        std::function<void(const std::string&)> showMessage;  // modal box; may be empty
        std::string defaultUser = "tvkor";
        std::string defaultPassword = "tvkor";
    };

    explicit RelayDeviceList(Services services);

    // Fills the map from [Device] in ascending ID order. 1 read whole; 0 on a
    // database error (shown; what was read stays).
    int LoadDevices();

    // True when `adding` more entries keep the map within kMaxEntries.
    bool FitsEntryLimit(size_t adding) const;

    // A device the search found: type 1 video server (channels 0-4, else 1)
    // or 3 camera. 1 added; 0 not (limit: message 328; same address: silent;
    // other type; database failure).
    int AddSearchedDevice(int type, const std::string& address, int port, int channels, const std::string& name,
                          int flag);
    // A camera reached through another relay: two IPv4 addresses, first octet
    // in the high byte. 1 added.
    int OnRelayedCamera(uint32_t address1, uint32_t address2);

    // Stores the device and its channels in one transaction, then takes them
    // into the map, the tree and the log. 1 added; 0 when a row failed (the
    // map, the tree and the table are unchanged).
    int AddDevice(std::shared_ptr<CIDevice> device);
    // Applies `change` to the device under the map lock, then writes its
    // row (and its channels' rows) and logs. 0 for an unknown ID or a
    // failed write.
    int UpdateDevice(int32_t id, const std::function<void(CIDevice&)>& change);
    // Removes the device with its channels (rows, map, optionally the tree
    // item) and logs. 0 for an unknown ID or a failed delete.
    int DeleteDevice(int32_t id, bool removeFromTree);

    // 0 when a video server or camera bears exactly that name.
    int IsNameFree(const std::string& name) const;
    // 0 when another video server or camera has that Host and RtspPort.
    int IsAddressFree(const std::string& host, int rtspPort, int32_t ownId) const;

    // The next ID: counter + 1, times 10.
    int32_t NextDeviceId();
    int32_t DeviceCounter() const;

    size_t Count() const;
    // Views in ascending ID order.
    std::vector<RelayDeviceView> Views() const;
    // The device with the smallest ID above `afterId`.
    std::optional<RelayDeviceView> NextAfter(int32_t afterId) const;
    std::optional<RelayDeviceView> Find(int32_t id) const;
    // Stores a probe's result; the tree hears of it at the device's first
    // probe and whenever the flag changes.
    void SetOnline(int32_t id, int online);

    // Calls `fn` with the map under the lock (tests, the frame's panes).
    void WithDevices(const std::function<void(const std::map<int32_t, std::shared_ptr<CIDevice>>&)>& fn) const;

private:
    RelayDeviceView ViewOf(const CIDevice& device) const;
    void Log(int operationId, const std::string& detail);
    void Message(const std::string& text);

    Services m_services;
    mutable std::mutex m_lock;  // the device-map lock
    std::map<int32_t, std::shared_ptr<CIDevice>> m_devices;
    std::set<int32_t> m_stateShown;  // devices whose state the tree has been told
    int32_t m_counter = 100;
};

}  // namespace relayhub
