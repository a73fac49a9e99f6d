#pragma once
// The X windows of the display of $DISPLAY (Xvfb in the end-to-end tests)
// as xdotool and xwininfo see them. Any thread.

#include <string>
#include <vector>

namespace tarvo::testsupport {

// The windows `xdotool search <args>` lists (ids as it prints them, in its
// order); none when no window matched. xdotool ends with an X error,
// listing nothing, when a window goes while it walks the window tree (a
// dialog, a menu or a tool tip closing): the search is then made again, so
// that an empty answer means no window matched. With --sync, waits for a
// match as xdotool does.
std::vector<std::string> SearchWindows(const std::vector<std::string>& args);
// The first of them; empty when none matched.
std::string SearchWindow(const std::vector<std::string>& args);

// True once the X window is no longer shown: unmapped or destroyed.
bool WindowGone(const std::string& window);

}  // namespace tarvo::testsupport
