/*
 * Tests whether a host answers, by an ICMP echo through a ping socket or a raw socket, or by a TCP
 * connection attempt. Each probe resolves the host to one IPv4 address, sends, then waits in short
 * steps until a steady-clock deadline or until the caller's flag turns false. The echo probes
 * share the request builder, the sequence counter and the reply loop. Only a failure to open the
 * socket can give kUnavailable; later failures count as no answer. The timeout starts after name
 * resolution, which it does not limit.
 */
#include "net/IcmpProbe.h"

#include "net/LocalIPv4Addresses.h"
#include "sys/UniqueFd.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvo::net {
namespace {

// A socket that could not be opened: this kind is not allowed here, or
// (out of descriptors, of memory) no socket can be had for the moment,
// which is a probe without an answer, not a kind to give up.
ProbeResult SocketFailure()
{
    return errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM ? ProbeResult::kNoAnswer
                                                                                     : ProbeResult::kUnavailable;
}


using Clock = std::chrono::steady_clock;

using tarvo::sys::UniqueFd;

// A null flag means the caller never stops the wait early.
bool Going(const std::atomic<bool>* keepGoing) { return !keepGoing || keepGoing->load(); }

// Waits for `events` until the deadline in steps of 100 ms: 1 ready, 0 the
// deadline passed or the caller stopped, -1 a poll error.
int WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>* keepGoing)
{
    for (;;) {
        if (!Going(keepGoing))
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return 0;
        pollfd p{fd, events, 0};
        // The short step bounds how late a cleared flag is noticed: with 250 ms left, the polls
        // last at most 100, 100 and about 50 ms.
        const int rc = ::poll(&p, 1, int(std::min<long long>(left, 100)));
        // poll also reports errors and hang-ups that were not asked for, so 1 does not prove
        // success; the caller's next socket call has to find out.
        if (rc > 0)
            return 1;
        if (rc < 0 && errno != EINTR)
            return -1;
    }
}

sockaddr_in AddressOf(uint32_t address, int port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(uint16_t(port));
    return a;
}

uint32_t Tick()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
}

uint16_t NextSequence()
{
    // Shared by all probes in the process, so a late reply to an earlier probe does not match the
    // current one. The first value is 1, and 65535 is followed by 0.
    static std::atomic<uint16_t> sequence{0};
    return ++sequence;
}

// Reads datagrams until one is the echo reply to (identifier, sequence) from
// `from`; `withIpHeader` tells whether the datagram starts with an IP header
// (raw socket) or with the ICMP message (ping socket, whose identifier the
// system sets).
ProbeResult AwaitEchoReply(int fd, uint32_t from, bool withIpHeader, uint16_t identifier, uint16_t sequence,
                           Clock::time_point deadline, const std::atomic<bool>* keepGoing)
{
    for (;;) {
        if (WaitFor(fd, POLLIN, deadline, keepGoing) != 1)
            return ProbeResult::kNoAnswer;
        uint8_t datagram[1024];
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t got = ::recvfrom(fd, datagram, sizeof datagram, MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&sender), &senderLength);
        // The datagram may be gone or an error pending despite the poll; going back to WaitFor
        // keeps the deadline in force.
        if (got < 0)
            continue;
        // A raw socket gets copies of ICMP traffic meant for others too, so foreign datagrams are
        // skipped without extending the deadline.
        if (ntohl(sender.sin_addr.s_addr) != from ||
            !IsEchoReplyFor(datagram, size_t(got), withIpHeader, identifier, sequence))
            continue;
        return ProbeResult::kAnswered;
    }
}

}  // namespace

bool IsEchoReplyFor(const uint8_t* datagram, size_t size, bool withIpHeader, uint16_t identifier, uint16_t sequence)
{
    size_t header = 0;
    if (withIpHeader) {
        if (size < 1)
            return false;
        // The low four bits give the header length in 4-byte words: 0x45 means 5 * 4 = 20 bytes,
        // so the datagram must then hold at least 28.
        header = size_t(datagram[0] & 0x0F) * 4;
    }
    if (size < header + 8)
        return false;
    const uint8_t* icmp = datagram + header;
    const uint16_t id = uint16_t(icmp[4] << 8 | icmp[5]);
    const uint16_t seq = uint16_t(icmp[6] << 8 | icmp[7]);
    // Type 0 is an echo reply; a request seen on loopback has type 8 and fails here. The
    // identifier counts only for raw sockets, as the system replaces it on ping sockets.
    return icmp[0] == 0 && seq == sequence && (!withIpHeader || id == identifier);
}

