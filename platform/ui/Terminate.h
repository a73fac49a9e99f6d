#pragma once
// Programs that run unattended. A stop asked from outside the program:
// SIGTERM, as a service manager or `kill` sends it. The program says once how it ends: its own exit steps
// without the questions of its exit command, ending its message loop.
//
// When SIGTERM arrives the layer first ends what waits for a person:
// every message box is answered as its Esc key would, every file or
// colour dialog is cancelled, and every modal dialog but the main window
// (getMainWnd()) ends with IDCANCEL; from then on message boxes and file
// and colour dialogs answer at once without showing. Once those loops
// have unwound, `endProgram` runs once on the GUI thread. A second SIGTERM
// changes nothing.
//
// A server may have SIGHUP taken the same way (a closed terminal, a log
// rotator or a service manager's reload would otherwise end it by the
// signal's default action, without its exit steps); a SIGHUP ignored when
// the program started (nohup) stays ignored.
//
// GUI thread only, after the QApplication exists.

#include <functional>

namespace ui {

enum class Hangup {
    DefaultAction,  // SIGHUP is left as the program found it
    EndsProgram,    // SIGHUP ends the program as SIGTERM does
};

void onTerminateSignal(std::function<void()> endProgram, Hangup hangup = Hangup::DefaultAction);

// True once the program is being ended from outside.
bool terminating();

// The end of a program whose main window's WM_CLOSE ends it: posts
// WM_CLOSE to getMainWnd(); without a main window yet (still starting) the
// next message loop ends at once.
void closeMainWindow();

// What SIGTERM's arrival does, without the signal (tests).
void requestTermination();

// Whether anyone can answer a message box: false on the offscreen platform
// without a hook (MessageBox.h), and once the program is being ended from
// outside, when messageBox() answers at once as the box's Esc key would. A
// start that cannot serve then logs why and exits non-zero instead of
// waiting at a box.
bool someoneCanAnswer();

}  // namespace ui
