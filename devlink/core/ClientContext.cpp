/*
 * Turns a filled context into a running stream behind a handle, and takes it down again. Starting
 * picks the source kind, makes the conduits, reserves an ID, then makes, opens and starts the
 * source; the context enters the registry last, so FindClient yields only clients whose source has
 * started. Stopping takes the context out of the registry first, then stops conduits and source.
 * Events go to the message callback or, without one, to the notify window.
 */
#include "core/ClientContext.h"

#include <cstdint>

#include "core/DebugLog.h"
#include "core/HandleRegistry.h"
#include "core/LibraryFrame.h"
#include "core/LiveAudioConduit.h"
#include "winpost/WindowPost.h"

namespace devlink {
namespace {

constexpr uint32_t kVideoConduitBytes = 4194304;
constexpr uint32_t kAudioConduitBytes = 5120;
constexpr uint32_t kConduitLowLevel = 8192;

HandleRegistry<ClientContext>& Clients()
{
    static HandleRegistry<ClientContext> registry;
    return registry;
}

std::unique_ptr<CBufferConduit> MakeConduit(uint32_t bytes)
{
    auto conduit = std::make_unique<CBufferConduit>();
    if (!conduit->Init(bytes, false, kConduitLowLevel, true))
        return nullptr;
    return conduit;
}

}  // namespace

void ClientContext::RaiseClientEvent(int code, int value)
{
    if (HasMessageCallback()) {
        InvokeMessageCallback(self, code, value, params.userValue);
        return;
    }
    // Window handles are 32-bit IDs; a wider value names no window.
    const uintptr_t window = params.notifyWindow;
    // Casting 0x100000005 to 32 bits would give 5, some other window's ID, so such a value is
    // dropped.
    if (window != 0 && window <= UINT32_MAX)
        tarvo::PostWindowMessage(uint32_t(window), params.notifyMessage, uintptr_t(code), value);
}

void ClientContext::SetStreamState(int state)
{
    // Stored before the event goes out, so a callback that reads connectionState already sees the
    // new state.
    connectionState = state;
    RaiseClientEvent(EVENT_STREAM, state);
}

std::shared_ptr<ClientContext> FindClient(intptr_t handle)
{
    return handle == 0 ? nullptr : Clients().Find(handle);
}

bool ChooseSourceKind(const ClientContext& context, ClientSourceKind* kind)
{
    // A file replay wins over whatever transport the block holds.
    if (context.fileReplay) {
        *kind = ClientSourceKind::File;
        return true;
    }
    switch (context.params.transport) {
    case TRANSPORT_RTSP_UDP:
        *kind = ClientSourceKind::RtspUdp;
        return true;
    case TRANSPORT_RTSP_TCP:
        // Live recorders speak their own view protocol; their replay is RTSP.
        *kind = context.params.deviceKind == DEVICE_RECORDER && !context.recorderReplay
                    ? ClientSourceKind::RecorderTcp
                    : ClientSourceKind::RtspTcp;
        return true;
    case TRANSPORT_RAW_UDP:
        *kind = ClientSourceKind::RawUdp;
        return true;
    default:
        return false;
    }
}

intptr_t StartClient(std::shared_ptr<ClientContext> context)
{
    ClientContext& c = *context;
    ClientSourceKind kind;
    if (!ChooseSourceKind(c, &kind))
        return 0;
    if (!Direct3DAvailable())
        c.params.direct3D = 0;

    c.ownVideoConduit = MakeConduit(kVideoConduitBytes);
    if (!c.ownVideoConduit)
        return 0;
    c.videoConduit = c.ownVideoConduit.get();
    if (c.fileReplay || c.recorderReplay) {
        c.ownAudioConduit = MakeConduit(kAudioConduitBytes);
        c.audioConduit = c.ownAudioConduit.get();
    } else {
        c.audioConduit = LiveAudioConduit();  // none before DURED_Startup
    }
    if (!c.audioConduit)
        return 0;

    // The source reads its handle from the context, so self must be set before the maker runs;
    // until Insert the ID finds nothing.
    c.self = Clients().Reserve();
    c.source = MakeClientSource(kind, c);
    if (!c.source) {
        WriteLog("no stream source for client kind %d\n", static_cast<int>(kind));
        return 0;
    }
    if (c.source->Open() != 1) {
        c.source->Close();
        c.source.reset();
        return 0;
    }
    // Success is 0 here, but 1 for Open.
    if (c.source->Start() != 0) {
        c.source->Close();
        c.source.reset();
        return 0;
    }
    // Once inserted, another thread may stop the client and free the context, so the handle is
    // copied out and c is not touched again.
    const intptr_t handle = c.self;
    Clients().Insert(handle, std::move(context));
    return handle;
}

int StopClient(intptr_t handle)
{
    const std::shared_ptr<ClientContext> context = handle == 0 ? nullptr : Clients().Remove(handle);
    if (!context)
        return 0;
    ClientContext& c = *context;
    // Live clients share one audio conduit; stopping it would make puts and gets fail for the
    // others too, until a Reset.
    if (c.fileReplay || c.recorderReplay)
        c.audioConduit->Stop();
    c.videoConduit->Stop();  // wakes the display
    c.source->Stop();
    // The source is closed (its session, display and buffers freed) with the
    // context, once no other export still holds it: an export that found
    // the client before it was removed may still be using them.
    return 1;
}

}  // namespace devlink
