#pragma once
// The wave output queue of the audio players: 16 buffers of one length on
// the default output device, PCM in the format set before Open (default one
// channel, 8000 Hz, 16 bits).
//
// Threads: the owning player opens, writes and closes; the device's own
// thread returns played buffers (audio layer).

#include <cstdint>

#include "audio/AudioOut.h"

namespace devlink {

class CWaveOut {
public:
    static constexpr int kBuffers = 16;

    // The format of the next Open.
    void SetFormat(int sampleRate, int channels = 1, int bitsPerSample = 16);
    int SampleRate() const { return m_sampleRate; }

    // True at once when already open. A device that does not open writes
    // "waveOutOpen failed! error code: %d\n" to the debug log; false.
    bool Open(int bufferLength);

    // Copies data (at most the buffer length) into a free buffer and plays
    // it. False for a length of 0 or less, when not open, or when all 16
    // buffers are queued.
    bool Write(const void* data, int length);

    // Stops playing at once and frees the buffers.
    void Close();

    bool IsOpen() const { return m_out.IsOpen(); }
    int QueuedBuffers() const { return m_out.QueuedBuffers(); }
    bool HasFreeBuffer() const { return m_out.HasFreeBuffer(); }
    int BufferLength() const { return static_cast<int>(m_out.BufferBytes()); }
    // Waits until every queued buffer has played; false after timeout_ms.
    bool WaitIdle(uint32_t timeout_ms) const { return m_out.WaitIdle(timeout_ms); }

private:
    int m_sampleRate = 8000;
    int m_channels = 1;
    int m_bits = 16;
    tarvo::audio::AudioOut m_out;
};

}  // namespace devlink
