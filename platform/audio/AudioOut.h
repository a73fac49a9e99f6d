#pragma once
// Playback queue on the default output device: a fixed set of buffers that
// the caller fills one at a time and the device plays in order: 16-bit
// signed samples in the machine's byte order, or 8-bit unsigned ones. Playing starts with the first
// buffer written; when the queue runs dry the device plays silence until the
// next buffer arrives.
//
// Threads: Open and Close from the owning thread; Write, QueuedBuffers,
// HasFreeBuffer and WaitIdle from any thread between them (never racing
// Open or Close). The device's own thread returns played buffers to the
// free list; the two meet under m_lock.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <SDL2/SDL_audio.h>

namespace tarvo::audio {

namespace detail {
class SdlAudioRef;
}

class AudioOut {
public:
    static constexpr int kDefaultBuffers = 16;

    AudioOut();
    ~AudioOut();
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Opens the device at sampleRate with channels of bitsPerSample (16 or
    // 8) and bufferCount buffers of bufferBytes each (allocated here, once).
    // True at once when already open. False for another sample size or when
    // the device cannot be opened; Error() tells why.
    bool Open(int sampleRate, int channels, int bitsPerSample, size_t bufferBytes,
              int bufferCount = kDefaultBuffers);

    // Copies data into a free buffer (at most the buffer length, in whole
    // sample frames; the rest is cut) and queues it. False when not open,
    // there is less than one sample frame, or every buffer is queued.
    bool Write(const void* data, size_t bytes);

    // Buffers written and not yet played to their end.
    int QueuedBuffers() const;
    bool HasFreeBuffer() const;

    // Waits until every queued buffer has played; false after timeout_ms.
    bool WaitIdle(uint32_t timeout_ms) const;

    // Stops the device at once (queued audio is dropped) and frees the
    // buffers. Safe to call when closed.
    void Close();

    bool IsOpen() const { return m_device != 0; }
    int SampleRate() const { return m_rate; }
    int Channels() const { return m_channels; }
    int BitsPerSample() const { return m_bits; }
    size_t BufferBytes() const { return m_bufferBytes; }
    const std::string& Error() const { return m_error; }

private:
    static void Callback(void* self, Uint8* stream, int len);
    void Fill(Uint8* stream, int len);

    std::unique_ptr<detail::SdlAudioRef> m_sdl;
    SDL_AudioDeviceID m_device = 0;
    int m_rate = 0;
    int m_channels = 0;
    int m_bits = 16;
    size_t m_bufferBytes = 0;
    std::string m_error;

    // Guarded by m_lock: the buffers' lengths, the play queue (a ring of
    // buffer indexes in play order), the free list, the read position in
    // the queue's first buffer and whether the device was started.
    mutable std::mutex m_lock;
    mutable std::condition_variable m_played;
    std::vector<std::vector<uint8_t>> m_buffers;
    std::vector<size_t> m_lengths;
    std::vector<int> m_ring;
    size_t m_ringHead = 0;
    size_t m_ringSize = 0;
    std::vector<int> m_free;
    size_t m_readPos = 0;
    bool m_started = false;
    uint8_t m_silence = 0;
};

}  // namespace tarvo::audio
