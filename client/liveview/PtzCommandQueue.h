#pragma once
// PTZ requests leave the GUI thread here: each device has its own ordered
// queue, worked off by a thread of its own, so a press and its release
// reach the device in order, and a device that does not answer holds up
// only its own queue (each request waits at most Devlink's time-out).
// Push from any thread; the work runs on the device's thread and reports
// back by posting to a window. Nobody waits for a device that goes: its
// objects are handed over (Release) and freed once no work can use them.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace client {

class PtzCommandQueue {
public:
    using Work = std::function<void()>;

    PtzCommandQueue() = default;
    ~PtzCommandQueue();
    PtzCommandQueue(const PtzCommandQueue&) = delete;
    PtzCommandQueue& operator=(const PtzCommandQueue&) = delete;

    // Queues `work` behind what the device has queued already.
    void Push(uint32_t deviceId, Work work);
    // True once nothing of the device is queued or running; false when
    // that did not happen within `limit`.
    bool WaitIdle(uint32_t deviceId, std::chrono::milliseconds limit);
    // Devices that go: drops what each of them has queued and not yet
    // started, and frees `objects` (the devices, and whatever their work
    // may use) once none of them runs work any more: at once when none
    // does, else on the thread of the last one to end its work. A request
    // to a silent device may take longer than any limit; this never waits.
    void Release(const std::vector<uint32_t>& deviceIds, std::shared_ptr<void> objects);

private:
    struct Lane {
        std::deque<Work> work;
        bool busy = false;
        std::thread thread;
    };
    void Run(Lane& lane);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::map<uint32_t, std::unique_ptr<Lane>> m_lanes;
    bool m_stopping = false;
};

}  // namespace client
