#pragma once
// Host names of device rows turned into the dotted IPv4 address Devlink is
// given. Thread-safe (getaddrinfo); blocks for the resolver's time.

#include <string>

namespace devicemodel {

// The first IPv4 address of a host name (or a dotted address as it is),
// dotted; empty when it is empty or does not resolve.
std::string ResolveIPv4(const char* host);

}  // namespace devicemodel
