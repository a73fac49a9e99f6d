/*
 * Maps a stream's bit rate to a stepped delay, and a delay to a picture count.
 */
#include "core/LiveBuffering.h"

namespace devlink {

int AutoBufferingDelay(int64_t bitsPerSecond)
{
    if (bitsPerSecond <= 1048576)
        return 300;
    if (bitsPerSecond <= 2097152)
        return 500;
    if (bitsPerSecond <= 4194304)
        return 750;
    if (bitsPerSecond <= 8388608)
        return 1100;
    return 1500;
}

int FramesToHold(int delayMs, int frameRate)
{
    // Integer division: 500 ms at 30 gives 500 / 33 = 15; above 1000 the divisor would be 0.
    return frameRate > 0 && frameRate <= 1000 ? delayMs / (1000 / frameRate) : 0;
}

}  // namespace devlink
