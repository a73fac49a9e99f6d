#pragma once
// Where the device search sends and from which local addresses, kept in
// [Discovery] of Data/config.ini below the suite's home:
//
//   [Discovery]
//   port=6789                      ; UDP port of the devices, 1 to 65535
//   destination=255.255.255.255    ; dotted IPv4 address the requests go to
//   interfaces=lo, 192.168.1.20    ; allow-list of interface names and local
//                                  ; addresses; empty or missing: all of them
//
// A value that is missing or not valid reads as its default. Tests limit the
// search to loopback with "interfaces=127.0.0.1".

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "net/LocalIPv4Addresses.h"

namespace tarvo::discovery {

inline constexpr std::uint16_t kDefaultSearchPort = 6789;
inline constexpr std::uint32_t kDefaultSearchDestination = 0xFFFFFFFFu;  // limited broadcast

struct DiscoverySettings {
    std::uint16_t port = kDefaultSearchPort;
    std::uint32_t destination = kDefaultSearchDestination;  // host byte order
    // Interface names ("eth0") and dotted local addresses; empty: every one.
    std::vector<std::string> interfaces;

    // True when the search may send from `local`: the list is empty, or names
    // its interface or its address.
    bool Allows(const net::LocalIPv4Address& local) const;
};

// The settings in `file`.
DiscoverySettings ReadDiscoverySettings(const std::filesystem::path& file);

// The settings in Data/config.ini of the suite's home, read afresh.
DiscoverySettings LoadDiscoverySettings();

}  // namespace tarvo::discovery
