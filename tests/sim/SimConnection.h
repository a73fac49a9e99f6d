#pragma once
// One accepted connection of a simulated device, used by the thread that
// serves it. Reads wait with poll() up to their time-out; writes use
// MSG_NOSIGNAL. The server may shut the socket down from another thread to
// end a blocked read; the connection closes the socket when destroyed.
// After AcceptTls every read and write goes through TLS.

#include <cstddef>
#include <string>
#include <string_view>

#include "sys/UniqueFd.h"

struct ssl_st;
struct ssl_ctx_st;

namespace devsim {

class SimConnection {
public:
    explicit SimConnection(int fd) : m_fd(fd) {}
    ~SimConnection();
    SimConnection(const SimConnection&) = delete;
    SimConnection& operator=(const SimConnection&) = delete;

    // Appends received bytes to `out` until it holds `terminator`, `maxBytes`
    // have arrived, the peer closes or timeoutMs passes. True only when the
    // terminator came; `out` then ends with it, and the bytes after it are
    // kept for the next read.
    bool ReadUntil(std::string_view terminator, size_t maxBytes, int timeoutMs, std::string& out);
    // Appends exactly `count` bytes to `out` within timeoutMs. False when the
    // peer closed or the time ran out first.
    bool ReadExactly(size_t count, int timeoutMs, std::string& out);
    // Waits up to timeoutMs for bytes to read. >0 when there are some (kept
    // ones included), 0 on time-out, <0 on error.
    int WaitReadable(int timeoutMs);
    // Waits up to timeoutMs for the peer to close (bytes that arrive are
    // dropped). True when it closed.
    bool WaitForClose(int timeoutMs);
    // Keeps silent for waitMs, leaving what arrives unread; true when the
    // connection is still open then. A negative waitMs reads and drops
    // until the peer closes (or the server shuts the socket down) and gives
    // false.
    bool HoldSilent(int waitMs);
    // Writes all bytes; with chunkBytes > 0 in pieces of that size with
    // pauseMs between them. False when the peer went away.
    bool Write(std::string_view data, size_t chunkBytes = 0, int pauseMs = 0);

    // Takes the server side of a TLS handshake on the socket within
    // timeoutMs. False when it fails (the peer refused the certificate, say).
    // SIGPIPE stays blocked on the calling thread from then on, as TLS
    // writes go through write().
    bool AcceptTls(ssl_ctx_st* context, int timeoutMs);
    bool IsTls() const { return m_ssl != nullptr; }

    int Fd() const { return m_fd.get(); }

private:
    // Moves kept bytes into `out`; false when there were none.
    bool TakePending(std::string& out, size_t maxBytes);
    // Waits up to waitMs and receives up to `size` bytes: >0 the count,
    // 0 on time-out, <0 when the peer closed or failed.
    long Receive(char* buffer, size_t size, int waitMs);
    // Sends some of the bytes; the count, <=0 when the peer went away.
    long Send(const char* data, size_t size);

    tarvo::sys::UniqueFd m_fd;  // closed after the TLS session that uses it
    ssl_st* m_ssl = nullptr;
    std::string m_pending;  // received after the last terminator
};

}  // namespace devsim
