#include "log/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace {

// The running log. `mutex` guards every other field.
struct LogState {
    std::mutex mutex;
    std::string folder;  // empty while logging is off
    std::string day;     // "YYYY-MM-DD" of the open file
    int fd = -1;
};

LogState g_log;

void CloseFileLocked()
{
    if (g_log.fd >= 0)
        close(g_log.fd);
    g_log.fd = -1;
    g_log.day.clear();
}

__attribute__((format(printf, 1, 0))) std::string Format(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
        return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

}  // namespace

bool StartUpLog(const char* folder)
{
    bool ok = false;
    if (folder && *folder) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        ok = std::filesystem::is_directory(folder, ec);
    }
    std::lock_guard lock(g_log.mutex);
    CloseFileLocked();
    g_log.folder = ok ? folder : "";
    return ok;
}

namespace {

// "YYYY-MM-DD HH:MM:SS.mmm <text>\n" for now, local time.
std::string StampedLine(const std::string& text)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%03ld ", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, now.tv_nsec / 1000000);
    std::string line = stamp + text;
    if (line.back() != '\n')
        line += '\n';
    return line;
}

// Appends whole lines, which begin with their day, to that day's file with
// one write.
void WriteLines(const std::string& lines)
{
    std::lock_guard lock(g_log.mutex);
    if (g_log.folder.empty() || lines.size() < 10)
        return;
    const std::string day(lines, 0, 10);
    if (day != g_log.day) {
        CloseFileLocked();
        const std::string file = g_log.folder + "/" + day + ".log";
        g_log.fd = open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (g_log.fd < 0)
            return;  // tried again with the next line
        g_log.day = day;
    }
    for (std::size_t done = 0; done < lines.size();) {
        const ssize_t n = write(g_log.fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void Log(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    WriteLines(StampedLine(text));
}

LogBatch::~LogBatch()
{
    Flush();
}

void LogBatch::Add(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    const std::string text = Format(format, args);
    va_end(args);
    const std::string line = StampedLine(text);
    // A new day's line goes to its own file.
    if (!m_lines.empty() && m_lines.compare(0, 10, line, 0, 10) != 0)
        Flush();
    m_lines += line;
    if (++m_count >= kMaxLines)
        Flush();
}

void LogBatch::Flush()
{
    if (!m_lines.empty())
        WriteLines(m_lines);
    m_lines.clear();
    m_count = 0;
}

void CleanUpLog()
{
    std::lock_guard lock(g_log.mutex);
    CloseFileLocked();
    g_log.folder.clear();
}
