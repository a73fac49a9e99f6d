#pragma once
// A service the Client's device table uses; the Client's main frame
// implements it. Tests implement it with a recording double.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace devicemodel {

class CIDevice;

// What the device table needs of the main frame beyond its panes, trees and
// log: pop-up players, groups, maps, the play mode, the PTZ auto-poll thread
// and the GUI thread's message queue.
class IDeviceFrame {
public:
    virtual ~IDeviceFrame() = default;

    // Sets the caption of the pop-up player that shows the device.
    virtual void SetPopupTitle(uint32_t deviceId, const std::u16string& name) = 0;
    // Posts a close to each of the six pop-up players that shows the device.
    virtual void ClosePopupPlayers(uint32_t deviceId) = 0;
    // (group slot << 8 | position) of the device, 0xFFFF when in no group.
    virtual uint32_t FindDeviceGroup(uint32_t deviceId) = 0;
    // Takes the device out of every group slot.
    virtual void RemoveDeviceFromGroups(uint32_t deviceId) = 0;
    // Removes the device's icons from the maps and their rows from the
    // map element table.
    virtual void DeleteLinkedEMapIcons(uint32_t deviceId) = 0;
    // 0 normal, 1 patrol, 2 and 3 group patrol.
    virtual int PlayMode() = 0;

    // Pauses the PTZ auto-poll thread: true once the thread has signalled
    // that it is paused, false when it did not within `limit` (the pause
    // flag is cleared again then). ResumePtzPoll clears the flag.
    virtual bool PausePtzPoll(std::chrono::milliseconds limit) = 0;
    virtual void ResumePtzPoll() = 0;

    // Frees objects taken out of the device map (a device with its
    // channels) once no worker of the frame can still use them; returns at
    // once. GUI thread.
    virtual void ReleaseDevices(std::vector<std::unique_ptr<CIDevice>> objects) = 0;

    // True on the GUI thread.
    virtual bool OnGuiThread() = 0;
    // Runs `work` on the GUI thread, in order with the frame's messages;
    // returns at once.
    virtual void PostToGui(std::function<void()> work) = 0;
};

}  // namespace devicemodel
