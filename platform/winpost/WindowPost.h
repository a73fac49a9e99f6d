#pragma once
// Posting a window message from code that has no window layer of its own
// (the device library's notify windows). The program's window layer installs
// the poster once at start-up; until then posts are dropped.
//
// This is a shared library so that every module of a process (the program
// and each of the suite's shared libraries) sees the same poster.

#include <cstdint>

#if defined(TARVO_WINPOST_BUILDING)
#define TARVO_WINPOST_API __attribute__((visibility("default")))
#else
#define TARVO_WINPOST_API
#endif

namespace tarvo {

// Posts to the window with the given handle; false when it is not delivered
// (no such window). Must be callable from any thread.
using WindowPoster = bool (*)(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Installs (or, with nullptr, removes) the process's poster.
TARVO_WINPOST_API void SetWindowPoster(WindowPoster poster);

// Posts through the installed poster. False when none is installed or the
// poster refused. Safe from any thread.
TARVO_WINPOST_API bool PostWindowMessage(uint32_t window, uint32_t message, uintptr_t wParam,
                                         intptr_t lParam);

}  // namespace tarvo
