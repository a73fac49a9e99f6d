#pragma once
// The PTZ auto-poll thread: every 100 ms it looks at each channel and IP
// camera whose auto-poll is on, and once its poll interval has passed since
// its last poll moves it to its next preset (a recorder's channel through
// its recorder). Whoever deletes devices or rebuilds channels pauses it
// first (the PTZ pause pair), so that it never holds a device that goes.
//
// Started and stopped by the frame; Stop returns once the thread has ended,
// after the preset command it is sending, if any.

#include "client/shell/PauseHandshake.h"
#include "client/shell/ShellClock.h"
#include "devicemodel/DeviceMap.h"

#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

#include <atomic>
#include <chrono>

namespace client {

class PtzPollThread : public JThread {
public:
    static constexpr uint32_t kStepMs = 100;
    static constexpr int32_t kGotoPreset = 15;  // PTZControl's command code

    PtzPollThread(devicemodel::DeviceMap& devices, const IShellClock& clock);
    ~PtzPollThread() override;
    // True when the thread runs afterwards.
    bool Begin();
    void Stop();
    // The PTZ pause pair (see PauseHandshake).
    bool Pause(std::chrono::milliseconds limit) { return m_pause.Request(limit); }
    bool Pause(std::stop_token stop) { return m_pause.Request(stop); }
    void Resume() { m_pause.Release(); }
    void* ThreadBody() override;

    // One pass over the devices: polls each that is due. Any thread, while
    // nothing else deletes devices.
    void PollDue();

private:
    devicemodel::DeviceMap& m_devices;
    const IShellClock& m_clock;
    PauseHandshake m_pause;
    std::atomic<bool> m_running{false};
    CVQEvent m_stop;  // manual reset: set while stopping
};

}  // namespace client
