#include "net/CVQSocket.h"

#include "log/Log.h"
#include "sys/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/SocketUtil.h"

CVQSocket::~CVQSocket() { Close(); }

int CVQSocket::Create(int type)
{
    if (type != kTcp || m_created || m_handle >= 0)
        return -1;
    m_created = true;
    return 0;
}

int CVQSocket::SetSocket(int handle)
{
    if (handle < 0 || m_handle >= 0)
        return -1;
    m_handle = handle;
    return 0;
}

int CVQSocket::Listen(ITCPHandler* handler, void* /*context*/, int backlog, uint16_t port, const char* address,
                      AcceptThreads threads)
{
    if (!handler || m_handle >= 0 || threads.waiting < 1 || threads.most < threads.waiting)
        return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (address && *address) {
        if (::inet_pton(AF_INET, address, &local.sin_addr) != 1)
            return -1;
    } else {
        local.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    // Non-blocking: the accept threads sleep in epoll_wait (see AcceptLoop).
    tarvo::sys::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd.get(), backlog > 0 ? backlog : SOMAXCONN) != 0)
        return -1;
    m_handler = handler;
    m_handle = fd.release();
    bool started = true;
    {
        std::lock_guard lock(m_acceptLock);
        m_acceptLimits = threads;
        m_acceptClosing = false;
        m_refusedForThreads = -1;
        for (int i = 0; i < threads.waiting && started; ++i)
            started = StartAcceptThreadLocked();
    }
    if (!started) {
        Close();
        return -1;
    }
    return 0;
}

uint16_t CVQSocket::LocalPort() const
{
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (m_handle < 0 || ::getsockname(m_handle, reinterpret_cast<sockaddr*>(&local), &len) != 0)
        return 0;
    return ntohs(local.sin_port);
}

size_t CVQSocket::AcceptThreadCount()
{
    std::lock_guard lock(m_acceptLock);
    return static_cast<size_t>(m_acceptRunning);
}

size_t CVQSocket::WaitingAcceptThreadCount()
{
    std::lock_guard lock(m_acceptLock);
    return static_cast<size_t>(m_acceptWaiting);
}

std::thread CVQSocket::NewAcceptThread()
{
    return std::thread(&CVQSocket::AcceptLoop, this);
}

bool CVQSocket::StartAcceptThreadLocked()
{
    try {
        // The new thread finds itself in the list only after taking the
        // lock that its starter holds.
        m_acceptThreads.push_back(NewAcceptThread());
    } catch (...) {
        return false;
    }
    ++m_acceptRunning;
    ++m_acceptWaiting;
    return true;
}

bool CVQSocket::HandOnAcceptingLocked()
{
    if (m_acceptClosing || m_acceptWaiting >= m_acceptLimits.waiting || m_acceptRunning >= m_acceptLimits.most)
        return true;
    if (StartAcceptThreadLocked()) {
        if (m_refusedForThreads >= 0)
            Log("Port %u: threads to serve connections start again (%d connections were refused meanwhile).",
                LocalPort(), m_refusedForThreads);
        m_refusedForThreads = -1;
        return true;
    }
    if (m_acceptWaiting > 0)
        return true;  // another thread accepts the next connection
    if (m_refusedForThreads < 0) {
        Log("Port %u: no thread to serve connections can be started; connections are refused until one can.",
            LocalPort());
        m_refusedForThreads = 0;
    }
    ++m_refusedForThreads;
    return false;
}

void CVQSocket::EndAcceptThreadLocked()
{
    --m_acceptRunning;
    --m_acceptWaiting;
    const auto self = std::this_thread::get_id();
    for (auto it = m_acceptThreads.begin(); it != m_acceptThreads.end(); ++it) {
        if (it->get_id() == self) {
            m_endedAcceptThreads.splice(m_endedAcceptThreads.end(), m_acceptThreads, it);
            return;
        }
    }
    // Not found: Close has taken the list and joins this thread itself.
}

