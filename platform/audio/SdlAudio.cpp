/*
 * Holds the one mutex that all callers share, created on first use.
 */
#include "audio/SdlAudio.h"

namespace tarvo::audio::detail {

std::mutex& AudioSubsystemLock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace tarvo::audio::detail
