/*
 * Keeps the installed poster in an atomic; a post loads it once, so the null test and the call see
 * one value.
 */
#include "winpost/WindowPost.h"

#include <atomic>

namespace tarvo {
namespace {
std::atomic<WindowPoster> g_poster{nullptr};
}

void SetWindowPoster(WindowPoster poster)
{
    g_poster = poster;
}

bool PostWindowMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    const WindowPoster poster = g_poster.load();
    return poster && poster(window, message, wParam, lParam);
}

}  // namespace tarvo
