#pragma once
// The main frame's operations over its whole device map: look-ups, the
// uniqueness rules a new name or address must pass before it is saved, the
// clearing of linkage and schedule references, and stopping live view,
// recording and connections across every device. Every walk goes in
// ascending device ID. CMainFrame offers each under its own name; they live
// here, apart from the windows, so that the rules can be tested on a device
// map alone. GUI thread only.

#include <cstdint>
#include <string>

namespace devicemodel {
class CIDevice;
class DeviceMap;
class EMapList;
class IVideoPaneSet;
struct EMapRecord;
}  // namespace devicemodel

namespace client {

// The device or channel under the ID; null when none.
devicemodel::CIDevice* FindDevice(const devicemodel::DeviceMap& devices, uint32_t id);
// The device's name; empty when there is no such device.
std::u16string GetDeviceName(const devicemodel::DeviceMap& devices, uint32_t id);

// 0 when a device that is not a channel has exactly this name
// (case-sensitive) under an ID other than `id`; else 1. A device not stored
// yet passes ID 0.
int IsDeviceNameUnique(const devicemodel::DeviceMap& devices, const std::u16string& name, uint32_t id);
// 0 when a device that is not a channel has exactly this host text
// (case-sensitive) and RTSP port under an ID other than `id`; else 1.
int IsDeviceAddressUnique(const devicemodel::DeviceMap& devices, const std::u16string& host, int32_t port, uint32_t id);

// The first map whose icons include the device; null when none.
devicemodel::EMapRecord* FindEMapOfElement(const devicemodel::EMapList& maps, uint32_t id);

// Every channel and IP camera loses each of its 12 linkage entries that
// names the linkage (the entry becomes 0). The rows are not written.
void ClearLinkageReferences(devicemodel::DeviceMap& devices, int32_t linkageId);
// Every channel and IP camera recording by the schedule gets schedule 0.
// The rows are not written.
void ClearScheduleReferences(devicemodel::DeviceMap& devices, int32_t scheduleId);

// Stops the recording of every recording device through the panes.
void StopRecordingDevices(const devicemodel::DeviceMap& devices, devicemodel::IVideoPaneSet& panes);
// Stops the live view of every viewing device; with `monitor` at 0 or
// above, only of those shown on that monitor's pane.
void StopAllLiveView(const devicemodel::DeviceMap& devices, devicemodel::IVideoPaneSet& panes, int32_t monitor = -1);
// Ends both stream sessions of every device (logged).
void DisconnectAllDevice(const devicemodel::DeviceMap& devices);
// 1 when any device is viewing.
int IsAnyDeviceViewing(const devicemodel::DeviceMap& devices);

}  // namespace client
