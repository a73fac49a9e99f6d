#pragma once
// One accepted connection of a simulated device, used by the thread that
// serves it. Reads wait with poll() up to their time-out; writes use
// MSG_NOSIGNAL. The server may shut the socket down from another thread to
// end a blocked read; the connection closes the socket when destroyed.

#include <cstddef>
#include <string>
#include <string_view>

namespace devsim {

class SimConnection {
public:
    explicit SimConnection(int fd) : m_fd(fd) {}
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    // Appends received bytes to `out` until it holds `terminator`, `maxBytes`
    // have arrived, the peer closes or timeoutMs passes. True only when the
    // terminator came; `out` then ends with it (bytes after it are dropped).
    bool ReadUntil(std::string_view terminator, size_t maxBytes, int timeoutMs, std::string& out);
    // Waits up to timeoutMs for the peer to close (bytes that arrive are
    // dropped). True when it closed.
    bool WaitForClose(int timeoutMs);
    // Writes all bytes; with chunkBytes > 0 in pieces of that size with
    // pauseMs between them. False when the peer went away.
    bool Write(std::string_view data, size_t chunkBytes = 0, int pauseMs = 0);

    int Fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace devsim
