#pragma once
// The live buffering rules, applied when a stream starts playing and when
// the buffering exports change the delay.

#include <cstdint>

namespace devlink {

// The buffering delay (ms) chosen for a stream of bitsPerSecond.
int AutoBufferingDelay(int64_t bitsPerSecond);
// Pictures held back for a buffering delay (ms) at frameRate pictures per
// second; 0 for a rate of 0 or above 1000.
int FramesToHold(int delayMs, int frameRate);

}  // namespace devlink
