#pragma once
// The relay's viewer sessions, named towards the host by handles: small
// integers that are never reused within a process and are checked on every
// call, never object addresses. A session stays active (and its handle
// valid) from its creation until the host stops it or the server stops.
// Stopped sessions keep their thread and wait in an idle pool (at most
// kMaxIdle) for the next viewer; more are destroyed.
// m_activeLock guards the active map, m_idleLock the pool; sessions are
// stopped without either. Any thread.

#include "castlib/CRTSPClient.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace castlib {

class CSourceManager;

class CClientManager {
public:
    static constexpr size_t kMaxIdle = 10;

    CClientManager(CSourceManager& sources, CRTSPClient::Timing timing = {});
    ~CClientManager();  // StopAll()

    // Starts a session for a new viewer connection: an idle one when there
    // is one, else a new one. 0 when it took the socket; -1 when the
    // session could not be made or the socket not set up (socket untouched).
    int NewSession(int fd, std::string firstText);
    // Attaches a viewer's message connection by its session text ("%08d").
    // 0 when taken; negative when refused (socket untouched).
    int AttachMessage(int fd, const std::string& sessionText, uint32_t peerAddress);
    // Stops the session, detaches it from its source, closes its sockets,
    // forgets its handle and pools or destroys it. False when the handle is
    // not active.
    bool StopClient(uintptr_t handle);
    // Stops and destroys every session, active and idle, and forgets all
    // handles.
    void StopAll();
    std::shared_ptr<CRTSPClient> Find(uintptr_t handle);
    int Count();
    int IdleCount();

private:
    CSourceManager& m_sources;
    const CRTSPClient::Timing m_timing;
    std::mutex m_activeLock;
    std::map<uintptr_t, std::shared_ptr<CRTSPClient>> m_active;
    std::mutex m_idleLock;
    std::vector<std::shared_ptr<CRTSPClient>> m_idle;
    static std::atomic<uintptr_t> s_nextHandle;  // process-wide, so handles are never reused
};

}  // namespace castlib
