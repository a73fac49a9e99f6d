/*
 * Keeps one process-wide logger whose level, time format and owned appenders share a mutex. A
 * message at or below the level is formatted, trimmed and escaped outside the lock, then stamped
 * and given to each appender under it, and last passed to Log. FillFields stands apart and touches
 * no shared state.
 */
#include "fwpush/slogger/Logger.h"

#include "fwpush/slogger/Appender.h"
#include "fwpush/slogger/FileAppender.h"
#include "log/Log.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace slogger {
namespace {

struct LoggerState {
    std::mutex mutex;
    bool initialised = false;
    int level = 0;
    std::string timeFormat;
    std::vector<std::unique_ptr<Appender>> appenders;
};

LoggerState& State()
{
    static LoggerState* state = new LoggerState;  // lives past static destructors of callers
    return *state;
}

std::string TimeText(const std::string& format)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Holds 128 characters and the terminator. When the text does not fit, strftime returns 0 and
    // the time comes out empty.
    char text[129];
    // The format is the program's own (Init), never outside text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::size_t n = std::strftime(text, sizeof text, format.c_str(), &local);
#pragma GCC diagnostic pop
    return std::string(text, n);
}

}  // namespace

// A second call returns false and keeps the first time format until Shutdown clears the flag.
bool Init(const std::string& timeFormat)
{
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    if (s.initialised) return false;
    s.initialised = true;
    s.level = 0;
    s.timeFormat = timeFormat;
    return true;
}

int SetLevel(int level)
{
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    int previous = s.level;
    s.level = level;
    return previous;
}

int GetLevel()
{
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    return s.level;
}

Appender* AddAppender(Appender* appender)
{
    // Ownership passes at once, so when Open fails the appender is deleted and the caller's
    // pointer is no longer valid.
    std::unique_ptr<Appender> owned(appender);
    if (!owned || !owned->Open()) return nullptr;
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    s.appenders.push_back(std::move(owned));
    return appender;
}

Appender* AddFileAppender(const std::string& path)
{
    return AddAppender(new FileAppender(path));
}

bool RemoveAppender(Appender* appender)
{
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    auto it = std::find_if(s.appenders.begin(), s.appenders.end(),
                           [&](const auto& a) { return a.get() == appender; });
    if (it == s.appenders.end()) return false;
    (*it)->Close();
    s.appenders.erase(it);
    // With no outputs left, level 0 makes WriteV return early for messages of level 1 and up.
    if (s.appenders.empty()) s.level = 0;
    return true;
}

// Deletes the appenders, so pointers returned by AddAppender are invalid afterwards.
void Shutdown()
{
    LoggerState& s = State();
    std::lock_guard lock(s.mutex);
    for (auto& a : s.appenders) a->Close();
    s.appenders.clear();
    s.initialised = false;
    s.level = 0;
}

int WriteV(int level, const char* format, va_list args)
{
    LoggerState& s = State();
    {
        std::lock_guard lock(s.mutex);
        if (level > s.level) return 0;
    }
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) return 0;
    std::string message(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<std::size_t>(n));
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    // Whatever a caller passed from outside, the window and the files get one line that reads as it is.
    message = ::EscapeForLog(message);
    {
        std::lock_guard lock(s.mutex);
        // The lock was released during formatting, so SetLevel may have lowered the level since
        // the first check.
        if (level > s.level) return 0;
        std::string line = TimeText(s.timeFormat) + " - " + message + "\r\n";
        for (auto& a : s.appenders) a->Append(line);
    }
    // The message goes in as an argument, so a percent sign in it is not read as a conversion.
    Log("%s", message.c_str());
    // The length is the one before trimming and escaping: "ab\n" returns 3.
    return n;
}

int Write(int level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = WriteV(level, format, args);
    va_end(args);
    return n;
}

// Puts the ready-made fields in place of printf conversions without applying width or precision:
// "%-5d%% of %s" with "7" and "x" gives "7% of x". A conversion with no field left adds nothing,
// and surplus fields are ignored.
std::string FillFields(const std::string& format, std::initializer_list<std::string> fields)
{
    std::string out;
    auto next = fields.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // Skip flags, width, precision and length up to the conversion letter.
        std::size_t j = i + 1;
        while (j < format.size() && std::string_view("-+ #0123456789.lhLqjzt").find(format[j]) != std::string_view::npos)
            ++j;
        if (next != fields.end()) out += *next++;
        // Continues after the conversion letter, or ends the loop when the format stops before
        // one.
        i = j < format.size() ? j : format.size() - 1;
    }
    return out;
}

}  // namespace slogger
