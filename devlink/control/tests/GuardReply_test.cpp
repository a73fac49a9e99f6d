/*
 * Checks how GuardReply turns the text of a server's answer into codes, field values, numbers and
 * user records. Each test builds a reply from a literal string, so no connection is needed. Tables
 * hold the cases where the order of tests or a flag decides the code, and a failing row prints its
 * text. The user list test also follows the caller's array and count, which the parser fills and
 * advances.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/GuardReply.h"

namespace {

using devlink::GuardReply;

TEST(GuardReply, MapsServerMessagesInTableOrder)
{
    const struct {
        const char* message;
        int code;
    } cases[] = {
        {"User not exist", -1},
        {"Authentication failed", -1},
        {"No IPC Found", 0},
        {"User already loged in", -2},
        {"Authentication Required", -7},
        {"Disk full", -5},
        {"", -5},
        {"x Authentication failed; No IPC Found", -1},  // the first test that holds wins
        {"authentication required", -5},                // case-sensitive
    };
    for (const auto& c : cases)
        EXPECT_EQ(devlink::MapServerMessage(c.message), c.code) << c.message;
}

TEST(GuardReply, ReadsFieldValuesToTheLineEnd)
{
    // A value ends at either \r\n or a bare \n. IntValue skips the blank before -42 and stops at
    // the x, and a missing field reads as 0, the same as a real zero.
    const GuardReply reply("HTTP/1.1 200 OK\r\n\r\nResponse=Success\r\nchan=17\nlevel= -42x\r\n"
                           "open=5");
    EXPECT_TRUE(reply.HasOk());
    EXPECT_EQ(reply.Value("Response="), "Success");
    EXPECT_EQ(reply.IntValue("chan="), 17);
    EXPECT_EQ(reply.IntValue("level="), -42);
    EXPECT_EQ(reply.Value("open="), "");  // no line end behind it
    EXPECT_EQ(reply.IntValue("missing="), 0);
    EXPECT_FALSE(reply.Refused());

    const std::string longValue = "Message=" + std::string(60, 'a') + "\r\n";
    EXPECT_EQ(GuardReply(longValue).Value("Message=").size(), GuardReply::kFieldChars);
}

TEST(GuardReply, ReadsTheBodyLengthOfTwoSpellings)
{
    EXPECT_EQ(GuardReply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n").ContentLength(), 100);
    EXPECT_EQ(GuardReply("HTTP/1.1 200 OK\r\nContent-length: 7\r\n\r\n").ContentLength(), 7);
    // An all-lowercase name is not matched and gives 0, just as a reply without the header does.
    EXPECT_EQ(GuardReply("HTTP/1.1 200 OK\r\ncontent-length: 9\r\n\r\n").ContentLength(), 0);
    EXPECT_EQ(GuardReply("HTTP/1.1 200 OK\r\n\r\n").ContentLength(), 0);
}

TEST(GuardReply, ReadsDeviceRefusals)
{
    // Code 401 splits on the message: "Authentication Required" gives -7, anything else -6. Code
    // -5 becomes -9 only when the caller passes true; otherwise it falls to the general -3, as do
    // 500 and a missing code.
    const struct {
        const char* text;
        bool knowsMinusFive;
        int code;
    } cases[] = {
        {"Response=Error\r\nMessage=Authentication Required\r\nErrorCode=401\r\n", true, -7},
        {"Response=Error\r\nMessage=x\r\nErrorCode=401\r\n", true, -6},
        {"Response=Error\r\nMessage=x\r\nErrorCode=-5\r\n", true, -9},
        {"Response=Error\r\nMessage=x\r\nErrorCode=-5\r\n", false, -3},
        {"Response=Error\r\nMessage=x\r\nErrorCode=500\r\n", true, -3},
        {"Response=Error\r\nMessage=x\r\n", true, -3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GuardReply(c.text).DeviceStatusCode(c.knowsMinusFive), c.code) << c.text;
}

TEST(GuardReply, FindsNumbersBetweenAmpersands)
{
    // One ampersand can close a number and open the next, so "&123&4&" yields 123 and 4. "&7"
    // yields nothing because no ampersand closes it, and the empty gap in "&&5&" counts as 0.
    const struct {
        const char* text;
        std::vector<int> numbers;
    } cases[] = {
        {"ids=&12&34&\r\n", {12, 34}},
        {"&123&4&", {123, 4}},
        {"&7", {}},
        {"a&1&b", {1}},
        {"&&5&", {0, 5}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<int> found;
        GuardReply(c.text).ForEachEnclosedNumber([&](int n) {
            found.push_back(n);
            return true;
        });
        EXPECT_EQ(found, c.numbers) << c.text;
    }
}

TEST(GuardReply, ParsesUserLists)
{
    const std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    GuardUserInfo users[3] = {};
    int count = 0;
    // "pa+/" decodes 62 and 63; "c2VjcmV0" is "secret".
    const std::string body =
        R"({"Data":[{"id":"3","username":"ann","passwd":"c2VjcmV0","right":"1"},)"
        R"({"id":"4","username":"bob","passwd":"YQ==","right":"2"}]})";
    EXPECT_EQ(GuardReply(head + body).ParseUsers(users, 3, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(users[0].id, 3);
    EXPECT_STREQ(users[0].username, "ann");
    EXPECT_STREQ(users[0].password, "secret");
    EXPECT_EQ(users[0].right, 1);
    EXPECT_STREQ(users[1].password, "a");

    // The count is where storing starts; the capacity where it ends.
    count = 2;
    // Starting at 2 with room for 3 leaves one slot: ann goes into users[2], bob is dropped, and
    // the result is still 0.
    EXPECT_EQ(GuardReply(head + body).ParseUsers(users, 3, &count), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(users[2].id, 3);

    GuardUserInfo special = {};
    count = 0;
    EXPECT_EQ(GuardReply(head + R"({"Data":[{"id":"1","username":"u","passwd":"+/+/","right":"0"}]})")
                  .ParseUsers(&special, 1, &count),
              0);
    // The sextets 62, 63, 62, 63 join to the bits 11111011 11111111 10111111, so bytes above 0x7F
    // must come through unchanged.
    EXPECT_EQ(std::string(special.password), "\xFB\xFF\xBF");

    count = 5;
    // An empty list is a success that leaves count alone, even at 5 with a capacity of 3. A body
    // without "Data", or a text without the header's blank line, gives -3.
    EXPECT_EQ(GuardReply(head + R"({"Data":[]})").ParseUsers(users, 3, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(GuardReply(head + "{}").ParseUsers(users, 3, &count), -3);
    EXPECT_EQ(GuardReply(R"({"Data":[]})").ParseUsers(users, 3, &count), -3);

    // Values over 63 characters are cut and stay inside the fields.
    const std::string longName(100, 'n');
    const std::string longPass(100, 'Q');
    count = 0;
    EXPECT_EQ(GuardReply(head + R"({"Data":[{"id":"1","username":")" + longName +
                         R"(","passwd":")" + longPass + R"(","right":"0"}]})")
                  .ParseUsers(users, 1, &count),
              0);
    EXPECT_EQ(std::string(users[0].username), std::string(63, 'n'));
    // The cut to 63 characters comes before decoding: 15 full groups of four give 45 bytes, and
    // the 3 characters left over add none.
    EXPECT_EQ(std::string(users[0].password).size(), 45u);

    // A user cut short ends the list; the users before it stay.
    count = 0;
    EXPECT_EQ(GuardReply(head + R"({"Data":[{"id":"9","username":"z","passwd":"YQ==","right":"1"},)"
                                R"({"id":"10","username":"y"}]})")
                  .ParseUsers(users, 3, &count),
              0);
    EXPECT_EQ(count, 1);
}

}  // namespace
