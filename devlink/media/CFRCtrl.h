#pragma once
// Spaces drawn pictures at the stream's frame rate, scaled by the replay
// speed. Owned by one display and used only by its thread: no lock.

#include <cstdint>
#include <memory>

#include "media/CIConduit.h"
#include "media/PacingClock.h"

namespace devlink {

class CFRCtrl {
public:
    // The clock must outlive the pacer.
    explicit CFRCtrl(PacingClock& clock = PacingClock::System());
    ~CFRCtrl();
    CFRCtrl(const CFRCtrl&) = delete;
    CFRCtrl& operator=(const CFRCtrl&) = delete;

    // Frames per second; 0 disables pacing. Restarts the clock and forgets
    // the last speed exponent.
    void SetFps(float fps);
    float Fps() const { return m_fps; }
    // Restarts the count from now: the next picture is not held back for
    // the ones before it (catching up, after a pause or step).
    void ResetClock();
    // Called once per drawn picture; sleeps until the picture is due at the
    // rate times 2^speedExponent. A picture already late is not held.
    void PaceFrame(int speedExponent);

    // Makes the replay conduit of a file-replay display (4 MiB, frame
    // mode). False when it cannot be made.
    bool CreateReplayConduit();
    CIConduit* ReplayConduit() const;

private:
    // A picture count after which the base time moves up to now, so that
    // rounding errors do not add up.
    static constexpr uint32_t kRestartCount = 200;

    PacingClock& m_clock;
    std::unique_ptr<CIConduit> m_replayConduit;
    float m_fps = 0;
    uint32_t m_baseMs = 0;
    uint32_t m_count = 0;
    int m_lastExponent = -1;
};

}  // namespace devlink
