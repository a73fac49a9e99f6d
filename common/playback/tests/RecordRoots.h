#pragma once
// Record drives for tests: a suite home in a fresh temporary folder whose
// drive table names drive D (and E on request), and record files written
// there by the record writer under the recorder's names.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "media/RecordFileWriter.h"
#include "media/tests/RecordFileTestStream.h"
#include "paths/Paths.h"

namespace playback::testing {

namespace fs = std::filesystem;

// "YYYY-MM-DD hh:mm:ss" as a local time.
inline std::time_t At(const char* text)
{
    std::tm tm{};
    std::sscanf(text, "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// "YYYY-MM-DD" (the date folder) and "YYYY_MM_DD_hh_mm_ss" (the file name's
// start time) of a local time.
inline std::string DateFolderOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    return text;
}
inline std::string NameStampOf(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[64];
    std::strftime(text, sizeof text, "%Y_%m_%d_%H_%M_%S", &tm);
    return text;
}

// A start time `ago` seconds before now, kept within today: the query panes
// search today by default, so in the first minutes after midnight the time
// is taken the same distance after midnight instead.
inline std::time_t EarlierToday(std::time_t ago)
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
    tm.tm_isdst = -1;
    const std::time_t midnight = std::mktime(&tm);
    return now - ago >= midnight ? now - ago : midnight + ago;
}

// Gives the file its last write at `t`: a record file ends at its last
// write, and one just copied would end now, in the next hour or minute when
// its start lies before.
inline void SetLastWrite(const fs::path& path, std::time_t t)
{
    const timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

class RecordRoots {
public:
    explicit RecordRoots(const std::string& name)
    {
        m_home = fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
        fs::remove_all(m_home);
        fs::create_directories(m_home);
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        m_finished = m_home / "finished.h264";
        m_unfinished = m_home / "unfinished.h264";
        AddDrive('D');
    }
    ~RecordRoots() { fs::remove_all(m_home); }
    RecordRoots(const RecordRoots&) = delete;
    RecordRoots& operator=(const RecordRoots&) = delete;

    const fs::path& Home() const { return m_home; }
    fs::path Drive(char letter) const { return m_home / (std::string("drive_") + letter); }
    void AddDrive(char letter)
    {
        fs::create_directories(Drive(letter));
        tarvo::paths::SetRecordDriveRoot(letter, Drive(letter));
    }

    // A recording of `device`'s `channel` in Record/<typeFolder>/<the date
    // folder of begin> from begin (its name's start time) to end (its last
    // write); without trailer as a recorder leaves it while it records.
    fs::path Write(char drive, const std::string& typeFolder, const std::string& device, int channel,
                   std::time_t begin, std::time_t end, bool trailer = true, std::string dateFolder = {}) const
    {
        if (dateFolder.empty())
            dateFolder = DateFolderOf(begin);
        const fs::path folder = Drive(drive) / "Record" / typeFolder / dateFolder;
        fs::create_directories(folder);
        const fs::path path = folder / (tarvo::paths::SanitizeComponent(device) + "(10.0.0.5_554)_" +
                                        std::to_string(channel) + "_" + NameStampOf(begin) + ".h264");
        const fs::path& source = trailer ? m_finished : m_unfinished;
        if (!fs::exists(source))
            WriteRecordFile(source, trailer);
        fs::copy_file(source, path, fs::copy_options::overwrite_existing);
        SetLastWrite(path, end);
        return path;
    }

    // The first key frame and audio frame of the test stream through the
    // record writer.
    static void WriteRecordFile(const fs::path& path, bool trailer)
    {
        devlink::RecordFileWriter writer;
        writer.Open(path.string());
        writer.WriteHeader(devlink::testing::SyntheticFileHeader());
        for (std::uint32_t i = 0; i < 2; ++i)
            devlink::testing::WriteSynthetic(writer, i);
        const size_t entries = writer.Index().size();
        writer.Close();
        if (!trailer)
            fs::resize_file(path, fs::file_size(path) - devlink::recordfile::TrailerSize(entries));
    }

private:
    fs::path m_home;
    // The record writer's files that the recordings are copies of.
    fs::path m_finished;
    fs::path m_unfinished;
};

}  // namespace playback::testing
