#pragma once
// The voice engine's decoder: one frame (4-byte head + payload) of a voice
// type into 16-bit PCM.
//
// Types and payloads (AudioType numbers, VoiceTypes.h):
//   0 PCM       16-bit little-endian samples; an odd payload is malformed.
//   1, 2 G.711  one byte per sample (A-law, mu-law).
//   3 DVI4      one RFC 3551 DVI4 block: predicted sample (16-bit
//               big-endian), step index (0..88), a reserved byte, then 4-bit
//               codes, the first sample in the high nibble. The block header
//               re-synchronises the decoder, so a lost frame only costs its
//               own samples. (IMA ADPCM in WAV files differs: little-endian
//               header that is itself the first sample, low nibble first.)
//   4..7 G.726  16, 24, 32, 40 kbit/s, codes packed from the least
//               significant bit up (RFC 3551).
//   9 G.722     64 kbit/s, two samples at 16000 Hz per byte.
// AAC (8) is not a voice-engine type: AacDecoder.h decodes it.
//
// The payload length is the frame length less 4; the head's words are never
// read. One thread at a time uses a decoder.

#include <cstdint>

#include "voice/SpandspHandles.h"
#include "voice/VoiceTypes.h"

namespace tarvo::voice {

class HiVoiceDecoder {
public:
    HiVoiceDecoder() = default;
    HiVoiceDecoder(const HiVoiceDecoder&) = delete;
    HiVoiceDecoder& operator=(const HiVoiceDecoder&) = delete;

    // Makes a fresh decoder for the type. kVoiceErrType for a type the
    // engine does not decode; the decoder is then not ready.
    int Reset(int type);

    // Decodes one frame. capacity: samples that pcm can hold. On success
    // *samples is the number written. A failed frame writes nothing and
    // leaves the decoder's state as it was.
    int Decode(const uint8_t* frame, int frameBytes, int16_t* pcm, int capacity, int* samples);

    // The type of the last successful Reset; -1 when not ready.
    int Type() const { return m_states.type; }

    // Most samples a payload of payloadBytes can yield for the type; -1 for a
    // type the engine does not decode.
    static int MaxSamples(int type, int payloadBytes);

private:
    detail::VoiceStates<detail::G722DecPtr> m_states;
};

}  // namespace tarvo::voice

// The engine's call shapes. state must not be null (kVoiceErrArgument).
int HI_VOICE_DecReset(tarvo::voice::HiVoiceDecoder* state, int type);
int HI_VOICE_DecodeFrame(tarvo::voice::HiVoiceDecoder* state, const uint8_t* frame, int frameBytes,
                         int16_t* pcm, int pcmCapacity, int* samples);
