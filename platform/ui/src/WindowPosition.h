#pragma once
// The three steps of moving a window, which setWindowPos() runs for one
// window and DeferWindowPos for many: the window's say (WM_WINDOWPOSCHANGING,
// which may change the record), the move itself, and the reports (WM_SIZE,
// WM_MOVE, WM_WINDOWPOSCHANGED). Internal to the window layer.

#include "ui/MessageStructs.h"

namespace ui::detail {

// False when the window is gone (or went while it had its say).
bool prepareWindowPos(WindowPos& wp);
void applyWindowPos(const WindowPos& wp);
bool finishWindowPos(WindowPos& wp);

}  // namespace ui::detail
