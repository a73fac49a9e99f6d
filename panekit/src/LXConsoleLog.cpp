/*
 * Formats trace text in a fixed buffer and hands it to a sink, with a time line ahead when the
 * clock's second has changed; without a sink nothing is formatted.
 */
#include "panekit/src/LXConsoleLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/Log.h"

LXConsoleLog::LXConsoleLog(Sink sink, Clock clock) : sink_(std::move(sink)), clock_(std::move(clock))
{
    if (!clock_) clock_ = [] { return std::time(nullptr); };
}

void LXConsoleLog::Trace(const char* format, ...)
{
    if (!sink_) return;
    const std::time_t now = clock_();
    if (now != lastTime_) {
        lastTime_ = now;
        char when[32] = {};
        ctime_r(&now, when);
        // ctime_r() ends its 24 characters with a newline; the cut drops it so that only "\r\n"
        // ends the line.
        sink_(std::string(when, std::min<std::size_t>(24, std::strlen(when))) + "\r\n");
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, 1023, format, args);
    va_end(args);
    std::string line(text);
    if (!line.empty() && line.back() == '\n' && (line.size() < 2 || line[line.size() - 2] != '\r')) {
        line.pop_back();
        line += "\r\n";
    }
    sink_(line);
}

LXConsoleLog& LXConsoleLog::instance()
{
    static LXConsoleLog log = [] {
        // Read once, when the first caller builds the static; a later change of the variable has
        // no effect.
        const char* on = std::getenv("PANEKIT_TRACE");
        if (!on || std::strcmp(on, "1") != 0) return LXConsoleLog();
        return LXConsoleLog([](const std::string& text) {
            std::string line = text;
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
            // Passing the text through "%s" keeps a percent sign in it from being taken as a
            // format.
            if (!line.empty()) Log("%s", line.c_str());
        });
    }();
    return log;
}
