// The view and display exports. Each finds its client with FindClient, so a
// stale or forged handle reaches nothing; the context is kept alive for the
// length of the call. They run on the caller's thread and never throw.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "control/ClientContext.h"
#include "media/CAVDisplay.h"
#include "media/CAVSource_RTSP_TCP.h"
#include "media/CAVSource_RTSP_UDP.h"
#include "video/VideoDevice.h"

using namespace devlink;

namespace {

constexpr int kBadHandleState = 65535;  // DURED_GetClientState for a bad handle
constexpr auto kBusyPoll = std::chrono::milliseconds(10);

// The display thread of a client's source; null for a source without one.
CAVDisplay* DisplayOf(ClientContext& c)
{
    if (auto* tcp = dynamic_cast<CAVSource_RTSP_TCP*>(c.source.get()))
        return tcp->Display();
    if (auto* udp = dynamic_cast<CAVSource_RTSP_UDP*>(c.source.get()))
        return udp->Display();
    return nullptr;
}

void SetViewFlag(ClientContext& c, uint16_t on) { std::atomic_ref<uint16_t>(c.params.viewFlag).store(on); }

}  // namespace

extern "C" int DURED_ClientStartView(intptr_t handle)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    SetViewFlag(*c, 1);
    return 1;
}

extern "C" int DURED_ClientStopView(intptr_t handle)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    SetViewFlag(*c, 0);
    // The display sets the flag only while it draws, and checks the view
    // flag before it draws again.
    while (c->decoderBusy.load() != 0)
        std::this_thread::sleep_for(kBusyPoll);
    return 1;
}

extern "C" int DURED_ClientSetWnd(intptr_t handle, uintptr_t window)
{
    try {
        const auto c = FindClient(handle);
        if (!c)
            return 1;
        if (CAVDisplay* display = DisplayOf(*c)) {
            display->SetWindow(window);
            return 1;
        }
        // No display to hand the window to: the context keeps it for later.
        if (window) {
            const video::SinkGeometry g = video::WindowGeometry(uint32_t(window));
            c->windowWidth = g.width;
            c->windowHeight = g.height;
        }
        std::atomic_ref<uintptr_t>(c->params.videoWindow).store(window);
    } catch (...) {
        // The window stays as it was.
    }
    return 1;
}

extern "C" int DURED_ClientCapturePicture(intptr_t handle, const char* path)
{
    try {
        const auto c = FindClient(handle);
        if (!c || !path || !*path)
            return 0;
        CAVDisplay* display = DisplayOf(*c);
        return display ? display->RequestSnapshot(path) : 0;
    } catch (...) {
        return 0;  // nothing was asked of the display
    }
}

extern "C" int DURED_GetClientState(intptr_t handle)
{
    const auto c = FindClient(handle);
    return c ? c->connectionState.load() : kBadHandleState;
}
