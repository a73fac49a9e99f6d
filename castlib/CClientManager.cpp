/*
 * Hands viewer connections to sessions and keeps each session in one of two places: the active
 * map, by handle, or the idle pool. NewSession moves a session from the pool, or a new one, into
 * the map; StopClient takes it back out and pools it if there is room. Where both locks are held,
 * m_activeLock is taken first.
 */
#include "castlib/CClientManager.h"

#include "castlib/CSourceManager.h"

#include <cstdlib>

namespace castlib {

// Counting starts at 1, so 0 names no session.
std::atomic<uintptr_t> CClientManager::s_nextHandle{1};

CClientManager::CClientManager(CSourceManager& sources, CRTSPClient::Timing timing)
    : m_sources(sources), m_timing(timing)
{
}

CClientManager::~CClientManager() { StopAll(); }

int CClientManager::NewSession(int fd, std::string firstText)
{
    std::shared_ptr<CRTSPClient> session;
    {
        std::lock_guard lock(m_idleLock);
        if (!m_idle.empty()) {
            session = std::move(m_idle.back());
            m_idle.pop_back();
        }
    }
    if (!session) {
        try {
            session = std::make_shared<CRTSPClient>(m_sources, m_timing);
        } catch (...) {
            return -1;
        }
        if (session->Prepare() != 0)
            return -1;
    }
    // Held from the handle's choice to the map entry: a lookup by this handle that comes in once
    // the session is awake waits until the entry is there.
    std::lock_guard lock(m_activeLock);
    const uintptr_t handle = s_nextHandle++;
    if (session->Attach(handle, fd, std::move(firstText)) != 0) {
        std::lock_guard idle(m_idleLock);
        if (m_idle.size() < kMaxIdle)
            m_idle.push_back(std::move(session));
        return -1;
    }
    session->Wake();
    m_active.emplace(handle, std::move(session));
    return 0;
}

int CClientManager::AttachMessage(int fd, const std::string& sessionText, uint32_t peerAddress)
{
    if (sessionText.size() != 8)
        return -1;
    char* end = nullptr;
    // "00000042" gives 42. Text after the digits and numbers below 1 are refused.
    long number = strtol(sessionText.c_str(), &end, 10);
    if (*end != 0 || number <= 0)
        return -1;
    std::lock_guard lock(m_activeLock);
    for (auto& [handle, session] : m_active)
        if (session->SessionNumber() == number)
            return session->AttachMessageSocket(fd, peerAddress);
    return -1;
}

bool CClientManager::StopClient(uintptr_t handle)
{
    // The session leaves the map under the lock, so of two calls with the same handle only one
    // stops it and the other returns false.
    std::shared_ptr<CRTSPClient> session;
    {
        std::lock_guard lock(m_activeLock);
        auto it = m_active.find(handle);
        if (it == m_active.end())
            return false;
        session = std::move(it->second);
        m_active.erase(it);
    }
    session->Stop();
    // A pooled session must not stay in any source's viewer list.
    m_sources.DetachViewer(session->SourceId(), session.get());
    session->Release();
    // NewSession can take the session as soon as it is pooled, so stopping, detaching and
    // releasing have to be finished by now.
    std::lock_guard lock(m_idleLock);
    if (m_idle.size() < kMaxIdle)
        m_idle.push_back(std::move(session));
    return true;  // an unpooled session is joined and destroyed here
}

void CClientManager::StopAll()
{
    std::map<uintptr_t, std::shared_ptr<CRTSPClient>> sessions;
    std::vector<std::shared_ptr<CRTSPClient>> idle;
    {
        std::lock_guard lock(m_activeLock);
        sessions.swap(m_active);
    }
    {
        std::lock_guard lock(m_idleLock);
        idle.swap(m_idle);
    }
    // All are told to stop before the first Stop(), so that they can wind down side by side.
    for (auto& [handle, session] : sessions)
        session->RequestStop();
    for (auto& [handle, session] : sessions)
        session->Stop();
}

// The caller's share keeps the object alive after StopClient, but by then it may be pooled or
// serving another viewer.
std::shared_ptr<CRTSPClient> CClientManager::Find(uintptr_t handle)
{
    std::lock_guard lock(m_activeLock);
    auto it = m_active.find(handle);
    return it == m_active.end() ? nullptr : it->second;
}

int CClientManager::Count()
{
    std::lock_guard lock(m_activeLock);
    return int(m_active.size());
}

int CClientManager::IdleCount()
{
    std::lock_guard lock(m_idleLock);
    return int(m_idle.size());
}

}  // namespace castlib
