#pragma once
// Process-wide state of the device library: the event callback, the wait
// settings of sources and receivers, and the program directory. Everything
// here may be read from any thread. DURED_Startup and DURED_Cleanup, which
// also start and end the media layers, live in control/StartupExports.cpp.

#include <cstdint>
#include <string>

#include "devlink/devlink.h"

namespace devlink {

// The one routine through which every event reaches the caller. Does nothing
// when no callback is registered; an exception thrown by the callback is
// swallowed so that it never ends a library thread.
void InvokeMessageCallback(intptr_t handle, int code, int value, intptr_t user);

// True when a callback is registered (client contexts fall back to their
// notify window otherwise).
bool HasMessageCallback();

// DURED_Startup's arguments: a slot that already holds a value keeps it.
void StoreStartupArguments(intptr_t reserved1, intptr_t reserved2, MessageCallback callback,
                           intptr_t reserved4);

// Wait settings (DURED_SetWaitTime).
int ConnectWaitSeconds();  // how long a source waits for its connect, s
int ReconnectAttempts();   // attempts after a failed connect; -1: no limit
int ReconnectPause();      // pause between attempts, in 100 ms steps

// True when the video layer can take the Direct3D renderer's path (sinks
// that convert and scale YV12 pictures themselves); decided at start-up.
bool Direct3DAvailable();
void SetDirect3DAvailable(bool available);

// Directory of the host program, with a trailing '/'.
const std::string& ProgramDirectory();

}  // namespace devlink
