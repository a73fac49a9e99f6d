/*
 * Checks the step from a getifaddrs list to IPv4 addresses, and the conversion between such
 * addresses and dotted text. FakeInterfaces builds a linked list in memory, so the filter can be
 * tested with interfaces that are down or have no address. Another test reads the real list of the
 * machine. The test that replaces the address source changes state that outlasts the call, so it
 * has to restore the system source before it ends.
 */
#include "net/LocalIPv4Addresses.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace tarvo::net;

// A getifaddrs-style list built by hand.
class FakeInterfaces {
public:
    // AF_UNSPEC makes an entry with a null ifa_addr, as getifaddrs reports for an interface
    // without an address. The name is kept as a pointer, so it must outlive the list; the tests
    // pass literals.
    void Add(const char* name, int family, const char* address, unsigned flags)
    {
        // sockaddr_storage is large enough and suitably aligned for both address families, which
        // the casts below rely on.
        sockaddr_storage& storage = m_addresses.emplace_back();
        std::memset(&storage, 0, sizeof storage);
        if (family == AF_INET) {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            // inet_pton stores network byte order, while the test expects host order, so the
            // conversion is left to the code under test.
            inet_pton(AF_INET, address, &in->sin_addr);
        } else if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            inet_pton(AF_INET6, address, &in6->sin6_addr);
        }
        ifaddrs& entry = m_entries.emplace_back();
        // Clearing the entry also sets ifa_next to null, so the newest entry ends the list until
        // another is added.
        std::memset(&entry, 0, sizeof entry);
        entry.ifa_name = const_cast<char*>(name);
        entry.ifa_flags = flags;
        entry.ifa_addr = family == AF_UNSPEC ? nullptr : reinterpret_cast<sockaddr*>(&storage);
        // Links the former last entry to the new one. The first entry has no predecessor, and
        // without the check its index 1 - 2 would wrap.
        if (m_entries.size() > 1)
            m_entries[m_entries.size() - 2].ifa_next = &entry;
    }
    // The pointer is valid as long as this object lives; null stands for an empty list.
    const ifaddrs* List() const { return m_entries.empty() ? nullptr : &m_entries.front(); }

private:
    std::deque<sockaddr_storage> m_addresses;  // deques keep element addresses
    std::deque<ifaddrs> m_entries;
};

TEST(LocalIPv4AddressesTest, KeepsIPv4AddressesOfInterfacesThatAreUpInListOrder)
{
    FakeInterfaces interfaces;
    interfaces.Add("lo", AF_INET, "127.0.0.1", IFF_UP | IFF_LOOPBACK);
    interfaces.Add("eth0", AF_INET6, "fe80::1", IFF_UP);
    interfaces.Add("eth1", AF_INET, "10.1.2.3", 0);      // down
    interfaces.Add("tun0", AF_UNSPEC, nullptr, IFF_UP);  // no address
    interfaces.Add("eth0", AF_INET, "192.0.2.2", IFF_UP | IFF_BROADCAST);
    interfaces.Add("eth0", AF_INET, "192.0.2.200", IFF_UP | IFF_BROADCAST);  // second address

    // Of six entries three remain: the IPv6 address, the interface that is down and the one
    // without an address drop out. Both addresses of eth0 are kept as separate results.
    const std::vector<LocalIPv4Address> got = LocalIPv4AddressesOf(interfaces.List());
    // Fatal on purpose: the indexing below needs three elements.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].interfaceName, "lo");
    EXPECT_EQ(got[0].address, 0x7F000001u);
    EXPECT_TRUE(got[0].loopback);
    EXPECT_EQ(got[1].interfaceName, "eth0");
    EXPECT_EQ(DottedIPv4(got[1].address), "192.0.2.2");
    EXPECT_FALSE(got[1].loopback);
    EXPECT_EQ(DottedIPv4(got[2].address), "192.0.2.200");
    EXPECT_TRUE(LocalIPv4AddressesOf(nullptr).empty());
}

TEST(LocalIPv4AddressesTest, SystemListHoldsTheLoopbackAddress)
{
    bool loopback = false;
    for (const LocalIPv4Address& a : LocalIPv4Addresses())
        loopback = loopback || (a.loopback && a.address == 0x7F000001u);
    EXPECT_TRUE(loopback);
}

TEST(LocalIPv4AddressesTest, ReplacedSourceIsUsedUntilRestored)
{
    const auto previous = SetLocalIPv4AddressSource([] {
        return std::vector<LocalIPv4Address>{{"lo", 0x7F000002u, true}};
    });
    // The setter hands back the source it displaced, which tests false when none had been set.
    EXPECT_FALSE(previous);
    const auto replaced = LocalIPv4Addresses();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].address, 0x7F000002u);

    // An empty source brings the system list back; the value returned now is the replacement from
    // above, hence true.
    EXPECT_TRUE(SetLocalIPv4AddressSource({}));
    bool system = false;
    for (const LocalIPv4Address& a : LocalIPv4Addresses())
        system = system || a.address == 0x7F000001u;
    EXPECT_TRUE(system);
}

TEST(LocalIPv4AddressesTest, DottedTextRoundTripsAndRejectsAnythingElse)
{
    struct Case {
        const char* text;
        // No value means that the text must be refused. A part may have up to three digits: "010"
        // is 10, not octal 8, but "0004" is refused although its value would fit.
        std::optional<std::uint32_t> address;
    };
    const Case cases[] = {
        {"127.0.0.1", 0x7F000001u},
        {"255.255.255.255", 0xFFFFFFFFu},
        {"0.0.0.0", 0u},
        {"010.1.2.3", 0x0A010203u},  // leading zeros are decimal
        {"192.168.1.256", std::nullopt},
        {"192.168.1", std::nullopt},
        {"192.168.1.1.", std::nullopt},
        {"192.168.1.1 ", std::nullopt},
        {" 192.168.1.1", std::nullopt},
        {"192.168..1", std::nullopt},
        {"1.2.3.0004", std::nullopt},
        {"a.b.c.d", std::nullopt},
        {"1.2.3.-4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDottedIPv4(c.text), c.address) << c.text;
        if (c.address && std::string(c.text) != "010.1.2.3") {
            EXPECT_EQ(DottedIPv4(*c.address), c.text);
        }
    }
}

}  // namespace
