#pragma once
// The registry of the relay's sources: one per source id, created by the
// first DESCRIBE that names it (after the host's source lookup), shared by
// every later viewer, removed only by the host or the server stop. Also
// routes the viewers' MCTP device commands to the source that owns the
// device.
//
// m_lock guards the map for the whole of each operation, including the
// host's lookup and the start of a new source; stopping a source releases it
// before waiting for the source's thread and viewers. Any thread.

#include "castlib/SOURCE_RTSP_TCP.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace castlib {

class CRTSPClient;

class CSourceManager {
public:
    explicit CSourceManager(SOURCE_RTSP_TCP::Timing timing = {});
    ~CSourceManager();  // StopAll()

    // 0 plays (description filled); 1 full, or just created and started;
    // 100-105 the device session's state; -3 the host threw; -4 not
    // created; -5 unknown, refused or not opened; -6 registered meanwhile.
    int GetOrCreateSource(int sourceId, SourceDescription& description);
    // The source the session is now attached to; null when not registered,
    // or when the source has its limit of viewers.
    std::shared_ptr<SOURCE_RTSP_TCP> AttachViewer(int sourceId, const std::shared_ptr<CRTSPClient>& client);
    // -2 when the id is not registered, -1 when the client was not attached.
    int DetachViewer(int sourceId, const CRTSPClient* client);
    // 0; -2 when not registered. Cuts off the source's viewers and waits.
    int StopSource(int sourceId);
    // Closes every source without touching its viewers; empties the map.
    void StopAll();
    int SetLimit(int sourceId, int limit);
    // The limit of viewers each source starts with (0: none).
    void SetDefaultLimit(int limit);
    // 0, or -1 (out 0) when not registered.
    int GetBitRate(int sourceId, int& out);
    int GetClientCount(int sourceId, int& out);
    int GetClient(int sourceId, int index, uintptr_t& out);
    int Count();

    // Routes a viewer's device command (first text as received); 0 when the
    // socket was handed to a source, -1 when refused (socket untouched).
    int RouteCommand(int fd, std::string_view text);

private:
    std::mutex m_lock;
    std::map<int, std::shared_ptr<SOURCE_RTSP_TCP>> m_sources;
    const SOURCE_RTSP_TCP::Timing m_timing;
    std::atomic<int> m_defaultLimit{0};
};

}  // namespace castlib
