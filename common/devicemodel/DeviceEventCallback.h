#pragma once
// Devlink's events of the device objects' clients, carried to the main
// frame window.

#include <cstdint>

namespace devicemodel {

struct StreamSession;

// The process-wide event callback the Client gives to DURED_Startup. When
// `user` is the address of a living StreamSession, posts to the main frame
// window kMsgDeviceEvent with wParam (code & 0xFFFF) << 16 | (value & 0xFFFF)
// and lParam DeviceEventParam(its device's ID, its stream index); any other
// user value is ignored. Runs on Devlink's threads and only posts.
void DeviceEventCallback(intptr_t handle, int code, int value, intptr_t user);

// The main frame window's handle, published when the frame is created
// (0: none; posts are dropped). Any thread.
void PublishMainFrameWindow(uint32_t window);
uint32_t MainFrameWindow();

// Sessions whose addresses DeviceEventCallback accepts; StreamSession
// registers itself for its lifetime. Any thread.
void RegisterSession(const StreamSession* session);
void UnregisterSession(const StreamSession* session);

}  // namespace devicemodel
