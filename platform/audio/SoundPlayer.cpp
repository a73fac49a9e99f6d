/*
 * Turns a WAV image or a computed sine into a sample buffer that SDL's device thread copies out
 * piece by piece. PlayWav and Beep both stop the current sound, prepare samples and hand them to
 * Play, which opens a device for that format; Fill then feeds it until the samples end or Stop
 * closes it. Where both locks are held, the subsystem lock is taken before m_lock, and that order
 * must be kept.
 */
#include "audio/SoundPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "audio/SdlAudio.h"

namespace tarvo::audio {

namespace {

constexpr int kBeepRate = 16000;
constexpr int kBeepAmplitude = 12000;

}  // namespace

// Defined here because the header only declares SdlAudioRef, while the unique_ptr member needs the
// full type.
SoundPlayer::SoundPlayer() = default;

SoundPlayer::~SoundPlayer()
{
    // Closes the device while the members Fill uses still exist.
    Stop();
}

bool SoundPlayer::PlayWav(std::span<const uint8_t> wav, bool loop)
{
    const detail::SdlThreadScope sdlThread;
    // Stopping comes before loading, so a bad image also ends the previous sound.
    Stop();
    SDL_AudioSpec format{};
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    {
        // SDL's WAV reader needs no subsystem, but shares its error text.
        std::lock_guard sdlLock(detail::AudioSubsystemLock());
        SDL_RWops* src = SDL_RWFromConstMem(wav.data(), static_cast<int>(wav.size()));
        // The argument 1 makes SDL close the source, on failure too.
        if (!src || !SDL_LoadWAV_RW(src, 1, &format, &buffer, &length)) {
            m_error = SDL_GetError();
            return false;
        }
    }
    std::vector<uint8_t> samples(buffer, buffer + length);
    SDL_FreeWAV(buffer);
    if (samples.empty()) {
        m_error = "no samples";
        return false;
    }
    // The subsystem lock was released with the block above; Play takes it again, and it is not
    // recursive.
    return Play(format, std::move(samples), loop);
}

bool SoundPlayer::Beep(int frequencyHz, int durationMs)
{
    Stop();
    if (frequencyHz <= 0 || durationMs <= 0) return false;
    // 250 ms gives 16000 * 250 / 1000 = 4000 samples, or 8000 bytes. At 1000 Hz a period is 16
    // samples, so sample 4 is the peak, 12000.
    const size_t count = static_cast<size_t>(kBeepRate) * static_cast<size_t>(durationMs) / 1000;
    std::vector<uint8_t> samples(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const double v = kBeepAmplitude * std::sin(2 * M_PI * frequencyHz * static_cast<double>(i) / kBeepRate);
        const auto s = static_cast<int16_t>(std::lround(v));
        std::memcpy(&samples[2 * i], &s, 2);
    }
    SDL_AudioSpec format{};
    format.freq = kBeepRate;
    format.format = AUDIO_S16SYS;
    format.channels = 1;
    if (!Play(format, std::move(samples), false)) return false;
    {
        std::unique_lock lock(m_lock);
        // The flag is tested before waiting, so a tone that has already ended is not missed. The
        // limit of the duration plus two seconds keeps a stalled device from blocking the caller
        // for good.
        m_ended.wait_for(lock, std::chrono::milliseconds(durationMs + 2000), [this] { return !m_playing; });
    }
    Stop();
    return true;
}

// Expects the device to be closed, which both callers ensure through Stop. The samples are in
// place before the device opens.
bool SoundPlayer::Play(const SDL_AudioSpec& format, std::vector<uint8_t> samples, bool loop)
{
    const detail::SdlThreadScope sdlThread;
    SDL_AudioSpec want = format;
    // At 16000 Hz, 20 ms is 320 samples, which gives a buffer of 512.
    want.samples = detail::DeviceSamples(format.freq);
    want.callback = &SoundPlayer::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    {
        std::lock_guard lock(m_lock);
        m_samples = std::move(samples);
        m_pos = 0;
        m_loop = loop;
        m_playing = true;
    }
    std::lock_guard sdlLock(detail::AudioSubsystemLock());
    // Declared after the lock, so that on failure the reference is dropped while the lock is still
    // held.
    auto sdl = std::make_unique<detail::SdlAudioRef>();
    // Allowing no changes makes SDL convert where the hardware differs, so Fill can copy the
    // samples as they are.
    if (sdl->ok()) m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        m_error = SDL_GetError();
        std::lock_guard lock(m_lock);
        m_playing = false;
        m_samples.clear();
        return false;
    }
    m_sdl = std::move(sdl);
    {
        std::lock_guard lock(m_lock);
        m_silence = have.silence;
    }
    // SDL opens devices paused, so Fill is not called before the silence byte is set.
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void SoundPlayer::Stop()
{
    const detail::SdlThreadScope sdlThread;
    if (m_device != 0) {
        std::lock_guard sdlLock(detail::AudioSubsystemLock());
        // Waits for a running callback to finish. m_lock must not be held here, since Fill needs
        // it to return.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_sdl.reset();
    }
    std::lock_guard lock(m_lock);
    m_playing = false;
    m_samples.clear();
    m_ended.notify_all();
}

bool SoundPlayer::IsPlaying() const
{
    std::lock_guard lock(m_lock);
    return m_playing;
}

void SoundPlayer::Callback(void* self, Uint8* stream, int len)
{
    static_cast<SoundPlayer*>(self)->Fill(stream, len);
}

// With 5 bytes of sound and 8 wanted, a loop copies 5, wraps and copies 3 more, leaving m_pos at
// 3; a sound played once copies 5, ends and is followed by 3 bytes of silence. m_pos stays below
// the size between rounds, so each round makes progress.
void SoundPlayer::Fill(Uint8* stream, int len)
{
    size_t want = static_cast<size_t>(len);
    std::lock_guard lock(m_lock);
    while (want > 0 && m_playing && !m_samples.empty()) {
        const size_t n = std::min(want, m_samples.size() - m_pos);
        std::memcpy(stream, m_samples.data() + m_pos, n);
        stream += n;
        want -= n;
        m_pos += n;
        if (m_pos == m_samples.size()) {
            m_pos = 0;
            if (!m_loop) {
                m_playing = false;
                m_ended.notify_all();
            }
        }
    }
    if (want > 0) std::memset(stream, m_silence, want);
}

}  // namespace tarvo::audio
