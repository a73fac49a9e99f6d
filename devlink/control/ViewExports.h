#pragma once
// What the view, display, record and audio exports share: the way from a
// client context to its source and display, and the live buffering rules.

#include <cstdint>

namespace devlink {

struct ClientContext;
class CAVSource;
class CAVDisplay;

// The stream source of a client; null while it has none or for a source
// outside the CAVSource family. Valid while the caller holds the context.
CAVSource* SourceOf(ClientContext& client);
// The display of a client's source; null for a source without one.
CAVDisplay* DisplayOf(ClientContext& client);

// The buffering delay (ms) chosen for a stream of bitsPerSecond.
int AutoBufferingDelay(int64_t bitsPerSecond);
// Pictures held back for a buffering delay (ms) at frameRate pictures per
// second; 0 for a rate of 0 or above 1000.
int FramesToHold(int delayMs, int frameRate);

}  // namespace devlink
