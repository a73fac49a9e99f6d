#pragma once
// How a device's alarm enters the Client: the frame decodes the device's
// event message and feeds the alarm to the alarm queue when the device has
// a linkage for it.

#include <cstdint>
#include <optional>
#include <string>

#include "client/shell/AlarmQueue.h"

namespace devicemodel {
class CIDevice;
}  // namespace devicemodel

namespace client {

// The alarm type of a device event class (the high word of the event
// message's wParam): 0 motion detection, 0x14 alarm input, 0x15 abnormal
// reboot. Nothing for the other classes.
std::optional<int32_t> AlarmTypeOfEventClass(uint32_t eventClass);

// Queues an alarm of the device when it names a linkage for it (its
// trigger entry 0 for motion detection, entry 1 for every other type); the
// entry carries `tick`, the user logged in now and the device's name (both
// cut to their limits). True when queued; false without a linkage, for a
// repeat and when the queue is full. GUI thread.
bool AlarmFeed(AlarmQueue& queue, int32_t type, int32_t stream, const devicemodel::CIDevice& device, const std::u16string& user,
               uint32_t tick);

}  // namespace client
