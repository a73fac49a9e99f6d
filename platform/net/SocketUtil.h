#pragma once
// Small helpers over POSIX sockets shared by the socket wrapper and the
// servers: readiness waits with poll() and whole-buffer sends. Every send
// uses MSG_NOSIGNAL, so a closed peer gives an error instead of SIGPIPE.
// Safe from any thread; each call works on the handle it is given.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo::net {

// Waits up to timeout_ms (negative: no limit) for the handle to become
// readable (or closed by the peer). 1 ready, 0 time-out, -1 error.
int WaitReadable(int handle, int timeout_ms);
// The same for writable.
int WaitWritable(int handle, int timeout_ms);

// Sends all `length` bytes; waits up to stall_ms for room each time the
// socket buffer is full. Gives the bytes sent: less than length when the
// peer closed, an error occurred or a wait ran out.
std::size_t SendAll(int handle, const void* data, std::size_t length, int stall_ms);

// The peer's IPv4 address in dotted form and its port; false when the
// handle is not a connected IPv4 socket.
bool PeerAddress(int handle, std::string& address, std::uint16_t& port);

// Sends small segments at once (TCP_NODELAY): for streams of complete
// messages, where waiting for the peer's delayed ACK would add up to 40 ms.
bool SetNoDelay(int handle);

// Current time of CLOCK_MONOTONIC in milliseconds.
std::int64_t MonotonicMs();

}  // namespace tarvo::net
