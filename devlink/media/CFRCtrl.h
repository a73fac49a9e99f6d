#pragma once
// Spaces drawn pictures at the stream's frame rate, scaled by the replay
// speed. Owned by one display and used only by its thread: no lock.

#include <cstdint>
#include <memory>

#include "core/CIConduit.h"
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
    // Fast replay draws only some of the pictures, so each drawn one is due
    // at its own time stamp, scaled by 2^speedExponent, after the picture
    // the clock started from; the pictures left out keep their time. A
    // speed change, a restart, or a stamp that goes back or jumps far ahead
    // (a seek, the next record) start the clock from this picture.
    void PaceStamp(uint32_t stampMs, int speedExponent);

    // Makes the replay conduit of a file-replay display (4 MiB, frame
    // mode). False when it cannot be made.
    bool CreateReplayConduit();
    CIConduit* ReplayConduit() const;

private:
    // A picture count after which the base time moves up to now, so that
    // rounding errors do not add up.
    static constexpr uint32_t kRestartCount = 200;
    // A stamp further than this past the base is a jump, not a gap.
    static constexpr uint32_t kMaxStampStepMs = 10000;
    // A drawn picture later than this is not caught up on.
    static constexpr uint32_t kMaxStampLagMs = 1000;

    PacingClock& m_clock;
    std::unique_ptr<CIConduit> m_replayConduit;
    float m_fps = 0;
    uint32_t m_baseMs = 0;
    uint32_t m_count = 0;
    int m_lastExponent = -1;
    uint32_t m_baseStamp = 0;
    uint32_t m_lastStamp = 0;
    bool m_stampBased = false;
};

}  // namespace devlink
