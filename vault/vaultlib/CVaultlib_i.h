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
// never held while a callback of the host runs. m_addressLock guards
// m_perAddress and m_refusalLogged; it is taken after m_listLock, never
// before.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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
        // place of the session that has been idle longest, whatever it has
        // sent (one that streams or is being answered is not idle), or is
        // refused when none is idle.
        int maxSessions = 512;
        // A replay that has played and then sends nothing (and streams
        // nothing) for this long is closed. Longer than the 120 s that the
        // replay announces.
        int idleTimeoutMs = 180000;
        // Time a new connection has to send its first request.
        int firstRequestTimeoutMs = 30000;
        // Time from a connection's first request to the start of its replay:
        // one that has not played by then is closed (OPTIONS, DESCRIBE or
        // SETUP and then nothing).
        int unplayedTimeoutMs = 10000;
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

    // A listed session counts as live from its start until its stop, also
    // among the sessions of its peer's address; any thread.
    void SessionStarted(uint32_t address);
    void SessionStopped(uint32_t address);

    // The most sessions one peer address may hold at once (0: no limit); a
    // connection beyond it is refused at once, logged once a minute per
    // address. For the connections accepted from now on; any thread.
    void SetAddressLimit(int most) { m_addressLimit = most > 0 ? most : 0; }
    // Live sessions of a peer address (host byte order).
    int AddressSessions(uint32_t address);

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
    // Stops the session that has been idle longest to make room for a new
    // one; false when every live session is busy. Called with m_listLock
    // held, at the limit of sessions.
    bool EvictLongestIdleLocked();
    // Refuses the connection of `address` over its limit with a reset, and
    // logs it unless its last line is less than a minute old.
    void RefuseOverAddressLimit(int handle, uint32_t address);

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
    std::atomic<int> m_addressLimit{0};
    std::mutex m_addressLock;
    std::unordered_map<uint32_t, int> m_perAddress;         // live sessions, only addresses that hold one
    std::unordered_map<uint32_t, int64_t> m_refusalLogged;  // ms of each address's last refusal line
    std::mutex m_credentialLock;
    std::string m_backupUser, m_backupPassword;
    bool m_hasCredentials = false;
};