uint16_t InternetChecksum(const uint8_t* data, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (size % 2)
        sum += uint32_t(data[size - 1]) << 8;
    // Folding can carry again, hence the loop: 0x1FFFF becomes 0x10000, then 1, and the result is
    // 0xFFFE.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

std::array<uint8_t, 44> BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t tick)
{
    std::array<uint8_t, 44> r{};
    r[0] = 8;
    r[4] = uint8_t(identifier >> 8);
    r[5] = uint8_t(identifier);
    r[6] = uint8_t(sequence >> 8);
    r[7] = uint8_t(sequence);
    // Copied in host byte order, which is harmless because the reply's payload is not compared.
    std::memcpy(&r[8], &tick, 4);
    std::memset(&r[12], 0x45, 32);
    // Must come after all other bytes are set and while bytes 2 and 3 are still zero, since the
    // checksum covers its own field as zero.
    const uint16_t sum = InternetChecksum(r.data(), r.size());
    r[2] = uint8_t(sum >> 8);
    r[3] = uint8_t(sum);
    return r;
}

// Gives the address in host byte order. 0 stands for failure, so callers treat an address of 0 as
// unresolved.
uint32_t ResolveIPv4(const std::string& host)
{
    if (auto dotted = ParseDottedIPv4(host))
        return *dotted;
    if (host.empty() || host.size() > 255)
        return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || !list)
        return 0;
    // Only the first address found is used. The AF_INET hint makes the cast valid, and the value
    // is copied out before the list is freed.
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(list);
    return address;
}

ProbeResult IcmpEchoProbe(const std::string& host, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    // Opened before resolving, so that a system that does not allow ping sockets is reported
    // without waiting for a name lookup.
    UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.get() < 0)
        return SocketFailure();
    const uint32_t address = ResolveIPv4(host);
    if (!address)
        return ProbeResult::kNoAnswer;
    const uint16_t sequence = NextSequence();
    const auto request = BuildEchoRequest(0, sequence, Tick());
    const sockaddr_in to = AddressOf(address, 0);
    if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        return ProbeResult::kNoAnswer;
    return AwaitEchoReply(fd.get(), address, false, 0, sequence, Clock::now() + std::chrono::milliseconds(timeoutMs),
                          keepGoing);
}

ProbeResult RawIcmpProbe(const std::string& host, int timeoutMs, int* roundTripMs, const std::atomic<bool>* keepGoing)
{
    UniqueFd fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (fd.get() < 0)
        return SocketFailure();
    const uint32_t address = ResolveIPv4(host);
    if (!address)
        return ProbeResult::kNoAnswer;
    // Tells this process's replies from those of others on the raw socket; process 70000 gives
    // 4464.
    const uint16_t identifier = uint16_t(::getpid() & 0xFFFF);
    const uint16_t sequence = NextSequence();
    const auto request = BuildEchoRequest(identifier, sequence, Tick());
    const sockaddr_in to = AddressOf(address, 0);
    // Taken before sending, so the deadline and the round trip both count from the same moment.
    const auto start = Clock::now();
    if (::sendto(fd.get(), request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
        return ProbeResult::kNoAnswer;
    const ProbeResult result = AwaitEchoReply(fd.get(), address, true, identifier, sequence,
                                              start + std::chrono::milliseconds(timeoutMs), keepGoing);
    // The output is left untouched without an answer; a round trip under one millisecond gives 0.
    if (result == ProbeResult::kAnswered && roundTripMs)
        *roundTripMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return result;
}

ProbeResult TcpConnectProbe(const std::string& host, int port, int timeoutMs, const std::atomic<bool>* keepGoing)
{
    const uint32_t address = ResolveIPv4(host);
    if (!address)
        return ProbeResult::kNoAnswer;
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0)
        return SocketFailure();
    const sockaddr_in to = AddressOf(address, port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
        return ProbeResult::kAnswered;
    // A refusal is sent back by the host, so it proves the host is reachable even with the port
    // closed.
    if (errno == ECONNREFUSED)
        return ProbeResult::kAnswered;
    if (errno != EINPROGRESS)
        return ProbeResult::kNoAnswer;
    if (WaitFor(fd.get(), POLLOUT, Clock::now() + std::chrono::milliseconds(timeoutMs), keepGoing) != 1)
        return ProbeResult::kNoAnswer;
    int error = 0;
    socklen_t length = sizeof error;
    // Writable only means the attempt has ended; SO_ERROR tells how, and a refusal again counts as
    // an answer.
    if (getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return ProbeResult::kNoAnswer;
    return error == 0 || error == ECONNREFUSED ? ProbeResult::kAnswered : ProbeResult::kNoAnswer;
}

}  // namespace tarvo::net
