/*
 * Turns one voice frame into 16-bit PCM with the codec states held in m_states. Reset picks the
 * type and builds its state; Decode then skips the head, checks lengths, capacity and payload, and
 * runs the codec after those checks, so a refused frame leaves state and output alone. MaxSamples
 * supplies the bound for the capacity check. The HI_VOICE functions refuse a null state and
 * forward the rest.
 */
#include "voice/HiVoiceDecoder.h"

#include "voice/Spandsp.h"
#include "voice/VoiceFrameHead.h"

namespace tarvo::voice {

namespace {

constexpr int kDvi4BlockHeadBytes = 4;
constexpr int kDvi4MaxStepIndex = 88;

}  // namespace

int HiVoiceDecoder::MaxSamples(int type, int payloadBytes)
{
    switch (type) {
    case kAudioPcm: return payloadBytes / 2;
    case kAudioAlaw:
    case kAudioUlaw: return payloadBytes;
    // A payload too short for the block head counts as 0 samples, so it passes Decode's capacity
    // check and is refused there as malformed data. 84 bytes give (84 - 4) * 2 = 160.
    case kAudioDvi4: return payloadBytes < kDvi4BlockHeadBytes ? 0 : (payloadBytes - kDvi4BlockHeadBytes) * 2;
    case kAudioG726_16:
    case kAudioG726_24:
    case kAudioG726_32:
    case kAudioG726_40: {
        // Codes left over from the previous frame may complete one more sample.
        const int bits = G726Bits(type);
        // Rounds up: at 3 bits one byte gives (8 + 2) / 3 = 3, as two bits left over plus eight
        // new ones make three codes.
        return (payloadBytes * 8 + bits - 1) / bits;
    }
    case kAudioG722: return payloadBytes * 2;
    default: return -1;
    }
}

int HiVoiceDecoder::Reset(int type)
{
    return m_states.Reset(type);
}

int HiVoiceDecoder::Decode(const uint8_t* frame, int frameBytes, int16_t* pcm, int capacity, int* samples)
{
    // The cast keeps the comparison signed; against a size_t a negative frameBytes would turn into
    // a huge length and pass.
    if (!frame || !pcm || !samples || capacity < 0 || frameBytes < static_cast<int>(kVoiceHeadBytes))
        return kVoiceErrArgument;
    if (m_states.type < 0) return kVoiceErrNotReady;
    const uint8_t* payload = frame + kVoiceHeadBytes;
    const int bytes = frameBytes - static_cast<int>(kVoiceHeadBytes);
    if (MaxSamples(m_states.type, bytes) > capacity) return kVoiceErrSpace;

    int produced = 0;
    switch (m_states.type) {
    case kAudioPcm:
        if (bytes % 2 != 0) return kVoiceErrData;
        for (int i = 0; i < bytes / 2; ++i)
            pcm[i] = static_cast<int16_t>(payload[2 * i] | payload[2 * i + 1] << 8);
        produced = bytes / 2;
        break;
    case kAudioAlaw:
        for (int i = 0; i < bytes; ++i) pcm[i] = alaw_to_linear(payload[i]);
        produced = bytes;
        break;
    case kAudioUlaw:
        for (int i = 0; i < bytes; ++i) pcm[i] = ulaw_to_linear(payload[i]);
        produced = bytes;
        break;
    case kAudioDvi4:
        // The block head sets the decoder's state; an index past the step
        // table would make the codec read outside it.
        if (bytes < kDvi4BlockHeadBytes || payload[2] > kDvi4MaxStepIndex) return kVoiceErrData;
        produced = ima_adpcm_decode(m_states.ima.get(), pcm, payload, bytes);
        break;
    case kAudioG722:
        produced = g722_decode(m_states.g722.get(), pcm, payload, bytes);
        break;
    // Reset stores no type outside this switch, so what remains here is one of the four G.726
    // rates.
    default:  // G.726
        produced = g726_decode(m_states.g726.get(), pcm, payload, bytes);
        break;
    }
    *samples = produced;
    return kVoiceOk;
}

}  // namespace tarvo::voice

int HI_VOICE_DecReset(tarvo::voice::HiVoiceDecoder* state, int type)
{
    return state ? state->Reset(type) : tarvo::voice::kVoiceErrArgument;
}

int HI_VOICE_DecodeFrame(tarvo::voice::HiVoiceDecoder* state, const uint8_t* frame, int frameBytes,
                         int16_t* pcm, int pcmCapacity, int* samples)
{
    return state ? state->Decode(frame, frameBytes, pcm, pcmCapacity, samples) : tarvo::voice::kVoiceErrArgument;
}
