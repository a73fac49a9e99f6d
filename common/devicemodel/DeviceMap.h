#pragma once
// The Client's devices: table [Device] of the system database and the main
// frame's device map built from it. The map holds every device object and
// every channel object under its own ID and owns them.
//
// Threads: LoadDevices runs on the GUI thread before any worker starts and
// FreeDevices after they have stopped; neither locks. InsertDevice,
// UpdateDevice and DeleteDevice run on the GUI thread. Every change of the
// map after the load holds Lock(); readers on other threads hold it too.

#include "devicemodel/CIDevice.h"
#include "devicemodel/IDeviceFrame.h"
#include "devicemodel/IMessageBox.h"
#include "devicemodel/IOperationLog.h"
#include "devicemodel/TableTransaction.h"

#include "store/AccessDb.h"
#include "threadkit/JMutex.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace devicemodel {

class DeviceMap {
public:
    // The frame's services besides those of GetDeviceServices().
    struct Services {
        IDeviceFrame* frame = nullptr;
        IOperationLog* log = nullptr;
        IMessageBox* messages = nullptr;
    };
    // The limit of IP cameras and channel objects in the map.
    static constexpr int32_t kMaxVideoChannels = 100000;

    DeviceMap(tarvo::store::ConnectionHandle conn, Services services);
    ~DeviceMap();  // FreeDevices
    DeviceMap(const DeviceMap&) = delete;
    DeviceMap& operator=(const DeviceMap&) = delete;

    // Builds the objects of every row, in ascending ID. 0 when the table
    // cannot be read: the map is then empty and the operator is told
    // (string 235).
    int LoadDevices();
    // Deletes every object and empties the map.
    void FreeDevices();

    // Writes the rows of a new device and of its channel objects, all or
    // none, then registers the objects. 1 on success; 0 when a row could not
    // be written: no row is left and nothing is registered (the caller
    // still owns the objects). On success the map owns them.
    int InsertDevice(CIDevice* device);
    // Sets the new values with `change` (the ChangeMask cleared before) and
    // writes the device's row (and a DVS's shared channel columns) in one
    // transaction; then rewrites captions, restarts live view and recording
    // as the ChangeMask asks and records the operation. When the write fails
    // nothing changes: the object gets back every value it had, the failure
    // is logged and the operator is told (string 235); false then.
    bool UpdateDevice(CIDevice* device, const std::function<void(CIDevice&)>& change);
    // The same for several devices at once, their rows in one transaction.
    bool UpdateDevices(const std::vector<CIDevice*>& devices, const std::function<void(CIDevice&)>& change);
    // Deletes the device and its channel objects from the table, the map,
    // the panes, trees, groups and maps; the objects go to the frame to be
    // freed (IDeviceFrame::ReleaseDevices).
    // When the rows cannot be deleted nothing changes at all (the device
    // stays in the table, the map and every window), the failure is logged
    // and the operator is told (string 235); false then.
    bool DeleteDevice(CIDevice* device);
    // The same for several devices, their rows in one transaction: all of
    // them go, or none.
    bool DeleteDevices(const std::vector<CIDevice*>& devices);

    // Used by the channel rebuild of recorders and relay servers.
    // The object under `id`, null when none; hold Lock() off the GUI thread.
    CIDevice* Find(uint32_t id) const;
    // Raises the highest device number and returns the new number times 10.
    uint32_t NextDeviceId();
    // Inserts a channel object's row (its channel columns; the parent's
    // connection values through the channel's forwarding getters) as part
    // of `tx`. False when the statement fails (the transaction then fails).
    bool InsertChannelRow(TableTransaction& tx, const CIDevice& channel);
    // Deletes the row with that ID as part of `tx`; false when it fails.
    bool DeleteRow(TableTransaction& tx, uint32_t id);
    // Puts an object into the map (taking ownership), counting IP cameras
    // and channel objects. Takes Lock(). An ID in the map already is the
    // caller's fault: the new object is deleted (debug output).
    void Register(CIDevice* object);
    // Takes the object out of the map, uncounts it and has it freed
    // (Release). Takes Lock().
    void Unregister(uint32_t id);
    // Writes one operation-log entry: `operation` is the translated
    // operation text, `detail` the whole detail text.
    void WriteLog(const std::u16string& operation, const std::u16string& detail);

    uint32_t HighestDeviceNumber() const { return m_highestNumber; }
    int32_t VideoChannelCount() const { return m_videoChannels; }
    // Ascending ID; hold Lock() off the GUI thread.
    const std::map<uint32_t, std::unique_ptr<CIDevice>>& Devices() const { return m_devices; }
    JMutex& Lock() { return m_lock; }
    const tarvo::store::ConnectionHandle& Connection() const { return m_conn; }
    const Services& FrameServices() const { return m_services; }

private:
    // Shows the translated string in the operator's message box.
    void ShowMessage(int textId);
    // Objects out of the map go to the frame, which frees them once no
    // worker uses them; without a frame they go at once.
    void Release(std::vector<std::unique_ptr<CIDevice>> gone);
    // Takes the object out of groups, maps, panes and pop-up players.
    void Withdraw(CIDevice& object);
    // After its rows went: the device and its channels leave every window
    // and the map, and the deletion is recorded.
    void Forget(CIDevice* device);
    // UpdateDevice's parts: the views, live view, recording and alarm channel
    // follow the ChangeMask; the rows as part of `tx`; the log entry.
    void FollowChange(CIDevice& device);
    bool WriteRows(TableTransaction& tx, const CIDevice& device);
    void LogChange(const CIDevice& device);

    tarvo::store::ConnectionHandle m_conn;
    Services m_services;
    std::map<uint32_t, std::unique_ptr<CIDevice>> m_devices;
    uint32_t m_highestNumber = 0;
    int32_t m_videoChannels = 0;
    mutable JMutex m_lock;
};

}  // namespace devicemodel
