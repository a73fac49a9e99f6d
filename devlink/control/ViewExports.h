#pragma once
// What the view, display, record and audio exports share: the way from a
// client context to its source and display.

namespace devlink {

struct ClientContext;
class CAVSource;
class CAVDisplay;

// The stream source of a client; null while it has none or for a source
// outside the CAVSource family. Valid while the caller holds the context.
CAVSource* SourceOf(ClientContext& client);
// The display of a client's source; null for a source without one.
CAVDisplay* DisplayOf(ClientContext& client);

}  // namespace devlink
