#include "support/ConnectLoopback.h"

#include "sys/UniqueFd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

uint16_t FreePort()
{
    const tarvo::sys::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length) == 0)
        return ntohs(a.sin_port);
    return 0;
}

}  // namespace tarvo::testsupport
