/*
 * Stateless G.711 conversion between bytes and 16-bit samples, one table-free call to the codec
 * functions per sample. Each entry works out the law from the selector first, then checks
 * pointers, length and room before it writes anything.
 */
#include "voice/AvcodecVoice.h"

#include "voice/Spandsp.h"
#include "voice/VoiceTypes.h"

using namespace tarvo::voice;

namespace {

// G711_ALAW / G711_ULAW for a valid selector, -1 otherwise.
int LawOf(const char* selector)
{
    // Only the first character is looked at, so the selector needs no terminator and a longer
    // string starting with "a" also means A-law.
    if (!selector) return -1;
    if (selector[0] == 'a') return G711_ALAW;
    if (selector[0] == 'u') return G711_ULAW;
    return -1;
}

}  // namespace

int avcodec_Voice_DecInit(const char* selector)
{
    return LawOf(selector) < 0 ? kVoiceErrType : kVoiceOk;
}

int avcodec_Voice_EncInit(const char* selector)
{
    // Both directions accept the same selectors, and there is nothing to set up.
    return avcodec_Voice_DecInit(selector);
}

int avcodec_Voice_Dec(const char* selector, const uint8_t* in, int inBytes, int16_t* out, int outCapacity,
                      int* outSamples)
{
    const int law = LawOf(selector);
    if (law < 0) return kVoiceErrType;
    if (!in || !out || !outSamples || inBytes < 0) return kVoiceErrArgument;
    // Each byte becomes one sample, so 160 bytes need room for 160 samples.
    if (inBytes > outCapacity) return kVoiceErrSpace;
    for (int i = 0; i < inBytes; ++i) out[i] = law == G711_ALAW ? alaw_to_linear(in[i]) : ulaw_to_linear(in[i]);
    *outSamples = inBytes;
    return kVoiceOk;
}

int avcodec_Voice_Enc(const char* selector, const int16_t* in, int samples, uint8_t* out, int outCapacity,
                      int* outBytes)
{
    const int law = LawOf(selector);
    if (law < 0) return kVoiceErrType;
    if (!in || !out || !outBytes || samples < 0) return kVoiceErrArgument;
    if (samples > outCapacity) return kVoiceErrSpace;
    for (int i = 0; i < samples; ++i) out[i] = law == G711_ALAW ? linear_to_alaw(in[i]) : linear_to_ulaw(in[i]);
    *outBytes = samples;
    return kVoiceOk;
}
