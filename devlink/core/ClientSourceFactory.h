#pragma once
// Makes the stream source of a client context by kind, and what a live
// camera stream asks of the device (its event channel, its zoom step). The
// library enters its own makers when it loads (control/StreamSources.cpp);
// a kind whose source is not entered fails the create export. Tests put
// their own makers in.

#include <memory>

#include "core/ICameraEvents.h"
#include "core/IClientSource.h"

namespace devlink {

struct ClientContext;

enum class ClientSourceKind {
    File,         // a local record file
    RtspUdp,      // RTSP with RTP over UDP
    RtspTcp,      // RTSP with interleaved TCP
    RecorderTcp,  // the recorder's own TCP view protocol
    RawUdp,       // the raw UDP stream
};
inline constexpr int kClientSourceKinds = 5;

// The source reads its settings from the context (the block copy, the
// conduits in use, the handle) and keeps the reference for its life, which
// ends before the context's. nullptr when it cannot be made.
using ClientSourceMaker = std::unique_ptr<IClientSource> (*)(ClientContext& context);

// Replaces the maker of one kind (nullptr removes it) and returns the one it
// replaced. Call before clients of that kind are created.
ClientSourceMaker SetClientSourceMaker(ClientSourceKind kind, ClientSourceMaker maker);

// nullptr when no maker is entered for the kind or the maker fails.
std::unique_ptr<IClientSource> MakeClientSource(ClientSourceKind kind, ClientContext& context);

// The event channel of a live stream of the client; nullptr for streams
// without one (recorders, DEVICE_OTHER).
using CameraEventsMaker = std::unique_ptr<ICameraEvents> (*)(ClientContext& context);
// Asks the device for the client's zoom step and stores it; 1 on success.
using ZoomStepQuery = int (*)(ClientContext& context);

// Replace the entered maker or query and return the one replaced.
CameraEventsMaker SetCameraEventsMaker(CameraEventsMaker maker);
ZoomStepQuery SetZoomStepQuery(ZoomStepQuery query);

// nullptr when no maker is entered or the stream has no event channel.
std::unique_ptr<ICameraEvents> MakeCameraEvents(ClientContext& context);
// 0 when no query is entered.
int QueryZoomStepOf(ClientContext& context);

}  // namespace devlink
