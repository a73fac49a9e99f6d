#pragma once
// The addresses Vaulthost may listen on: the computer's own IPv4 addresses
// (platform/net, so tests may put in addresses of their choice), those of
// its networks first in the order the system lists them, then the loopback
// ones. Any thread.

#include <string>
#include <vector>

// The choices of the configuration dialog's address list, in that order.
std::vector<std::string> ListenAddressChoices();

// True when the dotted text is one of the computer's IPv4 addresses.
bool IsLocalAddress(const std::string& address);

// What a stored address that is not local gives way to: the first choice,
// or 127.0.0.1 when the system lists none.
std::string DefaultListenAddress();
