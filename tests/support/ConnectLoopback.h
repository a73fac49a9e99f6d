#pragma once
// A blocking TCP connection to 127.0.0.1 for tests of our servers, and a
// port there for a server to listen on.

#include <cstdint>

namespace tarvo::testsupport {

// Connects to 127.0.0.1:port. Returns the socket (close-on-exec), -1 when
// the connection failed. The caller closes it.
int ConnectLoopback(uint16_t port);

// A port of 127.0.0.1 that nothing listens on now (bound a moment ago,
// then freed); 0 when none could be had.
uint16_t FreePort();

}  // namespace tarvo::testsupport
