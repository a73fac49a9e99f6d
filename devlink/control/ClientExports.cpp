// The exports that create and stop client contexts. None of them throws.

#include <cstring>
#include <memory>
#include <new>

#include "control/ExportGuard.h"
#include "core/ClientContext.h"
#include "core/ClientStartParams.h"
#include "media/RequestText.h"

using namespace devlink;

namespace {

constexpr size_t kMaxStartTime = 18;  // characters kept of a replay start time

// Settings shared by every new context.
std::shared_ptr<ClientContext> NewContext()
{
    auto c = std::make_shared<ClientContext>();
    c->gridRows = 24;
    c->gridColumns = 32;
    c->zoomStep = -1;
    c->replaySpeed = 0;
    c->audioOn = 0;
    c->localZoomOn = 0;
    return c;
}

// Builds the context that the live and recorder replay exports share; they add their own fields
// before StartClient.
std::shared_ptr<ClientContext> NewLiveContext(const ClientStartParams& params)
{
    auto c = NewContext();
    // The copy comes first because the lines below read the address and device kind from it, not
    // from the caller's structure.
    c->params = CopyStartParams(params);
    c->connectionState = STREAM_CONNECTING;
    c->width = 720;
    c->height = 576;
    c->frameRate = 25;
    c->bitRate = 512;
    c->overlayMode = c->params.deviceKind == DEVICE_OTHER ? 8 : 2;
    // Stays 0 unless SplitHostPort fills it in; port and port2 start out equal.
    int port = 0;
    SplitHostPort(c->host, port, c->params.address);
    c->port = port;
    c->port2 = port;
    c->urlPath = CopyUrlPath(c->params.address);
    return c;
}

}  // namespace

extern "C" intptr_t DURED_ClientStart(const ClientStartParams* params)
{
    if (!params)
        return 0;
    return Guarded([&] { return StartClient(NewLiveContext(*params)); });
}

extern "C" intptr_t DURED_ClientStart_Trans(const ClientStartParams* params, int deviceChannel,
                                            int relayFlag)
{
    if (!params)
        return 0;
    return Guarded([&] {
        // The relay fields are set before StartClient, so the client never starts without them.
        auto c = NewLiveContext(*params);
        c->relayFlag = relayFlag;
        c->relayDeviceChannel = deviceChannel;
        return StartClient(std::move(c));
    });
}

extern "C" intptr_t DURED_ClientNVRReplay(const ClientStartParams* params, const char* startTime,
                                          int recordId, int speed)
{
    if (!params)
        return 0;
    return Guarded([&] {
        auto c = NewLiveContext(*params);
        c->recorderReplay = 1;
        c->recordId = recordId;
        c->replaySpeed = speed;
        if (startTime) {
            // Reads at most 18 characters, so a longer text is cut. No terminator is copied: the
            // rest of both fields keeps what the new context held. With a null startTime both stay
            // untouched.
            const size_t n = strnlen(startTime, kMaxStartTime);
            std::memcpy(c->replayStartTime, startTime, n);
            std::memcpy(c->replayPositionTime, startTime, n);
        }
        return StartClient(std::move(c));
    });
}

// Opens a local record as a client of its own. There is nothing to connect to, so the state is
// running from the start, and the picture size and rates are starting values set here.
extern "C" intptr_t DURED_OpenFile(const char* path, uintptr_t videoWindow, int startSeconds,
                                   int openMode)
{
    if (!path)
        return 0;
    return Guarded([&]() -> intptr_t {
        auto c = NewContext();
        const size_t n = strnlen(path, sizeof(c->filePath));
        // n equals the field size when no NUL was found within it, so this refuses paths that
        // leave no room for the terminator as well as empty ones.
        if (n == 0 || n >= sizeof(c->filePath))
            return 0;  // a cut path would name another file
        std::memcpy(c->filePath, path, n);
        c->openMode = uint32_t(openMode);
        c->params.viewFlag = 1;
        c->params.direct3D = 1;
        c->params.videoWindow = videoWindow;
        c->fileReplay = 1;
        c->connectionState = STREAM_RUNNING;
        c->width = 1600;
        c->height = 1200;
        c->frameRate = 30;
        c->bitRate = 2048;
        c->overlayMode = 2;
        c->seekTarget = startSeconds;
        // A start of 0 plays from the beginning without a seek; any other value, negative ones
        // included, requests one.
        c->seekRequest = startSeconds != 0;
        return StartClient(std::move(c));
    });
}

extern "C" int DURED_ClientStop(intptr_t handle)
{
    try {
        // A talk holds its client; it ends with the client.
        DURED_ClientStopTalk(handle);
        return StopClient(handle);
    } catch (...) {
        return 0;
    }
}

// Ends a client in the same way as DURED_ClientStop but does not touch a talk.
extern "C" int DURED_CloseFile(intptr_t handle)
{
    try {
        return StopClient(handle);
    } catch (...) {
        return 0;
    }
}
