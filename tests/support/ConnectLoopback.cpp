#include "support/ConnectLoopback.h"

#include "sys/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <mutex>

namespace tarvo::testsupport {

int ConnectLoopback(uint16_t port) { return ConnectLoopback(port, INADDR_LOOPBACK); }

int ConnectLoopback(uint16_t port, uint32_t from)
{
    tarvo::sys::UniqueFd owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int fd = owner.get();
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(from);
    if (from != INADDR_LOOPBACK && ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0)
        return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        return -1;
    return owner.release();
}

TakenPort::TakenPort()
{
    m_fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(m_fd.get(), 1) == 0 &&
        ::getsockname(m_fd.get(), reinterpret_cast<sockaddr*>(&a), &length) == 0)
        m_port = ntohs(a.sin_port);
}

int TakenPort::AcceptWaiting() { return ::accept4(m_fd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); }

TakenPort::~TakenPort() = default;

namespace {

// The lowest port the kernel hands out for outgoing connections and for
// servers bound to port 0.
uint16_t EphemeralLow()
{
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned low = 0;
    return range >> low && low <= 65535 ? static_cast<uint16_t>(low) : 0;
}

// Claims the port for this process's life under an abstract local name,
// which the kernel frees when the process ends however it ends; false when
// another test program holds it.
bool Claim(uint16_t port)
{
    tarvo::sys::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd)
        return false;
    sockaddr_un name{};
    name.sun_family = AF_UNIX;
    const int length = std::snprintf(name.sun_path + 1, sizeof name.sun_path - 1, "tarvo-test-port-%u", port);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&name), static_cast<socklen_t>(sizeof(sa_family_t) + 1 + length)) != 0)
        return false;
    fd.release();  // held until the process ends
    return true;
}

bool Bindable(uint16_t port)
{
    const tarvo::sys::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

}  // namespace

// A port that is free now can be taken before the program under test binds
// it: by any process's outgoing connection or server on port 0 (the
// kernel's ephemeral range), or by another test program given the same
// port. The ports given lie below that range, and each is claimed for the
// test program's life, so neither can happen between tests of the suite.
uint16_t FreePort()
{
    constexpr uint16_t kFirst = 10000;
    static std::mutex mutex;
    static uint16_t next = 0;
    const std::lock_guard lock(mutex);
    const uint16_t end = EphemeralLow();
    if (end <= kFirst + 1000)
        return 0;
    const unsigned span = end - kFirst;
    if (next == 0)
        next = static_cast<uint16_t>(kFirst + static_cast<unsigned>(::getpid()) * 97 % span);
    for (unsigned tried = 0; tried < span; ++tried) {
        const uint16_t port = next;
        next = static_cast<uint16_t>(next + 1 < end ? next + 1 : kFirst);
        if (Claim(port) && Bindable(port))
            return port;
    }
    return 0;
}

}  // namespace tarvo::testsupport
