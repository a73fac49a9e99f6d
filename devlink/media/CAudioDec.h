#pragma once
// Turns one encoded audio frame of a stream into 16-bit PCM, by the
// stream's audio type (0 PCM, 1 G.711 A-law, 2 G.711 mu-law, 3 DVI4, 4..7
// G.726 at 16..40 kbit/s, 8 AAC, 9 G.722). Frames come without the voice
// engine's 4-byte head; Decode adds it where the engine wants it. An AAC
// frame starts with its AU-header section (RFC 3640), as the sources and
// record files carry it.
//
// One thread at a time uses an object (its player, source or recorder).

#include <cstdint>
#include <vector>

#include "voice/AacDecoder.h"
#include "voice/AvAudioDecoder.h"
#include "voice/HiVoiceDecoder.h"

namespace devlink {

class CAudioDec {
public:
    CAudioDec() = default;
    virtual ~CAudioDec() = default;
    CAudioDec(const CAudioDec&) = delete;
    CAudioDec& operator=(const CAudioDec&) = delete;

    // Prepares the decoder of the type; false when it cannot be prepared
    // (the caller then skips audio).
    bool Open(int audioType);
    // Opens FFmpeg's G.722 decoder (16000 Hz, one channel).
    bool OpenG722();

    // Decodes one frame into output. *outputLength: on entry the room in
    // output in bytes, on return the PCM bytes written. 0 on success; a
    // non-zero result (the decoder's code) means the frame is dropped:
    // *outputLength stays as it was. The decoder keeps its state.
    int Decode(int audioType, const uint8_t* input, int inputLength, int16_t* output, int* outputLength);

protected:
    // Selector of the G.711 voice entries: 'a' (A-law) or 'u' (mu-law).
    char m_voiceSelector = 0;
    // The voice engine's decoder for the other types.
    tarvo::voice::HiVoiceDecoder m_voiceState;
    // FFmpeg's G.722 decoder, closed until OpenG722.
    tarvo::voice::AvAudioDecoder m_g722;

private:
    // Opened on the first AAC frame when Open(8) was not called.
    tarvo::voice::AacDecoder m_aac;
    // Head + payload of the last engine frame; grows to the largest frame.
    std::vector<uint8_t> m_frame;
};

}  // namespace devlink
