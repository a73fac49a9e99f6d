#include "log/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <limits>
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

// Appends the formatted text to `out`, formatting it once unless it is
// longer than the scratch buffer of a usual line.
__attribute__((format(printf, 2, 0))) void AppendFormatted(std::string& out, const char* format, va_list args)
{
    char text[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(text, sizeof text, format, copy);
    va_end(copy);
    if (n <= 0)
        return;
    const auto length = static_cast<std::size_t>(n);
    if (length < sizeof text) {
        out.append(text, length);
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + length);
    std::vsnprintf(out.data() + at, length + 1, format, args);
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

// Writes "YYYY-MM-DD HH:MM:SS.mmm " for now, local time, into `stamp`.
// localtime_r takes the C library's time-zone lock, so each thread keeps
// the date and time of the second it stamped last and works them out again
// only when the second changes.
void Stamp(char (&stamp)[64])
{
    thread_local std::time_t second = std::numeric_limits<std::time_t>::min();
    thread_local char dateTime[48] = "";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec != second) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        std::snprintf(dateTime, sizeof dateTime, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                      local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
        second = now.tv_sec;
    }
    std::snprintf(stamp, sizeof stamp, "%s.%03d ", dateTime, static_cast<int>(now.tv_nsec / 1000000));
}

// Appends the line "<stamp><text>\n" to `out`; the newline only when the
// text does not end with one.
__attribute__((format(printf, 3, 0))) void AppendLine(std::string& out, const char* stamp, const char* format,
                                                      va_list args)
{
    out += stamp;
    AppendFormatted(out, format, args);
    if (out.back() != '\n')
        out += '\n';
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
    char stamp[64];
    Stamp(stamp);
    std::string line;
    va_list args;
    va_start(args, format);
    AppendLine(line, stamp, format, args);
    va_end(args);
    WriteLines(line);
}

LogBatch::~LogBatch()
{
    Flush();
}

void LogBatch::Add(const char* format, ...)
{
    if (!format)
        return;
    char stamp[64];
    Stamp(stamp);
    // A new day's line goes to its own file.
    if (!m_lines.empty() && m_lines.compare(0, 10, stamp, 10) != 0)
        Flush();
    va_list args;
    va_start(args, format);
    AppendLine(m_lines, stamp, format, args);
    va_end(args);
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
