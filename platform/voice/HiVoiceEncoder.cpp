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
    case kAudioG726_40: return samples * G726Bits(type) / 8;
    case kAudioG722: return samples / 2;
    default: return -1;
    }
}

int HiVoiceEncoder::Reset(int type)
{
    m_type = -1;
    m_g726.reset();
    m_ima.reset();
    m_g722.reset();
    switch (type) {
    case kAudioPcm:
    case kAudioAlaw:
    case kAudioUlaw:
        break;
    case kAudioDvi4:
        m_ima.reset(ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0));
        if (!m_ima) return kVoiceErrNotReady;
        break;
    case kAudioG726_16:
    case kAudioG726_24:
    case kAudioG726_32:
    case kAudioG726_40:
        m_g726.reset(g726_init(nullptr, G726Bits(type) * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT));
        if (!m_g726) return kVoiceErrNotReady;
        break;
    case kAudioG722:
        m_g722.reset(g722_encode_init(nullptr, 64000, 0));
        if (!m_g722) return kVoiceErrNotReady;
        break;
    default:
        return kVoiceErrType;
    }
    m_type = type;
    return kVoiceOk;
}

int HiVoiceEncoder::Encode(const int16_t* pcm, int samples, uint8_t* frame, int frameCapacity)
{
    if (!pcm || !frame || samples <= 0 || samples % kSampleGranule != 0) return kVoiceErrArgument;
    if (m_type < 0) return kVoiceErrNotReady;
    const int bytes = PayloadBytes(m_type, samples);
    if (bytes + static_cast<int>(kVoiceHeadBytes) > frameCapacity) return kVoiceErrSpace;

    uint8_t* payload = frame + kVoiceHeadBytes;
    switch (m_type) {
    case kAudioPcm:
        for (int i = 0; i < samples; ++i) {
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
        ima_adpcm_encode(m_ima.get(), payload, pcm, samples);
        break;
    case kAudioG722:
        g722_encode(m_g722.get(), payload, pcm, samples);
        break;
    default:  // G.726
        g726_encode(m_g726.get(), payload, pcm, samples);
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
