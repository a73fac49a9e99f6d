#pragma once
// Shared start-up of SDL's audio subsystem for this layer's devices. SDL's
// init, quit, open and close calls are not safe from several threads at
// once; every device of the layer makes them under AudioSubsystemLock().

#include <mutex>

#include <SDL2/SDL.h>

namespace tarvo::audio::detail {

std::mutex& AudioSubsystemLock();

// Holds SDL's audio subsystem up while it lives (reference counted by SDL).
// Construct and destroy it under AudioSubsystemLock().
class SdlAudioRef {
public:
    SdlAudioRef() : m_ok(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
    ~SdlAudioRef()
    {
        if (m_ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    SdlAudioRef(const SdlAudioRef&) = delete;
    SdlAudioRef& operator=(const SdlAudioRef&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok;
};

// Frees what SDL keeps for the calling thread (its error text) when the
// scope ends. The layer is called on threads SDL did not make, and SDL frees
// that data only for its own. Declared first in every call that enters SDL,
// so that the error text has been copied before it goes.
class SdlThreadScope {
public:
    SdlThreadScope() = default;
    ~SdlThreadScope() { SDL_TLSCleanup(); }
    SdlThreadScope(const SdlThreadScope&) = delete;
    SdlThreadScope& operator=(const SdlThreadScope&) = delete;
};

// Device buffer of about 20 ms: the power of two at or above rate / 50.
inline Uint16 DeviceSamples(int rate)
{
    Uint16 n = 64;
    while (n < rate / 50 && n < 8192) n = static_cast<Uint16>(n * 2);
    return n;
}

}  // namespace tarvo::audio::detail
