#pragma once
// What the video layer can do and where windows are: the capabilities the
// renderers choose their surfaces by, and a window's sink geometry and
// presentation. Any thread.

#include <cstdint>
#include <memory>

#include "video/Surface.h"
#include "video/VideoSink.h"

namespace video {

struct DeviceCaps {
    // Sinks take YV12 planes and convert and scale them themselves (the
    // stand-in for a YV12 surface in video memory with FOURCC blits).
    bool planarSinks = true;
    // The format of RGB frame surfaces (the display's format).
    SurfaceFormat displayFormat = SurfaceFormat::BGRA32;
};

DeviceCaps GetDeviceCaps();
// Set by the program (or a test) before renderers are made.
void SetDeviceCaps(const DeviceCaps& caps);

// The window's size and visibility from its sink; all 0 when it has none.
SinkGeometry WindowGeometry(uint32_t window);
// Hands the frame to the window's sink. False when the window has none.
bool PresentToWindow(uint32_t window, std::shared_ptr<const Frame> frame);

}  // namespace video
