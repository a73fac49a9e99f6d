/*
 * Checks the pieces that requests are built from: splitting an address into host, port and path,
 * turning spaces into zeros, the HTTP header block and percent-encoding of query values. Results
 * are compared as whole strings, so a change in header order or in the case of hex digits fails a
 * test.
 */
#include <gtest/gtest.h>

#include <string>

#include "media/RequestText.h"

namespace {

TEST(RequestTextTest, SplitHostPortAndUrlPath)
{
    struct Case {
        const char* address;
        const char* host;
        int port;
        const char* path;
    };
    // Without a port the result is 554. Colons inside brackets belong to the host, and the
    // brackets themselves are dropped.
    const Case cases[] = {
        {"192.168.1.20:8554/live", "192.168.1.20", 8554, "/live"},
        {"192.168.1.20", "192.168.1.20", 554, ""},
        {"192.168.1.20/live/ch1", "192.168.1.20", 554, "/live/ch1"},
        {"cam.example:8554/live/ch1", "cam.example", 8554, "/live/ch1"},
        {"host:80/a:b", "host", 80, "/a:b"},  // a ':' in the path is not a port
        {"[::1]:554", "::1", 554, ""},
        {"[::1]:8554/live", "::1", 8554, "/live"},
        {"[fe80::2]", "fe80::2", 554, ""},
        {"[2001:db8::5]/x", "2001:db8::5", 554, "/x"},
        {"", "", 554, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with wrong values to show that they are written even for an empty
        // address, which gives an empty host and port 554.
        std::string host = "junk";
        int port = -1;
        devlink::SplitHostPort(host, port, c.address);
        EXPECT_EQ(host, c.host) << c.address;
        EXPECT_EQ(port, c.port) << c.address;
        EXPECT_EQ(devlink::CopyUrlPath(c.address), c.path) << c.address;
    }
}

TEST(RequestTextTest, SpacesToZerosTouchesOnlyTheFirst32Characters)
{
    // The x at index 3 stays: three zeros, x and 28 zeros fill the first 32 places, and the last 8
    // spaces remain.
    std::string text(40, ' ');
    text[3] = 'x';
    devlink::SpacesToZeros(text.data());
    EXPECT_EQ(text, "000x" + std::string(28, '0') + std::string(8, ' '));
    // In a text shorter than 32 characters the work ends at the terminator.
    char shortText[] = " a b";
    devlink::SpacesToZeros(shortText);
    EXPECT_STREQ(shortText, "0a0b");
}

TEST(RequestTextTest, HttpHeader)
{
    const std::string header =
        devlink::BuildHttpHeader("GET /manager?action=login HTTP/1.1", "10.0.0.9:80", "c00k1e", 17);
    EXPECT_EQ(header,
              "GET /manager?action=login HTTP/1.1\r\n"
              "Accept: text/plain, */*; q=0.01\r\n"
              "Accept-Language: zh-CN\r\n"
              "Accept-Encoding: gzip, deflate\r\n"
              "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
              "Content-Length: 17\r\n"
              "Host: 10.0.0.9:80\r\n"
              "DNT: 1\r\n"
              "Connection: Keep-Alive\r\n"
              "Cookie: UserType=admin; usercookie=c00k1e\r\n"
              "\r\n");
}

TEST(RequestTextTest, EncodeQueryValueEncodesWhatCouldEndTheValue)
{
    using devlink::QueryValueKind;
    struct Case {
        // A std::string with its own length, since one value holds a zero byte that would end a C
        // string after the n.
        std::string value;
        QueryValueKind kind;
        const char* encoded;
    };
    // Text encodes '+' and '=', while Base64 keeps them because they are part of such data. Both
    // kinds encode '&' and the space.
    const Case cases[] = {
        {"Front door-2:cam.1", QueryValueKind::Text, "Front%20door-2:cam.1"},
        {"a&b=c#d?e+f%g", QueryValueKind::Text, "a%26b%3Dc%23d%3Fe%2Bf%25g"},
        {"x\r\nGET / HTTP/1.1", QueryValueKind::Text, "x%0D%0AGET%20/%20HTTP/1.1"},
        {std::string("n\0\x7f\xc3\xa9", 5), QueryValueKind::Text, "n%00%7F%C3%A9"},
        {"%20", QueryValueKind::Text, "%2520"},  // encoded once, never decoded first
        {"YWI+Lz8=", QueryValueKind::Base64, "YWI+Lz8="},
        {"a&b c", QueryValueKind::Base64, "a%26b%20c"},
        {"", QueryValueKind::Text, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devlink::EncodeQueryValue(c.value, c.kind), c.encoded) << c.value;
}

}  // namespace
