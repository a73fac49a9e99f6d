#pragma once
// What the live-view panes use of the main frame: the play mode and the
// patrol flag, the local settings they read, the device map, the rights
// check, message boxes, the full-screen window and the PTZ bar, and the
// group slots that patrol runs over. The main frame implements these; tests
// implement them with small doubles. GUI thread only.

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "devicemodel/GroupSlot.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

class CVideoPane;

// Play modes of the frame.
enum PlayMode : int32_t {
    kPlayFree = 1,          // free live view
    kPlayPatrolPane = 2,    // patrol one group per pane
    kPlayPatrolPlayer = 3,  // patrol one group per player
};

// The group slots and their items in the group tree. The groups' own code
// fills them; until it does, a frame answers null for every slot.
class IGroupSlots {
public:
    virtual ~IGroupSlots() = default;
    // Slot 0 to 9 of the pane's row; null when the slot is empty.
    virtual devicemodel::GroupSlot* Slot(int32_t paneIndex, int32_t slot) = 0;
    // Image of the group's item in the group tree (0 idle, 2 patrolled).
    virtual void SetGroupImage(const devicemodel::GroupSlot& group, int32_t image) = 0;
    // The group's member order changed: reorder its tree items and save it.
    virtual void MembersReordered(const devicemodel::GroupSlot& group) = 0;
};

class ILiveViewFrame {
public:
    virtual ~ILiveViewFrame() = default;

    virtual int32_t PlayMode() const = 0;
    virtual bool PanePatrolPaused() const = 0;
    virtual void SetPanePatrolPaused(bool paused) = 0;
    virtual IGroupSlots* Groups() = 0;

    // Local settings and record drives.
    virtual int32_t PriStreamGridLimit() const = 0;
    virtual std::u16string PicPath() const = 0;  // snapshot folder, Windows form
    virtual int32_t RecPacket() const = 0;       // minutes per record file
    virtual char RecordDriveLetter() const = 0;
    virtual bool AllRecordDrivesFull() const = 0;
    // The calendar time that names record files (the frame's clock).
    virtual std::time_t Now() const = 0;

    virtual devicemodel::CIDevice* FindDevice(uint32_t id) const = 0;
    // The operator's right; a refusal shows its own message when asked to.
    virtual bool CheckRight(uint32_t right, bool showMessage) = 0;
    // A message box with the text of the string ID.
    virtual void ShowMessage(int32_t stringId) = 0;

    // Frame commands the panes call.
    virtual void StopAllLiveView() = 0;
    virtual void EnterFullScreen(CVideoPane& pane) = 0;
    virtual void LeaveFullScreen(CVideoPane& pane) = 0;
    // The PTZ bar's zoom label for the device.
    virtual void RefreshZoomLabel(devicemodel::CIDevice* device) = 0;
    // A PTZ command (code) for the device at the PTZ bar's speed, sent off
    // the GUI thread; a frame without a PTZ bar sends nothing.
    virtual void PtzCommand(devicemodel::CIDevice& /*device*/, int32_t /*command*/) {}
    // Runs `work` off the GUI thread on the device's lane of the PTZ bar's
    // queue, behind what the device has queued there; the device lives until
    // the work has ended, and the work reports back by posting to a window.
    // A frame without a PTZ bar runs nothing.
    virtual void DeviceCommand(devicemodel::CIDevice& /*device*/, std::function<void()> /*work*/) {}
};

}  // namespace client
