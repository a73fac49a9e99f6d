/*
 * Owns a G.722 encoder state and checks arguments before calling the codec. The free functions at
 * the end forward to the same methods and add a null check. Init must succeed before Encode.
 */
#include "voice/G722EncodeState.h"

#include "voice/Spandsp.h"
#include "voice/VoiceTypes.h"

namespace tarvo::voice {

int G722EncodeState::Init(int bitRate)
{
    // Dropping the old state first means a rejected rate leaves the encoder not ready.
    m_state.reset();
    if (bitRate != 64000 && bitRate != 56000 && bitRate != 48000) return kVoiceErrType;
    m_state.reset(g722_encode_init(nullptr, bitRate, 0));
    return m_state ? kVoiceOk : kVoiceErrNotReady;
}

int G722EncodeState::Encode(const int16_t* pcm, int samples, uint8_t* out, int outCapacity)
{
    if (!pcm || !out || samples <= 0 || samples % 2 != 0) return kVoiceErrArgument;
    if (!m_state) return kVoiceErrNotReady;
    // G.722 codes two samples into one byte, so 320 samples need 160 bytes; this is also why odd
    // counts are refused.
    if (samples / 2 > outCapacity) return kVoiceErrSpace;
    return g722_encode(m_state.get(), out, pcm, samples);
}

}  // namespace tarvo::voice

int avcodec_g722_encode_init(tarvo::voice::G722EncodeState* state, int bitRate)
{
    return state ? state->Init(bitRate) : tarvo::voice::kVoiceErrArgument;
}

int avcodec_g722_encode(tarvo::voice::G722EncodeState* state, const int16_t* pcm, int samples, uint8_t* out,
                        int outCapacity)
{
    return state ? state->Encode(pcm, samples, out, outCapacity) : tarvo::voice::kVoiceErrArgument;
}
