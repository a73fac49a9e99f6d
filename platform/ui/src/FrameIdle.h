#pragma once
// The frames' idle pass (FrameWnd::onIdle): asked for by a delayed
// re-layout, and after each key, mouse or focus event and each posted
// message, so that bars show the state of their commands as it changes. It
// runs as one piece of the layer's idle work (ui::Idle). Internal to the
// window layer; GUI thread only.

namespace ui {

class FrameWnd;

namespace frameIdle {

void add(FrameWnd* frame);
void remove(FrameWnd* frame);
// Asks for the pass; nothing while no frame exists.
void request();

}  // namespace frameIdle
}  // namespace ui
