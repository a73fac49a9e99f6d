#pragma once
// The message boxes and modal dialogs that wait for an answer, for the
// layer's own use (Terminate.cpp). GUI thread only.

#include "ui/UiTypes.h"

namespace ui::detail {

// Answers every open box as its Esc key would, innermost first.
void closeMessageBoxes();
// How many boxes still wait in their loops.
int messageBoxesOpen();

// Ends every running modal dialog but `keep`'s with `result`, innermost
// first; their doModal() calls return once the loops unwind.
void endModalDialogs(int result, WindowHandle keep);
// The number of modal dialog loops, but `keep`'s, still running.
int modalDialogsRunning(WindowHandle keep);

}  // namespace ui::detail
