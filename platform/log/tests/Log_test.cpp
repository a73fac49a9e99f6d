#include "log/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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

}  // namespace
