/*
 * Checks the helpers that pick values out of text replies: a number or text up to the line end,
 * text between a start string and an end character, and the part after an '@'. Outputs preset with
 * a marker show whether a failed lookup leaves them alone.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "media/ReplyText.h"

namespace {

using devlink::GetDelimitedText;
using devlink::GetReplyFieldInt;
using devlink::GetReplyFieldText;

TEST(ReplyTextTest, FieldInt)
{
    struct Case {
        std::string reply;
        const char* key;
        int result;
        int value;
    };
    const Case cases[] = {
        {"MCTP/1.0 200 OK\r\nCSeq: 42\r\n", "CSeq: ", 1, 42},
        {"Count=-7\r\n", "Count=", 1, -7},
        {"Count=  15abc\r\n", "Count=", 1, 15},
        {"Count=abc\r\n", "Count=", 1, 0},
        {"Count=99999999999999\r\n", "Count=", 1, INT_MAX},
        // The number never comes from the next line.
        {"Count=\r\n12\r\n", "Count=", 1, 0},
        {"Count=12", "Count=", 0, -1},      // no line end
        {"Other=12\r\n", "Count=", 0, -1},  // no key
        {"", "Count=", 0, -1},
    };
    for (const Case& c : cases) {
        // The preset -1 tells an untouched output from a parsed 0: "Count=abc" gives result 1 and
        // value 0, while a missing line end gives result 0 and leaves -1.
        int value = -1;
        EXPECT_EQ(GetReplyFieldInt(c.reply, c.key, &value), c.result) << c.reply;
        EXPECT_EQ(value, c.value) << c.reply;
    }
}

TEST(ReplyTextTest, FieldTextIsCutToTheBuffer)
{
    // Room for seven characters and the terminator, so camera-front-door is cut to "camera-" and
    // the call still returns 1.
    char out[8];
    EXPECT_EQ(GetReplyFieldText("Name=camera-front-door\r\n", "Name=", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "camera-");
    EXPECT_EQ(GetReplyFieldText("Name=\r\n", "Name=", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "keep");
    EXPECT_EQ(GetReplyFieldText("Name=abc", "Name=", out, sizeof(out)), 0);
    EXPECT_EQ(GetReplyFieldText("abc\r\n", "Name=", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "keep");
}

// A reply held in a buffer without a terminating zero is never read past its
// end: the search sees only the given bytes.
TEST(ReplyTextTest, UnterminatedBufferIsNotOverread)
{
    const char raw[] = {'K', '=', '1', '2', '\r'};  // "\r\n" would follow only past the end
    std::string_view reply(raw, sizeof(raw));
    int value = -1;
    EXPECT_EQ(GetReplyFieldInt(reply, "K=", &value), 0);
    char out[16];
    EXPECT_EQ(GetReplyFieldText(reply, "K=", out, sizeof(out)), 0);
    EXPECT_FALSE(GetDelimitedText(reply, "K=", out, sizeof(out), "\n"));
}

TEST(ReplyTextTest, DelimitedText)
{
    struct Case {
        const char* text;
        const char* start;
        const char* ends;
        bool found;
        const char* want;
    };
    // The ends string is a set of which one character is enough: the third case stops at '\r' with
    // no ';' present. The end of the text does not count as an end, so the fourth case finds
    // nothing.
    const Case cases[] = {
        {"WWW-Authenticate: Digest realm=\"x\"\r\n", "realm=\"", "\"", true, "x"},
        {"Session: 12345678;timeout=60\r\n", "Session: ", ";\r\n", true, "12345678"},
        {"Session: 12345678\r\n", "Session: ", ";\r\n", true, "12345678"},
        {"Session: 12345678", "Session: ", ";\r\n", false, ""},
        {"nothing here", "Session: ", ";", false, ""},
        {"a=;", "a=", ";", true, ""},
    };
    for (const Case& c : cases) {
        // Zeroed so that the comparison below has a valid string to read when nothing is found.
        char out[32] = {};
        EXPECT_EQ(GetDelimitedText(c.text, c.start, out, sizeof(out), c.ends), c.found) << c.text;
        EXPECT_STREQ(out, c.want) << c.text;
    }
    char small[4];
    EXPECT_TRUE(GetDelimitedText("id=abcdef;", "id=", small, sizeof(small), ";"));
    EXPECT_STREQ(small, "abc");
}

TEST(ReplyTextTest, ParseAtField)
{
    std::string out = "old";
    const std::string text = "CMD:ALARM@3@1";
    // The field starts after the first '@' and keeps later ones. The returned pointer is the end
    // of the text, 13 characters in.
    EXPECT_EQ(devlink::ParseAtField(text, out), text.data() + text.size());
    EXPECT_EQ(out, "3@1");
    out = "old";
    EXPECT_EQ(devlink::ParseAtField("no field", out), nullptr);
    EXPECT_EQ(out, "old");
    // An empty field still returns a pointer, which tells it from a text without '@', where the
    // result is nullptr and out keeps its old value.
    EXPECT_NE(devlink::ParseAtField("trailing@", out), nullptr);
    EXPECT_EQ(out, "");
}

}  // namespace
