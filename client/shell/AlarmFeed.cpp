/*
 * Turns a device event into a queue entry: one function maps the event class to an alarm type, the
 * other finds the device's linkage for a type and pushes a filled entry. The entry carries its own
 * cut names, so the alarm queue thread works without the device object.
 */
#include "client/shell/AlarmFeed.h"

#include "devicemodel/CIDevice.h"
#include "devicemodel/TableText.h"

namespace client {

std::optional<int32_t> AlarmTypeOfEventClass(uint32_t eventClass)
{
    switch (eventClass) {
    case 0x0:
        return kAlarmMotion;
    case 0x14:
        return kAlarmInput;
    case 0x15:
        return kAlarmAbnormalReboot;
    default:
        return std::nullopt;
    }
}

bool AlarmFeed(AlarmQueue& queue, int32_t type, int32_t stream, const devicemodel::CIDevice& device, const std::u16string& user,
               uint32_t tick)
{
    const int32_t triggerId = device.GetTrigger(type == kAlarmMotion ? 0 : 1);
    // ID 0 means no linkage; returning here leaves the queue's repeat rule untouched.
    if (triggerId == 0)
        return false;
    AlarmQueueEntry entry;
    entry.tick = tick;
    entry.deviceId = device.GetID();
    entry.triggerId = static_cast<uint32_t>(triggerId);
    entry.stream = stream;
    entry.type = type;
    entry.user = devicemodel::CutWide(user, AlarmQueueEntry::kUserChars);
    entry.deviceName = devicemodel::CutWide(device.GetName(), AlarmQueueEntry::kDeviceNameChars);
    return queue.Push(std::move(entry));
}

}  // namespace client
