#include "client/shell/PtzPollThread.h"

#include <algorithm>
#include <vector>

namespace client {

namespace {
constexpr int32_t kTypeChannel = 2;
constexpr int32_t kTypeIPCamera = 3;
constexpr int32_t kTypeRecorder = 5;
}  // namespace

PtzPollThread::PtzPollThread(devicemodel::DeviceMap& devices, const IShellClock& clock) : m_devices(devices), m_clock(clock)
{
    m_stop.Create(1, 0);
}

PtzPollThread::~PtzPollThread() { Stop(); }

bool PtzPollThread::Begin()
{
    if (IsRunning()) return true;
    m_stop.Reset();
    m_pause.Restart();
    m_running = true;
    return Start() == 0;
}

void PtzPollThread::Stop()
{
    m_running = false;
    m_stop.Set();
    m_pause.Stop();
    Wait(kInfinite);
}

void PtzPollThread::PollDue()
{
    // The IDs are copied and each device looked up again under the map's
    // lock: a device added meanwhile (a search result does not pause this
    // thread) cannot upset the walk. Deletes pause the thread first, so a
    // device found stays while its preset is sent.
    std::vector<uint32_t> ids;
    {
        JMutexAutoLock lock(m_devices.Lock());
        ids.reserve(m_devices.Devices().size());
        for (const auto& entry : m_devices.Devices()) ids.push_back(entry.first);
    }
    for (uint32_t id : ids) {
        // A stop or a pause ends the pass between two devices.
        if ((IsRunning() && !m_running) || m_pause.Requested()) return;
        devicemodel::CIDevice* device = nullptr;
        int32_t preset = -1;
        {
            JMutexAutoLock lock(m_devices.Lock());
            device = m_devices.Find(id);
            if (!device) continue;
            const int32_t type = device->GetType();
            if ((type != kTypeChannel && type != kTypeIPCamera) || !device->GetPTZEnableAutoPoll()) continue;
            const uint32_t now = m_clock.TickCount();
            const uint32_t interval = static_cast<uint32_t>(std::max(device->GetPTZPollInterval(), 0)) * 1000u;
            // Unsigned difference: right across the tick count's wrap.
            if (now - device->GetLastPollTick() < interval) continue;
            device->SetLastPollTick(now);
            preset = device->NextPTZPreset();
        }
        if (preset < 0) continue;  // a tour without presets moves nothing
        devicemodel::CIDevice* parent = device->GetParent();
        if (parent && parent->GetType() == kTypeRecorder)
            parent->GotoPTZPreset(device->GetChannelNum(), preset, 0);
        else
            device->PTZControl(kGotoPreset, preset);
    }
}

void* PtzPollThread::ThreadBody()
{
    ThreadStarted();
    while (m_running) {
        m_pause.Honour();
        if (!m_running) break;
        PollDue();
        m_stop.Wait(kStepMs);
    }
    return nullptr;
}

}  // namespace client
