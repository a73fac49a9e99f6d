#include "CVaultlib_i.h"

#include <algorithm>

#include "CClient.h"
#include "net/SocketUtil.h"

namespace {
std::atomic<IRecClientLoginCallback*> g_callback{nullptr};
}

void CVaultlib_i::SetCallback(IRecClientLoginCallback* callback) { g_callback = callback; }
IRecClientLoginCallback* CVaultlib_i::Callback() { return g_callback; }

namespace {
// A session thread that has had no session for this long ends.
constexpr int kKeepIdleThreadMs = 30000;
constexpr int32_t kSessionStackBytes = 256 * 1024;
}  // namespace

CVaultlib_i::CVaultlib_i()
    : m_listen(std::make_unique<CVQSocket>()), m_threads(kSessionStackBytes, kKeepIdleThreadMs)
{
}

CVaultlib_i::~CVaultlib_i()
{
    StopService();
}

int CVaultlib_i::StartService(uint16_t port, const char* address)
{
    std::lock_guard lock(m_listLock);
    if (m_listen)
        m_listen->Close();
    m_listen = std::make_unique<CVQSocket>();
    if (m_listen->Create(CVQSocket::kTcp) != 0 || m_listen->Listen(this, nullptr, 200, port, address) != 0) {
        m_listen->Close();
        m_listen.reset();
        return 0;
    }
    m_running = true;
    return 1;
}

int CVaultlib_i::StopService()
{
    m_running = false;
    std::unique_ptr<CVQSocket> listen;
    std::vector<CClient*> sessions;
    {
        std::lock_guard lock(m_listLock);
        listen = std::move(m_listen);
        sessions.swap(m_sessions);
    }
    // Close the listener first, so no accept runs while sessions go.
    if (listen)
        listen->Close();
    for (CClient* s : sessions)
        s->RequestStop();
    for (CClient* s : sessions)
        delete s;  // waits for its body
    // Sessions removed by the host before the stop may still be ending.
    m_threads.Stop();
    return 1;
}

int CVaultlib_i::GetClientAddr(void* session, char* address, uint16_t& port)
{
    if (!session || !address)
        return 0;
    std::lock_guard lock(m_listLock);
    const auto it = std::find(m_sessions.begin(), m_sessions.end(), static_cast<CClient*>(session));
    if (it == m_sessions.end())
        return 0;
    return (*it)->Socket().GetPeerAddr(address, port) == 0 ? 1 : 0;
}

void CVaultlib_i::RemoveClient(void* session)
{
    CClient* found = nullptr;
    {
        std::lock_guard lock(m_listLock);
        const auto it = std::find(m_sessions.begin(), m_sessions.end(), static_cast<CClient*>(session));
        if (it == m_sessions.end())
            return;
        found = *it;
        m_sessions.erase(it);
    }
    found->RequestStop();
    delete found;
}

uint16_t CVaultlib_i::ListenPort()
{
    std::lock_guard lock(m_listLock);
    return m_listen ? m_listen->LocalPort() : 0;
}

size_t CVaultlib_i::SessionCount()
{
    std::lock_guard lock(m_listLock);
    return m_sessions.size();
}

void CVaultlib_i::ReapEndedLocked()
{
    if (Callback())
        return;
    auto ended = std::stable_partition(m_sessions.begin(), m_sessions.end(),
                                       [](CClient* s) { return s->IsRunning(); });
    for (auto it = ended; it != m_sessions.end(); ++it)
        delete *it;  // its thread has returned: the join is immediate
    m_sessions.erase(ended, m_sessions.end());
}

bool CVaultlib_i::OnAccept(int handle)
{
    std::lock_guard lock(m_listLock);
    if (!m_running)
        return false;
    ReapEndedLocked();
    int live = 0;
    CClient* oldestSilent = nullptr;
    for (CClient* s : m_sessions) {
        if (!s->IsRunning() || s->StopRequested())
            continue;
        ++live;
        if (!s->HasRequest() && (!oldestSilent || s->AcceptedMs() < oldestSilent->AcceptedMs()))
            oldestSilent = s;
    }
    if (live >= m_limits.maxSessions) {
        if (!oldestSilent)
            return false;
        oldestSilent->RequestStop();  // its thread ends at once and frees its place
    }
    auto session = std::make_unique<CClient>(*this);
    if (session->Socket().Create(CVQSocket::kTcp) != 0)
        return false;
    session->Socket().SetSocket(handle);
    // Replies and interleaved RTP go out whole; none may wait for an ACK.
    tarvo::net::SetNoDelay(handle);
    // The accept thread goes on at once; a waiting session thread takes
    // the session, or a new one while fewer than the limit run.
    if (!session->Start(m_threads, m_limits.maxSessions))
        return true;  // the session's socket closes the handle as it goes
    m_sessions.push_back(session.release());
    return true;
}

void CVaultlib_i::SetBackupCredentials(const std::string& user, const std::string& password)
{
    std::lock_guard lock(m_credentialLock);
    m_backupUser = user;
    m_backupPassword = password;
    m_hasCredentials = true;
}

bool CVaultlib_i::CheckBackupCredentials(const std::string& user, const std::string& password)
{
    std::lock_guard lock(m_credentialLock);
    return m_hasCredentials && user == m_backupUser && password == m_backupPassword;
}
