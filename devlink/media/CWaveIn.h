#pragma once
// Microphone capture for talk and broadcast: 320-byte blocks (160 samples)
// of 16-bit mono PCM at the rate given to Open. Sixteen blocks wait for the
// reader; when it falls behind, the oldest block is dropped for each new one.
//
// Threads: the talk or broadcast thread opens and closes; its send thread
// reads. The device's own thread fills blocks (audio layer).

#include <cstdint>

#include "audio/AudioIn.h"

namespace devlink {

class CWaveIn {
public:
    static constexpr int kBlockBytes = 320;
    static constexpr int kBlocks = 16;
    static constexpr uint32_t kReadWaitMs = 10;

    // bufferLength: the capture unit in bytes (320 for talk and broadcast;
    // any positive even length, the blocks stay 320 bytes). True at once
    // when already open. A device that does not open writes
    // " waveInOpen failed! error:%d,%d,uWavNum :%d\n" to the debug log.
    bool Open(int bufferLength, int sampleRate);

    // Copies the oldest captured block (kBlockBytes) to dest, waiting up to
    // kReadWaitMs for one; false when none came.
    bool ReadBlock(uint8_t* dest);

    void Close();

    bool IsOpen() const { return m_in.IsOpen(); }
    int SampleRate() const { return m_in.SampleRate(); }

private:
    tarvo::audio::AudioIn m_in;
};

}  // namespace devlink
