#pragma once
// The device state thread: keeps the channels of the recorders and relay
// servers in step with the devices. About once a minute (600 steps of
// "SleepTime") it rebuilds the channels of every recorder and relay server
// of the device map; in between, each step rebuilds the next device of the
// ChannelRefreshQueue (devices the search has just added), logging in
// afresh.
//
// The device configuration pauses it through Pause/Resume while it changes
// the device map; the thread stops at its next step, between two devices.
// Started and stopped by the frame; Stop returns once the thread has ended
// (after the device it is asking, if any).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <stop_token>

#include "client/shell/PauseHandshake.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/DeviceMap.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"
#include "threadkit/JThread.h"

namespace client {

// Device IDs waiting for a channel rebuild, first in first out. Any thread.
class ChannelRefreshQueue {
public:
    void Push(uint32_t deviceId);
    std::optional<uint32_t> Pop();

private:
    JMutex m_lock;  // the state mutex; guards m_ids
    std::deque<uint32_t> m_ids;
};

class DeviceStateThread : public JThread {
public:
    struct Settings {
        // Pause between two steps: [UpdateChannel] "SleepTime".
        std::chrono::milliseconds sleep{100};
        // Steps between two walks over the whole map.
        int stepsPerWalk = 600;
    };

    DeviceStateThread(devicemodel::DeviceMap& devices, devicemodel::ChannelRebuild& rebuild, ChannelRefreshQueue& queue, Settings settings);
    ~DeviceStateThread() override;

    // True when the thread runs afterwards.
    bool Begin();
    void Stop();

    // The state pause pair, for the device configuration: Pause waits up to
    // `limit` for the thread to stand still (true) or gives up (false), also
    // when `stop` is asked for first; Resume lets it go on. The thread may be
    // in a request to a recorder: Pause is for a worker, not the GUI thread.
    bool Pause(std::chrono::milliseconds limit, std::stop_token stop = {}) { return m_pause.Request(limit, stop); }
    void Resume() { m_pause.Release(); }

    void* ThreadBody() override;

private:
    void Walk();

    devicemodel::DeviceMap& m_devices;
    devicemodel::ChannelRebuild& m_rebuild;
    ChannelRefreshQueue& m_queue;
    const Settings m_settings;
    PauseHandshake m_pause;
    std::atomic<bool> m_running{false};
    CVQEvent m_stop;  // manual reset: set while stopping
};

// [UpdateChannel] "SleepTime" of Data/config.ini in milliseconds: 100 when
// missing, at least 10.
std::chrono::milliseconds ReadUpdateChannelSleep();

}  // namespace client
