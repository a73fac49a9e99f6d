#pragma once
// What the device objects use of the Client's other parts: the main frame,
// the live-view panes, the trees and lists, and the translation library.
// Each is a narrow interface that the Client's windows implement; tests
// implement them with recording doubles.
//
// SetDeviceServices is called once at program start, before the first
// device object is made, and again (with empty services) at exit after the
// last one is gone; the pointers are not guarded in between.

#include <cstdint>

#include "devicemodel/IDeviceList.h"
#include "devicemodel/IDeviceTree.h"
#include "devicemodel/IGroupTree.h"
#include "devicemodel/IMainFrame.h"
#include "devicemodel/ITextSource.h"
#include "devicemodel/IVideoPaneSet.h"

namespace devicemodel {

// Messages the device objects send or post to the main frame window.
enum FrameMessage : uint32_t {
    // SendMessage; wParam the device object, lParam a DeviceStateChange.
    kMsgDeviceState = 0x466,
    // PostMessage from DeviceEventCallback; wParam (code & 0xFFFF) << 16 |
    // (value & 0xFFFF), lParam DeviceEventParam(device ID, stream index).
    kMsgDeviceEvent = 0x2B10,
};

// lParam of kMsgDeviceEvent: the device ID in the high 32 bits, the stream
// index (0 main, 1 sub) in the low 16.
constexpr intptr_t DeviceEventParam(uint32_t deviceId, int32_t streamIndex)
{
    return static_cast<intptr_t>((static_cast<uint64_t>(deviceId) << 32) | (static_cast<uint32_t>(streamIndex) & 0xFFFF));
}
constexpr uint32_t DeviceEventId(intptr_t lParam) { return static_cast<uint32_t>(static_cast<uint64_t>(lParam) >> 32); }
constexpr int32_t DeviceEventStream(intptr_t lParam) { return static_cast<int32_t>(lParam & 0xFFFF); }

// lParam of kMsgDeviceState.
enum DeviceStateChange : int32_t {
    kViewStarted = 0,
    kViewStopped = 2,
    kRecordStopped = 4,
};

struct DeviceServices {
    IMainFrame* frame = nullptr;
    ITextSource* texts = nullptr;
    IVideoPaneSet* panes = nullptr;
    IDeviceTree* deviceTree = nullptr;
    IDeviceList* deviceList = nullptr;
    IGroupTree* groupTree = nullptr;
};

void SetDeviceServices(const DeviceServices& services);
const DeviceServices& GetDeviceServices();

}  // namespace devicemodel
