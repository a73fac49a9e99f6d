#pragma once
// The millisecond clock and sleep that frame pacing uses; tests give their
// own to drive time by hand.

#include <cstdint>

namespace devlink {

class PacingClock {
public:
    virtual ~PacingClock() = default;
    // Milliseconds on a monotonic clock; wraps at 2^32.
    virtual uint32_t NowMs() = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void SleepMs(uint32_t ms) = 0;

    // The process's monotonic clock. Any thread.
    static PacingClock& System();
};

}  // namespace devlink
