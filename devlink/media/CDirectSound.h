#pragma once
// Player of the uncompressed audio of a local WAV file. The file source
// writes the samples into the player's byte-stream conduit; the player's
// thread moves them to the output a block at a time: four blocks make two
// seconds of sound, and a block is written whenever one has played.
//
// Threads: the file source opens, starts and stops the player and writes
// its conduit; the player's thread reads the conduit.

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/AudioOut.h"
#include "core/CBufferConduit.h"
#include "threadkit/JThread.h"

namespace devlink {

class CDirectSound final : public JThread {
public:
    static constexpr int kBlocks = 4;
    // Results of Open besides 0.
    static constexpr int kConduitFailed = 1;
    static constexpr int kBadFormat = -1;
    static constexpr int kDeviceFailed = -2;

    CDirectSound() = default;
    ~CDirectSound() override;

    // Prepares output and conduit for PCM of channels, sampleRate and
    // bitsPerSample (8 or 16). window and the second argument are not used
    // (the output plays whatever window has the focus). 0 on success.
    int Open(uintptr_t window, int unused, int channels, int sampleRate, int bitsPerSample);

    void* ThreadBody() override;
    // Stop flag, wake the conduit, wait for the thread, close the output.
    void Stop();

    // Where the file source writes the samples; null before Open.
    CIConduit* Conduit() { return m_conduit.get(); }
    int BufferSize() const { return m_bufferSize; }
    int BlockSize() const { return m_blockSize; }

private:
    void Close();

    tarvo::audio::AudioOut m_out;
    std::unique_ptr<CBufferConduit> m_conduit;
    int m_bufferSize = 76800;  // two seconds of sound, a multiple of 4 bytes
    int m_blockSize = 19200;   // a quarter of the buffer
    std::atomic<bool> m_stop{false};
};

}  // namespace devlink
