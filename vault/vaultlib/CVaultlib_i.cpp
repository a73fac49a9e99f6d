#include "vault/vaultlib/CVaultlib_i.h"

#include <algorithm>
#include <iterator>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "log/Log.h"
#include "net/SocketUtil.h"
#include "sys/DescriptorLimit.h"
#include "vault/vaultlib/CClient.h"

namespace {
std::atomic<IRecClientLoginCallback*> g_callback{nullptr};
}

void CVaultlib_i::SetCallback(IRecClientLoginCallback* callback) { g_callback = callback; }
IRecClientLoginCallback* CVaultlib_i::Callback() { return g_callback; }

namespace {
// A refused address is logged at most once in this time.
constexpr int64_t kRefusalLogMs = 60000;
// A thread beyond those kept waiting that has had no connection for this
// long ends.
constexpr int kKeepIdleThreadMs = 30000;
// Threads kept waiting for connections, one per processor (at least two,
// at most eight): under many short queries a single one, waiting for its
// turn on a busy machine, holds every new connection in the listen queue.
int WaitingThreadCount() { return std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 2, 8); }
}  // namespace

CVaultlib_i::CVaultlib_i() : m_listen(std::make_unique<CVQSocket>()) {}

CVaultlib_i::~CVaultlib_i()
{
    StopService();
}

int CVaultlib_i::StartService(uint16_t port, const char* address)
{
    // Every session holds a descriptor: as many as the system lets us have.
    tarvo::sys::RaiseDescriptorLimit();
    std::vector<std::unique_ptr<CVQSocket>> idle;
    int started = 0;
    {
        std::lock_guard lock(m_listLock);
        if (m_listen && m_listen->Handle() >= 0) {
            // Its threads go on serving their sessions, which stay in the list.
            m_listen->Shutdown();
            m_retired.push_back(std::move(m_listen));
        }
        // Replaced listeners whose threads have all ended are closed now.
        const auto done = std::stable_partition(m_retired.begin(), m_retired.end(),
                                                [](const auto& l) { return l->AcceptThreadCount() != 0; });
        std::move(done, m_retired.end(), std::back_inserter(idle));
        m_retired.erase(done, m_retired.end());

        m_listen = std::make_unique<CVQSocket>();
        // Each thread serves the connection it accepts: as many threads as
        // sessions may run, and those that wait to accept.
        CVQSocket::AcceptThreads threads;
        threads.waiting = WaitingThreadCount();
        threads.most = m_limits.maxSessions + threads.waiting;
        threads.keepIdleMs = kKeepIdleThreadMs;
        if (m_listen->Create(CVQSocket::kTcp) != 0 || m_listen->Listen(this, nullptr, 200, port, address, threads) != 0) {
            m_listen->Close();
            m_listen.reset();
        } else {
            m_running = true;
            started = 1;
        }
    }
    for (auto& l : idle)
        l->Close();
    return started;
}

int CVaultlib_i::StopService()
{
    m_running = false;
    std::vector<std::unique_ptr<CVQSocket>> listeners;
    std::unordered_set<CClient*> sessions;
    {
        std::lock_guard lock(m_listLock);
        listeners.swap(m_retired);
        if (m_listen)
            listeners.push_back(std::move(m_listen));
        sessions.swap(m_sessions);
    }
    // No new session starts now; those that run end within about 50 ms.
    for (CClient* s : sessions)
        s->RequestStop();
    // Waits for every thread of the listeners: the sessions' bodies, and
    // those of sessions the host removed that are still ending, return.
    for (auto& l : listeners)
        l->Close();
    for (CClient* s : sessions)
        delete s;
    return 1;
}

int CVaultlib_i::GetClientAddr(void* session, char* address, uint16_t& port)
{
    if (!session || !address)
        return 0;
    auto* client = static_cast<CClient*>(session);
    // The host's callbacks ask on the session's own thread: neither the list
    // nor its lock, which every accept, report and removal of every session
    // shares, is needed to know that the session lives.
    std::unique_lock lock(m_listLock, std::defer_lock);
    if (client != CClient::OnThisThread()) {
        // Asked from elsewhere, the session may be freed once the lock is
        // let go.
        lock.lock();
        if (!m_sessions.contains(client))
            return 0;
    }
    return client->PeerAddress(address, port) ? 1 : 0;
}

void CVaultlib_i::RemoveClient(void* session)
{
    auto* found = static_cast<CClient*>(session);
    {
        std::lock_guard lock(m_listLock);
        if (m_sessions.erase(found) == 0)
            return;
    }
    found->RequestStop();
    // A body still on its way out (its leave callback returning) frees the
    // session itself: the caller, the host's window thread, never waits for
    // a session's thread.
    if (!found->FreeWhenEnded())
        delete found;
}

