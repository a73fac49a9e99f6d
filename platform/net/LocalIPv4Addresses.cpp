/*
 * Gathers the machine's IPv4 addresses through getifaddrs, or through a replacement function kept
 * in one process-wide variable, and turns addresses into dotted text and back. Numbers stay in
 * host byte order throughout; the only conversion from network order happens while the system's
 * list is filtered. A lock covers the shared variable, not the call made through it.
 */
#include "net/LocalIPv4Addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <mutex>
#include <utility>

namespace tarvo::net {

namespace {

std::mutex g_sourceLock;  // guards g_source
LocalIPv4AddressSource g_source;

std::vector<LocalIPv4Address> SystemAddresses()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::vector<LocalIPv4Address> addresses = LocalIPv4AddressesOf(list);
    ::freeifaddrs(list);
    return addresses;
}

}  // namespace

std::vector<LocalIPv4Address> LocalIPv4AddressesOf(const ifaddrs* list)
{
    std::vector<LocalIPv4Address> addresses;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface can be listed without an address, so the null test has to come before the
        // family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        LocalIPv4Address a;
        a.interfaceName = entry->ifa_name ? entry->ifa_name : "";
        a.address = ntohl(in->sin_addr.s_addr);
        a.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        addresses.push_back(std::move(a));
    }
    return addresses;
}

std::vector<LocalIPv4Address> LocalIPv4Addresses()
{
    LocalIPv4AddressSource source;
    {
        // The source is copied under the lock and called after its release, so a source may itself
        // replace the source without deadlock.
        std::lock_guard lock(g_sourceLock);
        source = g_source;
    }
    return source ? source() : SystemAddresses();
}

LocalIPv4AddressSource SetLocalIPv4AddressSource(LocalIPv4AddressSource source)
{
    std::lock_guard lock(g_sourceLock);
    return std::exchange(g_source, std::move(source));
}

std::string DottedIPv4(std::uint32_t address)
{
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xFF) + '.' +
           std::to_string((address >> 8) & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::optional<std::uint32_t> ParseDottedIPv4(std::string_view text)
{
    std::uint32_t address = 0;
    std::size_t pos = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (pos >= text.size() || text[pos] != '.')
                return std::nullopt;
            ++pos;
        }
        const std::size_t start = pos;
        unsigned value = 0;
        // Stopping at three digits keeps value at 999 or less. A fourth digit is caught below:
        // "1234" stops at 123 and then sees the 4.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 3)
            value = value * 10 + unsigned(text[pos++] - '0');
        if (pos == start || value > 255 || (pos < text.size() && text[pos] >= '0' && text[pos] <= '9'))
            return std::nullopt;
        address = (address << 8) | value;
    }
    if (pos != text.size())
        return std::nullopt;
    return address;
}

}  // namespace tarvo::net
