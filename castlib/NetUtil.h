#pragma once
// Socket helpers of the relay engine. Blocking sockets, MSG_NOSIGNAL sends,
// poll() waits. Safe from any thread; no shared state but the count of
// accepted connections that CloseSocket keeps (AddressConnections).

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>

namespace castlib {

// Milliseconds (microseconds) of a monotonic clock.
uint64_t TickMs();
uint64_t TickUs();

// Waits until fd is readable (or writable) for up to timeout_ms (negative:
// no limit). 1 ready (also on hang-up or error, so the next call reports
// it), 0 time-out, -1 poll failed.
int WaitReadable(int fd, int timeout_ms);
int WaitWritable(int fd, int timeout_ms);

// Sends all bytes; before each part the socket must become writable within
// timeout_ms. True when everything went out.
bool SendAll(int fd, const void* data, size_t size, int timeout_ms);

// One non-blocking gathered send of `total` bytes in `count` ranges: the
// bytes sent (0 when the socket is full), -1 when the connection is broken;
// full when the socket took less than it was given.
ssize_t SendGathered(int fd, const iovec* ranges, size_t count, size_t total, bool& full);

// Shuts down both directions and closes; sets fd to -1. Nothing for -1. An
// accepted connection gives its place in its address's count back.
void CloseSocket(int& fd);

// Send and receive time-outs (SO_SNDTIMEO / SO_RCVTIMEO). False on failure.
bool SetSocketTimeouts(int fd, int timeout_ms);
bool SetNoDelay(int fd);
bool SetBlocking(int fd, bool blocking);

// Starts a non-blocking connect to host (dotted IPv4 or a name looked up)
// and port. The socket is returned in non-blocking mode; -1 when the name
// is unknown or the connect failed at once. *unknownHost tells which.
int StartConnect(const std::string& host, uint16_t port, bool* unknownHost);

// Waits up to timeout_ms for a connect started by StartConnect and puts the
// socket back into blocking mode. True when connected.
bool FinishConnect(int fd, int timeout_ms);

}  // namespace castlib
