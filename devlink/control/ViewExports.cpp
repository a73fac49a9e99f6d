// The view and display exports. Each finds its client with FindClient, so a
// stale or forged handle reaches nothing; the context is kept alive for the
// length of the call. They run on the caller's thread and never throw: the
// fields they write are atomics read by the display and source threads at
// their next picture, the rectangles are written under the context's
// fieldLock.

#include "control/ViewExports.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "core/ClientContext.h"
#include "core/LiveBuffering.h"
#include "devlink/view.h"
#include "media/CAVDisplay.h"
#include "media/CAVSource.h"
#include "video/VideoDevice.h"

namespace devlink {

// Gives null when the client has no source or one of another type. The pointer is borrowed, so the
// caller must hold the context while using it.
CAVSource* SourceOf(ClientContext& client) { return dynamic_cast<CAVSource*>(client.source.get()); }

CAVDisplay* DisplayOf(ClientContext& client)
{
    CAVSource* source = SourceOf(client);
    return source ? source->Display() : nullptr;
}

}  // namespace devlink

using namespace devlink;

// The struct is filled for callers outside the library, so its layout is fixed: the bit rate's
// four bytes at offset 8 end it at 12.
static_assert(sizeof(StreamInfo) == 12 && offsetof(StreamInfo, videoPayloadType) == 6 &&
              offsetof(StreamInfo, bitRate) == 8);

namespace {

constexpr int kBadHandleState = 65535;  // DURED_GetClientState for a bad handle
constexpr int kMaxZoomStep = 38;
constexpr int kMotionCells = 8;
constexpr int kMotionCellBytes = 8;  // u8 left, top, right, bottom, i32 kind
constexpr int kCellGridMode = 4;     // overlay: cell rectangles and grid
constexpr auto kBusyPoll = std::chrono::milliseconds(10);

// viewFlag is a plain field of the parameters, so threads that share it have to reach it through
// an atomic_ref, as here.
void SetViewFlag(ClientContext& c, uint16_t on) { std::atomic_ref<uint16_t>(c.params.viewFlag).store(on); }
// The returned reference object points into the context and must not outlive it.
std::atomic_ref<int32_t> BufferingDelay(ClientContext& c) { return std::atomic_ref<int32_t>(c.params.bufferingDelay); }

// Runs `set` on the client of handle; nothing for a bad handle.
template <typename Fn>
void WithClient(intptr_t handle, Fn set)
{
    if (const auto c = FindClient(handle))
        set(*c);
}

}  // namespace

extern "C" int DURED_ClientStartView(intptr_t handle)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    SetViewFlag(*c, 1);
    return 1;
}

// Clears the view flag first and then waits for a picture being drawn to end; in the other order a
// new picture could start after the wait. After return the caller can count on no drawing under
// way. The wait has no limit, so the drawing thread itself must not call this.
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

// A live display takes the window at once; otherwise it is kept in the parameters. The result is 1
// on every path, a bad handle included.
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
            // Size first, window last, so that a thread which sees the new window also finds its
            // size. A zero window has no geometry, and the old size stays.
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

extern "C" int DURED_ClientRefreshWnd(intptr_t handle)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    CAVDisplay* display = DisplayOf(*c);
    return display && display->Redraw() ? 1 : 0;
}

// Passes a request to the display and returns the display's answer; a null or empty path, or a
// client without a display, gives 0.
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

extern "C" void DURED_ClientRotate180(intptr_t handle, int on)
{
    WithClient(handle, [&](ClientContext& c) { c.rotate180 = on; });
}

extern "C" void DURED_ClientVerticalFlip(intptr_t handle, int on)
{
    WithClient(handle, [&](ClientContext& c) { c.verticalFlip = on; });
}

extern "C" void DURED_ShowLocalRect(intptr_t handle, int on)
{
    WithClient(handle, [&](ClientContext& c) { c.localZoomOn = on; });
}

extern "C" void DURED_SetLocalRect(intptr_t handle, int x, int y, int width, int height)
{
    WithClient(handle, [&](ClientContext& c) {
        // The four numbers belong together; under the lock a reader that takes it cannot see a mix
        // of the old and the new rectangle.
        JMutexAutoLock fields(c.fieldLock);
        c.localZoom = ZoomRect{x, y, width, height};
    });
}

// Moves the zoom step by delta, keeps it within 0 to 38 and returns the new step.
extern "C" int DURED_EptzZoom(intptr_t handle, int delta)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    // Added in 64 bits, since an extreme delta could overflow an int.
    const int64_t wanted = int64_t(c->zoomStep.load()) + delta;
    int step = int(std::min<int64_t>(wanted, kMaxZoomStep));
    // Only going below 0 turns the electronic zoom off. From step 3, a delta of -3 gives step 0
    // with the zoom on, and -4 gives step 0 with it off. From step 36, a delta of 5 wants 41, so
    // the step becomes 38 and the on/off state stays as it was.
    if (wanted < 0) {
        step = 0;
        c->electronicZoom = 0;
    } else if (wanted <= kMaxZoomStep) {
        c->electronicZoom = 1;
    }
    c->zoomStep = step;
    return step;
}

extern "C" void DURED_ClientSetZoomStep(intptr_t handle, int step)
{
    WithClient(handle, [&](ClientContext& c) { c.zoomStep = step; });
}

