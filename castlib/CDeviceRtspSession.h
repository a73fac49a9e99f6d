#pragma once
// The device side of one source: an RTSP client that pulls one stream with
// RTP interleaved on its TCP connection (Digest authentication when the
// device asks for it), and an MCTP/1.0 connection to the same port that logs
// in and carries keep-alives and the device's messages.
//
// Used by the source's thread only, except Close(), which any thread may
// call to stop it (a blocked call then fails). The socket fields are guarded
// by m_lock for that reason.

#include "castlib/SourceDescription.h"

#include <functional>
#include <mutex>
#include <string>

namespace castlib {

class CDeviceRtspSession {
public:
    // State codes reported to viewers whose source does not play.
    enum State {
        kStarting = 100,
        kConnectFailed = 101,
        kUnknownHost = 102,
        kNoSocket = 103,
        kModeFailed = 104,
        kRefused = 105,  // DESCRIBE answered with neither 200 nor 401
    };
    static constexpr int kReplyTimeoutMs = 5000;
    static constexpr size_t kMaxReply = 65536;  // header and body of one answer

    explicit CDeviceRtspSession(SourceDescription* description);
    ~CDeviceRtspSession();
    CDeviceRtspSession(const CDeviceRtspSession&) = delete;
    CDeviceRtspSession& operator=(const CDeviceRtspSession&) = delete;

    // Checks the transport (only 1, interleaved, is served) and resets the
    // session. 0, or -1 with state kNoSocket.
    int Open();
    // Shuts both connections down for good; any thread. The sockets are
    // closed by the destructor.
    void Close();

    // One start attempt: connect, DESCRIBE (with Digest when challenged),
    // SETUP of each track, PLAY. 0 when the stream runs, -1 otherwise with
    // the state code telling why when it is a connection failure.
    int StartStream();
    // MCTP login on a second connection. 0, or -1 connect, -2 send,
    // -3 receive, -4 line count, -5 format, -6 refused.
    int MctpLogin();

    // Waits up to timeoutUs microseconds for input. 0 time-out, negative on
    // error or an exception on a socket, else bit 1 media input, bit 2 MCTP
    // input.
    int Poll(int64_t timeoutUs);
    // Reads what the media connection has and hands every complete
    // interleaved frame ("$", channel 0-3, 16-bit length, payload of 1 to
    // maxFrame - 4 bytes) to sink. -1 on a closed connection or a bad frame.
    int ReadFrames(size_t maxFrame, const std::function<void(const uint8_t*, size_t)>& sink);
    // Receives what the MCTP connection has into text; false when it closed.
    bool ReceiveMctp(std::string& text, size_t maxSize);
    // Sends on the MCTP connection; true when all of it went out.
    bool SendMctp(const std::string& text);

    int GetState() const { return m_state; }
    const std::string& SessionId() const { return m_sessionId; }

private:
    int Connect(int& fd);
    bool Request(const std::string& text, std::string& reply);
    bool ReadReply(std::string& reply);
    std::string AuthLine(const char* method, const std::string& uri) const;
    void ParseDescription(const std::string& reply);

    SourceDescription* m_description;
    mutable std::mutex m_lock;  // guards the socket fields and m_closed
    int m_media = -1;
    int m_mctp = -1;
    bool m_closed = false;  // Close() was called; later connections are shut down at once
    std::string m_in;       // media bytes received but not yet used
    size_t m_inStart = 0;   // first unused byte of m_in
    unsigned m_cseq = 1;
    std::string m_url;        // "rtsp://host:port/channel"
    std::string m_sessionId;  // the SETUP answer's session token, at most 31 characters
    std::string m_realm, m_nonce;
    bool m_digest = false;
    int m_state = kStarting;
};

}  // namespace castlib
