#pragma once
// State of the G.722 encoder entry used by talk: 16000 Hz PCM into G.722
// bytes with no frame head, one byte per two samples. One thread at a time
// uses a state.

#include <cstdint>

#include "voice/SpandspHandles.h"

namespace tarvo::voice {

class G722EncodeState {
public:
    G722EncodeState() = default;
    G722EncodeState(const G722EncodeState&) = delete;
    G722EncodeState& operator=(const G722EncodeState&) = delete;

    // bitRate: 64000, 56000 or 48000. VoiceResult code.
    int Init(int bitRate);
    // Encodes an even number of samples; the result is the byte count
    // written (samples / 2), or a negative VoiceResult code.
    int Encode(const int16_t* pcm, int samples, uint8_t* out, int outCapacity);

private:
    detail::G722EncPtr m_state;
};

}  // namespace tarvo::voice

// The entry's call shapes; state must not be null.
int avcodec_g722_encode_init(tarvo::voice::G722EncodeState* state, int bitRate);
int avcodec_g722_encode(tarvo::voice::G722EncodeState* state, const int16_t* pcm, int samples, uint8_t* out,
                        int outCapacity);
