/*
 * Turns the [Discovery] section of an ini file into search settings and matches local addresses
 * against the resulting allow-list. Each key is checked by itself, so a bad port leaves its
 * default standing while the destination and interfaces still count.
 */
#include "discovery/DiscoverySettings.h"

#include <algorithm>
#include <string_view>

#include "paths/Paths.h"
#include "profile/Profile.h"

namespace tarvo::discovery {

bool DiscoverySettings::Allows(const net::LocalIPv4Address& local) const
{
    if (interfaces.empty())
        return true;
    // Entries are compared as exact text, so an address counts only when written just as
    // DottedIPv4 writes it.
    const std::string dotted = net::DottedIPv4(local.address);
    return std::any_of(interfaces.begin(), interfaces.end(), [&](const std::string& entry) {
        return entry == local.interfaceName || entry == dotted;
    });
}

DiscoverySettings ReadDiscoverySettings(const std::filesystem::path& file)
{
    DiscoverySettings settings;

    const std::string port = GetPrivateProfileString("Discovery", "port", "", file);
    // At most five digits keep std::stoi from throwing; 70000 passes here and is refused by the
    // range check.
    if (!port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), [](char c) {
            return c >= '0' && c <= '9';
        })) {
        const int value = std::stoi(port);
        if (value >= 1 && value <= 65535)
            settings.port = static_cast<std::uint16_t>(value);
    }

    if (const auto destination = net::ParseDottedIPv4(GetPrivateProfileString("Discovery", "destination", "", file)))
        settings.destination = *destination;

    // Entries are separated by commas, semicolons or blanks.
    const std::string list = GetPrivateProfileString("Discovery", "interfaces", "", file);
    std::string_view rest = list;
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(",; \t");
        const std::string_view entry = rest.substr(0, end);
        if (!entry.empty())
            settings.interfaces.emplace_back(entry);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return settings;
}

DiscoverySettings LoadDiscoverySettings()
{
    return ReadDiscoverySettings(paths::FromWindowsPath("Data\\config.ini"));
}

}  // namespace tarvo::discovery
