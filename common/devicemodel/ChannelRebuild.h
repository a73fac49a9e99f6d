#pragma once
// Keeps the channel objects of recorders and relay servers in step with
// what those devices report: BuildChannels asks a recorder for its channel
// list, or a relay server for the changes against the channels the Client
// holds, and creates, updates and deletes channel objects to match, each
// with its [Device] row, its device-map entry, its tree node and list row,
// and an operation-log entry.
//
// Threads: the device is asked on the calling thread, which the Client
// keeps off the GUI thread (its device-state thread, and the worker of the
// frame's "refresh channels"); everything the answer changes (objects, map,
// rows, tree, list, panes, groups, message boxes) is done on the GUI thread,
// at once when the call comes from there, else through
// IDeviceFrame::PostToGui. InsertChannel and DeleteChannel are GUI-thread
// only.
//
// The PTZ auto-poll thread stays paused from the start of a rebuild until
// its changes are done on the GUI thread; rebuilds that overlap (the
// device-state thread posts the next one before the GUI thread ran the
// last) share one pause. The owner keeps this object alive until the GUI
// thread has run, or dropped, the work it posted. The DeviceMap's frame
// service is required; the other services may be missing.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "devicemodel/DeviceMap.h"

namespace devicemodel {

class ChannelRebuild {
public:
    struct Limits {
        // How long a rebuild waits for the PTZ auto-poll thread to pause;
        // when it does not, the rebuild is skipped (and logged).
        std::chrono::milliseconds pollPause{5000};
        // A relay channel is not added while the map holds this many IP
        // cameras and channel objects.
        int32_t maxVideoChannels = DeviceMap::kMaxVideoChannels;
    };

    explicit ChannelRebuild(DeviceMap& devices);
    ChannelRebuild(DeviceMap& devices, Limits limits);
    ChannelRebuild(const ChannelRebuild&) = delete;
    ChannelRebuild& operator=(const ChannelRebuild&) = delete;

    // Rebuilds the channel objects of a recorder (Type 5) or relay server
    // (Type 4); any other device, a null one and a running group patrol
    // (play mode 2 or 3) do nothing. errorFlag non-zero lets failures show
    // message boxes; loginFlag 1 makes the recorder request log in first,
    // 0 sends the recorder's stored login cookie. The device must be in the
    // map when called; one deleted before its answer is applied is left
    // alone. The rows of the channels added and deleted are written in one
    // transaction: when it fails no channel is added or deleted (debug
    // output; string 235 with errorFlag); the hosts, names and online states
    // of held channels are updated all the same.
    // Hosts, names and online states reported for held channels change the
    // objects only; their rows take them at the next row update.
    void BuildChannels(CIDevice* device, int errorFlag, int loginFlag);
    // The same for the device with that ID, looked up under the map lock:
    // for threads other than the GUI thread, which may delete the device
    // at any time. A device not in the map does nothing.
    void BuildChannelsById(uint32_t deviceId, int errorFlag, int loginFlag);

    // Writes the channel's row and registers it: map (which then owns it),
    // device tree, device list, operation log. 1 on success; 0 when the row
    // could not be written: nothing is registered and the caller still
    // owns the channel. The caller adds it to its parent's list.
    int InsertChannel(CIDevice* channel);

    // Deletes the channel's row, then takes it out of its parent's list,
    // the tree, the list, the groups, the maps, the panes and the pop-up
    // players, unregisters and deletes it, and logs. True when done; false
    // when the row could not be deleted: the channel stays everywhere.
    bool DeleteChannel(CIDevice* parent, CIDevice* channel);

private:
    struct Answer;
    class PauseHold;

    // BuildChannels of a device known by its ID and type.
    void Build(uint32_t id, int32_t type, int errorFlag, int loginFlag);

    // The device's answer, asked on the calling thread from a copy of the
    // device taken under the map lock.
    std::shared_ptr<Answer> Ask(uint32_t id, int32_t type, int loginFlag);
    // GUI thread: applies the answer to the device, if it is still there.
    void Apply(const Answer& answer, bool errors);
    // Both return false when a row could not be written or deleted.
    bool ApplyRecorder(CIDevice& recorder, const Answer& answer, bool errors);
    bool ApplyRelay(CIDevice& server, const Answer& answer, bool errors);
    void UpdateRelayChannel(CIDevice& channel, const std::u16string& name, const std::u16string& host,
                            int32_t online);
    struct RowChanges;
    // Creates a channel of the parent from the record, with a new ID, and
    // plans its row. False when the object could not be created.
    bool PlanNewChannel(CIDevice& parent, DeviceRecord record, RowChanges& rows);
    // Writes the planned rows in one transaction; when it commits, deletes
    // the vanished channels and registers the new ones with their parent.
    // False (debug output) when it does not: nothing has changed then and
    // the new channel objects are freed.
    bool Commit(CIDevice& parent, RowChanges& rows);
    // Registers a channel whose row is written: map, tree, list, log.
    void Enlist(CIDevice& channel);
    // Stops the live view and the recording of a channel that vanished.
    void StopViewAndRecord(CIDevice& channel);
    // DeleteChannel after its row is gone.
    void Withdraw(CIDevice* parent, CIDevice& channel);
    void ShowMessage(int textId);
    IDeviceFrame& Frame() const;

    // A pause of the PTZ auto-poll thread shared by overlapping rebuilds;
    // null when the thread did not pause in time.
    std::shared_ptr<PauseHold> HoldPause();
    void ReleasePause();

    DeviceMap& m_devices;
    Limits m_limits;
    std::mutex m_pauseLock;  // guards m_pauses; held across PausePtzPoll
    int m_pauses = 0;        // rebuilds holding the pause
};

}  // namespace devicemodel
