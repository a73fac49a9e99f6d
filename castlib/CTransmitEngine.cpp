#include "castlib/CTransmitEngine.h"

#include "castlib/AddressConnections.h"
#include "castlib/FirstRequest.h"
#include "castlib/HostQuery.h"
#include "castlib/NetUtil.h"
#include "castlib/Notifier.h"
#include "log/Log.h"
#include "sys/DescriptorLimit.h"
#include "sys/UniqueFd.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace castlib {

namespace {

// Descriptors kept back, beside those the process holds when the server
// starts: a few sources (each its device connections, and its senders'
// wake-ups and pipes), the host's database, log files and reachability
// probes.
constexpr int kReservedDescriptors = 32;
// A viewer's connection and its session's wake-up.
constexpr int kDescriptorsPerConnection = 2;
// Silent connections shut down to make room that the dispatcher has not
// closed yet, at most: they hold descriptors beyond the most connections,
// out of those kept back.
constexpr int kMostClosingForRoom = 8;

constexpr size_t kQueryOut = 204800;
constexpr size_t kAlarmOut = 102400;
constexpr size_t kUpdateReply = 79208;

// "200 OK" and "201 FAILD" go out as 10-byte fields.
bool SendField(int fd, const char* text)
{
    char field[10] = {};
    memcpy(field, text, strlen(text));
    return SendAll(fd, field, sizeof field, 3000);
}

}  // namespace

CTransmitEngine::CTransmitEngine() : CTransmitEngine(Timing{}) {}

CTransmitEngine::CTransmitEngine(Timing timing) : m_timing(timing)
{
    m_systemWake.Create(1, 0);
}

CTransmitEngine::~CTransmitEngine() { Stop(); }

void CTransmitEngine::SetAddressLimit(int most) { m_addressLimit = std::max(0, most); }

void CTransmitEngine::SetDefaultViewerLimit(int limit)
{
    m_defaultViewerLimit = limit;
    if (m_sources)
        m_sources->SetDefaultLimit(limit);
}

int CTransmitEngine::Run(const TransmitServerParam& param)
{
    if (m_running)
        return -101;
    // Every viewer holds a descriptor or two: as many as the system lets us
    // have, less those kept back for the engine's and the host's own work.
    const int limit = tarvo::sys::RaiseDescriptorLimit();
    m_mostConnections =
        std::max(1, (limit - tarvo::sys::OpenDescriptorCount() - kReservedDescriptors) / kDescriptorsPerConnection);
    if (m_timing.mostConnections > 0)
        m_mostConnections = std::min(m_mostConnections, m_timing.mostConnections);
    Log("castlib: the descriptor limit %d leaves room for %d connections at once", limit, m_mostConnections);
    m_param = param;
    m_param.address[sizeof m_param.address - 1] = 0;
    Notifier::Instance().SetWindow(m_param.notifyWindow);
    int code = 0;
    try {
        m_clients.reset();
        m_sources = std::make_unique<CSourceManager>(m_timing.source);
        m_sources->SetDefaultLimit(m_defaultViewerLimit);
        m_clients = std::make_unique<CClientManager>(*m_sources, m_timing.viewer);
    } catch (...) {
        code = m_sources ? -1 : -3;
    }
    if (code == 0) {
        m_stopDispatch = false;
        m_dispatchEpoll = epoll_create1(EPOLL_CLOEXEC);
        m_dispatchWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        epoll_event wake{};
        wake.events = EPOLLIN;
        wake.data.fd = m_dispatchWakeFd;
        try {
            if (m_dispatchEpoll < 0 || m_dispatchWakeFd < 0 ||
                epoll_ctl(m_dispatchEpoll, EPOLL_CTL_ADD, m_dispatchWakeFd, &wake) != 0)
                code = -4;
            else
                m_dispatchThread = std::thread([this] { DispatchLoop(); });
        } catch (...) {
            code = -4;
        }
    }
    if (code == 0 && OpenListener() != 0)
        code = -5;
    if (code == 0) {
        m_systemWake.Reset();
        m_stopSystem = false;
        try {
            m_systemThread = std::thread([this] { SystemLoop(); });
        } catch (...) {
            code = -6;
        }
    }
    if (code == 0) {
        try {
            m_talk = std::make_unique<CTalkRelay>(m_timing.talk);
        } catch (...) {
            code = -7;
        }
    }
    if (code == 0 && m_talk->Start() != 0)
        code = -8;
    if (code != 0) {
        TearDown();
        return code;
    }
    m_running = true;
    return 0;
}

