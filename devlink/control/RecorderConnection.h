#pragma once
// One connection to a recorder's (or record file server's) web API: the
// browser-like request header, one reply read whole, the key search on
// replies and the challenge-and-MD5 login. Used by one thread (but for
// Interrupt); closed when destroyed.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "wirelib/CVQWirelib.h"

namespace devlink {

// The fixed cookie of the login exchange.
inline constexpr std::string_view kLoginCookie = "c3e1f04b";

struct RecorderTimeouts {
    unsigned long connectMs;
    unsigned long sendMs;
    unsigned long recvMs;
};

class RecorderConnection {
public:
    enum class Dial {
        Direct,  // CVQWirelib::Create with the host (a lookup failure is a create failure)
        Lookup,  // a name lookup first, told apart from create and connect failures
    };
    enum class OpenResult { Ok,
                            LookupFailed,
                            CreateFailed,
                            ConnectFailed };

    RecorderConnection(const char* host, int port, int tls, const RecorderTimeouts& timeouts);
    RecorderConnection(const RecorderConnection&) = delete;
    RecorderConnection& operator=(const RecorderConnection&) = delete;

    // Connects (again, after closing any earlier connection).
    OpenResult Open(Dial dial);
    void Close();
    // Socket receive buffer size in bytes, applied to the open socket.
    void SetReceiveBuffer(int bytes);

    // Sends the request line with the API's header block and `cookie`
    // (Content-Length 0). False when the send failed.
    bool SendRequest(std::string_view requestLine, std::string_view cookie);
    // Sends raw bytes (upload bodies) within waitMs. False when they did not go.
    bool SendBytes(const char* data, size_t count, int waitMs);
    // Reads one reply (header and the body its Content-Length announces) of
    // at most limit - 1 bytes into `reply`. False on a receive failure and
    // when the peer closed before the first byte; *closed (when given) then
    // tells the second case.
    bool ReceiveReply(std::string& reply, size_t limit, bool* closed = nullptr);

    // The login exchange; writes the 8-character cookie and a zero byte to
    // cookie. 0, or -1 refused, -2 no such user, -3 already logged in,
    // -4 send failed, -5 receive failed.
    int Login(const char* user, const char* password, char cookie[9]);

    const std::string& Host() const { return m_host; }

    // From any thread: ends the exchange in progress at once and makes
    // every later Open fail.
    void Interrupt();
    bool Interrupted() const { return m_interrupted; }

private:
    std::string m_host;
    int m_port;
    int m_tls;
    RecorderTimeouts m_timeouts;
    std::mutex m_socketLock;  // m_socket's replacement against Interrupt()
    std::atomic<bool> m_interrupted{false};
    std::unique_ptr<CVQWirelib> m_socket;  // written by the owner under m_socketLock
};

// Reply judgements shared by every request of the API.
bool HasOk(std::string_view reply);                               // contains "200 OK"
bool ResponseHas(std::string_view reply, std::string_view word);  // "Response=" value holds word
bool MessageHas(std::string_view reply, std::string_view word);   // "Message=" value holds word
// The body after the header's blank line; empty when there is none.
std::string_view ReplyBody(std::string_view reply);

}  // namespace devlink
