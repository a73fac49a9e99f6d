// The door encoding against Python's base64 with the alphabet translated,
// and the alphabet setting.

#include "media/DoorEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace devlink {
namespace {

TEST(DoorEncoding, EncodesAndDecodesWithTheDefaultOrder)
{
    // Expected texts: base64.b64encode(x).translate(standard -> default order).
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"a", "me=="},
        {"ab", "mk8="},
        {"abc", "mk9x"},
        {"mon 08:00-18:00", "pkXI830Scx0K/h4Scx0K"},
        {std::string("\0\xff\xfe", 3), "0dZY"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DoorEncode(c.bytes.data(), c.bytes.size()), c.text) << c.text;
        EXPECT_EQ(DoorDecode(c.text), c.bytes) << c.text;
    }
    // Characters outside the alphabet are skipped; a '=' ends the text.
    EXPECT_EQ(DoorDecode("mk\r\n9x"), "abc");
    EXPECT_EQ(DoorDecode("mk9xme==mk9x"), "abca");
}

TEST(DoorEncoding, AlphabetIsASettingOfPermutationsOnly)
{
    EXPECT_TRUE(IsDoorAlphabet(kDefaultDoorAlphabet));
    const std::string standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (const std::string& bad : {std::string(), standard.substr(1), "A" + standard.substr(1) + "A",
                                   "-" + standard.substr(1), standard + "="}) {
        EXPECT_FALSE(SetDoorAlphabet(bad)) << bad;
        EXPECT_EQ(DoorAlphabet(), kDefaultDoorAlphabet);
    }
    ASSERT_TRUE(SetDoorAlphabet(standard));
    EXPECT_EQ(DoorEncode("abc", 3), "YWJj");
    EXPECT_EQ(DoorDecode("YWI="), "ab");
    ASSERT_TRUE(SetDoorAlphabet(kDefaultDoorAlphabet));
    EXPECT_EQ(DoorEncode("abc", 3), "mk9x");
}

}  // namespace
}  // namespace devlink
