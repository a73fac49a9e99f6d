#pragma once
// The worker that checks which devices answer: it walks the device map in
// ascending ID order, probes every video server and camera by its host
// (ICMP echo through a ping socket, then a raw socket; a TCP connect to the
// device's RTSP port where neither kind of socket may be opened here),
// stores the online flag and tells the device tree. One device every
// 500 ms; channels are skipped at once.
//
// The device configuration pauses it (PauseForEdit/Resume): the thread
// stops between two devices and abandons its pass; devices probed before
// the pause are not probed again in that pass. Stop and a pause end the
// wait between two devices at once; a probe notices them within 100 ms.

#include "threadkit/CVQEvent.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <thread>

namespace relayhub {

class RelayDeviceList;

class ReachabilityThread {
public:
    struct Options {
        bool allowPingSocket = true;
        bool allowRawSocket = true;
        int echoMs = 2000;     // system echo probe
        int rawMs = 1000;      // raw echo probe
        int connectMs = 2000;  // TCP connect when ICMP is not allowed here
        int stepMs = 500;      // between two devices
    };

    explicit ReachabilityThread(RelayDeviceList& devices);
    ReachabilityThread(RelayDeviceList& devices, Options options);
    ~ReachabilityThread();
    ReachabilityThread(const ReachabilityThread&) = delete;
    ReachabilityThread& operator=(const ReachabilityThread&) = delete;

    void Start();
    // Clears the run flag and waits for the thread's end.
    void Stop();

    // Sets the pause flag and waits until the thread stands still (at once
    // when it does not run). May run on another thread than Start and Stop.
    void PauseForEdit();
    void Resume();

    // Completed passes over the whole map (tests).
    int Passes() const { return m_passes.load(); }

private:
    void Run();
    // Probes one host: 1 answered.
    int Probe(const std::string& host, int rtspPort);
    // Waits `ms` unless stopped or paused meanwhile; false when cut short.
    bool Sleep(int ms);
    bool Interrupted() const { return !m_run.load() || m_pause.load(); }

    RelayDeviceList& m_devices;
    Options m_options;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_pause{false};
    std::atomic<bool> m_keepProbing{false};  // run and not paused, for the probes' waits
    std::atomic<int> m_passes{0};
    // The flags above change under this lock and wake the thread's waits.
    std::mutex m_waitLock;
    std::condition_variable m_wake;
    CVQEvent m_paused;           // manual reset
    std::set<int32_t> m_probed;  // thread only
    bool m_fallbackLogged = false;
    std::thread m_thread;
};

}  // namespace relayhub