int CTransmitEngine::OpenListener()
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(m_param.port);
    if (inet_pton(AF_INET, m_param.address, &sa.sin_addr) != 1)
        return -1;
    tarvo::sys::UniqueFd listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener)
        return -1;
    const int fd = listener.get();
    int one = 1;
    socklen_t len = sizeof sa;
    // The system's longest queue of connections not yet accepted: a host
    // that floods the port (and is refused by the accept thread) must not
    // fill a short queue, where the others' connection requests are dropped
    // and tried again only a second later.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, SOMAXCONN) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        return -1;
    m_listenFd = listener.release();
    m_port = ntohs(sa.sin_port);
    m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    m_stopAccept = false;
    try {
        m_acceptThread = std::thread([this] { AcceptLoop(); });
    } catch (...) {
        CloseSocket(m_listenFd);
        return -1;
    }
    return 0;
}

void CTransmitEngine::TearDown()
{
    if (m_talk)
        m_talk->Stop();
    m_stopAccept = m_stopDispatch = m_stopSystem = true;
    if (m_acceptThread.joinable()) {
        shutdown(m_listenFd, SHUT_RDWR);
        {
            std::lock_guard lock(m_pendingLock);  // not told between its check and its wait
            m_closedForRoom.notify_all();
        }
        m_acceptThread.join();
    }
    CloseSocket(m_listenFd);
    if (m_spareFd >= 0)
        close(m_spareFd);
    m_spareFd = -1;
    if (m_dispatchThread.joinable()) {
        uint64_t one = 1;
        (void)!write(m_dispatchWakeFd, &one, sizeof one);
        m_dispatchThread.join();
    }
    {
        std::lock_guard lock(m_pendingLock);
        for (auto& [fd, p] : m_pending)
            CloseSocket(p.fd);
        m_pending.clear();
    }
    CloseSocket(m_dispatchEpoll);
    CloseSocket(m_dispatchWakeFd);
    if (m_systemThread.joinable()) {
        m_systemWake.Set();
        m_systemThread.join();
    }
    {
        std::lock_guard lock(m_systemLock);
        for (auto& r : m_system)
            CloseSocket(r.fd);
        m_system.clear();
    }
    if (m_clients) {
        // First pass: no session may start streaming a source being closed.
        m_clients->StopAll();
    }
    if (m_sources)
        m_sources->StopAll();
    m_talk.reset();
    m_clients.reset();
    m_sources.reset();
    m_running = false;
}

int CTransmitEngine::Stop()
{
    if (!m_running)
        return -101;
    TearDown();
    return 0;
}

void CTransmitEngine::AcceptLoop()
{
    while (!m_stopAccept.load()) {
        pollfd p{m_listenFd, POLLIN, 0};
        int r = poll(&p, 1, -1);
        if (m_stopAccept.load())
            return;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (m_spareFd < 0)  // given up, or not to be had at the last try
            m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd < 0) {
            // Without a descriptor the connection would wait in the queue,
            // unanswered, until one is free.
            if (errno == EMFILE || errno == ENFILE)
                RefuseWithSpareDescriptor();
            // One failed accept (a peer that left, no memory for a moment)
            // must not end the listener; back off briefly.
            else if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN)
                usleep(10000);
            continue;
        }
        const uint32_t address = ntohl(peer.sin_addr.s_addr);
        // At the most the descriptors allow, a silent connection makes room
        // for the new one; without one the new one is refused.
        if (AddressConnections::Instance().Total() >= m_mostConnections) {
            const bool room = EvictOldestPending();
            NoteFull(address, room);
            if (!room) {
                Refuse(fd, address, Refusal::Full);
                continue;
            }
        }
        if (!AddressConnections::Instance().Admit(fd, address, m_addressLimit.load())) {
            Refuse(fd, address, Refusal::AddressLimit);
            continue;
        }
        std::lock_guard lock(m_pendingLock);
        epoll_event e{};
        e.events = EPOLLIN | EPOLLRDHUP;
        e.data.fd = fd;
        // A socket handed over and closed meanwhile may come back with the
        // same number before the dispatcher has let go of its entry.
        if (epoll_ctl(m_dispatchEpoll, EPOLL_CTL_ADD, fd, &e) == 0)
            m_pending.insert_or_assign(fd, Pending{fd, TickMs(), {}, ++m_acceptSerial});
        else
            CloseSocket(fd);
    }
}

