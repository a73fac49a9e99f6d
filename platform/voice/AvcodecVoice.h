#pragma once
// The G.711 voice entries: a selector character chooses the law, "a" for
// A-law and "u" for mu-law; it is passed by address. Lengths count samples
// (one byte of G.711 per sample). Results are VoiceResult codes. The entries
// keep no state, so any thread may call them.

#include <cstdint>

// kVoiceOk for "a" and "u", kVoiceErrType for any other selector.
int avcodec_Voice_DecInit(const char* selector);
int avcodec_Voice_EncInit(const char* selector);

// Decodes inBytes G.711 bytes into out (outCapacity samples); *outSamples
// = inBytes on success. Nothing is written on failure.
int avcodec_Voice_Dec(const char* selector, const uint8_t* in, int inBytes, int16_t* out, int outCapacity,
                      int* outSamples);

// Encodes samples into out (outCapacity bytes); *outBytes = samples.
int avcodec_Voice_Enc(const char* selector, const int16_t* in, int samples, uint8_t* out, int outCapacity,
                      int* outBytes);
