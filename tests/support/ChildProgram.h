#pragma once
// A program of ours that a test runs as its child: started with arguments
// and the test's environment with extra "NAME=value" entries (an extra
// entry wins over the test's own of that name), with the test's standard
// streams. Ended with SIGTERM when the object goes. One object is used by
// one thread.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "support/WaitFor.h"

namespace tarvo::testsupport {

class ChildProgram {
public:
    // Starts program (a path) with the arguments; pid() is 0 when it did
    // not start.
    ChildProgram(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& extraEnvironment);
    ~ChildProgram() { End(); }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return m_pid; }

    // Waits up to timeout_ms for the program to end by itself; its wait
    // status, or -1 while it still runs.
    int WaitForExit(int timeout_ms);
    // True while it runs.
    bool Running() { return m_pid > 0 && WaitForExit(0) == -1; }

    // Ends the program as a service manager does (SIGTERM, or `signal`, then
    // SIGKILL after kTermBound); its wait status, -1 when it had ended
    // already. `took` (when given) gets the time from the signal to the end.
    int End(std::chrono::milliseconds* took = nullptr, int signal = SIGTERM);

private:
    pid_t m_pid = 0;
};

}  // namespace tarvo::testsupport
