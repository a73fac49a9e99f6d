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

#include "client/store/IDeviceList.h"
#include "client/store/IDeviceTree.h"
#include "client/store/IGroupTree.h"
#include "client/store/IMainFrame.h"
#include "client/store/ITextSource.h"
#include "client/store/IVideoPaneSet.h"

namespace client {

// Messages the device objects send or post to the main frame window.
enum FrameMessage : uint32_t {
    // SendMessage; wParam the device object, lParam a DeviceStateChange.
    kMsgDeviceState = 0x466,
    // PostMessage kMsgDeviceEventBase + device ID from DeviceEventCallback;
    // wParam (code & 0xFFFF) << 16 | (value & 0xFFFF), lParam the stream index.
    kMsgDeviceEventBase = 0x2B10,
};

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

}  // namespace client
