#pragma once
// The X windows of the display of $DISPLAY (Xvfb in the end-to-end tests)
// as xdotool and xwininfo see them, and their pictures as ImageMagick grabs
// them. Any thread.

#include <filesystem>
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

// Makes the X window the active one, as a click on it does, and waits
// until it is; false when it did not become active within the peers'
// bound. A window that is active already is not activated again: for it,
// xdotool's windowactivate --sync returns before the window manager has
// handled the request, and a key sent in that moment can be lost. The
// request is sent again when another window took the focus meanwhile.
bool ActivateWindow(const std::string& window);

// True once the X window is no longer shown: unmapped or destroyed.
bool WindowGone(const std::string& window);

// The text of the CLIPBOARD selection as its owner gives it; empty when
// nobody owns it or the owner did not answer within timeout_ms.
std::string ClipboardText(int timeout_ms);

// Writes what the X window shows ("root": the whole screen) into the
// picture file `to`, in the format its extension names; only the part
// `crop` ("WxH+X+Y", in the window's pixels) when one is given. False when
// ImageMagick's import failed.
bool GrabWindow(const std::string& window, const std::filesystem::path& to, const std::string& crop = {});

// How many colours that part of the window shows, grabbed into the picture
// file `scratch`; 0 when it could not be grabbed.
int ColoursShown(const std::string& window, const std::string& crop, const std::filesystem::path& scratch);

// Waits for the screen to hold still (two grabs in a row alike, through
// the file `scratch`): after a restore or a raise the window manager may
// still be playing its animation when the window is already mapped and
// active. False when it moves on for the peers' bound; for screens without
// moving pictures.
bool WaitForScreenAtRest(const std::filesystem::path& scratch);

// Keeps the whole screen as it is now in `shot`, a test's screen shot: its
// folder is made and an older file replaced. False when the screen could not
// be grabbed or the file holds no picture worth keeping (2,000 bytes or
// less).
bool KeepScreenShot(const std::filesystem::path& shot);

// Types `text` into the line that has the focus in `chooser` (a file or
// folder chooser of the program under test) in place of what the line
// holds, and makes sure the line took it: a busy program may route keys
// elsewhere while the chooser comes up. The line's text is selected and
// copied (ctrl+a, ctrl+c) and read back from the clipboard; until it
// matches, the chooser is activated and the text typed again. False when
// the line did not show the text within timeout_ms. The caller then
// presses Return.
bool TypeIntoChooser(const std::string& chooser, const std::string& text, int timeout_ms);

}  // namespace tarvo::testsupport
