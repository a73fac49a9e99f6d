/*
 * Plays queued buffers in order, with silence whenever the queue runs dry. Write copies data into
 * a free buffer and queues its index in a ring; SDL's thread calls Fill, which drains the ring
 * into the device's stream and gives each spent buffer back to the free list. Open leaves the
 * device paused, and the first successful Write starts it. The buffers and the queue are shared by
 * both threads under m_lock.
 */
#include "audio/AudioOut.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/SdlAudio.h"

namespace tarvo::audio {

AudioOut::AudioOut() = default;

AudioOut::~AudioOut()
{
    Close();
}

bool AudioOut::Open(int sampleRate, int channels, int bitsPerSample, size_t bufferBytes, int bufferCount)
{
    const detail::SdlThreadScope sdlThread;
    if (IsOpen()) return true;
    if (sampleRate <= 0 || channels <= 0 || channels > 8 || (bitsPerSample != 16 && bitsPerSample != 8) ||
        bufferBytes == 0 || bufferCount <= 0) {
        m_error = "invalid format";
        return false;
    }
    {
        std::lock_guard lock(m_lock);
        m_buffers.assign(static_cast<size_t>(bufferCount), std::vector<uint8_t>(bufferBytes));
        m_lengths.assign(static_cast<size_t>(bufferCount), 0);
        m_ring.assign(static_cast<size_t>(bufferCount), 0);
        m_ringHead = m_ringSize = 0;
        m_free.clear();
        for (int i = bufferCount - 1; i >= 0; --i) m_free.push_back(i);
        m_readPos = 0;
        m_started = false;
        // Silence in unsigned 8-bit audio is the midpoint, 0x80; in signed 16-bit audio it is
        // zero.
        m_silence = bitsPerSample == 8 ? 0x80 : 0;
    }
    m_bufferBytes = bufferBytes;
    m_bits = bitsPerSample;

    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels);
    want.samples = detail::DeviceSamples(sampleRate);
    want.callback = &AudioOut::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};

    std::lock_guard sdlLock(detail::AudioSubsystemLock());
    auto sdl = std::make_unique<detail::SdlAudioRef>();
    if (!sdl->ok()) {
        m_error = SDL_GetError();
        return false;
    }
    // No format changes allowed: SDL converts to what the device takes.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        m_error = SDL_GetError();
        return false;
    }
    m_sdl = std::move(sdl);
    m_rate = sampleRate;
    m_channels = channels;
    return true;
}

void AudioOut::Close()
{
    const detail::SdlThreadScope sdlThread;
    if (!IsOpen()) return;
    {
        std::lock_guard sdlLock(detail::AudioSubsystemLock());
        // Returns once the device's thread has left the callback for good.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_sdl.reset();
    }
    std::lock_guard lock(m_lock);
    m_buffers.clear();
    m_lengths.clear();
    m_ring.clear();
    m_free.clear();
    m_ringHead = m_ringSize = 0;
    m_readPos = 0;
    m_started = false;
    // The ring is empty by now, so a waiting WaitIdle returns true after a close.
    m_played.notify_all();
}

bool AudioOut::Write(const void* data, size_t bytes)
{
    if (!data || bytes == 0) return false;
    bool start = false;
    {
        std::lock_guard lock(m_lock);
        // Also refuses when closed, as Close empties both lists. It does not wait: a caller that
        // finds the queue full has to try again.
        if (m_free.empty() || m_buffers.empty()) return false;
        const int index = m_free.back();
        // Whole sample frames only, so that later buffers stay aligned.
        const size_t frame = static_cast<size_t>(m_bits / 8 * m_channels);
        // With 16-bit stereo a frame is 4 bytes, so 639 bytes are cut to 636. One call fills at
        // most one buffer.
        const size_t n = std::min(bytes, m_bufferBytes) / frame * frame;
        // Leaves before the index is taken off the free list, so a rejected write costs no buffer.
        if (n == 0) return false;
        m_free.pop_back();
        std::memcpy(m_buffers[static_cast<size_t>(index)].data(), data, n);
        m_lengths[static_cast<size_t>(index)] = n;
        m_ring[(m_ringHead + m_ringSize) % m_ring.size()] = index;
        ++m_ringSize;
        start = !m_started;
        m_started = true;
    }
    // Outside m_lock: SDL holds its device lock while it runs the callback,
    // which takes m_lock.
    if (start) {
        const detail::SdlThreadScope sdlThread;
        SDL_PauseAudioDevice(m_device, 0);
    }
    return true;
}

int AudioOut::QueuedBuffers() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_ringSize);
}

bool AudioOut::HasFreeBuffer() const
{
    std::lock_guard lock(m_lock);
    return !m_free.empty();
}

bool AudioOut::WaitIdle(uint32_t timeout_ms) const
{
    std::unique_lock lock(m_lock);
    // The ring empties when the last bytes are copied to SDL, so the device may still be sounding
    // them when this returns true.
    return m_played.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_ringSize == 0; });
}

void AudioOut::Callback(void* self, Uint8* stream, int len)
{
    static_cast<AudioOut*>(self)->Fill(stream, len);
}

void AudioOut::Fill(Uint8* stream, int len)
{
    size_t want = static_cast<size_t>(len);
    std::lock_guard lock(m_lock);
    // One callback may use up several buffers, and m_readPos carries a partly used one over to the
    // next. With full 640-byte buffers and a 1024-byte request, the second buffer stops at 384 and
    // its last 256 bytes open the next callback.
    while (want > 0 && m_ringSize > 0) {
        const auto index = static_cast<size_t>(m_ring[m_ringHead]);
        const size_t left = m_lengths[index] - m_readPos;
        const size_t n = std::min(left, want);
        std::memcpy(stream, m_buffers[index].data() + m_readPos, n);
        stream += n;
        want -= n;
        m_readPos += n;
        if (m_readPos == m_lengths[index]) {
            m_readPos = 0;
            m_ringHead = (m_ringHead + 1) % m_ring.size();
            --m_ringSize;
            m_free.push_back(static_cast<int>(index));
            m_played.notify_all();
        }
    }
    // SDL2 leaves it to the callback to fill the whole stream, so the part without data must be
    // written too.
    if (want > 0) std::memset(stream, m_silence, want);
}

}  // namespace tarvo::audio