extern "C" int DURED_ClientGetZoomStep(intptr_t handle)
{
    const auto c = FindClient(handle);
    return c ? c->zoomStep.load() : 0;
}

extern "C" int DURED_ClientShowMDRegion(intptr_t handle, int mode)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    c->overlayMode = mode;
    return 1;
}

extern "C" void DURED_ClientShowMDGrid(intptr_t handle, int on, int rows, int columns)
{
    WithClient(handle, [&](ClientContext& c) {
        // The grid size is stored before the mode, so a display that sees mode 4 finds the new
        // size. Turning the grid off leaves the size as it was.
        if (on) {
            c.gridRows = rows;
            c.gridColumns = columns;
        }
        c.overlayMode = on ? kCellGridMode : 0;
    });
}

// Reads eight cells of eight bytes, so the caller must supply 64 bytes.
extern "C" void DURED_ClientSetEditMDInfo(intptr_t handle, const uint8_t* cells)
{
    if (!cells)
        return;
    WithClient(handle, [&](ClientContext& c) {
        MotionCellRect parsed[kMotionCells];
        for (int i = 0; i < kMotionCells; ++i) {
            const uint8_t* p = cells + i * kMotionCellBytes;
            parsed[i].left = p[0];
            parsed[i].top = p[1];
            parsed[i].right = p[2];
            parsed[i].bottom = p[3];
            // Built byte by byte, lowest first, so that the input needs no alignment: bytes 2, 1,
            // 0, 0 give 1 * 256 + 2 = 258. The unsigned casts keep the shift by 24 out of the sign
            // bit of an int.
            parsed[i].kind = int32_t(uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                                     uint32_t(p[7]) << 24);
        }
        // Parsing is done before the lock is taken, so it is held only for the copy, and the eight
        // cells change as one set.
        JMutexAutoLock fields(c.fieldLock);
        std::copy(std::begin(parsed), std::end(parsed), c.motionCells);
    });
}

// Sets the buffering delay and the number of frames that follows from it. A negative delay asks
// for one derived from the present bit rate.
extern "C" void DURED_SetLiveViewPerformance(intptr_t handle, int delay)
{
    WithClient(handle, [&](ClientContext& c) {
        const int rate = c.frameRate.load();
        // With no frame rate known a delay cannot be turned into frames, so both values become 0,
        // as for a delay of 0. The wish is not kept: the caller has to ask again once the rate is
        // known.
        if (rate == 0 || delay == 0) {
            BufferingDelay(c).store(0);
            c.framesToHold = 0;
            return;
        }
        if (delay < 0)
            delay = AutoBufferingDelay(c.bitRate.load());
        BufferingDelay(c).store(delay);
        c.framesToHold = FramesToHold(delay, rate);
    });
}

// With which 0 this is the delay in force; after a negative request that is the derived value, not
// the negative number. Any other which gives what the automatic choice would be now, or -1 while
// the frame rate is unknown.
extern "C" int DURED_GetLiveViewPerformance(intptr_t handle, int which)
{
    const auto c = FindClient(handle);
    if (!c)
        return -1;
    if (which == 0)
        return BufferingDelay(*c).load();
    return c->frameRate.load() == 0 ? -1 : AutoBufferingDelay(c->bitRate.load());
}

extern "C" void DURED_SetRestoreFrame(intptr_t handle, int frames)
{
    // Sets the frame count directly, without touching the delay; a later
    // DURED_SetLiveViewPerformance overwrites it.
    WithClient(handle, [&](ClientContext& c) { c.framesToHold = frames; });
}

extern "C" void DURED_SetVertBlank(intptr_t handle, int value)
{
    WithClient(handle, [&](ClientContext& c) { c.verticalBlank = value; });
}

extern "C" int DURED_GetClientParam(intptr_t handle, StreamInfo* info)
{
    const auto c = FindClient(handle);
    if (!c || !info)
        return 0;
    // The fields are loaded one after another, so a stream that changes during the call can give a
    // mix of old and new values.
    info->width = uint16_t(c->width.load());
    info->height = uint16_t(c->height.load());
    info->frameRate = uint16_t(c->frameRate.load());
    info->videoPayloadType = c->videoPayloadType.load();
    info->audioType = c->audioType.load();
    info->bitRate = uint32_t(c->bitRate.load());
    return 1;
}

extern "C" int DURED_GetBitStreamInfo(intptr_t handle, int* bitRate, int* timeStamp)
{
    const auto c = FindClient(handle);
    if (!c)
        return 0;
    // Each output is optional, and a null pointer just skips it; the result says only whether the
    // handle was good.
    if (bitRate)
        *bitRate = c->receivedBitRate.load();
    if (timeStamp)
        *timeStamp = c->latestVideoTimestamp.load();
    return 1;
}

extern "C" int DURED_GetClientState(intptr_t handle)
{
    const auto c = FindClient(handle);
    return c ? c->connectionState.load() : kBadHandleState;
}

extern "C" int DURED_ClientShowcallback(intptr_t, intptr_t, intptr_t) { return 1; }
extern "C" void DURED_SetRGBDataCallback(void*) {}
extern "C" void DURED_SetDecodeCallBack(void*) {}
extern "C" void DURED_SetCaptureCallBack(void*) {}
extern "C" void DURED_SetDrawCallback(void*) {}
extern "C" void DURED_SetAVCallback(void*) {}
