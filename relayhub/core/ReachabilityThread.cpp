/*
 * Runs one worker that walks the devices by ID, probes them and stores the result. Other threads
 * steer it through the run and pause flags, which wake its waits, and m_keepProbing, which is
 * passed to the probes. The worker reports a standstill through m_paused, on which PauseForEdit
 * waits. Each PauseForEdit needs a later Resume, or the worker stays parked until Stop.
 */
#include "relayhub/core/ReachabilityThread.h"

#include "log/Log.h"
#include "net/IcmpProbe.h"
#include "relayhub/core/RelayDeviceList.h"

#include <chrono>

namespace relayhub {

using tarvo::net::ProbeResult;

ReachabilityThread::ReachabilityThread(RelayDeviceList& devices) : ReachabilityThread(devices, Options{}) {}

ReachabilityThread::ReachabilityThread(RelayDeviceList& devices, Options options)
    : m_devices(devices), m_options(options)
{
    m_paused.Create(1, 0);
}

ReachabilityThread::~ReachabilityThread() { Stop(); }

void ReachabilityThread::Start()
{
    // Assigning to a std::thread that is still joinable would end the process. The pause flag is
    // left as it is, so a thread started during a pause parks at once.
    if (m_thread.joinable())
        return;
    m_run = true;
    m_keepProbing = !m_pause.load();
    m_thread = std::thread([this] { Run(); });
}

void ReachabilityThread::Stop()
{
    {
        // The flags change under the lock so that a waiter cannot test them, miss the notification
        // and then sleep on. The join comes after the lock is released, because the thread needs
        // it to leave its wait.
        std::lock_guard lock(m_waitLock);
        m_run = false;
        m_keepProbing = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void ReachabilityThread::PauseForEdit()
{
    bool running = false;
    {
        std::lock_guard lock(m_waitLock);
        m_pause = true;
        m_keepProbing = false;
        running = m_run.load();
    }
    m_wake.notify_all();
    // A thread stopped meanwhile signals the pause at its end.
    if (running)
        m_paused.Wait(CVQEvent::kInfinite);
}

void ReachabilityThread::Resume()
{
    {
        std::lock_guard lock(m_waitLock);
        m_pause = false;
        // Stays false when the thread has been stopped; a resume alone must not permit probing.
        m_keepProbing = m_run.load();
    }
    m_wake.notify_all();
}

bool ReachabilityThread::Sleep(int ms)
{
    std::unique_lock lock(m_waitLock);
    // wait_for returns the predicate's value, so true from it means interrupted, and the result is
    // turned round.
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return Interrupted(); });
}

int ReachabilityThread::Probe(const std::string& host, int rtspPort)
{
    if (host.size() > 255)
        return 0;
    ProbeResult echo = ProbeResult::kUnavailable;
    if (m_options.allowPingSocket) {
        echo = tarvo::net::IcmpEchoProbe(host, m_options.echoMs, &m_keepProbing);
        if (echo == ProbeResult::kAnswered)
            return 1;
    }
    if (Interrupted())
        return 0;
    ProbeResult raw = ProbeResult::kUnavailable;
    if (m_options.allowRawSocket) {
        raw = tarvo::net::RawIcmpProbe(host, m_options.rawMs, nullptr, &m_keepProbing);
        if (raw == ProbeResult::kAnswered)
            return 1;
    }
    // Silence is final as soon as one kind of socket could be used. The TCP connect is left for
    // the case that both are unavailable, which includes being switched off in the options.
    if (echo != ProbeResult::kUnavailable || raw != ProbeResult::kUnavailable || Interrupted())
        return 0;
    if (!m_fallbackLogged) {
        m_fallbackLogged = true;
        ::Log("No ICMP socket may be opened here: devices are checked by a TCP connect to their RTSP port");
    }
    return tarvo::net::TcpConnectProbe(host, rtspPort, m_options.connectMs, &m_keepProbing) == ProbeResult::kAnswered;
}

void ReachabilityThread::Run()
{
    while (m_run.load()) {
        if (m_pause.load()) {
            m_paused.Set();
            {
                std::unique_lock lock(m_waitLock);
                m_wake.wait(lock, [this] { return !m_pause.load() || !m_run.load(); });
            }
            // The event is reset by hand; left set, it would let the next PauseForEdit return
            // before the thread stands still.
            m_paused.Reset();
            if (!m_run.load())
                break;
        }
        bool abandoned = false;
        int32_t last = INT32_MIN;
        // Each step asks for the next higher ID instead of keeping an iterator, so the walk goes
        // on correctly when devices come or go between steps.
        while (auto device = m_devices.NextAfter(last)) {
            last = device->id;
            if (Interrupted()) {
                abandoned = true;
                break;
            }
            if (m_probed.count(device->id)) {
                Sleep(m_options.stepMs);
                continue;
            }
            if (device->type == kTypeChannel)
                continue;
            const int online = Probe(device->host, device->rtspPort);
            // A probe cut short also gives 0, so its result is dropped. The device stays out of
            // m_probed and gets its turn after the pause.
            if (Interrupted()) {
                abandoned = true;
                break;
            }
            m_probed.insert(device->id);
            m_devices.SetOnline(device->id, online);
            Sleep(m_options.stepMs);
        }
        // Only a full pass empties the set. If a pause falls after 10 and 20 of 10, 20 and 30, the
        // next pass steps over those two and probes 30.
        if (!abandoned) {
            m_probed.clear();
            ++m_passes;
        }
        // Keeps an empty map, or one with channels only, from turning this loop into a busy one.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Releases a PauseForEdit that saw the thread running just before it was stopped.
    m_paused.Set();
}

}  // namespace relayhub
