#pragma once
// The relay server: the listening socket with its accept thread, the
// dispatcher that reads the first request of every new connection and hands
// it on (or answers the relay account commands itself), the SYSTEM worker
// that answers "SYSTEM QUERY KEY", and the source, viewer and talk parts
// that a run creates. One object per process behind the exports; tests make
// their own with short timings.
//
// Run/Stop and the exports run on the host's thread; the engine's threads
// are its own. m_pendingLock guards m_pending, m_systemLock m_system.

#include "castlib/CClientManager.h"
#include "castlib/CSourceManager.h"
#include "castlib/CTalkRelay.h"
#include "castlib/VQTransmit.h"
#include "threadkit/CVQEvent.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace castlib {

class CTransmitEngine {
public:
    struct Timing {
        int pendingLifeMs = 10000;  // a connection that has not said what it is is closed after this
        // Fewer connections at once than the descriptors leave room for
        // (0: as many as they do), to try a full server with few of them.
        int mostConnections = 0;
        int systemLifeMs = 10000;
        SOURCE_RTSP_TCP::Timing source;
        CRTSPClient::Timing viewer;
        CTalkRelay::Timing talk;
    };

    CTransmitEngine();
    explicit CTransmitEngine(Timing timing);
    ~CTransmitEngine();  // Stop()
    CTransmitEngine(const CTransmitEngine&) = delete;
    CTransmitEngine& operator=(const CTransmitEngine&) = delete;

    // 0; -101 running; -1, -3 to -8 the failed step (-5: listener).
    int Run(const TransmitServerParam& param);
    // 0; -101 not running.
    int Stop();
    bool Running() const { return m_running; }
    // The port actually bound (the run block's, or the system's choice for 0).
    uint16_t Port() const { return m_port; }

    CSourceManager* Sources() { return m_sources.get(); }
    // The limit of viewers every source starts with, from now on and for
    // later runs (0: none).
    void SetDefaultViewerLimit(int limit);
    CClientManager* Clients() { return m_clients.get(); }
    // The most connections one peer address may hold on the port (0: no
    // limit); those beyond it are refused at once, logged once a minute
    // per address. From now on and for later runs.
    void SetAddressLimit(int most);

    // Queues a "SYSTEM" request for the worker. 0; -1 text of 512 bytes or
    // more; -2 no worker.
    int QueueSystemRequest(int fd, std::string text);

private:
    struct Pending {
        int fd;
        uint64_t accepted;  // tick; 0 marks it for closing
        std::string text;   // what it sent so far
        uint64_t serial;    // tells a connection from a later one given the same socket number
    };
    struct SystemRequest {
        int fd;
        uint64_t queued;
        std::string text;
        int state;          // 9 new, 2 reply ready, 7 reply sent, 0 to close
        std::string reply;  // what is left to send
    };

    // Why a new connection is refused.
    enum class Refusal {
        AddressLimit,      // its address holds the most it may
        Full,              // the connections the descriptors leave room for are open, none of them silent
        OutOfDescriptors,  // the process has no descriptor left (taken with the spare one)
    };

    int OpenListener();
    void AcceptLoop();
    // Resets and closes a connection that was not admitted, and logs it once
    // a minute (per address for the address limit). Accept thread.
    void Refuse(int fd, uint32_t address, Refusal why);
    // At the most connections: shuts down the pending connection accepted
    // first (one that has not said what it is), which the dispatcher then
    // closes. While as many shut down for room as may be are still to be
    // closed, first waits for the dispatcher to close one (at most the
    // pending life, which only a hung dispatcher reaches). False when none
    // is pending, or when the engine stops or that wait ends first. Accept
    // thread.
    bool EvictOldestPending();
    // Counts a new connection at the most connections (it made room, or
    // was refused) and logs them once a minute. Accept thread.
    void NoteFull(uint32_t address, bool madeRoom);
    // Out of descriptors: takes the waiting connection with the spare
    // descriptor, to refuse it rather than leave it in the queue. Accept
    // thread.
    void RefuseWithSpareDescriptor();
    void DispatchLoop();
    void SystemLoop();
    // Handles one read of a pending connection; false marks it for closing.
    // Sets fd to -1 when the socket was handed over.
    bool Dispatch(Pending& entry);
    bool AnswerAccount(int fd, const std::string& text);
    void HandleSystem(SystemRequest& request);
    void TearDown();

    const Timing m_timing;
    bool m_running = false;
    TransmitServerParam m_param{};
    int m_listenFd = -1;
    uint16_t m_port = 0;

    std::unique_ptr<CSourceManager> m_sources;
    int m_defaultViewerLimit = 0;
    std::atomic<int> m_addressLimit{0};
    static constexpr uint64_t kRefusalLogMs = 60000;
    std::unordered_map<uint32_t, uint64_t> m_refusalLogged;  // by address, the tick of its last log line; accept thread
    // A full server: the tick of its last log line, and since then the
    // silent connections closed for new ones and the new ones refused.
    // Refusals for lack of descriptors: the same. Accept thread.
    uint64_t m_fullLogged = 0;
    int m_fullEvicted = 0, m_fullRefused = 0;
    uint64_t m_spareLogged = 0;
    int m_spareRefusals = 0;
    // The most connections the process's descriptors leave room for, with
    // those kept back for the engine's own work (sources, senders) and the
    // host's (database, logs, the reachability check); set by Run.
    int m_mostConnections = 0;
    // Kept open to be given up when accept() finds no descriptor: the
    // waiting connection is then taken and refused. Accept thread.
    int m_spareFd = -1;
    std::unique_ptr<CClientManager> m_clients;
    std::unique_ptr<CTalkRelay> m_talk;

    // Connections that have not said what they are, by socket. The accept
    // thread adds; only the dispatcher removes, and watches them all on
    // m_dispatchEpoll, so a crowd of silent ones delays nobody.
    std::mutex m_pendingLock;
    std::map<int, Pending> m_pending;
    // Told when a connection shut down for room leaves m_pending, and when
    // the accept thread is to stop; waited on with m_pendingLock.
    std::condition_variable m_closedForRoom;
    int m_dispatchEpoll = -1;
    int m_dispatchWakeFd = -1;    // eventfd: readable when the dispatcher is to stop
    uint64_t m_acceptSerial = 0;  // accept thread only
    std::mutex m_systemLock;
    std::vector<SystemRequest> m_system;

    std::atomic<bool> m_stopAccept{false}, m_stopDispatch{false}, m_stopSystem{false};
    std::thread m_acceptThread, m_dispatchThread, m_systemThread;
    CVQEvent m_systemWake;
};

}  // namespace castlib