void CVQSocket::JoinEndedAcceptThreads()
{
    std::list<std::thread> ended;
    {
        std::lock_guard lock(m_acceptLock);
        ended.swap(m_endedAcceptThreads);
    }
    for (std::thread& t : ended)
        t.join();  // each has left its loop and is returning
}

void CVQSocket::AcceptLoop()
{
    // Open until Close has joined every accept thread.
    const int fd = m_handle;
    // Each thread waits on an epoll set of its own that holds the listening
    // socket exclusively: a connection wakes one waiting thread, the first
    // that waits in the order the threads started, so that few threads take
    // turns while connections are few apart. A thread sleeping in a blocking
    // accept() would hold the socket's lock on its way in and out, which
    // every other accept() of the socket waits for.
    const tarvo::sys::UniqueFd waiter(::epoll_create1(EPOLL_CLOEXEC));
    epoll_event listening{};
    listening.events = EPOLLIN | EPOLLEXCLUSIVE;
    const int idleMs =
        m_acceptLimits.most > m_acceptLimits.waiting && m_acceptLimits.keepIdleMs > 0 ? m_acceptLimits.keepIdleMs : -1;
    const bool canWait = waiter && ::epoll_ctl(waiter.get(), EPOLL_CTL_ADD, fd, &listening) == 0;
    while (canWait) {
        epoll_event ready{};
        const int woken = ::epoll_wait(waiter.get(), &ready, 1, idleMs);
        if (woken == 0) {
            // No connection for keepIdleMs: a thread beyond those kept
            // waiting ends.
            std::lock_guard lock(m_acceptLock);
            if (m_acceptClosing || m_acceptWaiting > m_acceptLimits.waiting) {
                EndAcceptThreadLocked();
                return;
            }
            continue;
        }
        if (woken < 0) {
            if (errno == EINTR)
                continue;
            break;  // the wait itself fails: this thread can serve no more
        }
        tarvo::sys::UniqueFd conn(::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!conn) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                continue;  // another thread took it
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Out of resources: back off briefly instead of spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                continue;
            }
            if (error == EINTR || error == ECONNABORTED || error == EPROTO || error == EPERM ||
                error == ENETDOWN || error == ENETUNREACH || error == EHOSTDOWN || error == EHOSTUNREACH ||
                error == ENONET || error == ENOPROTOOPT || error == EOPNOTSUPP || error == ETIMEDOUT)
                continue;
            break;  // EINVAL: no longer listening (Shutdown or Close)
        }
        bool joinEnded = false;
        bool refused = false;
        {
            std::lock_guard lock(m_acceptLock);
            --m_acceptWaiting;
            // This thread may be busy with the connection for long: another
            // one waits for the next while fewer than `waiting` do.
            refused = !HandOnAcceptingLocked();
            if (refused)
                ++m_acceptWaiting;
            joinEnded = !m_endedAcceptThreads.empty();
        }
        if (joinEnded)
            JoinEndedAcceptThreads();
        if (refused)
            continue;
        // The handler owns a connection it takes.
        if (m_handler->OnAccept(conn.get()))
            conn.release();
        else
            conn.reset();
        std::lock_guard lock(m_acceptLock);
        ++m_acceptWaiting;
    }
    std::lock_guard lock(m_acceptLock);
    EndAcceptThreadLocked();
}

