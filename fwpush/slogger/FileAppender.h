#pragma once
// A log file written in UTF-8. When the file has passed its size limit, the
// next line starts a new file beside it named with the local time and a roll
// count: "HTTPServerLOG.TXT" rolls to "HTTPServerLOG_20160305_142233_1.TXT";
// the file at the configured path keeps what it holds.

#include "fwpush/slogger/Appender.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace slogger {

class FileAppender : public Appender {
public:
    static constexpr std::uint64_t kSizeLimit = 0x500000;  // 5 MiB

    explicit FileAppender(std::string path, std::uint64_t sizeLimit = kSizeLimit);
    ~FileAppender() override;
    FileAppender(const FileAppender&) = delete;
    FileAppender& operator=(const FileAppender&) = delete;

    int Append(const std::string& line) override;
    // Opens the file for appending (created when missing).
    bool Open() override;
    void Close() override;

    // The file now written (the configured path until the first roll).
    const std::string& CurrentPath() const { return m_currentPath; }
    // The rolled file's name for a roll at `localTime` with roll count `count`.
    static std::string RollName(const std::string& path, const std::tm& localTime, int count);

private:
    std::string m_path;
    std::string m_currentPath;
    std::FILE* m_file = nullptr;
    std::uint64_t m_sizeLimit;
    std::uint64_t m_size = 0;
    int m_rollCount = 0;
};

}  // namespace slogger
