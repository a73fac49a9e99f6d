#include "support/XWindows.h"

#include <chrono>
#include <sstream>

#include "support/CaptureProgram.h"
#include "support/WaitFor.h"

namespace tarvo::testsupport {
namespace {

// Runs the program; its standard output, and whether it ended with an X
// error (Xlib's default handler prints it and exits).
std::string Run(const std::vector<std::string>& args, bool& xError)
{
    const ProgramOutput run = CaptureProgram(args);
    xError = run.status != 0 && run.err.find("X Error") != std::string::npos;
    return run.status == 0 ? run.out : std::string();
}

}  // namespace

std::vector<std::string> SearchWindows(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {"xdotool", "search"};
    command.insert(command.end(), args.begin(), args.end());
    // A display that fails every walk for minutes is broken: give up then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPeerWaitMs);
    std::string text;
    for (bool xError = true; xError && std::chrono::steady_clock::now() < end;)
        text = Run(command, xError);
    std::vector<std::string> windows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            windows.push_back(line);
    return windows;
}

std::string SearchWindow(const std::vector<std::string>& args)
{
    const std::vector<std::string> windows = SearchWindows(args);
    return windows.empty() ? std::string() : windows.front();
}

bool WindowGone(const std::string& window)
{
    bool xError = false;
    const std::string info = Run({"xwininfo", "-id", window}, xError);
    return info.find("IsViewable") == std::string::npos;
}

}  // namespace tarvo::testsupport
