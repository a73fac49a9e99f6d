/*
 * Appends printf-style text, stamped with the local time of day, to a log file that is open only
 * during the call.
 */
#include "media/LogToFile.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "paths/Paths.h"

namespace devlink {

void LogToFile(const char* format, ...)
{
    const auto path = tarvo::paths::LogDir() / "vq_log.txt";
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // Fills a struct on this call's stack; localtime would share one static buffer between
    // threads.
    localtime_r(&now, &local);
    std::fprintf(file, "%02d-%02d-%02d  ", local.tm_hour, local.tm_min, local.tm_sec);
    va_list args;
    va_start(args, format);
    std::vfprintf(file, format, args);
    va_end(args);
    std::fflush(file);
    std::fclose(file);
}

}  // namespace devlink
