/*
 * Wraps poll, send and a few socket calls so that callers get simple results and need not deal
 * with interrupted calls. Both readiness waits share one poll loop, and the whole-buffer send uses
 * the writable wait whenever the kernel has no room.
 */
#include "net/SocketUtil.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

namespace tarvo::net {

namespace {

int WaitFor(int handle, short events, int timeout_ms)
{
    pollfd p{handle, events, 0};
    for (;;) {
        const int n = ::poll(&p, 1, timeout_ms);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            return 0;
        // poll reports a handle that is not open as an event, not as a failure. POLLERR and
        // POLLHUP still count as ready, so the caller's next recv or send brings out the cause.
        if (p.revents & POLLNVAL)
            return -1;
        return 1;
    }
}

}  // namespace

int WaitReadable(int handle, int timeout_ms) { return WaitFor(handle, POLLIN, timeout_ms); }
int WaitWritable(int handle, int timeout_ms) { return WaitFor(handle, POLLOUT, timeout_ms); }

std::size_t SendAll(int handle, const void* data, std::size_t length, int stall_ms)
{
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
        // MSG_DONTWAIT keeps even a blocking socket from waiting inside send, so stall_ms alone
        // limits each wait.
        const ssize_t n = ::send(handle, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitWritable(handle, stall_ms) == 1)
                continue;
        }
        break;
    }
    return sent;
}

bool PeerAddress(int handle, std::string& address, std::uint16_t& port)
{
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    // The outputs are written only after both checks succeed; on false they keep their old values.
    if (::getpeername(handle, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET)
        return false;
    char text[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text))
        return false;
    address = text;
    port = ntohs(peer.sin_port);
    return true;
}

bool SetNoDelay(int handle)
{
    const int on = 1;
    return ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
}

std::int64_t MonotonicMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace tarvo::net
