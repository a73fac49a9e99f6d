#pragma once
// A service the Client's device objects use; the Client's windows implement it.

#include <cstdint>
#include <string>

namespace devicemodel {

class CIDevice;

// What IDeviceList::UpdateDeviceColumn rewrites in a device's row.
enum class DeviceListUpdate : int {
    kAllColumns = -1,    // the name, host and channel columns
    kRecordStarted = 1,  // the recording column: how the device records
    kRecordStopped = 4,  // the recording column emptied
    kRecordStream = 6,   // the recording column by the record stream's state (the value)
};

// The device list pane; column 2 of a row is the device's host.
class IDeviceList {
public:
    virtual ~IDeviceList() = default;
    virtual void AddDevice(CIDevice* device) = 0;
    virtual void AddDeviceWithChannels(CIDevice* device) = 0;
    virtual void DeleteDevice(CIDevice* device) = 0;
    virtual void DeleteDeviceAndChannels(CIDevice* device) = 0;
    // Row index, -1 when none.
    virtual int FindDevice(CIDevice* device) = 0;
    // A device without a row does nothing; value: see DeviceListUpdate.
    virtual void UpdateDeviceColumn(CIDevice* device, DeviceListUpdate kind, int value) = 0;
    // Replaces the text of one column of a row.
    virtual void SetColumnText(int row, int column, const std::u16string& text) = 0;
};

}  // namespace devicemodel
