#pragma once
// Capture from the default input device in fixed blocks of 16-bit signed
// samples (320 bytes by default: 20 ms at 8000 Hz, mono). Captured audio
// goes into a fixed set of blocks; when every block is filled and unread,
// the oldest is dropped for the newest.
//
// Threads: Open and Close from the owning thread; ReadBlock and the
// counters from any thread. The device's own thread fills blocks; the two
// meet under m_lock.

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

class AudioIn {
public:
    static constexpr size_t kDefaultBlockBytes = 320;
    static constexpr int kDefaultBlocks = 16;

    AudioIn();
    ~AudioIn();
    AudioIn(const AudioIn&) = delete;
    AudioIn& operator=(const AudioIn&) = delete;

    // Opens the device at sampleRate (mono) and starts capturing into
    // blockCount blocks of blockBytes (an even count). True at once when
    // already open. False when the device cannot be opened (Error()).
    bool Open(int sampleRate, size_t blockBytes = kDefaultBlockBytes, int blockCount = kDefaultBlocks);

    // Copies the oldest filled block (BlockBytes() bytes) to dest and frees
    // it. Waits up to timeout_ms for one; false when none came or closed.
    bool ReadBlock(void* dest, uint32_t timeout_ms);

    int FilledBlocks() const;
    // Blocks dropped since Open because none was free.
    uint64_t DroppedBlocks() const;

    // Stops capturing and frees the blocks; a waiting ReadBlock returns
    // false. Safe to call when closed.
    void Close();

    // Capture devices the system offers; 0 when audio does not start.
    static int DeviceCount();

    bool IsOpen() const { return m_device != 0; }
    int SampleRate() const { return m_rate; }
    size_t BlockBytes() const { return m_blockBytes; }
    const std::string& Error() const { return m_error; }

private:
    static void Callback(void* self, Uint8* stream, int len);
    void Take(const Uint8* stream, size_t len);

    std::unique_ptr<detail::SdlAudioRef> m_sdl;
    SDL_AudioDeviceID m_device = 0;
    int m_rate = 0;
    size_t m_blockBytes = 0;
    std::string m_error;

    // Guarded by m_lock: the blocks, the filled queue (a ring of block
    // indexes, oldest first), the free list, the block being filled and its
    // fill level, the drop counter and the open flag.
    mutable std::mutex m_lock;
    std::condition_variable m_filled;
    std::vector<std::vector<uint8_t>> m_blocks;
    std::vector<int> m_ring;
    size_t m_ringHead = 0;
    size_t m_ringSize = 0;
    std::vector<int> m_free;
    int m_current = -1;
    size_t m_fill = 0;
    uint64_t m_dropped = 0;
    bool m_open = false;
};

}  // namespace tarvo::audio