void CTransmitEngine::Refuse(int fd, uint32_t address, Refusal why)
{
    // A reset at once: the host learns now, and no closing connection stays behind here.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
    if (why == Refusal::Full)
        return;  // told by NoteFull
    const uint64_t now = TickMs();
    in_addr text{htonl(address)};
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &text, dotted, sizeof dotted);
    if (why == Refusal::OutOfDescriptors) {
        ++m_spareRefusals;
        if (m_spareLogged != 0 && now - m_spareLogged < kRefusalLogMs)
            return;
        m_spareLogged = now;
        Log("castlib: connection from %s refused: the process has no descriptor left (%d refused since the last "
            "line)",
            dotted, m_spareRefusals);
        m_spareRefusals = 0;
        return;
    }
    if (m_refusalLogged.size() >= 4096)
        std::erase_if(m_refusalLogged, [&](const auto& entry) { return now - entry.second >= kRefusalLogMs; });
    auto [logged, first] = m_refusalLogged.try_emplace(address, now);
    if (!first && now - logged->second < kRefusalLogMs)
        return;
    logged->second = now;
    Log("castlib: connections from %s refused: it holds %d, the most one address may hold", dotted,
        m_addressLimit.load());
}

void CTransmitEngine::NoteFull(uint32_t address, bool madeRoom)
{
    ++(madeRoom ? m_fullEvicted : m_fullRefused);
    const uint64_t now = TickMs();
    if (m_fullLogged != 0 && now - m_fullLogged < kRefusalLogMs)
        return;
    m_fullLogged = now;
    in_addr text{htonl(address)};
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &text, dotted, sizeof dotted);
    Log("castlib: %d connections are open, the most the descriptor limit leaves room for; since the last line %d "
        "silent ones were closed for new ones and %d new ones refused (the last from %s)",
        m_mostConnections, m_fullEvicted, m_fullRefused, dotted);
    m_fullEvicted = m_fullRefused = 0;
}

bool CTransmitEngine::EvictOldestPending()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timing.pendingLifeMs);
    std::unique_lock lock(m_pendingLock);
    for (;;) {
        Pending* oldest = nullptr;
        int closing = 0;
        for (auto& [fd, entry] : m_pending) {
            if (entry.accepted == 0)
                ++closing;
            else if (!oldest || entry.serial < oldest->serial)
                oldest = &entry;
        }
        if (!oldest || m_stopAccept.load())
            return false;
        if (closing < kMostClosingForRoom) {
            // Its end of file wakes the dispatcher, which closes it; marked,
            // the sweep closes it too.
            oldest->accepted = 0;
            shutdown(oldest->fd, SHUT_RDWR);
            return true;
        }
        // Those still to be closed hold their descriptors: under a flood the
        // new connections wait for the dispatcher rather than take them all.
        if (m_closedForRoom.wait_until(lock, deadline) == std::cv_status::timeout)
            return false;
    }
}

void CTransmitEngine::RefuseWithSpareDescriptor()
{
    if (m_spareFd >= 0) {
        close(m_spareFd);
        m_spareFd = -1;
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
        if (fd >= 0)
            Refuse(fd, ntohl(peer.sin_addr.s_addr), Refusal::OutOfDescriptors);
        m_spareFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    }
    // Without the spare one, or until a descriptor is free again.
    usleep(10000);
}

