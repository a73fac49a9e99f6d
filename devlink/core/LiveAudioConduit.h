#pragma once
// The process's one live-audio conduit: live sources put the selected
// client's audio frames into it and the static audio player takes them.
// Created by DURED_Startup and freed by DURED_Cleanup, after every client has
// stopped; in between any thread may use the pointer.

#include "core/CIConduit.h"

namespace devlink {

// 65536 bytes, non-blocking, low level 8192, frame mode. An existing one is
// kept (live clients may be using it). False when the ring cannot be
// allocated. Called from DURED_Startup only.
bool CreateLiveAudioConduit();

// Stops, releases and deletes the conduit.
void ReleaseLiveAudioConduit();

// The conduit, or nullptr outside Startup..Cleanup.
CIConduit* LiveAudioConduit();

}  // namespace devlink
