#pragma once
// A blocking TCP connection to 127.0.0.1 for tests of our servers, and a
// port there for a server to listen on.

#include <cstdint>

#include "sys/UniqueFd.h"

namespace tarvo::testsupport {

// Connects to 127.0.0.1:port. Returns the socket (close-on-exec), -1 when
// the connection failed. The caller closes it.
int ConnectLoopback(uint16_t port);
// The same from another address of 127.0.0.0/8 (host byte order, e.g.
// 0x7F000002), as another host would connect; -1 also when it cannot be bound.
int ConnectLoopback(uint16_t port, uint32_t from);

// A port of 127.0.0.1 that nothing listens on now, for a program under test
// to serve on: below the kernel's range for outgoing connections and port 0,
// and given to no other test program while this one runs (see the .cpp);
// 0 when none could be had.
uint16_t FreePort();

// A port of 127.0.0.1 taken by a listening socket for the object's life: a
// server given it finds it in use. port() is 0 when none could be had.
class TakenPort {
public:
    TakenPort();
    ~TakenPort();
    TakenPort(const TakenPort&) = delete;
    TakenPort& operator=(const TakenPort&) = delete;
    uint16_t port() const { return m_port; }
    // A connection waiting there, taken without blocking (the caller closes
    // it); -1 when none waits. Nothing is ever read or answered on it.
    int AcceptWaiting();

private:
    tarvo::sys::UniqueFd m_fd;
    uint16_t m_port = 0;
};

}  // namespace tarvo::testsupport
