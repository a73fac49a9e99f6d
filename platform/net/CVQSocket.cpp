#include "net/CVQSocket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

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
                      int acceptThreads)
{
    if (!handler || m_handle >= 0 || acceptThreads < 1)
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
    // Non-blocking: of the accept threads that a connection wakes, those
    // that find it taken go back to waiting.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(fd, backlog > 0 ? backlog : SOMAXCONN) != 0) {
        ::close(fd);
        if (wake >= 0)
            ::close(wake);
        return -1;
    }
    m_handler = handler;
    m_wakeFd = wake;
    m_handle = fd;
    // Each accept thread waits on a poll set of its own, where the listening
    // socket is exclusive: a connection wakes one waiting thread, not all.
    for (int i = 0; i < acceptThreads; ++i) {
        const int poll = ::epoll_create1(EPOLL_CLOEXEC);
        if (poll < 0) {
            Close();
            return -1;
        }
        m_acceptPolls.push_back(poll);
        epoll_event listening{};
        listening.events = EPOLLIN | EPOLLEXCLUSIVE;
        listening.data.fd = fd;
        epoll_event stop{};
        stop.events = EPOLLIN;
        stop.data.fd = wake;
        if (::epoll_ctl(poll, EPOLL_CTL_ADD, fd, &listening) != 0 || ::epoll_ctl(poll, EPOLL_CTL_ADD, wake, &stop) != 0) {
            Close();
            return -1;
        }
    }
    try {
        for (const int poll : m_acceptPolls)
            m_acceptThreads.emplace_back(&CVQSocket::AcceptLoop, this, poll);
    } catch (...) {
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

void CVQSocket::AcceptLoop(int poll)
{
    for (;;) {
        epoll_event events[2];
        const int n = ::epoll_wait(poll, events, 2, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return;
        bool incoming = false;
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd == m_wakeFd)
                return;
            if (events[i].events & (EPOLLERR | EPOLLHUP))
                return;
            incoming = incoming || (events[i].events & EPOLLIN);
        }
        if (!incoming)
            continue;
        const int conn = ::accept4(m_handle, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) {
            // Taken by another accept thread, out of descriptors or a
            // connection reset before accept. Out of resources, back off
            // briefly instead of spinning; then go on.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                pollfd stop{m_wakeFd, POLLIN, 0};
                ::poll(&stop, 1, 50);
            }
            continue;
        }
        if (!m_handler->OnAccept(conn))
            ::close(conn);
    }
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
        const int fd = ::socket(to->ai_family, to->ai_socktype | SOCK_CLOEXEC, to->ai_protocol);
        if (fd < 0) {
            error = errno;
            continue;
        }
        error = ConnectOne(fd, *to, deadline);
        if (error == 0) {
            m_handle = fd;
            m_created = true;
            return 0;
        }
        ::close(fd);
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
    if (!m_acceptThreads.empty()) {
        // The event stays set, so that it ends every accept thread's poll.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wakeFd, &one, sizeof one);
        for (std::thread& t : m_acceptThreads)
            t.join();
        m_acceptThreads.clear();
    }
    for (const int poll : m_acceptPolls)
        ::close(poll);
    m_acceptPolls.clear();
    if (m_wakeFd >= 0) {
        ::close(m_wakeFd);
        m_wakeFd = -1;
    }
    const int fd = m_handle.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_handler = nullptr;
}
