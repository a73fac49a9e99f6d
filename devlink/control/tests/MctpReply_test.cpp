/*
 * Checks on literal texts, with no connection, how a reply is judged complete, split into lines,
 * scanned for numbers and cut to its maximum size. The larger tests run a table of cases through
 * MctpReply, and a failing row prints its own text.
 */
#include <gtest/gtest.h>

#include <string>

#include "control/MctpReply.h"

using devlink::MctpReply;

namespace {

TEST(MctpReply, CompleteAtAnEndLineOrTheExpectedLineCount)
{
    struct Case {
        const char* text;
        int expected;
        bool complete;
    };
    // With an expected count of 0 only a finished END line completes the reply. With 3, the third
    // newline does: "a\nb\nc" has just two finished lines and stays incomplete.
    const Case cases[] = {
        {"CMD:A MCTP/1.0\n@1\nEND\n", 0, true},
        {"CMD:A MCTP/1.0\n@1\nEND\r\n", 0, true},
        {"CMD:A MCTP/1.0\n@1\nEN", 0, false},
        {"CMD:A MCTP/1.0\n@1\nEND", 0, false},  // the end line has not ended yet
        {"CMD:A MCTP/1.0\n@END\n", 0, false},   // END inside a field is no end line
        {"a\nb\nc\n", 3, true},
        {"a\nb\nc", 3, false},
        {"", 3, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MctpReply(c.text).IsComplete(c.expected), c.complete) << c.text;
}

TEST(MctpReply, ScansIntegerFieldsLikeTheLinePatterns)
{
    struct Case {
        const char* line;
        int count;
        bool ok;
        int third;
    };
    // The count is how many fields must parse, each led by its own @. A space before a number is
    // accepted, while 99999999999 does not fit a 32-bit int and fails the scan.
    const Case cases[] = {
        {"@1@2@3\n", 3, true, 3},
        {"@1@2@3@4@5@\n", 5, true, 3},
        {"@1@2@3@4\n", 3, true, 3},  // fields past the pattern are not looked at
        {"@1@2\n", 3, false, 0},
        {"@1@x@3\n", 3, false, 0},
        {"1@2@3\n", 3, false, 0},
        {"@1@2@ -7\n", 3, true, -7},
        {"@1@2@99999999999\n", 3, false, 0},
        {"", 1, false, 0},
    };
    for (const Case& c : cases) {
        int out[8] = {};
        EXPECT_EQ(MctpReply::ScanFields(c.line, c.count, out), c.ok) << c.line;
        // The output is compared only after a successful scan; nothing is promised about it after
        // a failed one.
        if (c.ok) {
            EXPECT_EQ(out[2], c.third) << c.line;
        }
    }
}

TEST(MctpReply, LinesAndNumbers)
{
    const MctpReply reply("CMD:PTZ MCTP/1.0 OK\n@12@3\nEND\n");
    EXPECT_EQ(reply.LineCount(), 3);
    EXPECT_EQ(reply.Line(1), "@12@3\n");
    EXPECT_EQ(reply.Line(5), "");
    EXPECT_EQ(reply.NumberAfterFirstAt(), 12);
    EXPECT_TRUE(reply.Contains("OK"));
    // No @ at all gives -1, but an @ without a number gives 0, so a caller cannot tell "@x" from
    // "@0".
    EXPECT_EQ(MctpReply("OK").NumberAfterFirstAt(), -1);
    EXPECT_EQ(MctpReply("OK @x").NumberAfterFirstAt(), 0);
}

TEST(MctpReply, TextIsCutAtNulAnd1023Bytes)
{
    // The length is passed explicitly because a view made from the bare literal would already end
    // at the NUL.
    EXPECT_EQ(MctpReply(std::string_view("ab\0cd", 5)).Text(), "ab");
    EXPECT_EQ(MctpReply(std::string(5000, 'x')).Text().size(), 1023u);
}

}  // namespace
