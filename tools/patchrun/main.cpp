// Patchrun: closes the running Client and starts a downloaded update.
//
//   patchrun ... ajgsc_jzc3153- PROGRAM [ARGUMENT ...]
//
// PROGRAM may also follow the marker in the same argument. It must be a
// regular file in the download folder of the suite's home. Exit code 0 when
// the update was started, 1 when it could not be (or SIGTERM came first), 2
// when it was refused.

#include <csignal>
#include <string>
#include <vector>

#include "log/Log.h"
#include "paths/Paths.h"
#include "tools/patchrun/CUpdateApp.h"

int main(int argc, char** argv)
{
    struct sigaction action {};
    action.sa_handler = [](int) { CUpdateApp::Terminate(); };
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    StartUpLog((tarvo::paths::LogDir() / "Patchrun").c_str());
    CUpdateApp app;
    const int code = app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
    CleanUpLog();
    return code;
}
