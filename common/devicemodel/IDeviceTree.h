#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <cstdint>

namespace devicemodel {

class CIDevice;

// The device tree pane.
class IDeviceTree {
public:
    virtual ~IDeviceTree() = default;
    virtual void AddDevice(CIDevice* device) = 0;
    virtual void AddDeviceWithChannels(CIDevice* device) = 0;
    virtual void DeleteDevice(CIDevice* device) = 0;
    virtual void UpdateDeviceText(CIDevice* device) = 0;
    // Image by state: 4 viewing, else 8 online, 9 offline, 2 unknown.
    virtual void RefreshDeviceIcon(CIDevice* device) = 0;
};

}  // namespace devicemodel
