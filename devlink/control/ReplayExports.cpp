// The replay exports: plain writes and reads of a client's replay fields,
// on the caller's thread; the source and display threads poll them. None of
// them throws.

#include <algorithm>
#include <cstring>

#include "core/ClientContext.h"
#include "devlink/replay.h"
#include "media/CAVSource.h"

using namespace devlink;

namespace {

// Speeds are steps around 0, the normal speed.
constexpr int kSlowest = -4;
constexpr int kFastest = 4;
constexpr size_t kMaxStartTime = 18;

// Runs f on the handle's context; fallback for a bad handle.
template <typename F>
int WithClient(intptr_t handle, int fallback, F&& f)
{
    // The try covers f as well as the lookup, so an exception in an export's body also ends as the
    // fallback. The shared pointer keeps the context alive until f returns.
    try {
        const std::shared_ptr<ClientContext> c = FindClient(handle);
        return c ? f(*c) : fallback;
    } catch (...) {
        return fallback;
    }
}

// Shared by the two speed exports. A speed outside -4 to 4 is refused, not cut to the range: 5
// returns 0 and changes nothing.
int SetSpeed(intptr_t handle, int speed)
{
    return WithClient(handle, 0, [speed](ClientContext& c) {
        if (speed < kSlowest || speed > kFastest)
            return 0;
        // A recorder replay's source is told directly as well. Without a source of that type the
        // speed is still stored and the call succeeds.
        if (c.recorderReplay) {
            if (auto* source = dynamic_cast<CAVSource*>(c.source.get()))
                source->SetSpeed(speed);
        }
        c.replaySpeed = speed;
        return 1;
    });
}

}  // namespace

extern "C" int DURED_ReplayIsEnd(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) { return int(c.endOfFile.load()); });
}

extern "C" int DURED_ReplayTotalTime(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) { return int(c.totalTime.load()); });
}

extern "C" int DURED_ReplayCurTime(intptr_t handle)
{
    // A recorder replay knows no total time (it stays 0): its position is
    // given as it is.
    return WithClient(handle, 0, [](ClientContext& c) {
        // A file position is never reported past the end: current 125 with total 120 gives 120.
        return c.recorderReplay ? int(c.currentTime.load()) : int(std::min(c.currentTime.load(), c.totalTime.load()));
    });
}

// Leaves the seek to the source: this call only stores the target and raises the request.
extern "C" int DURED_ReplaySeek(intptr_t handle, int time)
{
    return WithClient(handle, 0, [time](ClientContext& c) {
        const int32_t total = c.totalTime.load();
        // Without a total time there is nothing to bound the target by, so the seek is refused;
        // this covers recorder replays too.
        if (total == 0)
            return 0;
        const int32_t target = std::min(time, total);
        c.seekTarget = target;
        // Set here so that DURED_ReplayCurTime gives the new position at once, before the source
        // has acted.
        c.currentTime = target;
        // Mode 1 is pause. The mark has to be set before the request below, like the target.
        if (c.replayMode.load() == 1)
            c.seekWhilePaused = 1;
        c.seekRequest = 1;  // last: the source reads the target once it sees the request
        return 1;
    });
}

// 0 means normal speed, and is also the answer for a bad handle.
extern "C" int DURED_GetSpeed(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) { return int(c.replaySpeed.load()); });
}

extern "C" int DURED_SetSpeed(intptr_t handle, int speed) { return SetSpeed(handle, speed); }

extern "C" int DURED_ClientNVRReplaySpeed(intptr_t handle, int speed) { return SetSpeed(handle, speed); }

// One step down, refused at -4. A failed exchange reloads speed, so the limit is checked again on
// the fresh value: of two calls racing at -3, one reaches -4 and the other returns 0.
extern "C" int DURED_SpeedSlow(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        int32_t speed = c.replaySpeed.load();
        do {
            if (speed <= kSlowest)
                return 0;
        } while (!c.replaySpeed.compare_exchange_weak(speed, speed - 1));
        return 1;
    });
}

extern "C" int DURED_SpeedNormal(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        c.replaySpeed = 0;
        return 1;
    });
}

// The same loop upwards: from 3 the first call gives 4 and the next returns 0.
extern "C" int DURED_SpeedFast(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        int32_t speed = c.replaySpeed.load();
        do {
            if (speed >= kFastest)
                return 0;
        } while (!c.replaySpeed.compare_exchange_weak(speed, speed + 1));
        return 1;
    });
}

// Entering with keep 0 saves the present mode; further steps pass a nonzero keep, since saving
// again would store mode 2 and leaving would not end the stepping. From pause: on 1, keep 0 saves
// 1 and sets 2; on 1, keep 1 asks for another step; on 0 brings back 1.
extern "C" int DURED_ReplayStepByStep(intptr_t handle, int on, int keep)
{
    return WithClient(handle, 0, [on, keep](ClientContext& c) {
        if (on == 0) {
            c.replayMode = c.savedReplayMode.load();
            return 1;
        }
        if (keep == 0) {
            c.savedReplayMode = c.replayMode.load();
            c.replayMode = 2;
        }
        // Raised after the mode is set, so a source that sees the request already finds stepping
        // mode.
        c.stepRequest = 1;
        return 1;
    });
}

extern "C" int DURED_ReplayPause(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        c.replayMode = 1;
        return 1;
    });
}

extern "C" int DURED_ReplayContinue(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        c.replayMode = 0;
        return 1;
    });
}

extern "C" int DURED_ClientNVRReplayPause(intptr_t handle, int pause)
{
    return WithClient(handle, 0, [pause](ClientContext& c) {
        c.replayMode = pause != 0 ? 1 : 0;
        return 1;
    });
}

// Saves no earlier mode, so stepping is left by resuming or pausing, not by DURED_ReplayStepByStep
// with on 0, which would bring back whatever was saved last.
extern "C" int DURED_ClientNVRReplayStepByStep(intptr_t handle)
{
    return WithClient(handle, 0, [](ClientContext& c) {
        c.replayMode = 2;
        c.stepRequest = 1;
        return 1;
    });
}

extern "C" int DURED_ClientNVRUpdateReplayTime(intptr_t handle, const char* timeText)
{
    if (!timeText)
        return 0;
    return WithClient(handle, 0, [timeText](ClientContext& c) {
        // The text is several bytes wide and cannot be atomic; the lock keeps a reader that also
        // takes it from seeing half of it.
        JMutexAutoLock lock(c.fieldLock);
        const size_t n = strnlen(timeText, kMaxStartTime);
        // Clearing the whole field first leaves no tail of a longer earlier text. At most 18
        // characters are read from the caller, who need not end a longer text with a zero.
        std::memset(c.replayStartTime, 0, sizeof c.replayStartTime);
        std::memcpy(c.replayStartTime, timeText, n);
        return 0;
    });
}
