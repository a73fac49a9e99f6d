/*
 * Appends formatted text to one shared log file, with a single lock held over each open, write and
 * close so that lines from different threads do not mix. WriteLog opens the file when needed;
 * DURED_Log writes only while it is already open.
 */
#include "core/DebugLog.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "devlink/devlink.h"
#include "paths/Paths.h"

namespace devlink {
namespace {

std::mutex g_logLock;  // guards g_logFile
FILE* g_logFile = nullptr;

FILE* OpenLocked()
{
    if (!g_logFile) {
        const auto path = tarvo::paths::LogDir() / "vq_log.txt";
        // A failed open leaves the pointer null, so the next line tries again.
        g_logFile = std::fopen(path.c_str(), "ab");
    }
    return g_logFile;
}

}  // namespace

int WriteLog(const char* format, ...)
{
    std::lock_guard<std::mutex> g(g_logLock);
    FILE* f = OpenLocked();
    if (!f)
        return 0;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The line prefix carries the year, hour, minute and second.
    std::fprintf(f, "%d-%02d-%02d-%02d  ", local.tm_year + 1900, local.tm_hour, local.tm_min,
                 local.tm_sec);
    va_list args;
    va_start(args, format);
    // The count leaves out the prefix: the text "abc" gives 3.
    const int written = std::vfprintf(f, format, args);
    va_end(args);
    std::fflush(f);
    return written;
}

void CloseDebugLog()
{
    std::lock_guard<std::mutex> g(g_logLock);
    if (g_logFile) {
        std::fclose(g_logFile);
        g_logFile = nullptr;
    }
}

}  // namespace devlink

// Adds no time prefix, and returns 0 before the first WriteLog and between CloseDebugLog and the
// next one.
extern "C" int DURED_Log(const char* format, ...)
{
    std::lock_guard<std::mutex> g(devlink::g_logLock);
    if (!devlink::g_logFile)
        return 0;
    va_list args;
    va_start(args, format);
    const int written = std::vfprintf(devlink::g_logFile, format, args);
    va_end(args);
    std::fflush(devlink::g_logFile);
    return written;
}
