#pragma once
// The grab of a pop-up that closes on the first press anywhere (a drop
// list under a combo box): while it lasts, every left-button press goes to
// the pop-up as WM_LBUTTONDOWN at the press's point in the pop-up's client
// coordinates (outside its client area when the press was elsewhere) and
// to no other window. Presses in other programs' windows reach it too
// where the window system lets the program grab the pointer. GUI thread
// only.

#include "ui/UiTypes.h"

namespace ui {

// Starts the grab for the window (replacing any other); false for a dead
// window.
bool setPopupGrab(WindowHandle popup);
// Ends the grab; nothing when none runs.
void releasePopupGrab();
// The window holding the grab, or None.
WindowHandle popupGrab();

}  // namespace ui
