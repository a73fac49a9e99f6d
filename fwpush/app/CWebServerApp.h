#pragma once
// Fwpush's application object: one instance per window title, the logs,
// the device library, the settings, the window framework and the main
// frame, in that order; the frame's exit ends the message loop.

#include <QString>
#include <memory>

#include "panekit/LXApp.h"

namespace fwpush {

class CMainFrame;

class CWebServerApp {
public:
    CWebServerApp();
    ~CWebServerApp();

    // `hide`: the command line was the word "hide" (any case).
    bool InitInstance(bool hide);
    int ExitInstance();
    // InitInstance, the message loop and ExitInstance; the exit code.
    int Run(bool hide);

    CMainFrame* Frame() { return m_frame.get(); }

private:
    std::unique_ptr<CMainFrame> m_frame;
    bool m_logStarted = false;
    bool m_frameworkStarted = false;
};

// The one framework application object of the program.
LXApp& TheLXApp();

}  // namespace fwpush
