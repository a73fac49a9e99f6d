/*
 * Sends keep-alives from a loop that sleeps on a condition variable, so that Stop can end the wait
 * early by setting the flag under the lock.
 */
#include "media/CRTCPInstance.h"

#include <algorithm>
#include <chrono>

#include "media/CRtspSession.h"

namespace devlink {

CRTCPInstance::CRTCPInstance(CRtspSession* session) : m_session(session) {}

CRTCPInstance::~CRTCPInstance() { Stop(); }

int CRTCPInstance::IntervalMs(int sessionTimeoutS)
{
    // Half the time-out in ms: 30 s gives 15000, while 60 s gives 30000 and is cut to 20000.
    int half = sessionTimeoutS > 0 ? sessionTimeoutS * 500 : 20000;
    return std::clamp(half, 500, 20000);
}

int CRTCPInstance::Start()
{
    if (IsRunning()) return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = false;
    }
    return JThread::Start();
}

void CRTCPInstance::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    Wait(kInfinite);
}

void* CRTCPInstance::ThreadBody()
{
    ThreadStarted();
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stop) {
        // KeepAlive can block on the network; unlocked, it does not hold up Stop setting the flag.
        lock.unlock();
        m_session->KeepAlive();
        auto interval = std::chrono::milliseconds(IntervalMs(m_session->SessionTimeoutSeconds()));
        lock.lock();
        m_wake.wait_for(lock, interval, [this] { return m_stop; });
    }
    return nullptr;
}

}  // namespace devlink
