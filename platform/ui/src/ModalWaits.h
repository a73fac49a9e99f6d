#pragma once
// The standard dialogs (message boxes, file and colour dialogs) and modal
// dialogs that wait for an answer, for the layer's own use (Terminate.cpp).
// GUI thread only.

#include "ui/UiTypes.h"

class QWidget;

namespace ui::detail {

// Answers every open message box as its Esc key would, and cancels every
// open file or colour dialog, innermost first.
void closeStandardDialogs();
// How many of them still wait in their loops.
int standardDialogsOpen();

// Before the widgets of a destroyed window go: every Qt dialog running
// modally among them (ours, or one Qt builds on the stack, such as the
// file dialog's own warning box) is answered as its Esc would and taken out
// of the tree, so that deleting the tree deletes none of them; each belongs
// to the exec() call that waits for it.
void releaseRunningDialogs(QWidget& tree);

// Ends every running modal dialog but `keep`'s with `result`, innermost
// first; their doModal() calls return once the loops unwind.
void endModalDialogs(int result, WindowHandle keep);
// The number of modal dialog loops, but `keep`'s, still running.
int modalDialogsRunning(WindowHandle keep);

}  // namespace ui::detail
