/*
 * Answers a lookup first from a per-thread chain of KnownHost objects, newest first, and asks the
 * system resolver only when no name in the chain matches.
 */
#include "devicemodel/HostLookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <memory>

namespace devicemodel {

namespace {

// The innermost KnownHost scope of this thread.
thread_local const KnownHost* t_known = nullptr;

}  // namespace

KnownHost::KnownHost(std::string name, std::string address)
    : m_name(std::move(name)), m_address(std::move(address)), m_outer(t_known)
{
    t_known = this;
}

// Puts back the scope that was innermost before, so scopes must end in reverse order of creation
// and on their own thread; otherwise t_known could be left pointing at a destroyed object.
KnownHost::~KnownHost() { t_known = m_outer; }

std::string ResolveIPv4(const char* host)
{
    if (host == nullptr || host[0] == '\0')
        return {};
    for (const KnownHost* known = t_known; known; known = known->m_outer)
        if (known->m_name == host)
            return known->m_address;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
        return {};
    // Frees the whole result list on each return below, though only its first entry is read.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    char dotted[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (!::inet_ntop(AF_INET, &in->sin_addr, dotted, sizeof dotted))
        return {};
    return dotted;
}

}  // namespace devicemodel
