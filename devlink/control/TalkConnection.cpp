/*
 * Opens and breaks one TCP connection whose raw descriptor is noted beside the socket object, so
 * that Shutdown can wake the owner without closing anything under it. Open notes the descriptor
 * before the blocking connect, Close clears it, and all three methods meet under m_lock. The
 * shutdown flag is never cleared, so an object that was shut down cannot be opened again.
 */
#include "control/TalkConnection.h"

#include "sys/UniqueFd.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace devlink {

bool TalkConnection::Open(const char* host, int port, unsigned long timeoutMs)
{
    Close();
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (!host || getaddrinfo(host, std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        return false;
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(list, &freeaddrinfo);
    // The descriptor is made here so that Shutdown can reach it; the socket
    // object adopts it.
    tarvo::sys::UniqueFd fd(::socket(list->ai_family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    if (!fd)
        return false;
    std::unique_lock<std::mutex> g(m_lock);
    // Catches a Shutdown that came during the name lookup, when there was no descriptor to break.
    if (m_shutdown) {
        fd.reset();
        return false;
    }
    m_fd = fd.get();
    if (!m_socket.Create(list->ai_family, timeoutMs, timeoutMs, timeoutMs, fd.release())) {
        m_socket.Close();  // the object owns the descriptor from here on
        m_fd = -1;
        return false;
    }
    // Released before connecting, because Shutdown needs the lock to break a connect in progress.
    g.unlock();
    m_socket.SetNoDelay(1);
    m_socket.SetSendBuff(8192);
    m_socket.SetRecvBuff(16384);
    return m_socket.Connect(list->ai_addr, static_cast<int>(list->ai_addrlen)) != 0;
}

void TalkConnection::Close()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_socket.Close();
    m_fd = -1;
}

void TalkConnection::Shutdown()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_shutdown = true;
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

}  // namespace devlink
