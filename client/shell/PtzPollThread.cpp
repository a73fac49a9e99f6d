#include "client/shell/PtzPollThread.h"

#include <algorithm>
#include <vector>

namespace client {

namespace {
constexpr int32_t kTypeChannel = 2;
constexpr int32_t kTypeIPCamera = 3;
constexpr int32_t kTypeRecorder = 5;
}  // namespace

PtzPollThread::PtzPollThread(DeviceMap& devices, const IShellClock& clock) : m_devices(devices), m_clock(clock)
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
    std::vector<CIDevice*> polled;
    {
        JMutexAutoLock lock(m_devices.Lock());
        for (const auto& [id, device] : m_devices.Devices()) {
            const int32_t type = device->GetType();
            if ((type == kTypeChannel || type == kTypeIPCamera) && device->GetPTZEnableAutoPoll())
                polled.push_back(device.get());
        }
    }
    for (CIDevice* device : polled) {
        // A stop or a pause ends the pass between two devices.
        if ((IsRunning() && !m_running) || m_pause.Requested()) return;
        const uint32_t now = m_clock.TickCount();
        const uint32_t interval = static_cast<uint32_t>(std::max(device->GetPTZPollInterval(), 0)) * 1000u;
        if (now - device->GetLastPollTick() < interval) continue;
        device->SetLastPollTick(now);
        const int32_t preset = device->NextPTZPreset();
        if (preset < 0) continue;  // a tour without presets moves nothing
        CIDevice* parent = device->GetParent();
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
