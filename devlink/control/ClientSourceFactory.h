#pragma once
// Makes the stream source of a client context by kind. The library's sources
// are entered in the table of ClientSourceFactory.cpp; a kind whose source
// is not there fails the create export. Tests put their own makers in.

#include <memory>

#include "control/IClientSource.h"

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

}  // namespace devlink
