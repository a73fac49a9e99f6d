#pragma once
// The voice engine's encoder: 16-bit PCM into frames of a voice type, each
// with the 4-byte head (VoiceFrameHead.h) and a payload laid out as
// HiVoiceDecoder.h describes. A DVI4 frame carries the encoder's state at
// its start in its block head, so frames decode alone.
//
// A frame is made of a positive multiple of 16 samples (talk and broadcast
// use 160), so that every payload is a whole number of 16-bit words. One
// thread at a time uses an encoder.

#include <cstdint>

#include "voice/SpandspHandles.h"
#include "voice/VoiceTypes.h"

namespace tarvo::voice {

class HiVoiceEncoder {
public:
    static constexpr int kSampleGranule = 16;

    HiVoiceEncoder() = default;
    HiVoiceEncoder(const HiVoiceEncoder&) = delete;
    HiVoiceEncoder& operator=(const HiVoiceEncoder&) = delete;

    // Makes a fresh encoder for the type (0..7 and 9). kVoiceErrType for any
    // other; the encoder is then not ready.
    int Reset(int type);

    // Encodes samples (a multiple of kSampleGranule) into frame, which holds
    // frameCapacity bytes. The frame's length is VoiceFrameBytes(frame).
    int Encode(const int16_t* pcm, int samples, uint8_t* frame, int frameCapacity);

    // Payload bytes of a frame of samples for the type; -1 for other types.
    static int PayloadBytes(int type, int samples);

    int Type() const { return m_states.type; }

private:
    detail::VoiceStates<detail::G722EncPtr> m_states;
};

}  // namespace tarvo::voice

// The engine's call shapes. state must not be null (kVoiceErrArgument).
int HI_VOICE_EncReset(tarvo::voice::HiVoiceEncoder* state, int type);
int HI_VOICE_EncodeFrame(tarvo::voice::HiVoiceEncoder* state, const int16_t* pcm, int samples,
                         uint8_t* frame, int frameCapacity);
