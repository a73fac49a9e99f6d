/*
 * Runs a program with its output and errors going to two scratch files, reads both back once it
 * has ended, and removes them. The shell form passes its command line through the same path.
 */
#include "support/CaptureProgram.h"

#include <unistd.h>

#include <atomic>

#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace tarvo::testsupport {
namespace {

// A file of this call's own in the temporary folder.
std::filesystem::path Scratch(const char* what)
{
    // The process ID separates processes, and the atomic counter separates calls and threads
    // within one.
    static std::atomic<unsigned> next{0};
    return std::filesystem::temp_directory_path() /
           ("capture-" + std::to_string(::getpid()) + "-" + std::to_string(next++) + "." + what);
}

}  // namespace

ProgramOutput CaptureProgram(std::vector<std::string> args, const std::filesystem::path& in)
{
    const std::filesystem::path out = Scratch("out"), err = Scratch("err");
    ProgramOutput result;
    result.status = RunProgram(std::move(args), {.in = in, .out = out, .err = err, .errToOut = false});
    result.out = ReadText(out);
    result.err = ReadText(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

ProgramOutput CaptureShell(const std::string& command)
{
    return CaptureProgram({"/bin/sh", "-c", command});
}

}  // namespace tarvo::testsupport
