#pragma once
// The clock of a camera's web interface: "GET /goform/date_time?cmd=get"
// answers the device's date and time as "year=...\r\n" lines, "cmd=set"
// with year, month, day, hour, minute and second sets it. The clock runs
// with the computer's, shifted by an offset that a set changes; tests read
// it with Now(). Requests come over plain HTTP or, once a certificate is
// given, over HTTPS (told apart by the first byte of the connection).
// Scripted faults: another status line, fields left out of the reply, or
// silence (the request is read and never answered). Any thread.

#include <openssl/ssl.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim {

class SimConnection;

struct SimClockReply {
    std::string status = "200 OK";  // of the status line
    std::vector<std::string> omit;  // reply fields left out ("minute", ...)
    bool silent = false;            // read the request, never answer
};

class SimWebClock {
public:
    SimWebClock();
    ~SimWebClock();
    SimWebClock(const SimWebClock&) = delete;
    SimWebClock& operator=(const SimWebClock&) = delete;

    // Serves HTTPS with the PEM certificate (chain) and key as well; false
    // when they cannot be loaded.
    bool EnableTls(const std::string& certificateFile, const std::string& keyFile);
    bool TlsEnabled() const;

    // The device's time now, seconds since the epoch.
    std::time_t Now() const;
    void SetOffset(long seconds);
    void SetReply(const SimClockReply& reply);
    // The request targets received so far ("/goform/date_time?cmd=..."),
    // and how many of them came over TLS.
    std::vector<std::string> Requests() const;
    int TlsRequests() const;

    // True when the first line of a plain connection is a clock request.
    static bool IsClockRequest(const std::string& firstLine);
    // True when the connection starts with a TLS handshake (peeks only).
    static bool StartsWithTls(int fd, int timeoutMs);
    // Serves one plain request whose first line was read already.
    void Serve(SimConnection& connection, const std::string& firstLine);
    // Serves one request over TLS on the connection's socket.
    void ServeTls(SimConnection& connection);

    // The whole HTTP response to a request target; a set changes the clock.
    std::string Answer(const std::string& target);

private:
    mutable std::mutex m_lock;  // guards the members below
    long m_offset = 0;
    SimClockReply m_reply;
    std::vector<std::string> m_requests;
    int m_tlsRequests = 0;
    SSL_CTX* m_tls = nullptr;
};

}  // namespace devsim
