#pragma once
// One RTSP viewer of the relay: answers its requests until PLAY, then copies
// its source's packets (and, on its message connection, the device's
// messages) to it until it leaves, fails or is stopped.
//
// Owned by shared pointer (the client manager holds it while it is active;
// a source holds a weak reference), so no thread ever runs on a freed
// session. Its sockets are shut down by any thread and closed only by the
// destructor. Methods other than the constructor, Attach and ThreadBody may
// be called from any thread.

#include "CRtspProtocol.h"
#include "PacketRing.h"
#include "castlib/VQTransmit.h"
#include "threadkit/CVQEvent.h"
#include "threadkit/JThread.h"

#include <atomic>
#include <memory>
#include <string>

namespace castlib {

class CSourceManager;
class SOURCE_RTSP_TCP;

class CRTSPClient : public JThread, public std::enable_shared_from_this<CRTSPClient> {
public:
    struct Timing {
        int requestWaitMs = 5000;   // longest wait for the next request before PLAY
        int sendTimeoutMs = 5000;   // a viewer that takes nothing for this long is dropped
        int streamWaitMs = 5000;    // longest sleep between two looks at the sockets
        size_t maxRequest = 8192;   // a request (up to its blank line) longer than this ends the session
    };

    CRTSPClient(uintptr_t handle, CSourceManager& sources, Timing timing);
    ~CRTSPClient() override;

    // Takes the viewer's socket and its first text; sets socket options and
    // reads the peer. 0; -1 mode, -2 options, -3 peer unknown, and then the
    // socket stays the caller's.
    int Attach(int fd, std::string firstText);

    // The streaming of one viewer connection.
    void* ThreadBody() override;

    // Clears the run flag (the session ends at its next wake-up, posting
    // nothing).
    void RequestStop();
    // Clears the run flag, shuts both sockets down and waits until the body
    // has returned.
    void Stop();
    // From a source that is cut off: shuts both sockets down and wakes it.
    void CutOff();
    // Evicted by a lowered limit: stops without posting 1536 itself.
    void Evict();
    // From the source's thread: packets or messages arrived.
    void Signal(bool video, bool messages);

    // Attaches the viewer's message connection: refused (-1) unless the
    // connection comes from the viewer's own address and the session has
    // none yet; -2 not writable within 100 ms, -3 the answer not sent.
    int AttachMessageSocket(int fd, uint32_t peerAddress);

    uintptr_t Handle() const { return m_handle; }
    int GetBitRate() const { return m_bitRate.load(); }
    TransmitPeerInfo GetPeerInfo() const;
    bool IsDone() const { return m_done.load(); }
    int32_t SessionNumber() const { return m_sessionNumber.load(); }
    int SourceId() const { return m_sourceId.load(); }

private:
    bool RequestPhase();
    bool HandleInput(bool streaming);
    void Stream(const std::shared_ptr<SOURCE_RTSP_TCP>& source);
    bool SendPackets(const std::shared_ptr<SOURCE_RTSP_TCP>& source, bool video);

    const uintptr_t m_handle;
    CSourceManager& m_sources;
    const Timing m_timing;
    int m_fd = -1;
    std::atomic<int> m_messageFd{-1};
    TransmitPeerInfo m_peer{};
    std::string m_peerText;
    std::string m_input;  // received request text not yet handled; own thread only
    std::unique_ptr<CRtspProtocol> m_protocol;
    std::atomic<bool> m_run{false};
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_shut{false};  // sockets shut down for good
    std::atomic<int> m_bitRate{0};
    std::atomic<int32_t> m_sessionNumber{0};
    std::atomic<int> m_sourceId{-1};
    CVQEvent m_videoEvent;
    CVQEvent m_messageEvent;
    PacketRing::Reader m_videoReader;
    PacketRing::Reader m_messageReader;
    uint64_t m_sentBytes = 0;
};

}  // namespace castlib
