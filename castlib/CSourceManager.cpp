/*
 * Keeps the running sources by id and creates one when a viewer first asks for it, with the
 * details the host supplies. A viewer's DESCRIBE repeats GetOrCreateSource until the source plays,
 * and its PLAY then enters it through AttachViewer. One lock guards the map, and the lookups use
 * the source while holding it. Stopping is different: the source leaves the map under the lock and
 * is closed after it is released.
 */
#include "castlib/CSourceManager.h"

#include "castlib/CRTSPClient.h"
#include "castlib/HostQuery.h"
#include "castlib/NetUtil.h"
#include "castlib/Notifier.h"

#include <cstdio>
#include <string>

namespace castlib {

CSourceManager::CSourceManager(SOURCE_RTSP_TCP::Timing timing) : m_timing(timing) {}

CSourceManager::~CSourceManager() { StopAll(); }

// The lock is held across the question to the host and the opening, so two viewers asking for the
// same id cannot create it twice; other callers wait meanwhile.
int CSourceManager::GetOrCreateSource(int sourceId, SourceDescription& description)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    if (it != m_sources.end()) {
        SOURCE_RTSP_TCP& source = *it->second;
        // Tested before the play state, so a full source answers "ask again" and the viewer gets
        // in if a place frees up during its waits.
        if (source.IsClientLimitReached())
            return 1;
        if (source.GetPlayState() == 1) {
            description = source.GetDescription();
            return 0;
        }
        // Not playing yet: the source's own state code goes back to the caller, which retries on
        // positive values.
        return source.GetSessionState();
    }
    TransmitSourceInfo info{};
    int io = 0;
    if (!HostQuery::Ask(sourceId, &info, 0, &io))
        return -3;
    if (io != 1)
        return -5;
    if (m_sources.count(sourceId))
        return -6;
    if (info.result != 0)
        return -5;
    std::shared_ptr<SOURCE_RTSP_TCP> source;
    try {
        source = std::make_shared<SOURCE_RTSP_TCP>(sourceId, m_timing);
    } catch (...) {
        Notifier::Instance().Post(WM_SOURCE_OPEN_FAILED, uintptr_t(sourceId), -1);
        return -4;
    }
    // The limit holds from the first viewer on, before the host hears of
    // the source.
    source->SetClientLimit(m_defaultLimit.load());
    // On failure the source never enters the map and goes away with the local pointer, so the next
    // request starts afresh.
    if (source->Open(info) != 0 || source->Start() != 0) {
        Notifier::Instance().Post(WM_SOURCE_OPEN_FAILED, uintptr_t(sourceId), -2);
        return -5;
    }
    m_sources.emplace(sourceId, std::move(source));
    // A new source is reported as starting, even to the viewer that caused it; a later call finds
    // it in the map and returns 0 once it plays.
    return 1;
}

std::shared_ptr<SOURCE_RTSP_TCP> CSourceManager::AttachViewer(int sourceId,
                                                              const std::shared_ptr<CRTSPClient>& client)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return nullptr;
    // Null stands both for an unknown source and for one that refused the viewer. The pointer
    // returned keeps the source alive for the session even after StopSource has taken it out of
    // the map.
    return it->second->AddClient(client) ? it->second : nullptr;
}

int CSourceManager::DetachViewer(int sourceId, const CRTSPClient* client)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return -2;
    return it->second->RemoveClient(client);
}

int CSourceManager::StopSource(int sourceId)
{
    std::shared_ptr<SOURCE_RTSP_TCP> source;
    {
        std::lock_guard lock(m_lock);
        auto it = m_sources.find(sourceId);
        if (it == m_sources.end())
            return -2;
        // Once it is out of the map, a new request for the same id can create another source while
        // this one is still closing.
        source = std::move(it->second);
        m_sources.erase(it);
    }
    source->Close(true);
    return 0;
}

