#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <cstdint>

namespace devicemodel {

class CIDevice;

// The set of live-view panes (one per monitor).
class IVideoPaneSet {
public:
    virtual ~IVideoPaneSet() = default;
    // Stops the device's audio, talk and live view in every pane and takes
    // it out of its player; forget 1 also keeps the player from restarting
    // it. No right is checked here: the operator's commands check right
    // 0x400 before they call it, system actions call it without.
    virtual void StopDevice(CIDevice* device, int forget) = 0;
    // Each pane's manual-record routine for the device; (device, 0, 0, 0)
    // stops its recording.
    virtual void RecordDevice(CIDevice* device, int on, int a, int b) = 0;
    // Restarts the device's view and/or recording where it runs.
    virtual void RestartDevice(CIDevice* device, int restartView, int restartRecord) = 0;
    // Rewrites the "%s %s" caption of every player showing the device.
    virtual void UpdateDeviceCaption(CIDevice* device) = 0;
};

}  // namespace devicemodel
