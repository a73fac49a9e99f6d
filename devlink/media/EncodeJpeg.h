#pragma once
// Snapshot encoder: one planar YUV 4:2:0 picture to a baseline JFIF image
// in memory (sequential DCT, the standard Huffman tables, fixed
// quantisation at 30 % of the standard tables, all components unsampled).
// Self-contained and reentrant; any thread.

#include <cstddef>
#include <cstdint>

namespace devlink {

// Encodes the picture of width x height luma samples (rows lumaStride bytes
// apart) and half-size chroma planes (rows chromaStride bytes apart; U is Cb,
// V is Cr). Any size from 1 x 1 to 65535 x 65535: a size that is not a
// multiple of 8 is padded by repeating the last row and column, and the
// image carries the true size.
//
// A JFIF image holds full-range samples: with limitedRange the picture's
// samples (luma 16-235, chroma 16-240) are widened to it, so that the image
// shows the picture's colours.
//
// Writes at most outCapacity bytes to out. Returns 0 with *outLength the
// image length; -1 with *outLength 0 when an argument is invalid or the image
// does not fit (the bytes written up to the capacity are then meaningless).
int EncodeJpeg(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height,
               int chromaStride, int lumaStride, uint8_t* out, size_t outCapacity,
               size_t* outLength, bool limitedRange = false);

}  // namespace devlink
