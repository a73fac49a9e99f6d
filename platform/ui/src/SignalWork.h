#pragma once
// Work a signal asks of the GUI thread. A signal handler may do almost
// nothing: the layer's writes the signal's number into a socket, and a
// notifier on the GUI thread reads it and runs the work given for that
// signal. Internal to the window layer; GUI thread only, once the
// application object exists.

#include <functional>

namespace ui::detail {

// Takes `signal`, whose every arrival then runs `work` on the GUI thread
// (those that come before the event loop runs, or together, run it once).
// A second call for the same signal replaces its work. False when the
// socket cannot be made (the signal is then left as it was).
bool runOnSignal(int signal, std::function<void()> work);

}  // namespace ui::detail
