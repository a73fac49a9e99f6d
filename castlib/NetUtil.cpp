/*
 * Wraps the clock, poll and socket calls so that interrupted calls are retried and time limits are
 * kept by poll rather than by blocking calls. Connecting takes two steps: StartConnect returns a
 * non-blocking socket with the connect perhaps still under way, and FinishConnect waits for the
 * outcome and makes it blocking again. Sends ask for non-blocking behaviour per call, so they work
 * the same in either mode.
 */
#include "castlib/NetUtil.h"

#include "castlib/AddressConnections.h"
#include "sys/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

namespace castlib {

uint64_t TickMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t TickUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

static int WaitFor(int fd, short events, int timeout_ms)
{
    pollfd p{fd, events, 0};
    for (;;) {
        int r = poll(&p, 1, timeout_ms < 0 ? -1 : timeout_ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            return -1;
        return r > 0 ? 1 : 0;
    }
}

int WaitReadable(int fd, int timeout_ms) { return WaitFor(fd, POLLIN, timeout_ms); }
int WaitWritable(int fd, int timeout_ms) { return WaitFor(fd, POLLOUT, timeout_ms); }

bool SendAll(int fd, const void* data, size_t size, int timeout_ms)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        if (WaitWritable(fd, timeout_ms) != 1)
            return false;
        // MSG_DONTWAIT matters on a blocking socket, where send could otherwise wait for room for
        // all the data, past the time-out. A partial send just moves the position on, and EAGAIN
        // goes back to waiting.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// The ranges are not advanced after a partial send; the caller has to continue from the returned
// count itself.
ssize_t SendGathered(int fd, const iovec* ranges, size_t count, size_t total, bool& full)
{
    msghdr msg{};
    msg.msg_iov = const_cast<iovec*>(ranges);
    msg.msg_iovlen = count;
    for (;;) {
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            full = true;
            return 0;
        }
        // If 600 of 1000 bytes are taken, full is set and 600 returned. An error leaves full
        // false, so -1 is not mistaken for a full socket.
        full = n >= 0 && size_t(n) < total;
        return n > 0 || (n == 0 && total == 0) ? n : -1;
    }
}

void CloseSocket(int& fd)
{
    if (fd < 0)
        return;
    // While the number is still ours: no new connection can have it yet.
    AddressConnections::Instance().Closed(fd);
    // Unlike close, shutdown ends the connection even if another descriptor still refers to it.
    shutdown(fd, SHUT_RDWR);
    close(fd);
    fd = -1;
}

bool SetSocketTimeouts(int fd, int timeout_ms)
{
    // 1500 becomes 1 s and 500000 microseconds. A value of 0 switches the time-outs off.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 &&
           setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
}

bool SetNoDelay(int fd)
{
    int one = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) == 0;
}

bool SetBlocking(int fd, bool blocking)
{
    int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0)
        return false;
    // Changes just the one bit, keeping the other status flags.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return fcntl(fd, F_SETFL, flags) == 0;
}

int StartConnect(const std::string& host, uint16_t port, bool* unknownHost)
{
    if (unknownHost)
        *unknownHost = false;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    // A dotted address skips the lookup; getaddrinfo blocks, and no time-out given to
    // FinishConnect covers it.
    if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res) {
            if (unknownHost)
                *unknownHost = true;
            return -1;
        }
        sa.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
        freeaddrinfo(res);
    }
    tarvo::sys::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return -1;
    // EINPROGRESS is the usual answer of a non-blocking connect, not a failure.
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 && errno != EINPROGRESS)
        return -1;
    return fd.release();
}

bool FinishConnect(int fd, int timeout_ms)
{
    if (WaitWritable(fd, timeout_ms) != 1)
        return false;
    // A failed connect makes the socket writable too, so only SO_ERROR tells the outcome. On
    // failure the socket stays open and remains the caller's to close.
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return false;
    return SetBlocking(fd, true);
}

}  // namespace castlib