void CSourceManager::StopAll()
{
    std::map<int, std::shared_ptr<SOURCE_RTSP_TCP>> sources;
    {
        std::lock_guard lock(m_lock);
        // Empties the map in one step, so lookups find nothing from here on.
        sources.swap(m_sources);
    }
    for (auto& [id, source] : sources)
        source->Close(false);
}

void CSourceManager::SetDefaultLimit(int limit)
{
    // Read when a source is created; those already running keep their limit.
    m_defaultLimit = limit;
}

int CSourceManager::SetLimit(int sourceId, int limit)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return -1;
    it->second->SetClientLimit(limit);
    return 0;
}

int CSourceManager::GetBitRate(int sourceId, int& out)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    out = it == m_sources.end() ? 0 : it->second->GetBitRate();
    return it == m_sources.end() ? -1 : 0;
}

int CSourceManager::GetClientCount(int sourceId, int& out)
{
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    out = it == m_sources.end() ? 0 : it->second->GetClientCount();
    return it == m_sources.end() ? -1 : 0;
}

int CSourceManager::GetClient(int sourceId, int index, uintptr_t& out)
{
    std::lock_guard lock(m_lock);
    out = 0;
    auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return -1;
    // The index counts within a list taken at this call, so it can mean another viewer at the
    // next. An index out of range leaves out at 0 and still returns 0; only an unknown source
    // gives -1.
    auto handles = it->second->SnapshotClients();
    if (index >= 0 && size_t(index) < handles.size())
        out = handles[size_t(index)];
    return 0;
}

int CSourceManager::Count()
{
    std::lock_guard lock(m_lock);
    return int(m_sources.size());
}

int CSourceManager::RouteCommand(int fd, std::string_view text)
{
    if (text.size() >= 1024 || text.size() < 5 || !SetNoDelay(fd))
        return -1;
    size_t blank = text.find(' ', 4);
    if (blank == std::string_view::npos)
        return -1;
    // The name follows a prefix of four characters. In "CMD PTZ MCTP/1.0\n@7@2@5\n" it is "PTZ",
    // the line ends at offset 16 and the values are "@7@2@5", so the command goes to source 7 as
    // kind 3.
    std::string name(text.substr(4, blank - 4));
    size_t eol = text.size() > 16 ? text.find('\n', 16) : std::string_view::npos;
    if (eol == std::string_view::npos || eol + 1 >= text.size())
        return -1;
    // Without a second line end, the values run to the end of the text.
    std::string values(text.substr(eol + 1, text.find('\n', eol + 1) - eol - 1));
    int v[8] = {};
    int sourceId = 0, kind = 0;
    const char* s = values.c_str();
    // The name and the number of values read must both fit. MD and VCTRL carry the source id as
    // their second value, PTZ and ALARM as their first.
    if (name == "MD" && sscanf(s, "@%d@%d@%d@%d@%d@%d@%d@%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                               &v[6], &v[7]) == 8) {
        sourceId = v[1];
        kind = 1;
    } else if (name == "PTZ" && sscanf(s, "@%d@%d@%d", &v[0], &v[1], &v[2]) == 3) {
        sourceId = v[0];
        kind = 3;
    } else if (name == "VCTRL" && sscanf(s, "@%d@%d@%d@%d@%d@", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5) {
        sourceId = v[1];
        kind = 4;
    } else if (name == "ALARM" && sscanf(s, "@%d@%d@%d", &v[0], &v[1], &v[2]) == 3) {
        sourceId = v[0];
        kind = 2;
    } else {
        return -1;
    }
    std::lock_guard lock(m_lock);
    auto it = m_sources.find(sourceId);
    if (it == m_sources.end())
        return -1;
    // The source gets the whole text, not the parsed values, which serve only to check the form
    // and find the source.
    return it->second->PushCommand(fd, kind, std::string(text)) == 0 ? 0 : -1;
}

}  // namespace castlib
