#pragma once
// One viewer session of the relay: answers a viewer's requests until PLAY,
// then keeps reading its requests while the source's sender streams to it,
// until it leaves, fails or is stopped. A session object is reused: its
// thread waits for the next connection after one has ended (the client
// manager keeps ended sessions in an idle pool).
//
// Threads and ownership: owned by shared pointer (the client manager holds
// it while it is active or idle; a source holds a weak reference), so no
// thread ever runs on a freed session.
// - The session's own thread runs the request phase and, while streaming,
//   waits in poll() on the viewer's sockets for requests and hang-ups; it
//   sends nothing but RTSP answers.
// - The source's sender thread (ViewerSender) calls Pump, which writes
//   packets and device messages without blocking (the viewer's socket is
//   non-blocking while it streams). Everything written to the
//   sockets while streaming goes through the output lock, so answers and
//   packets never interleave mid-packet.
// - The host's thread calls Stop, Release and the readers; the source's
//   thread calls CutOff and Evict; the dispatcher calls
//   AttachMessageSocket. Sockets are shut down by any thread and closed only
//   by Release and the destructor, under the output lock.

#include "castlib/CRtspProtocol.h"
#include "castlib/PacketOutlet.h"
#include "castlib/VQTransmit.h"
#include "sys/UniqueFd.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>

namespace castlib {

class CSourceManager;
class SOURCE_RTSP_TCP;

class CRTSPClient : public JThread, public std::enable_shared_from_this<CRTSPClient> {
public:
    struct Timing {
        int requestWaitMs = 5000;  // longest wait for the next request before PLAY
        int sendTimeoutMs = 5000;  // a viewer that takes nothing for this long is dropped
        int streamWaitMs = 5000;   // longest sleep between two looks at the sockets
        // A request (up to its blank line) longer than this ends the session;
        // a body that would take it past this is refused (413) and ends it too.
        size_t maxRequest = 8192;
    };

    CRTSPClient(CSourceManager& sources, Timing timing);
    ~CRTSPClient() override;

    // Starts the session's thread, which waits for connections. 0; -1 when
    // the thread or its wake-up cannot be made.
    int Prepare();
    // Binds a new viewer connection (its socket and first text) under a new
    // handle; the session must be idle. Sets socket options and reads the
    // peer. 0; -1 mode, -2 options, -3 peer unknown, and then the socket
    // stays the caller's.
    int Attach(uintptr_t handle, int fd, std::string firstText);
    // Lets the thread serve the attached connection.
    void Wake();

    void* ThreadBody() override;

    // Clears the run flag (the session ends soon, posting nothing).
    void RequestStop();
    // Clears the run flag, shuts both sockets down and waits (checking every
    // 10 ms) until the connection's service has returned.
    void Stop();
    // After Stop: closes the sockets, so the session can be pooled.
    void Release();
    // From a source that is cut off: shuts both sockets down.
    void CutOff();
    // Evicted by a lowered limit: ends without posting 1536 itself.
    void Evict();

    // The source's sender thread: sends what is due to this viewer without
    // blocking, if the viewer streams from source: the video packets from
    // video, the device messages from messages (the sender's followers of
    // the source's rings); the video through the sender's pipe (SplicePipe,
    // null: plain sends). Returns how many entries
    // of wanted (at most 2) it filled with sockets that are full (poll them
    // for POLLOUT), 0 when everything went out, -1 when the viewer does not
    // stream from source or has just been dropped (send time-out, broken
    // connection: its sockets are shut down and its thread posts 1536).
    int Pump(const SOURCE_RTSP_TCP& source, const PacketRing& video, const PacketRing& messages, SplicePipe* pipe,
             uint64_t nowMs, pollfd wanted[2]);

    // Attaches the viewer's message connection: refused (-1) unless the
    // connection comes from the viewer's own address and the session has
    // none yet; -2 not writable within 100 ms, -3 the answer not sent.
    int AttachMessageSocket(int fd, uint32_t peerAddress);

    uintptr_t Handle() const { return m_handle.load(); }
    int GetBitRate() const { return m_bitRate.load(); }
    TransmitPeerInfo GetPeerInfo() const;
    bool IsDone() const { return m_done.load(); }
    int32_t SessionNumber() const { return m_sessionNumber.load(); }
    int SourceId() const { return m_sourceId.load(); }

private:
    void Serve();
    bool RequestPhase();
    bool HandleInput(bool streaming);
    bool SendAnswer(const std::string& answer, bool streaming);
    void Stream(const std::shared_ptr<SOURCE_RTSP_TCP>& source);
    void Drop();  // caller holds m_outLock
    void WakeStream();

    CSourceManager& m_sources;
    const Timing m_timing;
    std::atomic<uintptr_t> m_handle{0};
    std::atomic<int> m_fd{-1};
    std::atomic<int> m_messageFd{-1};  // -2 while being attached
    tarvo::sys::UniqueFd m_wakeFd;     // eventfd: wakes the streaming wait
    CVQEvent m_startEvent;             // auto reset: a connection is attached, or quit
    std::atomic<bool> m_quit{false};   // the thread ends at its next wake-up
    TransmitPeerInfo m_peer{};
    std::string m_peerText;
    std::string m_input;  // received request text not yet handled; own thread only
    std::unique_ptr<CRtspProtocol> m_protocol;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_done{true};   // no connection is being served
    std::atomic<bool> m_shut{false};  // sockets shut down for good
    std::atomic<int> m_bitRate{0};
    std::atomic<int32_t> m_sessionNumber{0};
    std::atomic<int> m_sourceId{-1};
    // The source that took the viewer at its PLAY, until the session ends; own thread only.
    std::shared_ptr<SOURCE_RTSP_TCP> m_playSource;

    std::mutex m_outLock;                          // guards the members below and every send while streaming
    const SOURCE_RTSP_TCP* m_outSource = nullptr;  // the source streaming to the viewer, if any
    PacketOutlet m_videoOut;
    PacketOutlet m_messageOut;
    bool m_dropped = false;
    uint64_t m_blockedSince = 0;  // tick since which a full socket has taken nothing; 0 none
    uint64_t m_sentBytes = 0;     // since m_lastMeasure
    uint64_t m_lastMeasure = 0;
};

}  // namespace castlib
