#pragma once
// How long a program of ours takes from SIGTERM to its end, for
// `scripts/bench term-exit`. A test that stops a program while it is busy
// (a download, a conversion, a live stream, a wait on another program)
// asserts only the hang ceiling kTermBound; when the benchmark asks for a
// report it also ends the same program idle, as the anchor, and reports
// both times.

#include <chrono>
#include <string>

namespace tarvo::testsupport {

// True when $TARVO_TERM_EXIT_REPORT names the report file: the test then
// measures the idle anchor too.
bool TermExitReportAsked();

// Appends "program busyMs idleMs" to the report; nothing when none was
// asked for. A negative idle time: the program has no idle state.
void ReportTermExit(const std::string& program, std::chrono::milliseconds busy,
                    std::chrono::milliseconds idle = std::chrono::milliseconds{-1});

}  // namespace tarvo::testsupport
