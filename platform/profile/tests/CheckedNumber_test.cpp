/*
 * Checks that accepted numbers come back unchanged and silently, and that refused ones give the
 * default with one log line naming their source and text. The fixture gives each test its own
 * folder holding both the profile file and the log. The tests count log lines by reading that log
 * back, so the log must be started before the checks and shut down before the folder goes.
 */
#include "profile/CheckedNumber.h"

#include "log/Log.h"
#include "profile/Profile.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace fs = std::filesystem;
using tarvo::profile::CheckNumber;
using tarvo::profile::GetProfileNumber;
using tarvo::profile::IntRange;
using tarvo::profile::OneOf;
using tarvo::testsupport::LogLines;

namespace {

constexpr int kLayouts[] = {1, 4, 6, 8, 9, 16, 20, 25, 36, 72};

class CheckedNumberTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name into the string, so it needs a writable copy.
        std::string dirTemplate = (fs::temp_directory_path() / "checked_number_test.XXXXXX").string();
        ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
        m_dir = dirTemplate;
        m_file = m_dir / "config.ini";
        ASSERT_TRUE(StartUpLog((m_dir / "Log").c_str()));
    }
    void TearDown() override
    {
        CleanUpLog();
        fs::remove_all(m_dir);
    }

    fs::path m_dir;
    fs::path m_file;
};

TEST_F(CheckedNumberTest, ProfileValuesOutsideTheirRangeGiveTheDefaultWithOneLogLine)
{
    struct Case {
        const char* stored;  // null: the key is missing
        IntRange range;
        int expected;
        bool logged;
    };
    // The default 5 is stored by no case, so a result of 5 shows a refusal or an absent value. 50
    // lies between 1 and 72 yet is not in kLayouts; the long runs of nines exceed 64 bits and test
    // the saturation.
    const Case cases[] = {
        {nullptr, {0, 9}, 5, false},
        {"", {0, 9}, 5, false},
        {"7", {0, 9}, 7, false},
        {"+7", {0, 9}, 7, false},
        {"0", {0, 9}, 0, false},
        {"9", {0, 9}, 9, false},
        {"-1", {0, 9}, 5, true},
        {"10", {0, 9}, 5, true},
        {"2000000000", {0, 9}, 5, true},
        {"-2147483649", {INT_MIN, INT_MAX}, 5, true},
        {"2147483648", {INT_MIN, INT_MAX}, 5, true},
        {"99999999999999999999999", {0, 9}, 5, true},
        {"-99999999999999999999999", {INT_MIN, INT_MAX}, 5, true},
        {"abc", {0, 9}, 5, true},
        {"7abc", {0, 9}, 5, true},
        {"0x7", {0, 9}, 5, true},
        {"-", {0, 9}, 5, true},
        {"3.5", {0, 9}, 5, true},
        {"9", OneOf(kLayouts), 9, false},
        {"72", OneOf(kLayouts), 72, false},
        {"50", OneOf(kLayouts), 5, true},
        {"0", OneOf(kLayouts), 5, true},
        {"2000000000", OneOf(kLayouts), 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(missing)");
        // A null value deletes the key, which also succeeds while the file does not exist yet.
        ASSERT_TRUE(WritePrivateProfileString("S", "k", c.stored, m_file));
        const size_t before = LogLines(m_dir / "Log").size();
        EXPECT_EQ(GetProfileNumber("S", "k", 5, c.range, m_file), c.expected);
        const auto lines = LogLines(m_dir / "Log");
        // Must stop the test on a mismatch, since lines.back() below needs a line.
        ASSERT_EQ(lines.size(), before + (c.logged ? 1 : 0));
        if (c.logged) {
            EXPECT_NE(lines.back().find("[S] k in " + m_file.string()), std::string::npos) << lines.back();
            EXPECT_NE(lines.back().find(std::string("\"") + c.stored), std::string::npos) << lines.back();
        }
    }
}

TEST_F(CheckedNumberTest, TableValuesAreCheckedAgainstTheirRange)
{
    EXPECT_EQ(CheckNumber(36, OneOf(kLayouts), 9, "GroupInfo 3 Layout"), 36);
    EXPECT_EQ(LogLines(m_dir / "Log").size(), 0u);
    // The value is 4294967305; cut to 32 bits it would be 9, a valid layout. The default is 9 as
    // well, so only the log line checked below proves the refusal.
    EXPECT_EQ(CheckNumber(int64_t(1) << 32 | 9, OneOf(kLayouts), 9, "GroupInfo 3 Layout"), 9);
    EXPECT_EQ(CheckNumber(-4, {0, 100}, 1, "GroupInfo 3 PatrolDelay"), 1);
    const auto lines = LogLines(m_dir / "Log");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("GroupInfo 3 Layout: \"4294967305\""), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("GroupInfo 3 PatrolDelay: \"-4\" is not usable, 1 is used"), std::string::npos)
        << lines[1];
}

}  // namespace
