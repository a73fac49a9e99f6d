#pragma once
// Reachability probes of one IPv4 host: an ICMP echo over an unprivileged
// ping socket, an ICMP echo over a raw socket (needs CAP_NET_RAW), or a TCP
// connect to a port of the host. Each answers only to a reply of its own
// request: the same source address and, for ICMP, an echo reply with the
// request's identifier and sequence; other datagrams are read past until
// the deadline. Every wait is cut into steps of at most 100 ms and ends
// early when `keepGoing` turns false. Any thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace tarvo::net {

// The 44-byte echo request: type 8, code 0, the Internet checksum, the
// identifier, the sequence, a 32-bit tick and 32 bytes 0x45.
std::array<uint8_t, 44> BuildEchoRequest(uint16_t identifier, uint16_t sequence, uint32_t tick);
// The Internet checksum (RFC 1071) of the bytes.
uint16_t InternetChecksum(const uint8_t* data, size_t size);

// True when the datagram (an IPv4 packet when `withIpHeader`, else the ICMP
// message alone) is an echo reply with this sequence and, when
// `withIpHeader`, this identifier (a ping socket's identifier is the
// system's).
bool IsEchoReplyFor(const uint8_t* datagram, size_t size, bool withIpHeader, uint16_t identifier, uint16_t sequence);

enum class ProbeResult {
    kAnswered,
    kNoAnswer,     // no matching reply in time (or the host has no address)
    kUnavailable,  // this kind of socket cannot be opened here (not for want of descriptors)
};

// The host's IPv4 address (dotted text, else the first address the name
// resolves to), host byte order; 0 when none.
uint32_t ResolveIPv4(const std::string& host);

// The system's echo: a ping socket, one request, up to `timeoutMs`.
ProbeResult IcmpEchoProbe(const std::string& host, int timeoutMs, const std::atomic<bool>* keepGoing = nullptr);

// A raw ICMP socket, one request with the identifier of this process, up to
// `timeoutMs`. On an answer the round trip in milliseconds goes to
// `roundTripMs`.
ProbeResult RawIcmpProbe(const std::string& host, int timeoutMs, int* roundTripMs = nullptr,
                         const std::atomic<bool>* keepGoing = nullptr);

// A TCP connect to the port, up to `timeoutMs`; a refused connection counts
// as an answer (the host is there).
ProbeResult TcpConnectProbe(const std::string& host, int port, int timeoutMs,
                            const std::atomic<bool>* keepGoing = nullptr);

}  // namespace tarvo::net
