#pragma once
// A clip's stop that takes long, for the channel video form's tests: while
// one is alive, each clip thread that reports the end of a source (after
// the report went to the form, as Rewind3's own callback posts it) is held
// there until the test lets it go. The clip's stop waits for its thread, so
// it lasts as long, as a stop does whose recorder holds its last send or
// whose disk holds the file's index.

#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "devlink/replay.h"
#include "rewind3/windows/CVQPlayerApp.h"

namespace rewind3::testing {

class HeldClipEnds {
public:
    HeldClipEnds()
    {
        s_active = this;
        DURED_SetClipCallback(&Report);
    }
    ~HeldClipEnds()
    {
        ReleaseAll();
        DURED_SetClipCallback(&CVQPlayerApp::ClipProgressCallback);
        s_active = nullptr;
    }
    HeldClipEnds(const HeldClipEnds&) = delete;
    HeldClipEnds& operator=(const HeldClipEnds&) = delete;

    // Ends held so far, whether still held or let go.
    int Held()
    {
        std::lock_guard guard(m_lock);
        return m_held;
    }
    // Lets the first `count` ends go, and those that come later up to it.
    void Release(int count)
    {
        std::lock_guard guard(m_lock);
        m_released = count;
        m_changed.notify_all();
    }
    void ReleaseAll() { Release(INT_MAX); }
    // An end was held to the ceiling: the test, which lets it go, could not
    // run meanwhile (its GUI thread waited for the stop).
    bool TimedOut()
    {
        std::lock_guard guard(m_lock);
        return m_timedOut;
    }

private:
    static void Report(std::intptr_t clip, int code, int value, std::intptr_t user)
    {
        CVQPlayerApp::ClipProgressCallback(clip, code, value, user);
        if (code != CLIP_DONE)
            return;
        if (!s_active)
            return;
        HeldClipEnds& self = *s_active;
        std::unique_lock guard(self.m_lock);
        const int mine = ++self.m_held;
        if (!self.m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return self.m_released >= mine; }))
            self.m_timedOut = true;
    }

    static inline HeldClipEnds* s_active = nullptr;
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_held = 0;
    int m_released = 0;
    bool m_timedOut = false;
};

}  // namespace rewind3::testing
