#include "vault/vaulthost/ListenAddresses.h"

#include <algorithm>

#include "net/LocalIPv4Addresses.h"

using tarvo::net::DottedIPv4;
using tarvo::net::LocalIPv4Address;
using tarvo::net::LocalIPv4Addresses;

std::vector<std::string> ListenAddressChoices()
{
    std::vector<LocalIPv4Address> local = LocalIPv4Addresses();
    // Stable, so both groups keep the system's order.
    std::stable_partition(local.begin(), local.end(), [](const LocalIPv4Address& a) { return !a.loopback; });
    std::vector<std::string> choices;
    for (const LocalIPv4Address& a : local) {
        std::string text = DottedIPv4(a.address);
        // An address listed twice keeps its first place.
        if (std::find(choices.begin(), choices.end(), text) == choices.end())
            choices.push_back(std::move(text));
    }
    return choices;
}

bool IsLocalAddress(const std::string& address)
{
    const std::vector<std::string> choices = ListenAddressChoices();
    return std::find(choices.begin(), choices.end(), address) != choices.end();
}

std::string DefaultListenAddress()
{
    const std::vector<std::string> choices = ListenAddressChoices();
    return choices.empty() ? std::string("127.0.0.1") : choices.front();
}
