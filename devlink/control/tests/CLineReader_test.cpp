/*
 * Checks that the reader counts and hands out the lines of a text, keeps each line feed it reads,
 * and respects the buffer size it is given. Counting and reading work on the same text position,
 * so a count can come before the reads.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "control/CLineReader.h"

using devlink::CLineReader;

namespace {

TEST(CLineReader, CountsLinesWithAndWithoutFinalLineFeed)
{
    struct Case {
        const char* text;
        int lines;
    };
    const Case cases[] = {
        {nullptr, 0},
        {"", 0},
        {"\n", 1},
        {"a", 1},
        {"a\nb", 2},
        {"a\nb\n", 2},
        {"\n\n\n", 3},
        {"CMD:X MCTP/1.0\n@1@2@3\nEND\n", 3},
    };
    for (const Case& c : cases) {
        CLineReader reader(c.text);
        EXPECT_EQ(reader.CountLines(), c.lines) << (c.text ? c.text : "(null)");
    }
}

TEST(CLineReader, ReadsEachLineThenStopsWithoutTouchingTheBuffer)
{
    CLineReader reader;
    reader.Attach("one\ntwo");
    char buffer[16];
    EXPECT_EQ(reader.CountLines(), 2);  // also rewinds
    ASSERT_EQ(reader.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "one\n");
    ASSERT_EQ(reader.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "two");
    // A marker in the buffer shows that a read at the end changes nothing, so callers must test
    // the result and not the buffer.
    std::strcpy(buffer, "kept");
    EXPECT_EQ(reader.ReadLine(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "kept");
}

TEST(CLineReader, CutsALongLineToTheBufferAndSkipsItsRest)
{
    CLineReader reader("0123456789\nnext\n");
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    // Capacity 5 holds four characters and the terminator; 456789 and the line feed are dropped.
    ASSERT_EQ(reader.ReadLine(buffer, 5), 1);
    EXPECT_STREQ(buffer, "0123");
    EXPECT_EQ(buffer[5], 'x');  // nothing written past capacity
    ASSERT_EQ(reader.ReadLine(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "next\n");
    EXPECT_EQ(reader.ReadLine(buffer, 0), 0);
}

}  // namespace
