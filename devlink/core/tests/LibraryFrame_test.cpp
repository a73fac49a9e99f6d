/*
 * Checks the library's process-wide state through its exports and accessors: which callback is
 * kept, how wait settings are normalised, and when log lines reach the file. The fixture points
 * TARVO_HOME at a fresh folder before each test, so the log can be read back from there. Callbacks
 * leave what they received in globals that the tests then inspect.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>

#include "core/DebugLog.h"
#include "core/LibraryFrame.h"
#include "devlink/devlink.h"

namespace fs = std::filesystem;

namespace {

// The -1 defaults keep an untouched record from passing as a delivered event, since STREAM_RUNNING
// is 0.
struct Call {
    intptr_t handle = 0;
    int code = -1;
    int value = -1;
    intptr_t user = 0;
    int count = 0;
};
Call g_first;
Call g_second;

void FirstCallback(intptr_t h, int code, int value, intptr_t user)
{
    // The old count is read while the new record is built, so it survives the overwrite.
    g_first = {h, code, value, user, g_first.count + 1};
}
void SecondCallback(intptr_t, int, int, intptr_t) { ++g_second.count; }
void ThrowingCallback(intptr_t, int, int, intptr_t) { throw std::runtime_error("faulty"); }

// Each test runs in its own process (gtest_discover_tests), so the
// process-wide callback starts empty in every test.
class LibraryFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps tests running in parallel out of each other's folders.
        home_ = fs::temp_directory_path() / ("devlink_frame_" + std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        ::setenv("TARVO_HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        // Closes the log before its folder is deleted. After a test that cleaned up itself this is
        // a second call in a row.
        DURED_Cleanup();
        fs::remove_all(home_);
    }
    fs::path LogFile() const { return home_ / "Log" / "vq_log.txt"; }
    static std::string Read(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path home_;
};

TEST_F(LibraryFrameTest, FirstCallbackStaysForTheProcess)
{
    EXPECT_EQ(DURED_Startup(0, 0, &FirstCallback, 0), 1);
    // The slot is already filled, so the compare-exchange in StoreIfEmpty fails and FirstCallback
    // stays.
    DURED_Startup(0, 0, &SecondCallback, 0);
    devlink::InvokeMessageCallback(42, EVENT_STREAM, STREAM_RUNNING, 7);
    EXPECT_EQ(g_first.count, 1);
    EXPECT_EQ(g_first.handle, 42);
    EXPECT_EQ(g_first.code, 256);
    EXPECT_EQ(g_first.value, 0);
    EXPECT_EQ(g_first.user, 7);
    EXPECT_EQ(g_second.count, 0);
}

TEST_F(LibraryFrameTest, StartupWithoutCallbackLeavesEventsDropped)
{
    DURED_Startup(0, 0, nullptr, 0);
    EXPECT_FALSE(devlink::HasMessageCallback());
    devlink::InvokeMessageCallback(1, EVENT_RECORD, RECORD_STARTED, 0);  // no effect, no crash
    // A null callback left the slot empty, so a later startup can still fill it.
    DURED_Startup(0, 0, &FirstCallback, 0);
    EXPECT_TRUE(devlink::HasMessageCallback());
}

TEST_F(LibraryFrameTest, ThrowingCallbackIsContained)
{
    DURED_Startup(0, 0, &ThrowingCallback, 0);
    EXPECT_NO_THROW(devlink::InvokeMessageCallback(1, EVENT_STREAM, STREAM_LOST, 0));
}

TEST_F(LibraryFrameTest, SetWaitTimeNormalisesArguments)
{
    struct Case {
        int seconds, attempts, pause;
        int wantSeconds, wantAttempts, wantPause;
    };
    // Zero seconds becomes 5, but zero attempts and a zero pause are kept. Of the negative values
    // only -1 attempts survives; -5 becomes 1.
    const Case cases[] = {
        {0, -5, -1, 5, 1, 10},
        {3, -1, 0, 3, -1, 0},
        {5, -1, 10, 5, -1, 10},
        {-2, 0, 7, 5, 0, 7},
        {12, 4, -100, 12, 4, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DURED_SetWaitTime(c.seconds, c.attempts, c.pause), 1);
        EXPECT_EQ(devlink::ConnectWaitSeconds(), c.wantSeconds) << c.seconds;
        EXPECT_EQ(devlink::ReconnectAttempts(), c.wantAttempts) << c.attempts;
        EXPECT_EQ(devlink::ReconnectPause(), c.wantPause) << c.pause;
    }
}

TEST_F(LibraryFrameTest, DuredLogWritesOnlyOnceTheLibraryOpenedTheLog)
{
    DURED_Startup(0, 0, nullptr, 0);
    // DURED_Log does not open the log itself: it returns 0 and creates no file until WriteLog has
    // run.
    EXPECT_EQ(DURED_Log("early %d\n", 1), 0);
    EXPECT_FALSE(fs::exists(LogFile()));

    EXPECT_GT(devlink::WriteLog("frame of %d bytes\n", 2000000), 0);
    // The result is the number of characters written: "caller text" and the newline make 12.
    EXPECT_EQ(DURED_Log("caller %s\n", "text"), 12);

    const std::string text = Read(LogFile());
    // Only the WriteLog line carries the date prefix. The match must cover the whole file, so a
    // stray "early" line would fail it.
    const std::regex line(R"(^\d{4}-\d{2}-\d{2}-\d{2}  frame of 2000000 bytes\ncaller text\n$)");
    EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(LibraryFrameTest, CleanupClosesTheLogAndNextLineReopensIt)
{
    DURED_Startup(0, 0, nullptr, 0);
    devlink::WriteLog("one\n");
    DURED_Cleanup();
    EXPECT_EQ(DURED_Log("dropped\n"), 0);
    // Finding "one" afterwards shows that reopening appends to the file instead of truncating it.
    devlink::WriteLog("two\n");
    const std::string text = Read(LogFile());
    EXPECT_NE(text.find("one\n"), std::string::npos);
    EXPECT_NE(text.find("two\n"), std::string::npos);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
}

TEST_F(LibraryFrameTest, ProgramDirectoryEndsWithSlash)
{
    const std::string& dir = devlink::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(fs::is_directory(dir));
}

}  // namespace
