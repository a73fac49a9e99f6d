#pragma once
// Audio type numbers of the suite's streams and record files, and the result
// codes of the voice engine calls. Every call of the engine returns
// kVoiceOk (0) on success and one of the negative codes below otherwise.

#include <cstddef>

namespace tarvo::voice {

enum AudioType : int {
    kAudioPcm = 0,      // 16-bit signed little-endian samples
    kAudioAlaw = 1,     // G.711 A-law
    kAudioUlaw = 2,     // G.711 mu-law
    kAudioDvi4 = 3,     // IMA ADPCM, RFC 3551 DVI4 blocks (see HiVoiceDecoder.h)
    kAudioG726_16 = 4,  // G.726 at 16, 24, 32 and 40 kbit/s, RFC 3551 packing
    kAudioG726_24 = 5,
    kAudioG726_32 = 6,
    kAudioG726_40 = 7,
    kAudioAac = 8,   // AAC-LC, 16000 Hz, one channel (AacDecoder.h)
    kAudioG722 = 9,  // G.722 at 64 kbit/s, 16000 Hz
    kAudioNone = 255,
};

enum VoiceResult : int {
    kVoiceOk = 0,
    kVoiceErrArgument = -1,  // null pointer, negative or misaligned length
    kVoiceErrType = -2,      // the type is not one the call handles
    kVoiceErrNotReady = -3,  // the state was never reset, or its reset failed
    kVoiceErrSpace = -4,     // the output buffer cannot hold the result
    kVoiceErrData = -5,      // the payload is malformed for its type
};

// Bits that one sample takes in the payload of a G.726 type; 0 for the others.
constexpr int G726Bits(int type)
{
    return type >= kAudioG726_16 && type <= kAudioG726_40 ? type - kAudioG726_16 + 2 : 0;
}

}  // namespace tarvo::voice
