#pragma once
// The TCP connection of a talk or broadcast: a plain CVQWirelib socket that
// another thread can break. The owning thread opens, uses and closes it;
// Shutdown may come from any thread and makes every blocked or later call
// on the socket fail at once, so a stopper never waits for a time-out and
// never closes a descriptor the owner still uses.

#include <mutex>

#include "wirelib/CVQWirelib.h"

namespace devlink {

class TalkConnection {
public:
    TalkConnection() = default;
    TalkConnection(const TalkConnection&) = delete;
    TalkConnection& operator=(const TalkConnection&) = delete;

    // Owner thread. Closes any earlier socket, then resolves host, creates
    // the socket with timeoutMs for connect, send and receive, TCP_NODELAY,
    // send buffer 8192 and receive buffer 16384, and connects. False on any
    // failure, or when Shutdown came first.
    bool Open(const char* host, int port, unsigned long timeoutMs);
    // Owner thread; the socket of the last successful Open.
    CVQWirelib& Socket() { return m_socket; }
    // Owner thread. Closes the socket; the next Open makes a fresh one.
    void Close();
    // Any thread. Shuts the socket down now and refuses every later Open.
    void Shutdown();

private:
    CVQWirelib m_socket;
    std::mutex m_lock;  // guards the two members below
    int m_fd = -1;      // the open socket's descriptor, -1 when none
    bool m_shutdown = false;
};

}  // namespace devlink
