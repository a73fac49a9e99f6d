/*
 * Checks how arguments become one command line and are read back from it. Joining puts quotes
 * around paths, splitting returns the quoted parts, and the device name is read from the bare
 * words after -Soft.
 */
#include "rewind2/CommandLine.h"

#include <gtest/gtest.h>

namespace rewind2 {
namespace {

TEST(CommandLine, SplitQuotedTokens)
{
    // Unquoted text counts only before the first quote, and only if there is some: an empty lead
    // gives no token, while an empty quoted pair does.
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"no quote at all", {}},
        {"abc\"x\"", {"abc", "x"}},
        {"\"/opt/rewind2\" \"/r/a.h264\"", {"/opt/rewind2", "/r/a.h264"}},
        {"\"a\" between \"b\" after", {"a", "b"}},
        {"\"\"", {""}},
        {"\"a\" \"unmatched", {"a"}},
        {"lead in \"x y\"", {"lead in ", "x y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitQuotedTokens(c.text), c.tokens) << c.text;
}

TEST(CommandLine, JoinQuotesPathsAndLeavesWordsBare)
{
    const char* argv[] = {"/opt/rewind2", "-Soft", "Camera 1", "/r/a b.h264", "x.H264"};
    const std::string line = JoinCommandLine(5, argv);
    EXPECT_EQ(line, "\"/opt/rewind2\" -Soft Camera 1 \"/r/a b.h264\" \"x.H264\"");
    EXPECT_EQ(SplitQuotedTokens(line), (std::vector<std::string>{"/opt/rewind2", "/r/a b.h264", "x.H264"}));

    const char* soft[] = {"/opt/rewind2", "-Soft", "Cam"};
    EXPECT_EQ(SoftDeviceName(JoinCommandLine(3, soft)), "Cam");
}

// The name runs to the end of the line, spaces included. A record token needs just its last four
// characters to match, in either case, so a trailing space fails.
TEST(CommandLine, SoftDeviceNameAndRecordTokens)
{
    EXPECT_EQ(SoftDeviceName("\"rewind2\""), "");
    EXPECT_EQ(SoftDeviceName("\"rewind2\" -Soft"), "");
    EXPECT_EQ(SoftDeviceName("\"rewind2\" -Soft "), "");
    EXPECT_EQ(SoftDeviceName("\"rewind2\" -Soft Soft"), "");
    EXPECT_EQ(SoftDeviceName("\"rewind2\" -Soft Camera 1"), "Camera 1");

    for (const char* yes : {"a.h264", "A.H264", "clipH264", "h264"})
        EXPECT_TRUE(IsRecordFileToken(yes)) << yes;
    for (const char* no : {"a.h265", "264", "", "a.h264 "})
        EXPECT_FALSE(IsRecordFileToken(no)) << no;
}

}  // namespace
}  // namespace rewind2
