#pragma once
// The framework's trace log. Traces are formatted and dropped unless the
// environment variable PANEKIT_TRACE is set to 1 at start-up; then each
// goes to the suite's log (platform/log), with a time line whenever the
// second changes. GUI thread only.

#include <ctime>
#include <functional>
#include <string>

class LXConsoleLog {
public:
    using Sink = std::function<void(const std::string&)>;
    using Clock = std::function<std::time_t()>;

    // Off, unless `sink` is given.
    explicit LXConsoleLog(Sink sink = {}, Clock clock = {});

    // printf-style: a time line ("Tue Dec 15 02:42:20 2026" and "\r\n")
    // first when the second differs from the last time line's, then the
    // text cut to 1022 characters, a final "\n" written as "\r\n".
    void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool enabled() const { return static_cast<bool>(sink_); }

    // The process's log.
    static LXConsoleLog& instance();

private:
    Sink sink_;
    Clock clock_;
    std::time_t lastTime_ = 0;
};
