#include "log/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string dirTemplate = (fs::temp_directory_path() / "log_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
        m_dir = dirTemplate;
        m_logDir = m_dir / "Log";
    }
    void TearDown() override
    {
        CleanUpLog();
        fs::remove_all(m_dir);
    }

    // Every line of every day file, in file-name order.
    std::vector<std::string> Lines() const
    {
        std::set<fs::path> files;
        for (const auto& e : fs::directory_iterator(m_logDir)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}-\d{2}-\d{2}\.log)"))) << name;
            files.insert(e.path());
        }
        std::vector<std::string> lines;
        for (const fs::path& f : files) {
            std::ifstream in(f);
            const std::string day = f.stem().string();
            for (std::string line; std::getline(in, line);) {
                EXPECT_EQ(line.substr(0, 10), day) << "line in the wrong day's file";
                lines.push_back(line);
            }
        }
        return lines;
    }

    fs::path m_dir;
    fs::path m_logDir;
};

const std::regex kStamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} )");

TEST_F(LogTest, WritesStampedLinesOnlyWhileStarted)
{
    Log("before start %d", 1);
    ASSERT_TRUE(StartUpLog(m_logDir.c_str()));  // creates the folder
    Log("StartLiveView failed! device:%s", "Gate");
    Log("ends with newline\n");
    Log("%s", "");
    CleanUpLog();
    Log("after clean-up");

    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    const char* const texts[] = {"StartLiveView failed! device:Gate", "ends with newline", ""};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_GE(lines[i].size(), 24u) << lines[i];
        EXPECT_TRUE(std::regex_match(lines[i].substr(0, 24), kStamp)) << lines[i];
        EXPECT_EQ(lines[i].substr(24), texts[i]);
    }
}

// Texts from the network (a URL, a device's answer, a user name) reach the
// log in the lines of every program: none may break a line, forge one, or
// reorder what a reader sees.
TEST(EscapeForLog, ShowsWhatBreaksOrReordersALineAndKeepsTheRest)
{
    const struct {
        std::string text, logged;
    } cases[] = {
        {"/firmware/文件 v1.bin", "/firmware/文件 v1.bin"},
        {"a\r\nb\tc\x7f\x01", "a\\x0D\\x0Ab\\x09c\\x7F\\x01"},
        {"/evil\u202Enib.exe", "/evil\\u202Enib.exe"},
        {"\u2066x\u2069\u200F\u061C\u2028", "\\u2066x\\u2069\\u200F\\u061C\\u2028"},
        {"\u0085 \u009B[31m", "\\u0085 \\u009B[31m"},
        {"\xC0\xAF \xED\xA0\x80 \xE2\x80 \xFF", "\\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x80 \\xFF"},
        {"😀", "😀"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeForLog(c.text), c.logged) << c.text;
}

TEST_F(LogTest, ALineOfTextFromTheNetworkStaysOneLine)
{
    ASSERT_TRUE(StartUpLog(m_logDir.c_str()));
    Log("request %s from %s", "GET /a\r\n2030-01-01 00:00:00.000 forged", "\u202E1.0.0.721");
    LogBatch batch;
    batch.Add("deleted %s", "x\ny");
    batch.Flush();
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(24), "request GET /a\\x0D\\x0A2030-01-01 00:00:00.000 forged from \\u202E1.0.0.721");
    EXPECT_EQ(lines[1].substr(24), "deleted x\\x0Ay");
}

TEST_F(LogTest, RefusesUnusableFolder)
{
    EXPECT_FALSE(StartUpLog(nullptr));
    EXPECT_FALSE(StartUpLog(""));
    std::ofstream(m_dir / "file") << "x";
    EXPECT_FALSE(StartUpLog((m_dir / "file" / "Log").c_str()));
    Log("dropped");  // no folder: nothing happens
}

