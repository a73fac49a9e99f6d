/*
 * Creates and frees the spandsp states behind the owning handles. VoiceStates::Reset serves both
 * directions, and the MakeG722 overloads choose decoder or encoder from the handle's type.
 */
#include "voice/SpandspHandles.h"

#include "voice/Spandsp.h"
#include "voice/VoiceTypes.h"

namespace tarvo::voice::detail {

void SpandspFree::operator()(g726_state_s* s) const { g726_free(s); }
void SpandspFree::operator()(ima_adpcm_state_s* s) const { ima_adpcm_free(s); }
void SpandspFree::operator()(g722_decode_state_s* s) const { g722_decode_free(s); }
void SpandspFree::operator()(g722_encode_state_s* s) const { g722_encode_free(s); }

namespace {
void MakeG722(G722DecPtr& p) { p.reset(g722_decode_init(nullptr, 64000, 0)); }
void MakeG722(G722EncPtr& p) { p.reset(g722_encode_init(nullptr, 64000, 0)); }
}  // namespace

template <class G722Ptr>
int VoiceStates<G722Ptr>::Reset(int newType)
{
    // Cleared first and set again only at the end, so an early return leaves the object not ready.
    type = -1;
    g726.reset();
    ima.reset();
    g722.reset();
    switch (newType) {
    case kAudioPcm:
    case kAudioAlaw:
    case kAudioUlaw:
        break;
    case kAudioDvi4:
        ima.reset(ima_adpcm_init(nullptr, IMA_ADPCM_DVI4, 0));
        if (!ima) return kVoiceErrNotReady;
        break;
    case kAudioG726_16:
    case kAudioG726_24:
    case kAudioG726_32:
    case kAudioG726_40:
        // Bits per sample times 8000 Hz gives the bit rate: 3 * 8000 = 24000.
        g726.reset(g726_init(nullptr, G726Bits(newType) * 8000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT));
        if (!g726) return kVoiceErrNotReady;
        break;
    case kAudioG722:
        MakeG722(g722);
        if (!g722) return kVoiceErrNotReady;
        break;
    default:
        return kVoiceErrType;
    }
    type = newType;
    return kVoiceOk;
}

// The template's body is visible only here, so each handle type in use must be instantiated here
// to link.
template struct VoiceStates<G722DecPtr>;
template struct VoiceStates<G722EncPtr>;

}  // namespace tarvo::voice::detail
