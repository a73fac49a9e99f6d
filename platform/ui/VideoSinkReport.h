#pragma once
// A diagnostics hook for benchmarks: with TARVO_VIDEO_SINK_REPORT set (to
// anything but empty) in the environment, the program prints the totals of
// its video sinks once a second on standard output, one line
// "video-sinks presented N shown M size WxH" (WidgetVideoSink::totals(),
// the size that of the last image presented, 0x0 before the first).
// Without it, nothing happens.

namespace ui {

// Starts the report when the environment asks for it. GUI thread, once the
// application object exists.
void startVideoSinkReport();

}  // namespace ui
