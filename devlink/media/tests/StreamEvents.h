#pragma once
// The stream events of the process, as the event callback hands them in,
// for tests that watch a source connect and stream.

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "devlink/devlink.h"

namespace devlink::testing {

inline std::mutex g_streamLock;
inline std::vector<int> g_streamEvents;

// The event callback to start devlink with.
inline void OnStreamEvent(intptr_t, int code, int value, intptr_t)
{
    if (code != EVENT_STREAM)
        return;
    std::lock_guard<std::mutex> g(g_streamLock);
    g_streamEvents.push_back(value);
}

inline void ClearStreamEvents()
{
    std::lock_guard<std::mutex> g(g_streamLock);
    g_streamEvents.clear();
}

// True once the event has come.
inline bool StreamEventSeen(int value)
{
    std::lock_guard<std::mutex> g(g_streamLock);
    return std::find(g_streamEvents.begin(), g_streamEvents.end(), value) != g_streamEvents.end();
}

}  // namespace devlink::testing
