#pragma once
// PCM WAVE files on a stream the caller opened: a canonical 44-byte header
// at the start, the samples behind it, both sizes patched by WAV_close.
// One stream per thread; the functions take no lock.

#include <cstdio>

#include "muxkit/MuxkitApi.h"

// Writes the header (format 1, PCM) with both sizes 0 at the stream's
// current position, which must be its start. 0: written; -1: the write failed.
MUXKIT_API int WAV_Init(FILE* file, int channels, int sample_rate, int bits_per_sample);

// Appends sample bytes. Returns the number of bytes written.
MUXKIT_API int WAV_write(FILE* file, const void* data, int length);

// Reads up to `length` bytes at the current position. Returns the number read.
MUXKIT_API int WAV_read(FILE* file, void* buffer, int length);

// Takes the current position as the file length, patches the RIFF and data
// sizes and closes the stream (always). Returns 0, or EOF when the patch or
// the close failed.
MUXKIT_API int WAV_close(FILE* file);
