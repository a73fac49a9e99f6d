#pragma once
// Conversion of decoded YV12 pictures into the renderers' surface formats:
// XviD's converters for the RGB formats, our own plane copy for YV12.

#include <cstdint>

#include "video/Surface.h"

namespace devlink {

// Builds XviD's conversion tables (BT.601 limited range) and lets it choose
// the converters for this processor. Idempotent; any thread.
void InitColorConversion();

// Writes the picture (Y, U, V planes; chroma rows chromaStride bytes apart)
// into dst in `format`, dstPitch bytes per row (for YV12: per luma row, the
// chroma rows at half of it), upside down when flip is set. A full-range
// picture (JPEG) is copied as it is into YV12 and brought to video's
// limited range for XviD's RGB converters. BGRA32 pixels get 0xFF in their
// fourth byte. False when XviD refuses. Any
// thread; InitColorConversion must have run.
bool ConvertYv12(const uint8_t* y, const uint8_t* u, const uint8_t* v, int lumaStride, int chromaStride,
                 int width, int height, bool fullRange, video::SurfaceFormat format, uint8_t* dst, int dstPitch,
                 bool flip);

}  // namespace devlink
