/*
 * These free functions walk the device map and act on its devices in place, keeping no state of
 * their own. The look-ups and uniqueness checks only read, while the Clear functions change the
 * in-memory devices. Stopping recording and live view gathers its targets through Select and then
 * goes through the pane set; DisconnectAllDevice talks to each device directly.
 */
#include "client/shell/DeviceMapOperations.h"

#include "devicemodel/DeviceMap.h"
#include "devicemodel/EMapList.h"
#include "devicemodel/IVideoPaneSet.h"
#include "log/Log.h"

#include <vector>

namespace client {

namespace {

constexpr int32_t kTypeChannel = 2;
constexpr int32_t kTypeIPCamera = 3;
// Bound of the trigger index: ClearLinkageReferences visits entries 0 to 11.
constexpr int32_t kLinkageEntries = 12;

// Gate for both Clear functions: a device of another type is skipped, so its triggers and schedule
// stay as they are.
bool CarriesLinkage(const devicemodel::CIDevice& device)
{
    const int32_t type = device.GetType();
    return type == kTypeChannel || type == kTypeIPCamera;
}

// The devices that pass the test, in ascending ID, collected before any of
// them is acted on: stopping a device may change what the others report.
template <class Test>
std::vector<devicemodel::CIDevice*> Select(const devicemodel::DeviceMap& devices, Test test)
{
    std::vector<devicemodel::CIDevice*> out;
    // The vector borrows the pointers; the map keeps ownership, so the result is good only while
    // those devices stay in the map.
    for (const auto& [id, device] : devices.Devices())
        if (test(*device)) out.push_back(device.get());
    return out;
}

}  // namespace

devicemodel::CIDevice* FindDevice(const devicemodel::DeviceMap& devices, uint32_t id) { return devices.Find(id); }

std::u16string GetDeviceName(const devicemodel::DeviceMap& devices, uint32_t id)
{
    const devicemodel::CIDevice* device = devices.Find(id);
    // An unknown ID and a device with an empty name give the same result; a caller that must tell
    // them apart uses FindDevice.
    return device ? device->GetName() : std::u16string();
}

int IsDeviceNameUnique(const devicemodel::DeviceMap& devices, const std::u16string& name, uint32_t id)
{
    // The device's own entry is left out by ID, so saving it under its present name passes: for ID
    // 7 named "Gate", only another non-channel device named "Gate" gives 0.
    for (const auto& [otherId, device] : devices.Devices())
        if (otherId != id && device->GetType() != kTypeChannel && device->GetName() == name) return 0;
    return 1;
}

int IsDeviceAddressUnique(const devicemodel::DeviceMap& devices, const std::u16string& host, int32_t port, uint32_t id)
{
    // Host and port must both match to clash, so one host on ports 554 and 555 counts as two
    // addresses.
    for (const auto& [otherId, device] : devices.Devices())
        if (otherId != id && device->GetType() != kTypeChannel && device->GetHost() == host &&
            device->GetRtspPort() == port)
            return 0;
    return 1;
}

devicemodel::EMapRecord* FindEMapOfElement(const devicemodel::EMapList& maps, uint32_t id)
{
    // The returned pointer still belongs to the list.
    for (const auto& map : maps.Records())
        if (map->icons.contains(id)) return map.get();
    return nullptr;
}

void ClearLinkageReferences(devicemodel::DeviceMap& devices, int32_t linkageId)
{
    for (const auto& [id, device] : devices.Devices()) {
        if (!CarriesLinkage(*device)) continue;
        // The loop goes on after a match because several entries may name the same linkage:
        // clearing 5 turns 5, 8, 5 into 0, 8, 0.
        for (int32_t i = 0; i < kLinkageEntries; ++i)
            if (device->GetTrigger(i) == linkageId) device->SetTrigger(i, 0);
    }
}

void ClearScheduleReferences(devicemodel::DeviceMap& devices, int32_t scheduleId)
{
    for (const auto& [id, device] : devices.Devices())
        if (CarriesLinkage(*device) && device->GetRecScheduleID() == scheduleId) device->SetRecScheduleID(0);
}

void StopRecordingDevices(const devicemodel::DeviceMap& devices, devicemodel::IVideoPaneSet& panes)
{
    for (devicemodel::CIDevice* device : Select(devices, [](const devicemodel::CIDevice& d) { return d.IsRecording() != 0; }))
        panes.RecordDevice(device, 0, 0, 0);
}

void StopAllLiveView(const devicemodel::DeviceMap& devices, devicemodel::IVideoPaneSet& panes, int32_t monitor)
{
    // The negative test comes first, so the default of -1 admits each viewing device whatever its
    // monitor index is.
    const auto shown = [monitor](const devicemodel::CIDevice& d) {
        return d.IsViewing() != 0 && (monitor < 0 || d.GetMonitorIndex() == monitor);
    };
    for (devicemodel::CIDevice* device : Select(devices, shown)) panes.StopDevice(device, 0);
}

void DisconnectAllDevice(const devicemodel::DeviceMap& devices)
{
    Log("DisconnectAllDevice");
    for (const auto& [id, device] : devices.Devices()) {
        // Both sessions are stopped without first asking whether the device is viewing or
        // recording.
        device->StopSession(0);
        device->StopSession(1);
    }
}

int IsAnyDeviceViewing(const devicemodel::DeviceMap& devices)
{
    for (const auto& [id, device] : devices.Devices())
        if (device->IsViewing()) return 1;
    return 0;
}

}  // namespace client
