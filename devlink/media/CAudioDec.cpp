/*
 * Decodes audio frames to 16-bit PCM by choosing a decoder from the audio type at each call. Open
 * prepares that decoder and Decode uses the state it left, so the G.711 selector, the G.722
 * decoder and the engine state must be set up by Open first; PCM is simply copied and AAC can open
 * itself. Callers count room in bytes while the decoders count samples, and Decode converts both
 * ways.
 */
#include "media/CAudioDec.h"

#include <cstring>
#include <span>

extern "C" {
#include <libavcodec/codec_id.h>
}

#include "voice/AvcodecVoice.h"
#include "voice/VoiceFrameHead.h"
#include "voice/VoiceTypes.h"

namespace devlink {

using namespace tarvo::voice;

bool CAudioDec::Open(int audioType)
{
    switch (audioType) {
    case kAudioAlaw:
        m_voiceSelector = 'a';
        return avcodec_Voice_DecInit(&m_voiceSelector) == kVoiceOk;
    case kAudioUlaw:
        m_voiceSelector = 'u';
        return avcodec_Voice_DecInit(&m_voiceSelector) == kVoiceOk;
    case kAudioAac:
        // An AAC decoder that is already open is kept as it is.
        return m_aac.IsOpen() || m_aac.Open();
    case kAudioG722:
        return OpenG722();
    default:
        return HI_VOICE_DecReset(&m_voiceState, audioType) == kVoiceOk;
    }
}

bool CAudioDec::OpenG722()
{
    return m_g722.Open(AV_CODEC_ID_ADPCM_G722, 16000, 1);
}

int CAudioDec::Decode(int audioType, const uint8_t* input, int inputLength, int16_t* output, int* outputLength)
{
    if (!input || inputLength < 0 || !output || !outputLength || *outputLength < 0) return kVoiceErrArgument;
    // Room of 640 bytes is offered to the decoders as 320 samples, and 320 decoded samples are
    // reported as 640 bytes. An odd byte of room is left unused.
    const int room = *outputLength;
    switch (audioType) {
    case kAudioPcm:
        // PCM that does not fit is refused whole, not cut.
        if (inputLength > room) return kVoiceErrSpace;
        std::memcpy(output, input, static_cast<size_t>(inputLength));
        *outputLength = inputLength;
        return kVoiceOk;
    case kAudioAlaw:
    case kAudioUlaw: {
        int samples = 0;
        const int r = avcodec_Voice_Dec(&m_voiceSelector, input, inputLength, output, room / 2, &samples);
        if (r == kVoiceOk) *outputLength = samples * 2;
        return r;
    }
    case kAudioAac:
    case kAudioG722: {
        if (audioType == kAudioAac && !m_aac.IsOpen() && !m_aac.Open()) return kVoiceErrNotReady;
        size_t samples = 0;
        const std::span<const uint8_t> packet(input, static_cast<size_t>(inputLength));
        const auto capacity = static_cast<size_t>(room / 2);
        const int r = audioType == kAudioAac ? m_aac.Decode(packet, output, capacity, &samples)
                                             : m_g722.Decode(packet, output, capacity, &samples);
        if (r != kVoiceOk) return r;
        // The bytes of the samples decoded, not the frame's padded line size.
        *outputLength = static_cast<int>(samples * 2);
        return kVoiceOk;
    }
    default: {
        // The engine wants head and payload in one block, so 80 payload bytes become a frame of
        // 84. The vector is reused from call to call.
        m_frame.resize(kVoiceHeadBytes + static_cast<size_t>(inputLength));
        WriteVoiceHead(m_frame.data(), static_cast<size_t>(inputLength));
        std::memcpy(m_frame.data() + kVoiceHeadBytes, input, static_cast<size_t>(inputLength));
        int samples = 0;
        const int r = HI_VOICE_DecodeFrame(&m_voiceState, m_frame.data(), static_cast<int>(m_frame.size()), output,
                                           room / 2, &samples);
        if (r == kVoiceOk) *outputLength = samples * 2;
        return r;
    }
    }
}

}  // namespace devlink
