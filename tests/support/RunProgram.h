#pragma once
// Runs an outside program (ffmpeg, ffprobe, sox ...) for a test and waits
// for it. Any thread; the caller's standard streams are left alone unless
// redirected.

#include <filesystem>
#include <string>
#include <vector>

namespace tarvo::testsupport {

// Where the program's standard streams go; an empty path leaves that stream
// as the caller's. errToOut sends standard error where standard output goes
// (only when out is given).
struct Redirect {
    std::filesystem::path in;
    std::filesystem::path out;
    std::filesystem::path err;
    bool errToOut = false;
};

// Runs args[0], found on PATH, with the arguments. Output files are created
// or truncated. Returns its exit status; -1 when it did not run or was
// killed by a signal.
int RunProgram(std::vector<std::string> args, const Redirect& redirect = {});

}  // namespace tarvo::testsupport
