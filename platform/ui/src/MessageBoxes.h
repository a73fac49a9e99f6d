#pragma once
// The message boxes that wait for an answer, for the layer's own use
// (Terminate.cpp). GUI thread only.

namespace ui::detail {

// Answers every open box as its Esc key would, innermost first.
void closeMessageBoxes();
// How many boxes still wait in their loops.
int messageBoxesOpen();

}  // namespace ui::detail
