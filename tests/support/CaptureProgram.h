#pragma once
// Runs an outside program for a test and collects what it printed.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testsupport {

// What a program printed, and how it ended.
struct ProgramOutput {
    int status = -1;  // as RunProgram gives it
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the program as RunProgram does, with standard input from `in` when
// given, and collects its standard output and standard error apart. They go
// through scratch files, removed afterwards, so that a program that writes
// much to either never stalls on a full pipe.
ProgramOutput CaptureProgram(std::vector<std::string> args, const std::filesystem::path& in = {});
// The same for a command line of the shell (test-made text only).
ProgramOutput CaptureShell(const std::string& command);

}  // namespace tarvo::testsupport
