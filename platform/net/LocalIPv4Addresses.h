#pragma once
// The computer's own IPv4 addresses, one entry per address of every
// interface that is up, in the order the system lists them (getifaddrs).
// Loopback addresses are included and marked, so callers that want only the
// network's addresses leave them out themselves. The host name is no guide
// here: Debian resolves it to 127.0.1.1, an address no interface holds.
//
// Tests replace the source process-wide (SetLocalIPv4AddressSource), so code
// that asks for the local addresses deep inside can be given addresses of
// their choice (127.0.0.2, or ones that cannot be bound).
// All functions may be called from any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ifaddrs;

namespace tarvo::net {

struct LocalIPv4Address {
    std::string interfaceName;  // "eth0", "lo"
    std::uint32_t address = 0;  // host byte order
    bool loopback = false;
};

// Every IPv4 address of the interfaces that are up; empty when the system
// cannot list them.
std::vector<LocalIPv4Address> LocalIPv4Addresses();

// The entries of a getifaddrs list that LocalIPv4Addresses keeps: IPv4
// addresses of interfaces that are up, in list order.
std::vector<LocalIPv4Address> LocalIPv4AddressesOf(const ifaddrs* list);

// Replaces the source of LocalIPv4Addresses; an empty function restores the
// system's. Returns the source it replaced (empty for the system's).
using LocalIPv4AddressSource = std::function<std::vector<LocalIPv4Address>()>;
LocalIPv4AddressSource SetLocalIPv4AddressSource(LocalIPv4AddressSource source);

// "a.b.c.d" of an address in host byte order.
std::string DottedIPv4(std::uint32_t address);

// The address (host byte order) of strict dotted text: four decimal numbers
// of 0 to 255 joined by dots, nothing else.
std::optional<std::uint32_t> ParseDottedIPv4(std::string_view text);

}  // namespace tarvo::net
