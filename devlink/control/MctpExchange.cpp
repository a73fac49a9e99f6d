/*
 * Runs one request and its reply over a socket that the object owns: Open, then Send, then
 * ReadReply. Open dials in one of two ways, and ReadReply gathers the pieces the peer sends and
 * lets MctpReply judge after each whether the text is whole.
 */
#include "control/MctpExchange.h"

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <memory>

namespace devlink {

bool MctpExchange::Open(const std::string& host, int port, Dial dial)
{
    if (dial == Dial::Direct) {
        return m_socket.Create(host.c_str(), port, m_timeouts.connectMs, m_timeouts.sendMs,
                               m_timeouts.recvMs) &&
               m_socket.Connect();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        return false;
    // Owns the lookup result until Connect has used the address inside it, and frees it on failure
    // too.
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, &freeaddrinfo);
    return m_socket.Create(found->ai_family, m_timeouts.connectMs, m_timeouts.sendMs,
                           m_timeouts.recvMs) &&
           m_socket.Connect(found->ai_addr, static_cast<int>(found->ai_addrlen));
}

bool MctpExchange::Send(const std::string& request)
{
    return m_socket.Send(request.data(), static_cast<int>(request.size())) == 1;
}

bool MctpExchange::ReadReply(int expectedLines, MctpReply& reply)
{
    using Clock = std::chrono::steady_clock;
    // Fixed once, so a peer that sends byte by byte cannot stretch the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.recvMs);
    char buffer[MctpReply::kMaxBytes];
    int used = 0;
    while (used < MctpReply::kMaxBytes - 1) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || m_socket.SelectRead(static_cast<int>(left)) <= 0)
            break;
        int count = 0;
        if (!m_socket.Recv(buffer + used, MctpReply::kMaxBytes - 1 - used, count) || count <= 0)
            break;
        used += count;
        // The whole text is judged again each time, because a line can be split between two
        // receives.
        reply.Assign(std::string_view(buffer, static_cast<size_t>(used)));
        if (reply.IsComplete(expectedLines))
            break;
    }
    // True for a partial reply too, so callers still have to judge the content.
    return used > 0;
}

}  // namespace devlink
