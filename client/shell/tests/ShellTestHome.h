#pragma once
// Test fixture of the Client's housekeeping: a fresh suite home below the
// temp folder for each test, with record drives C, D and E in folders of
// their own, the log written into it, a clock the test sets, and helpers
// that make day folders and (sparse) record files.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/shell/ShellClock.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "store/RecordFileTree.h"

namespace client::testing {

namespace fs = std::filesystem;

// A clock the test moves: tick count and calendar time. Threads under test
// may read the tick count while the test moves it.
class TestClock : public IShellClock {
public:
    std::uint32_t TickCount() const override { return tick; }
    std::time_t Now() const override { return now; }

    // Sets the calendar time to a local date and time.
    void SetLocal(int year, int month, int day, int hour = 12, int minute = 0, int second = 0)
    {
        std::tm t{};
        t.tm_year = year - 1900;
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        t.tm_isdst = -1;
        now = std::mktime(&t);
    }
    void Advance(std::uint32_t ms)
    {
        tick += ms;
        now += ms / 1000;
    }

    std::atomic<std::uint32_t> tick{1000};
    std::time_t now = 0;
};

class ShellTestHome : public ::testing::Test {
protected:
    static constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    static constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;

    void SetUp() override
    {
        // Kept short: the programs a test starts make their sockets under
        // m_root/run, and a socket's path holds at most 107 bytes.
        static int s_homes = 0;
        m_root = fs::temp_directory_path() / ("shell_" + std::to_string(::getpid()) + "_" + std::to_string(++s_homes));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "home");
        ::setenv("TARVO_HOME", (m_root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_root / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        for (char letter : {'C', 'D', 'E'}) {
            fs::create_directories(Drive(letter));
            ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot(letter, Drive(letter)));
        }
        ASSERT_TRUE(StartUpLog((m_root / "log").c_str()));
        clock.SetLocal(2026, 5, 12, 10, 0, 0);
        ClearRecordQueue();
    }
    void TearDown() override
    {
        ClearRecordQueue();
        CleanUpLog();
        fs::remove_all(m_root);
    }

    fs::path Drive(char letter) const { return m_root / (std::string("drive") + letter); }
    fs::path Day(char letter, const std::string& type, const std::string& day) const
    {
        return Drive(letter) / "Record" / type / day;
    }
    // A record file of `size` bytes (sparse) named for its start time:
    // "<camera>(127.0.0.1_554)_1_2026_05_10_<hhmmss>.h264", last written
    // `writtenFor` seconds after that (local time, as the test clock).
    fs::path MakeRecordFile(char letter, const std::string& type, const std::string& day, const std::string& hhmmss,
                            std::uint64_t size, const std::string& camera = "cam", int writtenFor = 0)
    {
        const std::string date = day.substr(0, 4) + "_" + day.substr(5, 2) + "_" + day.substr(8, 2);
        const fs::path file = Day(letter, type, day) /
                              (camera + "(127.0.0.1_554)_1_" + date + "_" + hhmmss.substr(0, 2) + "_" +
                               hhmmss.substr(2, 2) + "_" + hhmmss.substr(4, 2) + ".h264");
        MakeFile(file, size);
        std::tm start{};
        start.tm_year = std::stoi(day.substr(0, 4)) - 1900;
        start.tm_mon = std::stoi(day.substr(5, 2)) - 1;
        start.tm_mday = std::stoi(day.substr(8, 2));
        start.tm_hour = std::stoi(hhmmss.substr(0, 2));
        start.tm_min = std::stoi(hhmmss.substr(2, 2));
        start.tm_sec = std::stoi(hhmmss.substr(4, 2)) + writtenFor;
        start.tm_isdst = -1;
        const timespec written[2] = {{std::mktime(&start), 0}, {std::mktime(&start), 0}};
        ::utimensat(AT_FDCWD, file.c_str(), written, 0);
        return file;
    }
    static void MakeFile(const fs::path& file, std::uint64_t size)
    {
        fs::create_directories(file.parent_path());
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << file;
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
    }
    // Names of the files below a folder, sorted, relative to it.
    static std::vector<std::string> FilesBelow(const fs::path& folder)
    {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (!it->is_directory()) names.push_back(fs::relative(it->path(), folder).string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The log lines written so far.
    std::string LogText() const
    {
        std::string text;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(m_root / "log", ec)) {
            std::ifstream f(entry.path());
            std::stringstream s;
            s << f.rdbuf();
            text += s.str();
        }
        return text;
    }
    static void ClearRecordQueue()
    {
        JMutexAutoLock lock(tarvo::store::RecordFileQueueLock());
        tarvo::store::RecordFileQueue().clear();
    }
    static std::vector<std::string> QueuedPaths()
    {
        std::vector<std::string> paths;
        JMutexAutoLock lock(tarvo::store::RecordFileQueueLock());
        for (const auto& entry : tarvo::store::RecordFileQueue()) paths.push_back(entry.path);
        return paths;
    }

    fs::path m_root;
    TestClock clock;
};

}  // namespace client::testing
