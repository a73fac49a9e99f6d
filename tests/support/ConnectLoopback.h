#pragma once
// A blocking TCP connection to 127.0.0.1 for tests of our servers.

#include <cstdint>

namespace tarvo::testsupport {

// Connects to 127.0.0.1:port. Returns the socket (close-on-exec), -1 when
// the connection failed. The caller closes it.
int ConnectLoopback(uint16_t port);

}  // namespace tarvo::testsupport
