/*
 * Appends timing lines to a file named by an environment variable, which is looked up afresh on
 * each call.
 */
#include "support/TermExit.h"

#include <cstdlib>
#include <fstream>

namespace tarvo::testsupport {

namespace {

const char* ReportFile()
{
    const char* file = std::getenv("TARVO_TERM_EXIT_REPORT");
    // A variable set to an empty string counts as not set.
    return file && *file ? file : nullptr;
}

}  // namespace

bool TermExitReportAsked()
{
    return ReportFile() != nullptr;
}

void ReportTermExit(const std::string& program, std::chrono::milliseconds busy, std::chrono::milliseconds idle)
{
    // Append mode keeps earlier lines; 120 ms busy without an idle time ends in "120 -1".
    if (const char* file = ReportFile())
        std::ofstream(file, std::ios::app) << program << ' ' << busy.count() << ' ' << idle.count() << '\n';
}

}  // namespace tarvo::testsupport
