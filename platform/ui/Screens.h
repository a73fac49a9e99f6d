#pragma once
// The monitors of the desktop: each one's rectangle and work area (the
// rectangle less the panels and task bars) in virtual-screen coordinates,
// and which one is primary. Tests replace the monitors with their own list,
// as the virtual X servers here show only one screen. GUI thread only.

#include <vector>

#include "ui/UiTypes.h"

namespace ui {

struct ScreenInfo {
    Rect geometry;
    Rect workArea;
    bool primary = false;
    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

// The monitors in the order the system lists them; never empty (a
// platform without screens gives one of 800 x 600).
std::vector<ScreenInfo> screens();
// The primary monitor (the first one when none is marked).
ScreenInfo primaryScreen();
// Index in screens() of the monitor holding the point, else the nearest one.
int screenFromPoint(Point p);
// Index of the monitor sharing most area with the rectangle, else the one
// nearest to its centre.
int screenFromRect(const Rect& r);

// Replaces the monitors (1 to 9 of them) until reset with an empty list.
void setScreensForTesting(std::vector<ScreenInfo> list);

}  // namespace ui
