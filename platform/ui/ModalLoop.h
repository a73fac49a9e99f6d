#pragma once
// Nested message loops that see the layer's messages before anyone else:
// drag and resize loops that must watch every mouse move and key while the
// pointer is captured. GUI thread only.

#include <functional>

#include "ui/MessageStructs.h"

namespace ui {

// Runs a nested event loop until endModalLoop(). While it runs, every
// message the layer builds - key and mouse input (msg.pt is the screen
// point), posted messages, and WM_CAPTURECHANGED to the window that loses
// the capture (lParam: the new captor) - is offered to filter first; true
// eats it. Loops nest: the innermost filter sees the messages. Returns the
// value given to endModalLoop().
int runModalLoop(const std::function<bool(const Msg&)>& filter);
// Ends the innermost loop; nothing when none runs.
void endModalLoop(int result);
bool isModalLoopRunning();

// The layer's delivery paths call this with each message they build:
// true when the innermost loop's filter ate it.
bool offerToModalLoop(const Msg& msg);

}  // namespace ui
