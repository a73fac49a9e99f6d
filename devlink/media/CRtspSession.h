#pragma once
// The RTSP/1.0 client session of the two RTSP sources: builds the stream URL
// from the client context, sends DESCRIBE, SETUP and PLAY with Basic or
// Digest authentication, reads the SDP into the context, prepares the UDP
// sockets or the interleaved channels, and later sends PAUSE, PLAY with a
// scale, GET_PARAMETER keep-alives and TEARDOWN.
//
// Threads: the source thread calls Open, Connect, ReadInterleaved, Teardown
// and Close; the keep-alive thread calls KeepAlive; replay exports call
// Pause and PlayScale. Every request holds the session mutex for its send
// and, where one is read, its reply; Open and Close hold it too, so that a
// request from another thread never meets a connection being made or
// closed. ReadInterleaved holds no lock: only the source thread reads the
// connection once the stream plays. Abort may be called from any thread at
// any time (it takes only the socket lock).
//
// Replies are read whole, by their header and Content-Length; interleaved
// data items that arrive before a reply are skipped. The connection is read
// through a receive buffer: one receive takes whatever has arrived (up to
// 64 KB), and items and replies are then split out of it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <vector>

#include "sys/UniqueFd.h"
#include "threadkit/JMutex.h"
#include "wirelib/CVQWirelib.h"

namespace devlink {

struct ClientContext;

class CRtspSession {
public:
    enum MediaSlotIndex { kVideo = 0,
                          kAudio = 1 };

    // One media stream's UDP side; unused with interleaved TCP.
    struct MediaSlot {
        tarvo::sys::UniqueFd rtpSocket;
        tarvo::sys::UniqueFd rtcpSocket;
        int localRtpPort = 0;
        int sdpPort = 0;         // from the SDP's "m=" line
        std::string sdpAddress;  // from the SDP's "c=IN IP4" line
        bool multicast = false;
        sockaddr_storage serverAddress{};  // the connection's peer, with the RTP port below
        int serverRtpPort = 0;             // from the SETUP reply's "server_port="
    };

    // The context must outlive the session.
    explicit CRtspSession(ClientContext* context);
    ~CRtspSession();  // Close()
    CRtspSession(const CRtspSession&) = delete;
    CRtspSession& operator=(const CRtspSession&) = delete;

    // Closes the old sockets and prepares the TCP connection (and for UDP
    // transport one socket pair per media slot is made at SETUP). 0, or -1.
    int Open();
    // DESCRIBE, SETUP for video and audio, PLAY. 1 playing; 0 failure; -1
    // refused as unauthorised after authenticating; -2 not found (first
    // DESCRIBE or after authenticating).
    int Connect();
    // TEARDOWN and its reply; true when it was "200 OK".
    bool Teardown();
    // PAUSE (1) or PLAY (0) without reading the reply. True when sent.
    bool Pause(int pause);
    // PLAY at 2^step times normal speed (step -4..4). True when sent.
    bool PlayScale(int step);
    // GET_PARAMETER with the body "alive". True when sent.
    bool KeepAlive();
    // One interleaved item of at most `size` bytes into buf: its channel
    // (0 video RTP, 1 video RTCP, 2 audio RTP, 3 audio RTCP), 255 for an
    // RTSP message (its text, cut to size - 1 and zero-terminated), -1 on a
    // receive error, a time-out, a channel above 3, an empty or oversized
    // item. *length receives the bytes stored.
    int ReadInterleaved(uint8_t* buf, int size, int* length);
    // Asks a relay server for the relay channel of the context's device
    // channel: the channel, or -1.
    int QueryRelayChannel();
    // Closes the media sockets (leaving multicast groups) and the TCP
    // connection.
    void Close();

    // Shuts down every socket of the session for reading (a pending TCP
    // connect ends too), so that a thread blocked in Connect, a reply or a
    // receive returns at once, and makes later Open, Connect and requests
    // other than Teardown fail until ClearAbort. Any thread.
    void Abort();
    void ClearAbort();

    // Time-out of the TCP connect, each send and each receive, in ms (3000
    // unless set; tests shorten it). Set before Open.
    void SetIoTimeoutMs(int ms) { m_ioTimeoutMs = ms; }

    // After Connect: the decoded parameter sets of the SDP in stream order
    // (H.264 SPS, PPS; H.265 VPS, SPS, PPS), the session identifier, and the
    // session time-out the server announced (s; 60 when it named none).
    const std::vector<std::string>& ParameterSets() const { return m_parameterSets; }
    const std::string& SessionId() const { return m_sessionId; }
    int SessionTimeoutSeconds() const { return m_sessionTimeoutS; }
    const std::string& Uri() const { return m_uri; }
    const std::string& ControlBase() const { return m_controlBase; }
    const MediaSlot& Slot(int index) const { return m_slots[index]; }
    bool HasAudio() const { return !m_audioControl.empty(); }


private:
    enum class Auth { None,
                      Basic,
                      Digest };

    std::string BuildUri() const;
    std::string AuthorizationLine(const char* method, const std::string& uri) const;
    // Sends request text; the mutex is held by the caller. After Abort only
    // when evenAborted.
    bool SendRequest(const std::string& text, bool evenAborted = false);
    // Reads one reply (header and its Content-Length body) into m_reply,
    // skipping interleaved items in front of it. First byte already read
    // when `first` is not -1.
    bool ReadReply(int first = -1);
    // Reads replies until the one with this CSeq (or one without CSeq).
    bool ReadReplyTo(int cseq);
    // Takes count bytes of the connection through the receive buffer into
    // dst (null: skips them); a receive happens only when the buffer is
    // empty. False on a receive error, a time-out or the peer's close.
    bool ReadBytes(void* dst, size_t count);
    int DescribeAndParse();
    void ParseSdp();
    bool SetupMedia(int index, const std::string& control);
    bool BindSlot(MediaSlot& slot, int index);
    void CloseSlot(MediaSlot& slot);
    void TakeSessionId();
    bool SendSimple(const char* method, const std::string& extraHeaders, bool readReply);
    std::string ControlUrl(const std::string& control) const;
    void DrainPendingText();

    ClientContext* m_context;
    JMutex m_mutex;  // held by every request

    CVQWirelib m_tcp;
    // The TCP socket and the media sockets as Abort sees them; m_fdLock
    // guards them and their closing.
    std::mutex m_fdLock;
    int m_tcpFd = -1;
    std::atomic<bool> m_aborted{false};
    int m_ioTimeoutMs = 3000;

    MediaSlot m_slots[2];
    std::string m_host;  // bracketed for an IPv6 literal when written into URLs
    std::string m_uri;
    std::string m_controlBase;
    std::string m_videoControl;
    std::string m_audioControl;
    std::string m_sessionId;
    int m_sessionTimeoutS = 60;
    uint16_t m_cseq = 2;
    std::string m_reply;  // last reply: header and body
    // Bytes received and not yet taken: m_rx[m_rxBegin, m_rxEnd). Used by
    // the thread that reads the connection (see above); emptied by Close.
    std::vector<uint8_t> m_rx;
    size_t m_rxBegin = 0;
    size_t m_rxEnd = 0;

    Auth m_auth = Auth::None;
    std::string m_realm;
    std::string m_nonce;

    std::vector<std::string> m_parameterSets;
};

}  // namespace devlink
