/*
 * Receives search requests on one UDP socket in a background thread, records them and, unless
 * silenced, answers with the replies of the configured devices. ReceiveLoop parses a datagram and
 * stores it, then Answer builds each device's bytes with ReplyBytes and sends them through a
 * socket that SocketFor binds to that device's address. Callers and the thread share the devices,
 * requests and silent flag under m_lock, so a test can change them while the thread runs. Stop
 * drops the reply sockets but keeps devices and recorded requests for a later Start.
 */
#include "sim/SimSearchResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "discovery/SearchDatagrams.h"
#include "sys/UniqueFd.h"

namespace devsim {

using namespace tarvo::discovery;

namespace {

// Fills a text field to its last byte: the text, then 'X'.
template <std::size_t N>
void Fill(char (&field)[N], const std::string& text)
{
    std::string full = text.substr(0, N);
    // Makes the text exactly N characters: "Cam1" in an 8-byte field becomes "Cam1XXXX".
    full.resize(N, 'X');
    SetFieldText(field, full);
}

}  // namespace

bool SimSearchResponder::Start(std::uint16_t port)
{
    if (m_fd >= 0)
        return false;
    tarvo::sys::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket)
        return false;
    const int fd = socket.get();
    // A free port is picked without SO_REUSEADDR, so it is one no other
    // socket holds (the system would hand out a port that another reusing
    // socket listens on); sharing is allowed from then on.
    const int on = 1;
    if (port != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return false;
    // The descriptor is handed over only once setup has succeeded; the early returns above let
    // UniqueFd close it. It must be set before the thread starts, because ReceiveLoop reads it
    // without a lock.
    m_fd = socket.release();
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { ReceiveLoop(); });
    return true;
}

void SimSearchResponder::Stop()
{
    if (m_fd < 0)
        return;
    // Wakes the receive thread even on this unconnected socket.
    ::shutdown(m_fd, SHUT_RDWR);
    // Joined without m_lock, which the thread may need to finish its current request. Closing
    // waits for the join, so the thread cannot read from a reused descriptor number.
    m_thread.join();
    ::close(m_fd);
    m_fd = -1;
    m_port = 0;
    std::lock_guard lock(m_lock);
    m_replySockets.clear();
}

void SimSearchResponder::AddDevice(const SimSearchDevice& device)
{
    std::lock_guard lock(m_lock);
    m_devices.push_back(device);
}

void SimSearchResponder::ClearDevices()
{
    std::lock_guard lock(m_lock);
    m_devices.clear();
}

std::vector<SimSearchRequest> SimSearchResponder::Requests() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

std::vector<std::uint8_t> SimSearchResponder::ReplyBytes(const SimSearchDevice& device)
{
    SearchReply reply = MakeSearchReply(device.kind);
    SetFieldText(reply.deviceKind, device.deviceKind);
    std::memcpy(reply.mac, device.mac.data(), sizeof reply.mac);
    SetFieldText(reply.address, device.claimedAddress.empty() ? device.address : device.claimedAddress);
    SetFieldText(reply.name, device.name);
    SetBigEndian32(reply.webPort, device.webPort);
    SetBigEndian32(reply.rtspPort, device.rtspPort);
    reply.connectionFlag = device.connectionFlag;
    reply.httpsFlag = device.httpsFlag;
    SetFieldText(reply.model, device.model);
    SetFieldText(reply.firmware, device.firmware);

    // Faults are applied over a completely filled reply, so whatever a fault does not touch keeps
    // its normal value. Short changes the length, not a field, and is handled after the copy.
    switch (device.fault) {
    case SimSearchFault::None:
    case SimSearchFault::Short:
        break;
    case SimSearchFault::WrongMagic:
        reply.magic[10] = 'x';
        break;
    case SimSearchFault::NoNulAt11:
        reply.magic[11] = 'X';
        break;
    case SimSearchFault::NoTerminators:
        Fill(reply.deviceKind, device.deviceKind);
        Fill(reply.name, device.name);
        Fill(reply.model, device.model);
        Fill(reply.firmware, device.firmware);
        std::memset(reply.unread1, 0xFF, sizeof reply.unread1);
        std::memset(reply.unread2, 0xFF, sizeof reply.unread2);
        std::memset(reply.unread3, 0xFF, sizeof reply.unread3);
        reply.unread4 = 0xFF;
        break;
    }
    // The struct's memory is the datagram, so its layout must match the wire format byte for byte.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&reply);
    std::vector<std::uint8_t> datagram(bytes, bytes + sizeof reply);
    if (device.fault == SimSearchFault::Short)
        datagram.pop_back();
    return datagram;
}

void SimSearchResponder::ReceiveLoop()
{
    std::uint8_t buffer[1024];
    for (;;) {
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // shut down by Stop
        SearchRequest request;
        // Datagrams that do not parse as a request are neither recorded nor answered.
        if (!ReadSearchRequest(buffer, static_cast<std::size_t>(n), request))
            continue;
        char source[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, source, sizeof source);
        const SimSearchRequest received{FieldText(request.sender), source, ntohs(from.sin_port)};
        bool silent = false;
        {
            // This scope must end before Answer, which locks the same non-recursive mutex.
            // Recording comes before answering, so whoever has received a reply already finds its
            // request in Requests().
            std::lock_guard lock(m_lock);
            m_requests.push_back(received);
            silent = m_silent;
        }
        if (!silent)
            Answer(received);
    }
}

void SimSearchResponder::SetSilent(bool silent)
{
    // Takes effect from the next request; one whose flag was already read is still answered.
    std::lock_guard lock(m_lock);
    m_silent = silent;
}

void SimSearchResponder::Answer(const SimSearchRequest& request)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(request.sourcePort);
    ::inet_pton(AF_INET, request.source.c_str(), &to.sin_addr);

    // Held through all sends, so the device list cannot change midway and SocketFor may use the
    // socket map.
    std::lock_guard lock(m_lock);
    for (const SimSearchDevice& device : m_devices) {
        const int fd = SocketFor(device.address);
        if (fd < 0)
            continue;
        const std::vector<std::uint8_t> datagram = ReplyBytes(device);
        // A repeat of 0 sends nothing, though the device stays listed.
        for (int i = 0; i < device.repeat; ++i)
            ::sendto(fd, datagram.data(), datagram.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to);
    }
}

// Returns a descriptor the map still owns, so callers must not close it. On failure it returns -1
// and stores nothing, so the next request tries again. The local port stays 0, which lets the
// system choose one.
int SimSearchResponder::SocketFor(const std::string& address)
{
    const auto found = m_replySockets.find(address);
    if (found != m_replySockets.end())
        return found->second.get();
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1)
        return -1;
    tarvo::sys::UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket || ::bind(socket.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        return -1;
    const int fd = socket.get();
    m_replySockets.emplace(address, std::move(socket));
    return fd;
}

}  // namespace devsim
