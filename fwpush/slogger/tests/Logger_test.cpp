/*
 * Checks the logger through an in-memory appender and real log files, and the window appender's
 * queue on its own. Tests built on the fixture share the one process-wide logger, so each starts
 * with Init and ends with Shutdown. Messages enter through Write, pass the level check, get their
 * time stamp and reach the appender, whose stored lines or files are then compared. An appender
 * has to be added before the level is raised, since without an output the level is 0.
 */
#include "fwpush/slogger/FileAppender.h"
#include "fwpush/slogger/HwndAppender.h"
#include "fwpush/slogger/Logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keeps every line it is given.
class LineSink : public slogger::Appender {
public:
    // The vector stays the test's. It is a local of the test body and is gone before TearDown
    // deletes the sink, so neither Close nor the destructor may touch it.
    explicit LineSink(std::vector<std::string>* lines) : m_lines(lines) {}
    int Append(const std::string& line) override
    {
        // Needs no lock of its own, because the logger calls appenders under its mutex;
        // ThreadsNeverMixLines depends on that.
        m_lines->push_back(line);
        return static_cast<int>(line.size());
    }
    bool Open() override { return true; }
    void Close() override {}

private:
    std::vector<std::string>* m_lines;
};

class LoggerTest : public ::testing::Test {
protected:
    // Init returns false when an earlier test left the logger initialised, so a missing Shutdown
    // shows up here.
    void SetUp() override { ASSERT_TRUE(slogger::Init("%m/%d/%Y-%H:%M:%S")); }
    void TearDown() override { slogger::Shutdown(); }
};

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path FreshDir(const char* name)
{
    // The process id keeps test runs going on at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / (std::string(name) + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

}  // namespace

TEST_F(LoggerTest, LevelsAndLineFormat)
{
    std::vector<std::string> lines;
    auto* sink = slogger::AddAppender(new LineSink(&lines));
    ASSERT_NE(sink, nullptr);
    // The refused call must also leave the first time format in place, which the pattern for
    // lines[0] confirms.
    EXPECT_FALSE(slogger::Init("%H"));

    EXPECT_EQ(slogger::Write(slogger::kError, "hidden"), 0);  // level 0
    EXPECT_EQ(slogger::SetLevel(7), 0);
    // The result counts the formatted message with its own line end: "abc 5" is 5 characters, plus
    // 2 for CR LF, although the appender's line ends only once.
    EXPECT_EQ(slogger::Write(slogger::kError, "abc %d\r\n", 5), 7);
    EXPECT_EQ(slogger::Write(9, "too verbose"), 0);
    // A URL as a client sent it: every output gets one line that reads as it is.
    slogger::Write(slogger::kInfo, "[%s] - %s", "127.0.0.1", "/fw\u202Enib.exe\r\nforged");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d/\d\d/\d{4}-\d\d:\d\d:\d\d - abc 5\r\n)")))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" - [127.0.0.1] - /fw\\u202Enib.exe\\x0D\\x0Aforged\r\n")) << lines[1];
}

TEST_F(LoggerTest, RemovingAppenders)
{
    std::vector<std::string> lines;
    LineSink outsider(&lines);
    // This sink lives on the stack, so a refused removal must not delete it.
    EXPECT_FALSE(slogger::RemoveAppender(&outsider));
    auto* sink = slogger::AddAppender(new LineSink(&lines));
    slogger::SetLevel(7);
    EXPECT_TRUE(slogger::RemoveAppender(sink));
    // The first removal deleted the sink, so this pointer may only be compared, not followed.
    EXPECT_FALSE(slogger::RemoveAppender(sink));
    EXPECT_EQ(slogger::GetLevel(), 0);  // nothing left to write to
}

TEST_F(LoggerTest, ThreadsNeverMixLines)
{
    std::vector<std::string> lines;
    slogger::AddAppender(new LineSink(&lines));
    slogger::SetLevel(7);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 500; ++i) slogger::Write(slogger::kInfo, "thread %d line %d", t, i);
        });
    for (auto& th : threads) th.join();
    ASSERT_EQ(lines.size(), 2000u);
    for (const auto& l : lines) EXPECT_TRUE(std::regex_match(l, std::regex(R"(.* - thread \d line \d+\r\n)")));
}

TEST_F(LoggerTest, FileRollsPastItsLimit)
{
    fs::path dir = FreshDir("slogger_roll");
    auto* file = new slogger::FileAppender((dir / "HTTPServerLOG.TXT").string(), 100);
    ASSERT_EQ(slogger::AddAppender(file), file);
    slogger::SetLevel(7);
    for (int i = 0; i < 12; ++i) slogger::Write(slogger::kInfo, "line %02d of the log", i);
    // Each line is 43 bytes: three lines pass 100 bytes, the fourth rolls.
    std::vector<std::string> names;
    std::string all;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order, and the checks below go by position.
    std::sort(names.begin(), names.end());
    // Twelve lines at three per file make four files: the plain name and rolls 1 to 3.
    ASSERT_EQ(names.size(), 4u);
    EXPECT_EQ(names[0], "HTTPServerLOG.TXT");  // '.' sorts before '_'
    EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(HTTPServerLOG_\d{8}_\d{6}_1\.TXT)"))) << names[1];
    EXPECT_TRUE(std::regex_match(names[3], std::regex(R"(HTTPServerLOG_\d{8}_\d{6}_3\.TXT)"))) << names[3];
    // The appender is still open here, so its lines must have reached the file without a Close.
    std::string first = ReadAll(dir / "HTTPServerLOG.TXT");
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3);
    EXPECT_EQ(first.find("\r\r"), std::string::npos);
    for (const auto& n : names) {
        std::string text = ReadAll(dir / n);
        EXPECT_EQ(text.back(), '\n');  // whole lines only
    }

    std::tm t{};
    // Years count from 1900 and months from 0, so 116 and 2 give 201603 in the name.
    t.tm_year = 116, t.tm_mon = 2, t.tm_mday = 5, t.tm_hour = 14, t.tm_min = 22, t.tm_sec = 33;
    EXPECT_EQ(slogger::FileAppender::RollName("/x/HTTPServerLOG.TXT", t, 1), "/x/HTTPServerLOG_20160305_142233_1.TXT");
    // A dot in a directory name is not an extension, so the suffix goes at the end.
    EXPECT_EQ(slogger::FileAppender::RollName("/x.d/log", t, 2), "/x.d/log_20160305_142233_2");
    fs::remove_all(dir);
}

TEST(HwndAppenderTest, BoundedQueueDropsOldestAndSaysSo)
{
    int notices = 0;
    slogger::HwndAppender window([&] { ++notices; }, 3);
    ASSERT_TRUE(window.Open());
    for (int i = 0; i < 5; ++i) window.Append("l" + std::to_string(i) + "\r\n");
    EXPECT_EQ(notices, 1);  // one notice until the window drains
    auto lines = window.TakeLines();
    // With room for 3, l0 and l1 are dropped; the notice line comes on top of the three kept.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "2 lines dropped\r\n");
    EXPECT_EQ(lines[1], "l2\r\n");
    EXPECT_EQ(lines[3], "l4\r\n");
    window.Append("next\r\n");
    // Taking the lines arms the notice again.
    EXPECT_EQ(notices, 2);
    EXPECT_EQ(window.TakeLines(), std::vector<std::string>{"next\r\n"});
    EXPECT_FALSE(slogger::HwndAppender(nullptr).Open());
}
