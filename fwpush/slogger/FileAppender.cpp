/*
 * Writes log lines to a stdio file and flushes after each one. Append checks the size before
 * writing, so the line that crosses the limit still lands in the old file and the following one
 * opens a rolled file. Open returns to the configured path, while the roll count carries on.
 */
#include "fwpush/slogger/FileAppender.h"

#include <utility>

namespace slogger {

FileAppender::FileAppender(std::string path, std::uint64_t sizeLimit)
    : m_path(std::move(path)), m_currentPath(m_path), m_sizeLimit(sizeLimit) {}

FileAppender::~FileAppender() { Close(); }

bool FileAppender::Open()
{
    Close();
    m_currentPath = m_path;
    m_file = std::fopen(m_path.c_str(), "ab");
    if (!m_file) return false;
    // Finds the size of what the file already holds, so a file left over its limit rolls on the
    // first line.
    std::fseek(m_file, 0, SEEK_END);
    long position = std::ftell(m_file);
    m_size = position > 0 ? static_cast<std::uint64_t>(position) : 0;
    return true;
}

void FileAppender::Close()
{
    if (m_file) std::fclose(m_file);
    m_file = nullptr;
}

std::string FileAppender::RollName(const std::string& path, const std::tm& t, int count)
{
    char suffix[64];
    std::snprintf(suffix, sizeof suffix, "_%04d%02d%02d_%02d%02d%02d_%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, count);
    std::size_t slash = path.find_last_of('/');
    std::size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder name, so "logs.d/app" gets the suffix at its
    // end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + suffix;
    return path.substr(0, dot) + suffix + path.substr(dot);
}

int FileAppender::Append(const std::string& line)
{
    if (!m_file) return 0;
    if (m_size > m_sizeLimit) {
        Close();
        ++m_rollCount;
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        m_currentPath = RollName(m_path, local, m_rollCount);
        m_file = std::fopen(m_currentPath.c_str(), "wb");
        m_size = 0;
        if (!m_file) return 0;
    }
    std::size_t n = std::fwrite(line.data(), 1, line.size(), m_file);
    std::fflush(m_file);
    m_size += n;
    return static_cast<int>(n);
}

}  // namespace slogger
