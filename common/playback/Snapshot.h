#pragma once
// Snapshot files of the playback windows:
//   <capture folder>/Playback/<%Y_%m_%d>/<%H_%M_%S>.jpg
// A second snapshot within the same second is named "<%H_%M_%S>_2.jpg", the
// next "_3" and so on, so that none replaces another.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "playback/PlayerViewHost.h"

namespace playback {

// Creates every missing folder above `filePath` (the text up to its last
// '/'). True when that folder exists afterwards.
bool CreateDirectoryTree(const std::string& filePath);

// Creates the folders and reserves the snapshot file for the local time
// `when`: the first free name is created empty and returned, so that two
// snapshots never get one name. Nothing when the folders cannot be created
// or no name is free.
std::optional<std::string> ReserveSnapshotPath(const std::string& captureFolder, std::time_t when);

// A snapshot of the playback windows: reserves the name for `when` and
// lets `capture` write the picture there. The message for the operator:
// 111 when the folders cannot be made, 115 when the capture fails (the
// reserved name is freed again), else 112 with the path.
PlayerMessage TakeSnapshot(const std::string& captureFolder, std::time_t when,
                           const std::function<bool(const std::string& path)>& capture);

}  // namespace playback
