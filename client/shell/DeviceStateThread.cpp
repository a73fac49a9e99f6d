/*
 * A background thread alternates a full walk over the recorders and relay servers with a run of
 * short steps, each serving at most one queued ID. Begin prepares the stop event, the pause and
 * the running flag before starting the thread; Stop undoes this and waits for the end. The flag is
 * tested between devices and steps, while the event cuts the sleep short.
 */
#include "client/shell/DeviceStateThread.h"

#include "paths/Paths.h"
#include "profile/CheckedNumber.h"
#include "profile/Profile.h"

#include <algorithm>
#include <vector>

namespace client {

void ChannelRefreshQueue::Push(uint32_t deviceId)
{
    JMutexAutoLock lock(m_lock);
    m_ids.push_back(deviceId);
}

std::optional<uint32_t> ChannelRefreshQueue::Pop()
{
    JMutexAutoLock lock(m_lock);
    if (m_ids.empty()) return std::nullopt;
    const uint32_t id = m_ids.front();
    m_ids.pop_front();
    return id;
}

DeviceStateThread::DeviceStateThread(devicemodel::DeviceMap& devices, devicemodel::ChannelRebuild& rebuild, ChannelRefreshQueue& queue,
                                     Settings settings)
    : m_devices(devices), m_rebuild(rebuild), m_queue(queue), m_settings(settings)
{
    // Manual reset keeps the event set after Stop, so later waits return at once until Begin
    // resets it.
    m_stop.Create(1, 0);
}

DeviceStateThread::~DeviceStateThread() { Stop(); }

bool DeviceStateThread::Begin()
{
    if (IsRunning()) return true;
    m_stop.Reset();
    m_pause.Restart();
    // Set before Start: a new thread that found the flag false would leave its loop at once.
    m_running = true;
    return Start() == 0;
}

void DeviceStateThread::Stop()
{
    // The flag falls before the event is set, so the thread finds it false when it wakes.
    m_running = false;
    m_stop.Set();
    m_pause.Stop();
    Wait(kInfinite);
}

void DeviceStateThread::Walk()
{
    // Only IDs are copied under the map's lock; the rebuilds run after this function has released
    // it, and no device pointer is kept past it.
    std::vector<uint32_t> ids;
    {
        JMutexAutoLock lock(m_devices.Lock());
        for (const auto& [id, device] : m_devices.Devices())
            if (device->GetType() == devicemodel::kDeviceRecorder || device->GetType() == devicemodel::kDeviceRelayServer) ids.push_back(id);
    }
    for (uint32_t id : ids) {
        // A walk cut short is not resumed: the next one collects the IDs afresh and starts from
        // the first.
        if (!m_running || m_pause.Requested()) return;
        m_rebuild.BuildChannelsById(id, 0, 0);
    }
}

void* DeviceStateThread::ThreadBody()
{
    ThreadStarted();
    const uint32_t sleepMs = static_cast<uint32_t>(std::max<std::chrono::milliseconds::rep>(m_settings.sleep.count(), 10));
    while (m_running) {
        m_pause.Honour();
        Walk();
        // At 100 ms, 600 steps take about 60 seconds plus the rebuild time. A pause request also
        // ends the run early, so a full walk follows once the pause is over.
        for (int step = 0; step < m_settings.stepsPerWalk && m_running && !m_pause.Requested(); ++step) {
            if (const std::optional<uint32_t> id = m_queue.Pop()) m_rebuild.BuildChannelsById(*id, 0, 1);
            m_stop.Wait(sleepMs);
        }
    }
    return nullptr;
}

std::chrono::milliseconds ReadUpdateChannelSleep()
{
    return std::chrono::milliseconds(tarvo::profile::GetProfileNumber("UpdateChannel", "SleepTime", 100, {10, 60000},
                                                                      tarvo::paths::DataDir() / "config.ini"));
}

}  // namespace client
