#pragma once
// Plays whole sounds for alarms: a WAV file image from memory, once or in a
// loop, or a beep tone. A new sound stops the one playing. The player keeps
// its own copy of the samples, so the caller's buffer may go at once.
//
// Threads: one owner calls Play*, Beep and Stop; IsPlaying from any thread.
// The device's thread reads the samples under m_lock.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

namespace tarvo::audio {

namespace detail {
class SdlAudioRef;
}

class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Starts playing a RIFF WAVE image (PCM, float, A-law, mu-law or ADPCM,
    // as SDL reads them) and returns. False when the image does not load or
    // the device does not open; nothing plays then.
    bool PlayWav(std::span<const uint8_t> wav, bool loop);

    // Plays a sine tone and returns once it has played. False when the
    // device does not open.
    bool Beep(int frequencyHz, int durationMs);

    // Stops what plays (nothing when silent).
    void Stop();

    // True from a successful Play until a sound played once has ended or
    // Stop.
    bool IsPlaying() const;

    const std::string& Error() const { return m_error; }

private:
    bool Play(const SDL_AudioSpec& format, std::vector<uint8_t> samples, bool loop);
    static void Callback(void* self, Uint8* stream, int len);
    void Fill(Uint8* stream, int len);

    std::unique_ptr<detail::SdlAudioRef> m_sdl;
    SDL_AudioDeviceID m_device = 0;
    std::string m_error;

    // Guarded by m_lock: the samples, the read position, the loop flag, the
    // playing flag and the silence byte of the format.
    mutable std::mutex m_lock;
    std::condition_variable m_ended;
    std::vector<uint8_t> m_samples;
    size_t m_pos = 0;
    bool m_loop = false;
    bool m_playing = false;
    uint8_t m_silence = 0;
};

}  // namespace tarvo::audio