int CVQSocket::Recv(void* buffer, unsigned size, unsigned timeout_ms)
{
    const int fd = m_handle;
    if (fd < 0 || !buffer || size == 0)
        return -1;
    const int ready = tarvo::net::WaitReadable(fd, static_cast<int>(timeout_ms));
    if (ready <= 0)
        return ready;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

namespace {

// Connects a non-blocking socket to one address within the time left; the
// socket is blocking again on success. 0 or an errno value.
int ConnectOne(int fd, const addrinfo& to, std::int64_t deadline)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        return errno;
    if (::connect(fd, to.ai_addr, to.ai_addrlen) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        for (;;) {
            const std::int64_t left = deadline - tarvo::net::MonotonicMs();
            if (left <= 0)
                return ETIMEDOUT;
            const int ready = tarvo::net::WaitWritable(fd, static_cast<int>(left));
            if (ready < 0)
                return errno ? errno : EIO;
            if (ready > 0)
                break;
        }
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    return ::fcntl(fd, F_SETFL, flags) == 0 ? 0 : errno;
}

}  // namespace

int CVQSocket::Connect(const char* address, uint16_t port, unsigned long timeout_ms)
{
    Close();
    if (!address || !*address) {
        errno = EINVAL;
        return -1;
    }
    const std::int64_t deadline = tarvo::net::MonotonicMs() + static_cast<std::int64_t>(timeout_ms);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address, service.c_str(), &hints, &found) != 0 || !found) {
        errno = EHOSTUNREACH;
        return -1;
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> list(found, ::freeaddrinfo);
    int error = EHOSTUNREACH;
    for (const addrinfo* to = found; to; to = to->ai_next) {
        tarvo::sys::UniqueFd fd(::socket(to->ai_family, to->ai_socktype | SOCK_CLOEXEC, to->ai_protocol));
        if (!fd) {
            error = errno;
            continue;
        }
        error = ConnectOne(fd.get(), *to, deadline);
        if (error == 0) {
            m_handle = fd.release();
            m_created = true;
            return 0;
        }
        if (error == ETIMEDOUT)
            break;
    }
    errno = error;
    return -1;
}

int CVQSocket::BlockRecv(void* buffer, unsigned long length, unsigned long timeout_ms, void* /*reserved*/)
{
    const int fd = m_handle;
    if (fd < 0 || !buffer) {
        errno = EBADF;
        return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    const std::int64_t deadline = tarvo::net::MonotonicMs() + static_cast<std::int64_t>(timeout_ms);
    unsigned long got = 0;
    errno = 0;
    while (got < length) {
        const ssize_t n = ::recv(fd, bytes + got, length - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<unsigned long>(n);
            continue;
        }
        if (n == 0) {
            errno = 0;  // closed by the peer
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            break;
        const std::int64_t left = deadline - tarvo::net::MonotonicMs();
        const int ready = left > 0 ? tarvo::net::WaitReadable(fd, static_cast<int>(left)) : 0;
        if (ready == 0) {
            errno = ETIMEDOUT;
            break;
        }
        if (ready < 0)
            break;
    }
    return static_cast<int>(got);
}

int CVQSocket::Send(const void* data, int length, unsigned /*flags*/, int /*reserved*/)
{
    const int fd = m_handle;
    if (fd < 0 || !data || length < 0)
        return -1;
    for (;;) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

int CVQSocket::BlockSend(const void* data, int length, int stall_ms)
{
    const int fd = m_handle;
    if (fd < 0 || !data || length < 0)
        return -1;
    return static_cast<int>(tarvo::net::SendAll(fd, data, static_cast<size_t>(length),
                                                stall_ms > 0 ? stall_ms : kDefaultStallMs));
}

int CVQSocket::GetPeerAddr(char* address, uint16_t& port) const
{
    std::string text;
    if (!address || m_handle < 0 || !tarvo::net::PeerAddress(m_handle, text, port))
        return -1;
    text.copy(address, text.size());
    address[text.size()] = '\0';
    return 0;
}

void CVQSocket::Shutdown()
{
    const int fd = m_handle;
    if (fd >= 0)
        ::shutdown(fd, SHUT_RDWR);
}

void CVQSocket::Close()
{
    std::list<std::thread> threads;
    {
        std::lock_guard lock(m_acceptLock);
        m_acceptClosing = true;
        threads.splice(threads.end(), m_acceptThreads);
        threads.splice(threads.end(), m_endedAcceptThreads);
    }
    if (!threads.empty()) {
        // Stops listening: every accept() returns, now or when its thread
        // comes back from OnAccept.
        if (const int fd = m_handle; fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        for (std::thread& t : threads)
            t.join();
    }
    const int fd = m_handle.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_handler = nullptr;
}
