#pragma once
// The thread that sets device clocks. Synchronise() replaces the queue with
// copies of the devices and wakes the worker; the worker takes the queue
// whole and sets each device to the computer's local time, taken just
// before its request, one after the other. Each result goes to the report
// function on the worker thread. A Synchronise during a pass is kept for
// the next pass: the worker resets its wake-up event before it takes the
// queue. Stop() ends the request in hand (a device that accepts and never
// answers would otherwise hold it for libcurl's 60-second low-speed limit)
// and joins the thread; the devices behind it are not contacted.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "threadkit/CVQEvent.h"
#include "threadkit/JMutex.h"
#include "tools/clockset/DeviceTimeRecord.h"

class ClockWorker {
public:
    // set: true when the device's clock was set.
    using Report = std::function<void(const DeviceTimeRecord& device, bool set)>;

    ClockWorker(Report report, std::string caFile);
    ~ClockWorker();  // Stop()
    ClockWorker(const ClockWorker&) = delete;
    ClockWorker& operator=(const ClockWorker&) = delete;

    // False when the event or the thread cannot be made.
    bool Start();
    void Synchronise(std::vector<DeviceTimeRecord> devices);
    void Stop();

private:
    void Run();

    const Report m_report;
    const std::string m_caFile;
    JMutex m_queueLock;
    std::vector<DeviceTimeRecord> m_queue;  // guarded by m_queueLock
    CVQEvent m_wake;                        // manual reset
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};  // ends the transfer in hand
    std::thread m_thread;
};