void CTransmitEngine::DispatchLoop()
{
    constexpr int kSweepMs = 100;  // how often silent connections are checked for their time
    epoll_event events[64];
    uint64_t lastSweep = TickMs();
    while (!m_stopDispatch.load()) {
        const int n = epoll_wait(m_dispatchEpoll, events, 64, kSweepMs);
        const uint64_t now = TickMs();
        if (now - lastSweep >= uint64_t(kSweepMs)) {
            lastSweep = now;
            std::lock_guard lock(m_pendingLock);
            for (auto it = m_pending.begin(); it != m_pending.end();) {
                // Accepted after `now` was read counts as new, not as wrapped round.
                if (it->second.accepted + uint64_t(m_timing.pendingLifeMs) >= now) {
                    ++it;
                    continue;
                }
                const bool shutForRoom = it->second.accepted == 0;
                CloseSocket(it->second.fd);  // also leaves the epoll set
                it = m_pending.erase(it);
                if (shutForRoom)
                    m_closedForRoom.notify_all();
            }
        }
        for (int k = 0; k < n; ++k) {
            const int fd = events[k].data.fd;
            if (fd == m_dispatchWakeFd)
                continue;
            Pending entry;
            {
                std::lock_guard lock(m_pendingLock);
                auto it = m_pending.find(fd);
                if (it == m_pending.end())
                    continue;
                entry = it->second;
            }
            // Out of the set while it is read: a socket handed over is no
            // longer ours to watch.
            epoll_ctl(m_dispatchEpoll, EPOLL_CTL_DEL, fd, nullptr);
            const bool keep = Dispatch(entry);
            std::lock_guard lock(m_pendingLock);
            auto it = m_pending.find(fd);
            if (it == m_pending.end() || it->second.serial != entry.serial)
                continue;  // handed over, and its number already taken by a new connection
            const bool shutForRoom = it->second.accepted == 0;
            if (entry.fd < 0) {
                m_pending.erase(it);  // handed over: dropped unclosed
                if (shutForRoom)
                    m_closedForRoom.notify_all();
                continue;
            }
            epoll_event e{};
            e.events = EPOLLIN | EPOLLRDHUP;
            e.data.fd = fd;
            if (!keep || epoll_ctl(m_dispatchEpoll, EPOLL_CTL_ADD, fd, &e) != 0) {
                CloseSocket(it->second.fd);
                m_pending.erase(it);
                if (shutForRoom)
                    m_closedForRoom.notify_all();
                continue;
            }
            it->second.text = entry.text;
        }
    }
}

