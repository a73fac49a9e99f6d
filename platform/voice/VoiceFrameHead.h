#pragma once
// The 4-byte head in front of every voice-engine frame: two little-endian
// 16-bit words, 256 and the payload length in 16-bit words. Encoders write
// it; decoders skip it without reading it, because record files of some
// sources carry other bytes (an RTP synchronisation source) in its place.

#include <cstddef>
#include <cstdint>

namespace tarvo::voice {

inline constexpr size_t kVoiceHeadBytes = 4;
inline constexpr uint16_t kVoiceHeadMark = 256;

// Writes the head for a payload of payloadBytes (an even count) at head[0..3].
inline void WriteVoiceHead(uint8_t* head, size_t payloadBytes)
{
    const size_t words = payloadBytes / 2;
    head[0] = kVoiceHeadMark & 0xFF;
    head[1] = kVoiceHeadMark >> 8;
    head[2] = static_cast<uint8_t>(words & 0xFF);
    head[3] = static_cast<uint8_t>((words >> 8) & 0xFF);
}

// Length in bytes of the frame that a head written by an encoder announces:
// its word count × 2 + the head itself.
inline size_t VoiceFrameBytes(const uint8_t* head)
{
    return (static_cast<size_t>(head[2]) | static_cast<size_t>(head[3]) << 8) * 2 + kVoiceHeadBytes;
}

}  // namespace tarvo::voice