uint16_t CVaultlib_i::ListenPort()
{
    std::lock_guard lock(m_listLock);
    return m_listen ? m_listen->LocalPort() : 0;
}

size_t CVaultlib_i::ServiceThreadCount()
{
    std::lock_guard lock(m_listLock);
    return m_listen ? m_listen->AcceptThreadCount() : 0;
}

size_t CVaultlib_i::WaitingServiceThreadCount()
{
    std::lock_guard lock(m_listLock);
    return m_listen ? m_listen->WaitingAcceptThreadCount() : 0;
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
    std::erase_if(m_sessions, [](CClient* s) {
        if (s->IsRunning())
            return false;
        delete s;  // its thread has returned: the join is immediate
        return true;
    });
}

void CVaultlib_i::SessionStarted(uint32_t address)
{
    ++m_liveSessions;
    std::lock_guard lock(m_addressLock);
    ++m_perAddress[address];
}

void CVaultlib_i::SessionStopped(uint32_t address)
{
    --m_liveSessions;
    std::lock_guard lock(m_addressLock);
    const auto it = m_perAddress.find(address);
    if (it != m_perAddress.end() && --it->second <= 0)
        m_perAddress.erase(it);
}

int CVaultlib_i::AddressSessions(uint32_t address)
{
    std::lock_guard lock(m_addressLock);
    const auto it = m_perAddress.find(address);
    return it == m_perAddress.end() ? 0 : it->second;
}

bool CVaultlib_i::EvictLongestIdleLocked()
{
    int live = 0;
    CClient* idlest = nullptr;
    for (CClient* s : m_sessions) {
        // Ended sessions wait in the list until the host removes them: the
        // stop mark, set as a session ends, passes them over without a lock.
        if (s->StopRequested() || !s->IsRunning())
            continue;
        ++live;
        if (s->Busy())
            continue;
        if (!idlest || s->LastActivityMs() < idlest->LastActivityMs() ||
            (s->LastActivityMs() == idlest->LastActivityMs() && s->ListedOrder() < idlest->ListedOrder()))
            idlest = s;
    }
    if (live < m_limits.maxSessions)
        return true;
    if (!idlest)
        return false;
    idlest->RequestStop();  // its thread ends at once and frees its place
    return true;
}

void CVaultlib_i::RefuseOverAddressLimit(int handle, uint32_t address)
{
    // A reset at once: the host learns now, and no closing connection stays behind here.
    const linger reset{1, 0};
    ::setsockopt(handle, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    const int64_t now = tarvo::net::MonotonicMs();
    {
        std::lock_guard lock(m_addressLock);
        if (m_refusalLogged.size() >= 4096)
            std::erase_if(m_refusalLogged, [&](const auto& entry) { return now - entry.second >= kRefusalLogMs; });
        auto [logged, first] = m_refusalLogged.try_emplace(address, now);
        if (!first && now - logged->second < kRefusalLogMs)
            return;
        logged->second = now;
    }
    in_addr text{htonl(address)};
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &text, dotted, sizeof dotted);
    Log("vaultlib: connections from %s refused: it holds %d, the most one address may hold", dotted,
        m_addressLimit.load());
}

bool CVaultlib_i::OnAccept(int handle)
{
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 || peer.sin_family != AF_INET)
        return false;  // gone already
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    // Made before the list lock is taken, which every accept, report and
    // removal of every session shares.
    auto created = std::make_unique<CClient>(*this);
    if (created->Socket().Create(CVQSocket::kTcp) != 0)
        return false;
    // Replies and interleaved RTP go out whole; none may wait for an ACK.
    tarvo::net::SetNoDelay(handle);
    CClient* session = nullptr;
    bool overAddressLimit = false;
    {
        std::lock_guard lock(m_listLock);
        if (!m_running)
            return false;
        ReapEndedLocked();
        // Sessions are counted under this lock as they are listed: the
        // count of an address never passes its limit.
        const int most = m_addressLimit.load();
        overAddressLimit = most > 0 && AddressSessions(address) >= most;
        // Fewer live sessions than the limit cannot be at it.
        if (!overAddressLimit && m_liveSessions.load() >= m_limits.maxSessions && !EvictLongestIdleLocked())
            return false;
        if (!overAddressLimit) {
            created->Socket().SetSocket(handle);
            created->MarkRunning(++m_listings, address);
            session = created.release();
            m_sessions.insert(session);
        }
    }
    if (overAddressLimit) {
        RefuseOverAddressLimit(handle, address);
        return false;
    }
    // This accept thread serves the session; another waits for the next
    // connection meanwhile. The session may be freed by the time Serve
    // returns.
    session->Serve();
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
