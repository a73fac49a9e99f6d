#pragma once
// The program's HTTP/1.1 file server: one response per connection, then the
// connection is closed. Sockets are non-blocking on one epoll set; every
// connection is armed one-shot, so exactly one worker handles it at a time.
// One timer thread polices idle connections, connection lifetime and the
// per-connection sending speed.
//
// Start and Stop belong to one thread (the main window's). After Stop
// returns no status callback arrives any more.

#include "fwpush/httpserver/CHTTPRequest.h"
#include "fwpush/httpserver/CHTTPResponse.h"
#include "fwpush/httpserver/IHTTPServerStatusHandler.h"
#include "fwpush/httpserver/ProcessRequest.h"
#include "fwpush/httpserver/ServerTimers.h"
#include "sys/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httpserver {

struct ServerSettings {
    std::string root;              // folder served
    std::string defaultFileNames;  // comma-separated, tried in order for a folder
    int listFolders = 0;           // non-zero: a folder request gets a listing
    int port = 80;
    int maxConnections = 1000;        // held to what the descriptor limit allows; a connection over it is answered 503
    int maxConnectionsPerClient = 0;  // 0 or less: no limit; a connection over it is answered 503
    std::int64_t maxSpeed = 0;        // bytes per second per connection; 0 or less: none
    std::uint32_t sessionTimeoutMs = 0;
    // Idle time before a connection is closed; also the time the header has
    // to arrive, and the send time-out: while a response goes out, only a
    // whole buffer (8 KiB) taken by the client pushes it out.
    std::uint32_t deadConnectionTimeoutMs = 0;
    IHTTPServerStatusHandler* statusHandler = nullptr;
    std::string bindAddress;  // dotted IPv4 to listen on; empty: every address
};

struct ConnectionContext;

// The pace of a throttled connection after a send: the next chunk's size and
// how long to wait before it, so that it has sent at most `maxSpeed` bytes
// per second since `acceptMs`. A wait is at most 2000 ms; a longer one makes
// the next chunk 512 bytes.
struct SpeedStep {
    int chunk;
    std::int64_t waitMs;
};
SpeedStep PaceSend(std::int64_t acceptMs, std::uint64_t bytesSent, std::int64_t lastActivityMs, std::int64_t maxSpeed);

class CHTTPServer {
public:
    // Start's results.
    enum {
        kStarted = 0,
        kAlreadyRunning = 1,
        kSocketFailed = 100,
        kBindFailed = 101,
        kListenFailed = 102,
        kTimerFailed = 103,  // the timer thread or the worker threads could not start
        kArmFailed = 104,    // the listening socket could not be armed, or the root cannot be opened
    };

    CHTTPServer();
    ~CHTTPServer();
    CHTTPServer(const CHTTPServer&) = delete;
    CHTTPServer& operator=(const CHTTPServer&) = delete;

    int Start(const ServerSettings& settings);
    // Closes every connection without status callbacks.
    void Stop();
    bool IsRunning() const { return m_running; }
    // The port listened on (useful after Start with port 0).
    int BoundPort() const { return m_boundPort; }
    int OpenConnections();
    // The most connections held at once: the setting, or less when the
    // descriptors allow fewer.
    int MaxConnections() const { return m_settings.maxConnections; }
    int MaxConnectionsPerClient() const { return m_settings.maxConnectionsPerClient; }
    // The bind error (errno) of the last Start that gave kBindFailed.
    int BindError() const { return m_bindError; }

private:
    void WorkerLoop(int index);
    void OnListenerReady();
    bool ArmListener();
    // Out of descriptors: accepting stops until a connection closes, or a
    // while has passed.
    void PauseAccepting(int error);
    void ResumeAccepting();
    void OnAccept(int fd, const std::string& address, int port);
    // The connections the client at `address` holds, counted exactly once
    // they reach `limit`. Caller holds m_mutex.
    int HeldByClientLocked(const std::string& address, int limit);
    void OnEvent(ConnectionContext* c, std::uint32_t events);
    void Receive(ConnectionContext* c);
    // Answers the complete request; a folder listing only on one of the
    // workers that may build listings, or queued for the next one free.
    void StartResponse(ConnectionContext* c);
    void Respond(ConnectionContext* c);
    void Send(ConnectionContext* c);
    bool Arm(ConnectionContext* c, std::uint32_t events);
    void AfterSent(ConnectionContext* c, std::uint32_t n);
    void CloseConnection(ConnectionContext* c, int reason);
    void OnTimer(ServerTimers::Slots* slots, ServerTimers::Kind kind);
    void ReleaseAll();

    std::atomic<bool> m_running{false};
    tarvo::sys::UniqueFd m_rootFd;  // the served folder, open while running
    ServedFolder m_folder;          // its rootFd is m_rootFd's descriptor
    tarvo::sys::UniqueFd m_listenFd;
    int m_boundPort = 0;
    int m_bindError = 0;
    std::atomic<bool> m_acceptPaused{false};
    ServerTimers::Slots m_acceptPause;                      // the timer that ends a pause
    std::chrono::steady_clock::time_point m_pauseLogged{};  // guarded by m_mutex
    int m_pausesUnlogged = 0;                               // guarded by m_mutex
    tarvo::sys::UniqueFd m_epollFd;
    tarvo::sys::UniqueFd m_stopFd;  // eventfd: readable once Stop wants the workers to end
    std::vector<std::thread> m_workers;
    ServerTimers m_timers;
    ServerSettings m_settings;

    std::mutex m_mutex;
    std::map<int, std::unique_ptr<ConnectionContext>> m_connections;  // guarded by m_mutex
    // The sockets of each client address that holds one; guarded by m_mutex.
    std::map<std::string, std::vector<int>> m_perClient;

    // A folder listing of a large folder keeps its worker for a while: at
    // most m_listingWorkers build them at once, and each answers the ones
    // queued meanwhile before it goes back, so that the other workers stay
    // free for downloads.
    int m_listingWorkers = 1;
    std::mutex m_listingMutex;
    int m_listingsBuilding = 0;                        // guarded by m_listingMutex
    std::deque<ConnectionContext*> m_listingsWaiting;  // guarded by m_listingMutex
};

}  // namespace httpserver
