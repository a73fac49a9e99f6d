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

// Length of the UTF-8 sequence at text[i] (2 to 4) and its code point, or
// 0 when the bytes there are not one (overlong forms and surrogates
// included).
std::size_t Utf8Sequence(std::string_view text, std::size_t i, char32_t& code)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    char32_t least = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        least = 0x10000;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Characters that end a line or change the direction of the text after them.
bool BreaksOrReorders(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F || c == 0x2028 || c == 0x2029 ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendEscaped(std::string& out, std::string_view text)
{
    char hex[12];
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = c >= 0x80 ? Utf8Sequence(text, i, code) : 0;
        if (length == 0) {
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
            ++i;
        } else if (BreaksOrReorders(code)) {
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(code));
            out += hex;
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
}

}  // namespace

std::string EscapeForLog(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    AppendEscaped(out, text);
    return out;
}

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

// Appends the line "<stamp><text>\n" to `out`: the text without the line
// ends it ends with, escaped.
__attribute__((format(printf, 3, 0))) void AppendLine(std::string& out, const char* stamp, const char* format,
                                                      va_list args)
{
    std::string text;
    AppendFormatted(text, format, args);
    std::string_view body(text);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r'))
        body.remove_suffix(1);
    out += stamp;
    AppendEscaped(out, body);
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
