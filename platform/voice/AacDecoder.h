#pragma once
// Decoder of the devices' AAC audio (AAC-LC, 16000 Hz, one channel). Each
// payload is laid out as RTP carries it (RFC 3640, AAC-hbr mode): a 16-bit
// big-endian AU-headers-length in bits, then one 16-bit AU header per access
// unit (13-bit size, 3-bit index), then the raw access units back to back.
// One thread at a time uses a decoder.

#include <cstddef>
#include <cstdint>
#include <span>

#include "voice/AvAudioDecoder.h"

namespace tarvo::voice {

class AacDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kSamplesPerUnit = 1024;

    // False when FFmpeg's AAC decoder cannot be opened.
    bool Open();
    bool IsOpen() const { return m_decoder.IsOpen(); }

    // Decodes every access unit of the payload into out (capacity
    // samples). VoiceResult code: kVoiceErrData for a malformed AU-header
    // section or an access unit the decoder refuses (the units before it
    // stay decoded and counted in *samples).
    int Decode(std::span<const uint8_t> payload, int16_t* out, size_t capacity, size_t* samples);

private:
    AvAudioDecoder m_decoder;
};

}  // namespace tarvo::voice
