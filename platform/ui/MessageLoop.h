#pragma once
// The program's message loop: runMessageLoop() runs until a WM_QUIT made by
// postQuitMessage() arrives - after the messages posted before it - and
// returns the exit code it carries. GUI thread only.

#include <functional>

#include "ui/MessageStructs.h"

namespace ui {

// Queues WM_QUIT with the exit code behind the messages posted so far.
void postQuitMessage(int exitCode);

// Runs the loop. `observe` sees each posted message before it is
// dispatched, and the WM_QUIT that ends the loop (hwnd None, wParam the
// exit code). A WM_QUIT that arrives while no loop runs ends the next loop
// at once. Loops nest; a WM_QUIT ends the innermost.
int runMessageLoop(const std::function<void(const Msg&)>& observe = {});

namespace detail {
// The dispatcher shows each posted message to the running loop.
void observePosted(const Msg& msg);
}  // namespace detail

}  // namespace ui
