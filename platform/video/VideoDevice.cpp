/*
 * Keeps one capability record behind a mutex, copied in and out whole, and passes geometry queries
 * and frames on to the sink that findSink returns.
 */
#include "video/VideoDevice.h"

#include <mutex>

namespace video {
namespace {

std::mutex g_capsMutex;
DeviceCaps g_caps;  // guarded by g_capsMutex

}  // namespace

DeviceCaps GetDeviceCaps()
{
    std::lock_guard lock(g_capsMutex);
    return g_caps;
}

void SetDeviceCaps(const DeviceCaps& caps)
{
    std::lock_guard lock(g_capsMutex);
    g_caps = caps;
}

SinkGeometry WindowGeometry(uint32_t window)
{
    // Holding the shared pointer keeps the sink alive through the call.
    const auto sink = findSink(window);
    return sink ? sink->geometry() : SinkGeometry{};
}

bool PresentToWindow(uint32_t window, std::shared_ptr<const Frame> frame)
{
    const auto sink = findSink(window);
    if (!sink)
        return false;
    sink->present(std::move(frame));
    return true;
}

}  // namespace video
