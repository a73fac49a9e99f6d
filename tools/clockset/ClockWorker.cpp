/*
 * Sets device clocks on one background thread. Synchronise hands a device list to Run through
 * m_queue and the m_wake event, and Run passes each result to m_report. m_running tells the loop
 * to end, while m_stopping is handed down into the transfer.
 */
#include "tools/clockset/ClockWorker.h"

#include <system_error>

#include "tools/clockset/DeviceClock.h"

ClockWorker::ClockWorker(Report report, std::string caFile) : m_report(std::move(report)), m_caFile(std::move(caFile))
{
}

ClockWorker::~ClockWorker() { Stop(); }

bool ClockWorker::Start()
{
    if (m_thread.joinable())
        return true;
    m_wake.Create(1, 0);
    m_stopping = false;
    // Set before the thread exists, as Run returns on a wake-up that finds it false.
    m_running = true;
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        m_running = false;
        return false;
    }
    return true;
}

void ClockWorker::Synchronise(std::vector<DeviceTimeRecord> devices)
{
    {
        JMutexAutoLock lock(m_queueLock);
        m_queue = std::move(devices);
    }
    m_wake.Set();
}

void ClockWorker::Stop()
{
    m_running = false;
    m_stopping = true;
    // Set after both flags, so a worker woken from its wait already sees m_running false and
    // leaves.
    m_wake.Set();
    if (m_thread.joinable())
        m_thread.join();
}

void ClockWorker::Run()
{
    for (;;) {
        m_wake.Wait(CVQEvent::kInfinite);
        if (!m_running)
            return;
        m_wake.Reset();
        std::vector<DeviceTimeRecord> pass;
        {
            JMutexAutoLock lock(m_queueLock);
            // Leaves m_queue empty, so a wake-up without new devices runs an empty pass.
            pass.swap(m_queue);
        }
        for (const DeviceTimeRecord& device : pass) {
            if (!m_running)
                return;
            const bool set = SetDeviceClock(device, LocalNow(), m_caFile, &m_stopping);
            if (!m_running)
                return;  // ended by Stop: no result of this device
            m_report(device, set);
        }
    }
}
