#pragma once
// The relay's viewer sessions, named towards the host by handles: small
// integers that are never reused within a process and are checked on every
// call, never object addresses. A session stays active (and its handle
// valid) from its creation until the host stops it or the server stops.
// m_lock guards the map; sessions are stopped without it. Any thread.

#include "CRTSPClient.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace castlib {

class CSourceManager;

class CClientManager {
public:
    CClientManager(CSourceManager& sources, CRTSPClient::Timing timing = {});
    ~CClientManager();  // StopAll()

    // Starts a session for a new viewer connection. 0 when it took the
    // socket; -1 when the session could not be made (socket untouched).
    int NewSession(int fd, std::string firstText);
    // Attaches a viewer's message connection by its session text ("%08d").
    // 0 when taken; negative when refused (socket untouched).
    int AttachMessage(int fd, const std::string& sessionText, uint32_t peerAddress);
    // Stops the session and forgets its handle. False when the handle is
    // not active.
    bool StopClient(uintptr_t handle);
    // Stops every session and forgets all handles.
    void StopAll();
    std::shared_ptr<CRTSPClient> Find(uintptr_t handle);
    int Count();

private:
    CSourceManager& m_sources;
    const CRTSPClient::Timing m_timing;
    std::mutex m_lock;
    std::map<uintptr_t, std::shared_ptr<CRTSPClient>> m_active;
    static std::atomic<uintptr_t> s_nextHandle;  // process-wide, so handles are never reused
};

}  // namespace castlib
