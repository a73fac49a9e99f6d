/*
 * Reads one integer setting from the ini file on each call and returns the default for a missing,
 * malformed or too large value.
 */
#include "relayhub/core/ConnectionLimit.h"

#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace relayhub {

int MaxConnectionsPerAddress()
{
    const std::string text = GetPrivateProfileString("Relayhub", "max connections per address", "",
                                                     tarvo::paths::DataDir() / "config.ini");
    if (text.empty())
        return kDefaultMaxConnectionsPerAddress;
    // At most five digits keep std::stoi within int. "99999" passes here and fails the range test
    // below; "-1" and "1.5" already fail here on a character that is not a digit.
    const bool digits = text.size() <= 5 && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
    if (digits && std::stoi(text) <= kMostConnectionsPerAddress)
        return std::stoi(text);
    Log("Relayhub: [Relayhub] \"max connections per address\" is %s, not a number from 0 to %d; %d is used",
        text.c_str(), kMostConnectionsPerAddress, kDefaultMaxConnectionsPerAddress);
    return kDefaultMaxConnectionsPerAddress;
}

}  // namespace relayhub
