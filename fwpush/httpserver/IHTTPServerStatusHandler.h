#pragma once
// What the file server reports. Called on the server's worker threads (never
// under its lock, never after Stop has returned); the handler guards its own
// data. Addresses are dotted IPv4 texts; URLs are decoded UTF-8 as received,
// so they may hold any byte but NUL and must be escaped before logging.

#include <cstdint>
#include <string>

namespace httpserver {

// Why a connection was closed.
enum CloseReason {
    kClosedByClient = 0,    // a receive or send failed (reset or closed by the peer)
    kResponseSent = 1,      // the response was sent completely
    kReceiveNotPosted = 2,  // the next receive could not be armed
    kSendNotPosted = 3,     // a send could not be armed
    kDeadConnection = 4,    // idle too long, or the header did not arrive in time
    kSessionTimeout = 5,    // the connection lived too long
    kZeroBytes = 6,         // the peer closed its side, or the speed wait could not be set
};

class IHTTPServerStatusHandler {
public:
    virtual ~IHTTPServerStatusHandler() = default;
    virtual void OnNewConnection(const std::string& address, int port, bool refused, bool refusedPerClient) = 0;
    virtual void OnConnectionClosed(const std::string& address, int port, int reason, std::uint64_t bytesSent,
                                    std::uint32_t durationMs) = 0;
    virtual void OnDataSent(const std::string& address, int port, std::uint32_t bytes) = 0;
    virtual void OnDataReceived(const std::string& address, int port, std::uint32_t bytes) = 0;
    virtual void OnRequest(const std::string& address, int port, const std::string& url, int method,
                           int status) = 0;
};

}  // namespace httpserver
