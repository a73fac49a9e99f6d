/*
 * Packs 16-bit PCM into one voice frame. Reset chooses the type and builds its codec state, which
 * then runs on from frame to frame. Encode sizes the payload with PayloadBytes, checks that head
 * and payload fit, encodes behind the space for the head and writes the head last.
 */
#include "voice/HiVoiceEncoder.h"

#include "voice/Spandsp.h"
#include "voice/VoiceFrameHead.h"

namespace tarvo::voice {

int HiVoiceEncoder::PayloadBytes(int type, int samples)
{
    switch (type) {
    case kAudioPcm: return samples * 2;
    case kAudioAlaw:
    case kAudioUlaw: return samples;
    case kAudioDvi4: return 4 + samples / 2;  // block head + one nibble per sample
    case kAudioG726_16:
    case kAudioG726_24:
    case kAudioG726_32:
    // Exact for whole granules: 16 samples at 2, 3, 4 or 5 bits fill 4, 6, 8 or 10 bytes, so no
    // bits are lost in the division.
    case kAudioG726_40: return samples * G726Bits(type) / 8;
    case kAudioG722: return samples / 2;
    default: return -1;
    }
}

int HiVoiceEncoder::Reset(int type)
{
    return m_states.Reset(type);
}

int HiVoiceEncoder::Encode(const int16_t* pcm, int samples, uint8_t* frame, int frameCapacity)
{
    // The granule keeps the payload even for each type, which the head needs because it counts
    // 16-bit words.
    if (!pcm || !frame || samples <= 0 || samples % kSampleGranule != 0) return kVoiceErrArgument;
    if (m_states.type < 0) return kVoiceErrNotReady;
    const int bytes = PayloadBytes(m_states.type, samples);
    if (bytes + static_cast<int>(kVoiceHeadBytes) > frameCapacity) return kVoiceErrSpace;

    uint8_t* payload = frame + kVoiceHeadBytes;
    switch (m_states.type) {
    case kAudioPcm:
        for (int i = 0; i < samples; ++i) {
            // Going through uint16_t makes the bytes of negative samples well defined: -2 becomes
            // 0xFFFE, stored as FE FF.
            const auto v = static_cast<uint16_t>(pcm[i]);
            payload[2 * i] = static_cast<uint8_t>(v & 0xFF);
            payload[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        break;
    case kAudioAlaw:
        for (int i = 0; i < samples; ++i) payload[i] = linear_to_alaw(pcm[i]);
        break;
    case kAudioUlaw:
        for (int i = 0; i < samples; ++i) payload[i] = linear_to_ulaw(pcm[i]);
        break;
    case kAudioDvi4:
        // The codec writes the 4-byte block head itself, in front of the codes.
        ima_adpcm_encode(m_states.ima.get(), payload, pcm, samples);
        break;
    case kAudioG722:
        g722_encode(m_states.g722.get(), payload, pcm, samples);
        break;
    default:  // G.726
        g726_encode(m_states.g726.get(), payload, pcm, samples);
        break;
    }
    WriteVoiceHead(frame, static_cast<size_t>(bytes));
    return kVoiceOk;
}

}  // namespace tarvo::voice

int HI_VOICE_EncReset(tarvo::voice::HiVoiceEncoder* state, int type)
{
    return state ? state->Reset(type) : tarvo::voice::kVoiceErrArgument;
}

int HI_VOICE_EncodeFrame(tarvo::voice::HiVoiceEncoder* state, const int16_t* pcm, int samples,
                         uint8_t* frame, int frameCapacity)
{
    return state ? state->Encode(pcm, samples, frame, frameCapacity) : tarvo::voice::kVoiceErrArgument;
}
