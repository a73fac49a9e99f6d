#pragma once
// What the device configuration pane and its dialogs need of the main
// frame: its device map (every row change goes through it), the uniqueness
// rules of names and addresses, the default login of new devices and the
// application's error box. The Client's main frame implements it; tests
// implement it with a double. GUI thread only.

#include <chrono>
#include <cstdint>
#include <string>

namespace devicemodel {
class DeviceMap;
class ScheduleList;
class TriggerMap;
}  // namespace devicemodel

namespace client {

class IDeviceConfigFrame {
public:
    virtual ~IDeviceConfigFrame() = default;

    virtual devicemodel::DeviceMap& Devices() = 0;
    // The record schedules and alarm linkages the pages offer.
    virtual devicemodel::ScheduleList& Schedules() = 0;
    virtual devicemodel::TriggerMap& Triggers() = 0;
    // The logged-in operator's right (no message).
    virtual bool HasRight(uint32_t right) = 0;
    // 0 when another device (not a channel) has the name; else 1.
    virtual int IsDeviceNameUnique(const std::u16string& name, uint32_t id) = 0;
    // 0 when another device (not a channel) has the host and RTSP port; else 1.
    virtual int IsDeviceAddressUnique(const std::u16string& host, int32_t port, uint32_t id) = 0;
    // The password new devices are given unless the operator types another.
    virtual std::u16string DefaultDevicePassword() = 0;
    // The application's error box (modeless).
    virtual void ShowErrorBox(const std::u16string& text) = 0;
    // How long a delete waits for the PTZ auto-poll thread to pause.
    virtual std::chrono::milliseconds PtzPauseLimit() { return std::chrono::milliseconds(5000); }
};

}  // namespace client
