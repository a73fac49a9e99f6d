#pragma once
// Which way a window's frame sizes it under a point, shared by the frames
// the layer draws itself (top-level windows that draw their own frame and
// floating tool bars).

#include "ui/Codes.h"
#include "ui/UiTypes.h"

namespace ui {

// The sizing hit code of `p` (window coordinates), a point on the frame of
// a window `width` x `height` whose frame is `frame` pixels wide: within
// `corner` pixels of a corner it sizes both ways, elsewhere along its edge.
LResult sizingEdgeHit(Point p, int width, int height, int frame, int corner);

}  // namespace ui
