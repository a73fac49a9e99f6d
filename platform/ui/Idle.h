#pragma once
// Work for the moment the GUI thread has handled what is queued: a frame's
// delayed re-layout and command-UI update, publishing the window list to
// other programs. The first request arms a zero-interval single-shot timer;
// when it fires, each piece of work requested so far runs once, in the
// order first requested. Work requested while the pass runs goes to the
// next pass. GUI thread only.

#include <functional>

namespace ui {

class Idle {
public:
    // Requests work under a key (usually the requesting object); a second
    // request under the same key before the pass replaces the work and
    // keeps its place.
    static void request(const void* key, std::function<void()> work);
    // Withdraws the key's pending work (an object going away).
    static void cancel(const void* key);
    // Runs the pending work now; false when there was none.
    static bool runPending();
};

}  // namespace ui
