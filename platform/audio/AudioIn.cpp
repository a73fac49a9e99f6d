/*
 * Cuts the device's deliveries, whatever their size, into fixed blocks that another thread reads
 * at its own pace. Open lays out the blocks and starts the device; from then on SDL's thread calls
 * Callback, and Take fills blocks and queues them for ReadBlock, which copies one out and returns
 * it to the free list. While open, each block index is in exactly one place: the free list, the
 * filled ring or m_current.
 */
#include "audio/AudioIn.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "audio/SdlAudio.h"

namespace tarvo::audio {

AudioIn::AudioIn() = default;

AudioIn::~AudioIn()
{
    Close();
}

bool AudioIn::Open(int sampleRate, size_t blockBytes, int blockCount)
{
    const detail::SdlThreadScope sdlThread;
    if (IsOpen()) return true;
    // Samples take two bytes each, so an odd block size would split one.
    if (sampleRate <= 0 || blockBytes == 0 || blockBytes % 2 != 0 || blockCount <= 0) {
        m_error = "invalid format";
        return false;
    }
    {
        // All of this has to stand before the device opens, since Take may run as soon as capture
        // starts and does nothing without m_open.
        std::lock_guard lock(m_lock);
        m_blocks.assign(static_cast<size_t>(blockCount), std::vector<uint8_t>(blockBytes));
        m_ring.assign(static_cast<size_t>(blockCount), 0);
        m_ringHead = m_ringSize = 0;
        m_free.clear();
        for (int i = blockCount - 1; i >= 0; --i) m_free.push_back(i);
        m_current = -1;
        m_fill = 0;
        m_dropped = 0;
        m_open = true;
    }
    m_blockBytes = blockBytes;

    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = detail::DeviceSamples(sampleRate);
    want.callback = &AudioIn::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};

    std::lock_guard sdlLock(detail::AudioSubsystemLock());
    auto sdl = std::make_unique<detail::SdlAudioRef>();
    // Allowing no format changes makes SDL convert, so samples arrive as asked for whatever the
    // device uses.
    if (sdl->ok()) m_device = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (m_device == 0) {
        m_error = SDL_GetError();
        std::lock_guard lock(m_lock);
        m_open = false;
        return false;
    }
    m_sdl = std::move(sdl);
    m_rate = sampleRate;
    SDL_PauseAudioDevice(m_device, 0);
    return true;
}

void AudioIn::Close()
{
    const detail::SdlThreadScope sdlThread;
    if (!IsOpen()) return;
    {
        std::lock_guard sdlLock(detail::AudioSubsystemLock());
        // Waits for a running callback to end, and the callback takes m_lock, so holding m_lock
        // here could deadlock.
        SDL_CloseAudioDevice(m_device);
        m_device = 0;
        m_sdl.reset();
    }
    std::lock_guard lock(m_lock);
    m_open = false;
    m_blocks.clear();
    m_ring.clear();
    m_free.clear();
    m_ringHead = m_ringSize = 0;
    m_current = -1;
    m_filled.notify_all();
}

bool AudioIn::ReadBlock(void* dest, uint32_t timeout_ms)
{
    if (!dest) return false;
    std::unique_lock lock(m_lock);
    // Close empties the ring and then wakes this wait, which the second test turns into false.
    if (!m_filled.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_ringSize > 0 || !m_open; }) ||
        m_ringSize == 0)
        return false;
    const int index = m_ring[m_ringHead];
    m_ringHead = (m_ringHead + 1) % m_ring.size();
    --m_ringSize;
    std::memcpy(dest, m_blocks[static_cast<size_t>(index)].data(), m_blockBytes);
    m_free.push_back(index);
    return true;
}

int AudioIn::DeviceCount()
{
    const detail::SdlThreadScope sdlThread;
    std::lock_guard sdlLock(detail::AudioSubsystemLock());
    detail::SdlAudioRef sdl;
    // SDL can return -1 when it cannot count the devices.
    return sdl.ok() ? std::max(SDL_GetNumAudioDevices(1), 0) : 0;
}

int AudioIn::FilledBlocks() const
{
    std::lock_guard lock(m_lock);
    return static_cast<int>(m_ringSize);
}

uint64_t AudioIn::DroppedBlocks() const
{
    std::lock_guard lock(m_lock);
    return m_dropped;
}

void AudioIn::Callback(void* self, Uint8* stream, int len)
{
    static_cast<AudioIn*>(self)->Take(stream, static_cast<size_t>(len));
}

void AudioIn::Take(const Uint8* stream, size_t len)
{
    std::lock_guard lock(m_lock);
    if (!m_open) return;
    // With 320-byte blocks, a 512-byte delivery completes one block and leaves 192 bytes in the
    // next, which the following call tops up.
    while (len > 0) {
        if (m_current < 0) {
            if (!m_free.empty()) {
                m_current = m_free.back();
                m_free.pop_back();
            } else {
                // Every block is filled and unread: drop the oldest.
                m_current = m_ring[m_ringHead];
                m_ringHead = (m_ringHead + 1) % m_ring.size();
                --m_ringSize;
                ++m_dropped;
            }
            m_fill = 0;
        }
        const size_t n = std::min(len, m_blockBytes - m_fill);
        std::memcpy(m_blocks[static_cast<size_t>(m_current)].data() + m_fill, stream, n);
        m_fill += n;
        stream += n;
        len -= n;
        if (m_fill == m_blockBytes) {
            // The ring has one slot per block, so it cannot overrun. With 16 slots, head 14 and
            // size 3, the index lands in slot 1.
            m_ring[(m_ringHead + m_ringSize) % m_ring.size()] = m_current;
            ++m_ringSize;
            m_current = -1;
            m_filled.notify_all();
        }
    }
}

}  // namespace tarvo::audio
