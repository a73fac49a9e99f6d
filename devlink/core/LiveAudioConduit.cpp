/*
 * Holds the process-wide audio ring in one atomic pointer, published only after Init succeeded, so
 * readers need no lock.
 */
#include "core/LiveAudioConduit.h"

#include <atomic>
#include <memory>

#include "core/CBufferConduit.h"

namespace devlink {
namespace {

constexpr uint32_t kLiveAudioBytes = 65536;
constexpr uint32_t kLowLevel = 8192;

std::atomic<CBufferConduit*> g_liveAudio{nullptr};

}  // namespace

bool CreateLiveAudioConduit()
{
    if (g_liveAudio.load())
        return true;
    auto conduit = std::make_unique<CBufferConduit>();
    if (!conduit->Init(kLiveAudioBytes, false, kLowLevel, true))
        return false;
    g_liveAudio = conduit.release();
    return true;
}

void ReleaseLiveAudioConduit()
{
    // The exchange empties the pointer first: later callers get nullptr, and a second release
    // finds nothing to delete.
    std::unique_ptr<CBufferConduit> conduit(g_liveAudio.exchange(nullptr));
    if (conduit) {
        conduit->Stop();
        conduit->Release();
    }
}

CIConduit* LiveAudioConduit()
{
    return g_liveAudio.load();
}

}  // namespace devlink
