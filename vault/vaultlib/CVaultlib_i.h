#pragma once
// The server behind CVaultlib: the listening socket and the list of
// connection sessions.
//
// Threads: the host's thread calls the service members; the listening
// socket's accept threads call OnAccept, several at once, and each serves
// the session of the connection it accepted, while another thread of the
// socket waits for the next connection; the threads are kept for the next
// connections while the service runs.
// m_listLock guards m_sessions, m_listings, m_listen and m_retired; it is
// never held while a callback of the host runs.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "net/CVQSocket.h"
#include "net/ITCPHandler.h"
#include "vault/CVaultlib.h"

class CClient;

class CVaultlib_i : public ITCPHandler {
public:
    struct Limits {
        // Sessions that run at once. At the limit a new connection takes the
        // place of the oldest session that has sent no request yet, or is
        // refused when every session has.
        int maxSessions = 512;
        // A connection that sends nothing (and, with a replay, streams
        // nothing) for this long is closed. Longer than the 120 s that the
        // replay announces.
        int idleTimeoutMs = 180000;
        // Time a new connection has to send its first request.
        int firstRequestTimeoutMs = 30000;
        // Time a backup client has for each of its lines.
        int backupReplyTimeoutMs = 3000;
        // Pause after a backup's end marker before the connection ends.
        int backupEndPauseMs = 1000;
    };

    CVaultlib_i();
    ~CVaultlib_i() override;

    int StartService(uint16_t port, const char* address);
    int StopService();
    int GetClientAddr(void* session, char* address, uint16_t& port);
    void RemoveClient(void* session);

    bool OnAccept(int handle) override;

    // The listening port (after StartService with port 0); 0 when stopped.
    uint16_t ListenPort();
    // Set before StartService; read by sessions without a lock.
    Limits& limits() { return m_limits; }
    // Sessions in the list (running or ended, not yet removed).
    size_t SessionCount();
    // The threads that serve sessions or wait for the next connection, and
    // of them those that wait (0 when stopped).
    size_t ServiceThreadCount();
    size_t WaitingServiceThreadCount();

    // A listed session counts as live from its start until its stop; any
    // thread.
    void SessionStarted() { ++m_liveSessions; }
    void SessionStopped() { --m_liveSessions; }

    void SetBackupCredentials(const std::string& user, const std::string& password);
    // True when both match the credentials set; false when none are set.
    bool CheckBackupCredentials(const std::string& user, const std::string& password);

    // The process-wide host callback; null until set.
    static void SetCallback(IRecClientLoginCallback* callback);
    static IRecClientLoginCallback* Callback();

private:
    // Frees sessions whose threads have ended while no host callback is set
    // (no host will remove them). Called with m_listLock held.
    void ReapEndedLocked();

    Limits m_limits;
    std::mutex m_listLock;
    std::unique_ptr<CVQSocket> m_listen;
    // Listeners replaced by a second start: no longer listening, their
    // threads still serve the sessions they accepted. Closed by the stop.
    std::vector<std::unique_ptr<CVQSocket>> m_retired;
    std::atomic<bool> m_running{false};
    // A set: the host removes ended sessions one by one, and under many
    // short queries thousands wait for it.
    std::unordered_set<CClient*> m_sessions;
    // Sessions listed since the object was made: the order of their accepts.
    uint64_t m_listings = 0;
    // Listed sessions not yet stopped: never fewer than the live ones in
    // the list, as a session counts from before it is listed until after
    // its stop is marked. Ended sessions wait in the list until the host
    // removes them, and under many short queries they outnumber the live
    // ones: the accept looks through the list only when this count is at
    // the limit.
    std::atomic<int> m_liveSessions{0};
    std::mutex m_credentialLock;
    std::string m_backupUser, m_backupPassword;
    bool m_hasCredentials = false;
};
