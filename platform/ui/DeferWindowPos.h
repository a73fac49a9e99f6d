#pragma once
// Moves and sizes several windows as one change, as a frame lays out its
// panes: every window first has its say (WM_WINDOWPOSCHANGING), then all
// move while their parents' painting waits, then each reports its new
// place (WM_SIZE, WM_MOVE, WM_WINDOWPOSCHANGED), and the parents repaint
// once. GUI thread only.

#include <vector>

#include "ui/MessageStructs.h"

namespace ui {

class DeferWindowPos {
public:
    explicit DeferWindowPos(int expected = 0);
    // Adds a move with setWindowPos()'s arguments; a later move of the
    // same window replaces the earlier one.
    void defer(WindowHandle h, WindowHandle insertAfter, int x, int y, int cx, int cy, unsigned flags);
    // Carries out the moves; false when a window was gone (the others
    // still move). The batch is empty afterwards.
    bool end();

private:
    std::vector<WindowPos> moves_;
};

}  // namespace ui
