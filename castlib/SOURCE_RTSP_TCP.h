#pragma once
// One relayed device stream: the relay's single pull of it (RTSP with RTP
// interleaved, plus the device's MCTP connection), a ring of its newest
// packets and a ring of the device's messages that viewers read at their
// own pace, and the queue of device commands that viewers send.
//
// Threads: the source's own thread (Run) writes the rings, keeps the MCTP
// connection alive, pumps the commands and notifies the senders; the sender
// threads (ViewerSender, running while the stream plays) copy the rings to
// the streaming viewers; viewer threads attach and detach themselves; the
// dispatcher queues commands; the host's thread (through the source
// manager) closes it and reads its counters. m_clientLock guards the viewer
// list only and is never held while sending.

#include "castlib/CDeviceRtspSession.h"
#include "castlib/PacketRing.h"
#include "castlib/SourceDescription.h"
#include "castlib/ViewerSender.h"
#include "threadkit/JThread.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace castlib {

class CRTSPClient;

class SOURCE_RTSP_TCP : public JThread {
public:
    enum PlayState { kStarting = 0,
                     kPlaying = 1,
                     kEnded = 2 };
    static constexpr size_t kVideoSlots = 1024;
    static constexpr size_t kMaxFrame = 33792;  // bytes of one interleaved frame with its header
    static constexpr size_t kMessageSlots = 128;
    static constexpr size_t kMessageChunk = 256;
    static constexpr int kEndNoViewer = -100;
    static constexpr uint64_t kViewerCheckMs = 100;  // how often the source looks for a streaming viewer
    // One sender thread per this many viewers, up to kMaxSenders and half
    // the processors the relay may run on: the other half is left to what
    // the sends set off (the kernel's side of the viewers' connections, the
    // source, the sessions). More senders cost CPU and delay alike; fewer
    // make a round over a sender's share, and so a picture's last viewer,
    // later.
    static constexpr size_t kViewersPerSender = 64;
    static constexpr size_t kMaxSenders = 16;

    // Timing, settable by tests.
    struct Timing {
        int noViewerMs = 5000;      // the source ends after this long without a viewer
        int startSpacingMs = 5000;  // least time between the starts of two attempts
        int startAttempts = 7;
        int keepAliveMs = 10000;
        int commandTimeoutMs = 10000;
        int closedRepostMs = 10000;
    };

    SOURCE_RTSP_TCP(int sourceId, Timing timing);
    ~SOURCE_RTSP_TCP() override;

    // Copies the host's answer and prepares the device session. 0; -2 when
    // the device session cannot be opened (a transport other than 1).
    int Open(const TransmitSourceInfo& info);
    // Stops the stream and waits for the thread. cutViewers: also shuts down
    // every viewer's sockets and waits until each viewer's streaming has
    // returned. Any thread but the source's own.
    void Close(bool cutViewers);

    // Adds a viewer unless the limit is reached (false): the count and the
    // addition are one step, so viewers that arrive together cannot pass it.
    bool AddClient(const std::shared_ptr<CRTSPClient>& client);
    // -1 when the client is not attached.
    int RemoveClient(const CRTSPClient* client);

    const PacketRing& VideoRing() const { return m_video; }
    const PacketRing& MessageRing() const { return m_messages; }
    // Sender index's share of the viewers (replaces out's contents): every
    // n-th from the index on, n the senders in use (wanted for the viewers
    // and started), less those that have ended. Only when the viewer list
    // or the senders have changed since the state that `seen` names, which
    // it then names; otherwise out is left as it is (and may hold viewers
    // that have ended since: their Pump says so).
    void StreamingClients(std::vector<std::shared_ptr<CRTSPClient>>& out, int index, uint64_t& seen) const;
    // Asks the senders in use for a round over their viewers. Any thread.
    void NotifySenders();

    int GetSourceId() const { return m_sourceId; }
    // Takes a viewer's device command (kind 1 MD, 2 ALARM, 3 PTZ, 4 VCTRL)
    // and its socket: connects to the device and queues it. 0 when taken;
    // -1 the source does not play or no socket, -2 connect failure (the
    // viewer socket is not touched then).
    int PushCommand(int viewerSocket, int kind, std::string text);
    // Only while the source plays.
    SourceDescription GetDescription() const;
    int GetBitRate() const { return m_bitRate.load(); }
    int GetClientCount() const;
    // Handles of the attached viewers, oldest first.
    std::vector<uintptr_t> SnapshotClients() const;
    // 1 while playing, else 0; an ended source re-posts its 1526 at most once
    // per closedRepostMs while it is asked.
    int GetPlayState();
    void SetClientLimit(int limit);
    int GetClientLimit() const { return m_limit.load(); }
    bool IsClientLimitReached() const;
    int GetSessionState() const { return m_sessionState.load(); }

    void* ThreadBody() override;

private:
    struct DeviceCommand;
    int Run();
    // True while a viewer still streams; viewers that ended count as gone
    // even before the host releases them.
    bool HasStreamingViewer() const;
    bool StoreMessages();
    // The viewer list has changed: counts the senders wanted and marks
    // their shares for collecting again. Caller holds m_clientLock.
    void ClientsChanged();
    size_t SendersInUse() const { return std::min(m_sendersWanted.load(), m_sendersStarted.load()); }
    // Source thread: starts the senders wanted and not yet started (those
    // that cannot start are not tried again). False when none runs.
    bool StartSenders();
    void PumpCommands();

    const int m_sourceId;
    const Timing m_timing;

    mutable std::mutex m_clientLock;                    // guards m_clients
    std::vector<std::weak_ptr<CRTSPClient>> m_clients;  // in the order they were added
    const size_t m_mostSenders;                         // kMaxSenders or half the processors, whichever is fewer
    std::atomic<size_t> m_sendersWanted{1};             // written under m_clientLock
    std::atomic<size_t> m_sendersStarted{0};            // written by the source thread, after the sender it counts
    size_t m_sendersPossible = kMaxSenders;             // lowered when a sender could not start; source thread
    std::atomic<uint64_t> m_clientsVersion{1};          // grows under m_clientLock at every change of m_clients

    std::atomic<bool> m_running{false};
    PacketRing m_video{kVideoSlots, true};
    PacketRing m_messages{kMessageSlots, false};
    std::atomic<int> m_limit{0};
    SourceDescription m_description;  // written by the thread before it plays
    CDeviceRtspSession m_session{&m_description};
    std::atomic<int> m_sessionState{CDeviceRtspSession::kStarting};

    std::mutex m_commandLock;  // guards m_commands
    std::vector<std::unique_ptr<DeviceCommand>> m_commands;
    std::atomic<int> m_pendingCommands{0};

    std::atomic<int> m_bitRate{0};  // bits per millisecond
    std::atomic<int> m_playState{kStarting};
    std::atomic<int> m_endCode{0};
    std::atomic<uint64_t> m_endTime{0};  // tick of the end, then of the last re-post
    std::string m_mctpText;              // device text not yet stored, source thread only
    // Made and started as the audience grows, stopped when the stream ends.
    std::array<std::unique_ptr<ViewerSender>, kMaxSenders> m_senders;
};

}  // namespace castlib