bool CTransmitEngine::Dispatch(Pending& entry)
{
    char buf[2048];
    ssize_t n = recv(entry.fd, buf, 2047, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (n <= 0)
        return false;
    if (entry.text.size() + size_t(n) > 2047)
        return false;
    entry.text.append(buf, size_t(n));
    FirstRequest request = ClassifyFirstRequest(entry.text);
    int taken = -1;
    switch (request.kind) {
    case RequestKind::Message: {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        if (getpeername(entry.fd, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
            taken = m_clients->AttachMessage(entry.fd, request.sessionText, ntohl(peer.sin_addr.s_addr));
        break;
    }
    case RequestKind::Talk:
        taken = m_talk->AddTalk(entry.fd, entry.text);
        break;
    case RequestKind::Command:
        taken = m_sources->RouteCommand(entry.fd, entry.text);
        break;
    case RequestKind::Viewer:
        taken = m_clients->NewSession(entry.fd, entry.text);
        break;
    case RequestKind::System:
        taken = QueueSystemRequest(entry.fd, entry.text);
        break;
    case RequestKind::Account: {
        bool keep = AnswerAccount(entry.fd, entry.text);
        entry.text.clear();
        return keep;
    }
    case RequestKind::Wait:
        return true;
    case RequestKind::Close:
        return false;
    }
    if (taken != 0)
        return false;
    entry.fd = -1;
    return true;
}

bool CTransmitEngine::AnswerAccount(int fd, const std::string& text)
{
    if (text.find("GET CHANNEL") != std::string::npos) {
        std::vector<uint8_t> out(kQueryOut);
        char io[256] = {};
        std::string auth = DecodeAccountAuth(text);
        memcpy(io, auth.data(), auth.size());
        HostQuery::Ask(0, out.data(), 2, io);
        int32_t count = 0;
        memcpy(&count, io, sizeof count);
        count = std::clamp<int32_t>(count, 0, int32_t(kQueryOut));
        if (count == 0) {
            out[0] = 0;
            count = 1;
        }
        if (!SendAll(fd, out.data(), size_t(count), 3000))
            return false;
    } else if (text.find("UPDATE CHANNEL") != std::string::npos) {
        std::vector<uint8_t> out(kQueryOut);
        char io[256] = {};
        std::string auth = DecodeAccountAuth(text);
        memcpy(io, auth.data(), auth.size());
        HostQuery::Ask(0, out.data(), 4, io);
        int32_t accepted = 0;
        memcpy(&accepted, io, sizeof accepted);
        if (!SendField(fd, accepted ? "200 OK" : "201 FAILD"))
            return false;
        if (accepted && WaitReadable(fd, 1000) == 1) {
            char body[1024] = {};
            ssize_t n = recv(fd, body, sizeof body, 0);
            if (n > 0) {
                std::fill(out.begin(), out.end(), 0);
                HostQuery::Ask(0, out.data(), 3, body);
                if (!SendAll(fd, out.data(), kUpdateReply, 3000))
                    return false;
            }
        }
    }
    if (text.find("ALARMOUT") == std::string::npos)
        return false;
    int state = 0, channel = 0;
    ParseAlarmOut(text, state, channel);
    uint8_t block[8] = {};
    block[0] = uint8_t(state);
    int32_t ch = channel;
    memcpy(block + 4, &ch, sizeof ch);
    std::vector<uint8_t> out(kAlarmOut);
    HostQuery::Ask(0, out.data(), 5, block);
    int32_t done = 0;
    memcpy(&done, block, sizeof done);
    return done == 1 ? SendField(fd, "200 OK") : SendAll(fd, "0", 1, 3000);
}

int CTransmitEngine::QueueSystemRequest(int fd, std::string text)
{
    if (text.size() >= 512)
        return -1;
    if (!m_systemThread.joinable())
        return -2;
    std::lock_guard lock(m_systemLock);
    m_system.push_back({fd, TickMs(), std::move(text), 9, {}});
    m_systemWake.Set();
    return 0;
}

void CTransmitEngine::HandleSystem(SystemRequest& r)
{
    if (r.state == 9) {
        if (r.text.rfind("SYSTEM QUERY KEY\n", 0) != 0)
            return;  // no answer; it waits out its life
        int channel = 0;
        if (!ParseSystemQuery(r.text, channel)) {
            r.state = 0;
            return;
        }
        TransmitSourceInfo info{};
        info.channel = channel;
        int io = 0;
        if (!HostQuery::Ask(0, &info, 1, &io) || io == 0) {
            r.state = 0;
            return;
        }
        char reply[96];
        snprintf(reply, sizeof reply, "%schannel:%d\nEND\n", "SYSTEM OK\n", info.relayChannel);
        r.reply = reply;
        r.state = 2;
    }
    if (r.state == 2 && WaitWritable(r.fd, 0) == 1) {
        ssize_t n = send(r.fd, r.reply.data(), r.reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            r.state = 0;
            return;
        }
        r.reply.erase(0, n > 0 ? size_t(n) : 0);
        if (r.reply.empty())
            r.state = 7;
    } else if (r.state == 7 && WaitReadable(r.fd, 0) == 1) {
        r.state = 0;
    }
}

void CTransmitEngine::SystemLoop()
{
    while (!m_stopSystem.load()) {
        std::vector<SystemRequest> work;
        {
            std::unique_lock lock(m_systemLock);
            if (m_system.empty()) {
                m_systemWake.Reset();
                lock.unlock();
                m_systemWake.Wait(CVQEvent::kInfinite);
                continue;
            }
            const uint64_t now = TickMs();
            std::erase_if(m_system, [&](SystemRequest& r) {
                if (r.fd >= 0 && r.state != 0 && now - r.queued <= uint64_t(m_timing.systemLifeMs))
                    return false;
                CloseSocket(r.fd);
                return true;
            });
            work.swap(m_system);
        }
        for (auto& r : work)
            HandleSystem(r);
        // Sleep until one of them can move on, for at most 100 ms.
        std::vector<pollfd> fds;
        for (auto& r : work)
            if (r.state == 2 || r.state == 7)
                fds.push_back({r.fd, short(r.state == 2 ? POLLOUT : POLLIN), 0});
        {
            std::lock_guard lock(m_systemLock);
            m_systemWake.Reset();  // requests queued from now on set it again
            for (auto& r : m_system)
                work.push_back(std::move(r));
            m_system.swap(work);
        }
        if (fds.empty())
            m_systemWake.Wait(100);
        else
            poll(fds.data(), fds.size(), 100);
    }
}

}  // namespace castlib
