/*
 * Checks the bytes sent to a device: the request line with its number and text encoding, the JSON
 * array and the 40-byte binary command header. Expected values are written out in full, because
 * spacing, escaping and byte order are all part of the format. Request lines end in a time field,
 * so the tests that compare a whole line first install a fixed tick source. The locale and the
 * tick source are process-wide, and the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "control/CJsonArrayBuilder.h"
#include "control/GuardCommandHeader.h"
#include "control/GuardRequest.h"

namespace {

using devlink::GuardRequest;

TEST(GuardRequest, FormatsOneDecimal)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {{0.5f, "0.5"}, {2.0f, "2.0"}, {-1.25f, "-1.2"}, {0.05f, "0.1"}, {1234.56f, "1234.6"}};
    // -1.25 is exact in binary, so the tie goes to the even digit, -1.2; 0.05f is stored slightly
    // above 0.05 and rounds up to 0.1.
    for (const auto& c : cases) {
        char printed[64];
        std::snprintf(printed, sizeof printed, "%.1f", static_cast<double>(c.value));
        EXPECT_EQ(GuardRequest::FormatFloat1(c.value), c.text);
        EXPECT_EQ(GuardRequest::FormatFloat1(c.value), printed);  // same rounding as printf
    }
}

// A locale with a decimal comma: the system's, or one compiled once into a
// folder that later runs reuse.
bool SetCommaLocale(const std::filesystem::path& dir)
{
    if (std::setlocale(LC_ALL, "de_DE.UTF-8"))
        return true;
    std::filesystem::create_directories(dir);
    const std::string cmd = "localedef -i de_DE -f UTF-8 " + (dir / "de_DE.UTF-8").string() +
                            " >/dev/null 2>&1";
    // The compiler runs only when no earlier run left its LC_NUMERIC file in the folder.
    if (!std::filesystem::exists(dir / "de_DE.UTF-8" / "LC_NUMERIC") && std::system(cmd.c_str()) != 0)
        return false;
    // glibc looks in LOCPATH for locales, so it must be set before the second setlocale call.
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

TEST(GuardRequest, NumbersIgnoreTheCallersLocale)
{
    const auto dir = std::filesystem::temp_directory_path() / "tarvo_test_locales";
    const bool comma = SetCommaLocale(dir);
    if (comma) {
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 0.5);
        EXPECT_STREQ(printed, "0,5");  // the locale is in force
    }
    EXPECT_EQ(GuardRequest::FormatFloat1(0.5f), "0.5");
    GuardRequest request("x");
    request.Int("n", 1234567);
    std::string line;
    ASSERT_TRUE(request.Finish(100, false, line));
    // The number must carry no grouping marks such as 1.234.567.
    EXPECT_NE(line.find("&n=1234567&time="), std::string::npos);
    // Restored before the skip below, because GTEST_SKIP returns from the test and the locale
    // would stay in force for later ones.
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma could be set";
}

TEST(GuardRequest, BuildsTheLineWithEncodedTextsAndALimit)
{
    // A negative tick shows that the time field is printed as a signed number.
    GuardRequest::SetTickSource([] { return -5; });
    GuardRequest request("setx");
    request.Int("a", -1).Text("t", "a b&c=d+e#\r\n").Base64Text("p", "ab+/c==");
    std::string line;
    ASSERT_TRUE(request.Finish(1024, false, line));
    EXPECT_EQ(line, "GET /manager?action=setx&a=-1&t=a%20b%26c%3Dd%2Be%23%0D%0A&p=ab+/c==&time=-5 HTTP/1.1");
    // The limit counts one character more than the line: size() + 1 passes and size() itself is
    // refused.
    EXPECT_TRUE(request.Finish(line.size() + 1, false, line));
    EXPECT_FALSE(request.Finish(line.size(), false, line));

    GuardRequest::SetTickSource([] { return 0x01020304; });
    // With the flag true the four bytes of the tick are reversed before printing.
    ASSERT_TRUE(GuardRequest("g").Finish(1024, true, line));
    EXPECT_EQ(line, "GET /manager?action=g&time=67305985 HTTP/1.1");  // 0x04030201
    GuardRequest::SetTickSource(nullptr);
}

TEST(GuardRequest, ReadsTextFieldsWithinTheirWidth)
{
    // All four characters are used and no terminator follows, so only the given width stops the
    // read.
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(GuardRequest::FieldText(unterminated, sizeof unterminated), "abcd");
    EXPECT_EQ(GuardRequest::FieldText("ab\0cd", 5), "ab");
}

TEST(CJsonArrayBuilder, PrintsObjectsCompactlyInOrder)
{
    {
        devlink::CJsonArrayBuilder empty;
        EXPECT_STREQ(empty.Print(), "[]");
    }
    devlink::CJsonArrayBuilder builder;
    for (int i = 0; i < 2; ++i) {
        devlink::CJsonItem* item = builder.AddObject();
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->AddString("name", i == 0 ? "door \"A\"" : "B"));
        // INT_MIN is written as -2147483647 - 1 because 2147483648 does not fit an int; the second
        // object gets the value one above it.
        ASSERT_TRUE(item->AddNumber("type", -2147483647 - 1 + i));
    }
    EXPECT_STREQ(builder.Print(),
                 R"([{"name":"door \"A\"","type":-2147483648},{"name":"B","type":-2147483647}])");
}

TEST(GuardCommandHeader, LaysOutFortyBytes)
{
    std::array<unsigned char, 40> header{};
    ASSERT_TRUE(devlink::GuardCommandHeader::Build("abc", 1, 10, header));
    // The name starts at 0, the first number at 20, the text at 24 with 12 bytes, and the second
    // number at 36. Both numbers are little-endian.
    const unsigned char expected[40] = {'D', 'R', 'X', 'C', 'O', 'N', 'S', 'O', 'L', 'E', 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'a', 'b',
                                        'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header.data(), expected, 40), 0);
    // Twelve characters fill the text field with no terminator; a thirteenth makes Build fail.
    ASSERT_TRUE(devlink::GuardCommandHeader::Build("abcdefghijkl", -1, 0, header));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()) + 24, 12), "abcdefghijkl");
    EXPECT_EQ(header[20], 0xFF);
    EXPECT_EQ(header[36], 0);
    EXPECT_FALSE(devlink::GuardCommandHeader::Build("abcdefghijklm", 0, 0, header));
    // The length sits in bytes 4 to 7, low byte first: 0x2710 is 10000. The leading nines must not
    // affect it.
    const unsigned char reply[8] = {9, 9, 9, 9, 0x10, 0x27, 0, 0};
    EXPECT_EQ(devlink::GuardCommandHeader::ReplyBodyLength(reply), 10000);
}

}  // namespace
