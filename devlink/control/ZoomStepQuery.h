#pragma once
// What a live camera stream asks of the device once it plays: the zoom step
// (PTZ command 22 with value 0; the registered PtzReplyCallback is called for
// it too). Runs on the calling source thread, bounded by the PTZ time-outs
// (1000 ms connect, 500 ms send and receive).

namespace devlink {

struct ClientContext;

inline constexpr int kPtzZoomStepQuery = 22;

// Stores the reply number as the client's zoom step; on a failure the zoom
// step stays as it was. 1 on success, else 0.
int QueryZoomStep(ClientContext& context);

}  // namespace devlink