TEST_F(LogTest, LinesOfManyThreadsStayWhole)
{
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    ASSERT_TRUE(StartUpLog(m_logDir.c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                Log("thread %d line %d %s", t, i, std::string(100, char('a' + t)).c_str());
        });
    for (auto& th : threads)
        th.join();
    CleanUpLog();

    const std::regex shape(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} thread (\d) line (\d+) ([a-z])\3{99})");
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : Lines()) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        EXPECT_TRUE(seen.emplace(std::stoi(m[1]), std::stoi(m[2])).second) << line;
    }
    EXPECT_EQ(seen.size(), std::size_t{kThreads * kLines});
}

// A batch's lines are stamped as added and written in order: all of them
// once it holds kMaxLines, the rest at its end; a plain line logged
// meanwhile goes first.
TEST_F(LogTest, BatchWritesItsLinesTogetherInOrder)
{
    ASSERT_TRUE(StartUpLog(m_logDir.c_str()));
    const std::size_t count = LogBatch::kMaxLines + 2;
    {
        LogBatch batch;
        for (std::size_t i = 0; i < count; ++i) {
            batch.Add("delete file %zu", i);
            if (i == 0) {
                Log("plain");
                EXPECT_EQ(Lines().size(), 1u) << "held until written";
            }
        }
        EXPECT_EQ(Lines().size(), 1 + LogBatch::kMaxLines);
    }
    const std::vector<std::string> lines = Lines();
    ASSERT_EQ(lines.size(), 1 + count);
    EXPECT_EQ(lines[0].substr(24), "plain");
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(std::regex_match(lines[1 + i].substr(0, 24), kStamp)) << lines[1 + i];
        EXPECT_EQ(lines[1 + i].substr(24), "delete file " + std::to_string(i));
    }
}

// "YYYY-MM-DD HH:MM:SS.mmm" of a time, local time, worked out here apart
// from the log.
std::string StampOf(const timespec& at)
{
    tm local{};
    localtime_r(&at.tv_sec, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(at.tv_nsec / 1000000));
    return text;
}

timespec Now()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

// The process's time zone for the scope of a test.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old)
            setenv("TZ", m_old->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> m_old;
};

// Every line carries the local time it was logged at, in a zone half an
// hour off any whole hour from UTC, on every thread, from Log and from a
// batch alike, and on across a change of second: each thread logs a line
// every hundredth of a second until one is logged wholly within the next
// second.
TEST_F(LogTest, StampsAreTheLocalTimeOfTheirLine)
{
    const ScopedTimeZone zone("<+0930>-9:30");
    ASSERT_TRUE(StartUpLog(m_logDir.c_str()));
    constexpr int kThreads = 3;
    struct Logged {
        std::string earliest;  // stamps of the times just before and after logging
        std::string latest;
    };
    std::vector<std::map<std::string, Logged>> logged(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &lines = logged[t]] {
            LogBatch batch;
            const std::time_t first = Now().tv_sec;
            for (int i = 0;; ++i) {
                const std::string text = "thread " + std::to_string(t) + " line " + std::to_string(i);
                const timespec before = Now();
                if (i % 2)
                    batch.Add("%s", text.c_str());
                else
                    Log("%s", text.c_str());
                const timespec after = Now();
                lines[text] = {StampOf(before), StampOf(after)};
                if (before.tv_sec > first)
                    break;
                while (Now().tv_nsec / 10000000 == after.tv_nsec / 10000000)
                    std::this_thread::yield();
            }
        });
    for (auto& th : threads)
        th.join();
    CleanUpLog();

    std::size_t checked = 0;
    for (const std::string& line : Lines()) {
        ASSERT_GE(line.size(), 24u) << line;
        const std::string text = line.substr(24);
        const int t = text[7] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        const auto it = logged[t].find(text);
        ASSERT_NE(it, logged[t].end()) << line;
        const std::string stamp = line.substr(0, 23);
        EXPECT_LE(it->second.earliest, stamp) << text;
        EXPECT_LE(stamp, it->second.latest) << text;
        ++checked;
    }
    std::size_t count = 0;
    for (const auto& lines : logged)
        count += lines.size();
    EXPECT_EQ(checked, count);
}

}  // namespace
