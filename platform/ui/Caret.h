#pragma once
// The caret: one per program, a blinking bar that a window which draws its
// own text (an edit of the program's) shows where typing goes. It belongs
// to the window that created it and dies with it. Like any caret it starts
// hidden: each hideCaret() needs one showCaret() to undo it. GUI thread
// only.

#include "ui/UiTypes.h"

namespace ui {

// Replaces the program's caret with a hidden one of the size in the window.
bool createCaret(WindowHandle h, int width, int height);
// False when there is none.
bool destroyCaret();
// h must be the caret's window (None: whichever).
bool showCaret(WindowHandle h = WindowHandle::None);
bool hideCaret(WindowHandle h = WindowHandle::None);
// The caret's top-left corner in its window's client coordinates; a move
// shows it at once and starts the blinking again.
bool setCaretPos(int x, int y);
Point getCaretPos();
// Half a blink: how long the bar shows, and how long it is away.
unsigned getCaretBlinkTime();

// What the caret is now: its window (None without a caret), its rectangle
// in client coordinates, whether it is shown (not hidden), and whether the
// bar is on screen at this moment of its blinking.
struct CaretState {
    WindowHandle window = WindowHandle::None;
    Rect rect;
    bool shown = false;
    bool barVisible = false;
};
CaretState caretState();

}  // namespace ui
