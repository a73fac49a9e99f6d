#include "CClientManager.h"

#include <cstdlib>

namespace castlib {

std::atomic<uintptr_t> CClientManager::s_nextHandle{1};

CClientManager::CClientManager(CSourceManager& sources, CRTSPClient::Timing timing)
    : m_sources(sources), m_timing(timing)
{
}

CClientManager::~CClientManager() { StopAll(); }

int CClientManager::NewSession(int fd, std::string firstText)
{
    std::shared_ptr<CRTSPClient> session;
    try {
        session = std::make_shared<CRTSPClient>(s_nextHandle++, m_sources, m_timing);
    } catch (...) {
        return -1;
    }
    if (session->Attach(fd, std::move(firstText)) != 0)
        return -1;
    std::lock_guard lock(m_lock);
    if (session->Start() != 0) {
        // The session owns the socket now; closing it ends the connection.
        return 0;
    }
    m_active.emplace(session->Handle(), session);
    return 0;
}

int CClientManager::AttachMessage(int fd, const std::string& sessionText, uint32_t peerAddress)
{
    if (sessionText.size() != 8)
        return -1;
    char* end = nullptr;
    long number = strtol(sessionText.c_str(), &end, 10);
    if (*end != 0 || number <= 0)
        return -1;
    std::lock_guard lock(m_lock);
    for (auto& [handle, session] : m_active)
        if (session->SessionNumber() == number)
            return session->AttachMessageSocket(fd, peerAddress);
    return -1;
}

bool CClientManager::StopClient(uintptr_t handle)
{
    std::shared_ptr<CRTSPClient> session;
    {
        std::lock_guard lock(m_lock);
        auto it = m_active.find(handle);
        if (it == m_active.end())
            return false;
        session = std::move(it->second);
        m_active.erase(it);
    }
    session->Stop();
    return true;
}

void CClientManager::StopAll()
{
    std::map<uintptr_t, std::shared_ptr<CRTSPClient>> sessions;
    {
        std::lock_guard lock(m_lock);
        sessions.swap(m_active);
    }
    for (auto& [handle, session] : sessions)
        session->RequestStop();
    for (auto& [handle, session] : sessions)
        session->Stop();
}

std::shared_ptr<CRTSPClient> CClientManager::Find(uintptr_t handle)
{
    std::lock_guard lock(m_lock);
    auto it = m_active.find(handle);
    return it == m_active.end() ? nullptr : it->second;
}

int CClientManager::Count()
{
    std::lock_guard lock(m_lock);
    return int(m_active.size());
}

}  // namespace castlib
