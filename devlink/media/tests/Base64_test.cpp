// Standard Base64 checked against coreutils' base64; the session-opener token
// checked as the same scheme over its own alphabet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "media/Base64.h"
#include "support/CaptureProgram.h"

namespace fs = std::filesystem;

namespace {

std::string Capture(const std::string& command)
{
    return tarvo::testsupport::CaptureShell(command).out;
}

std::string RandomBytes(std::mt19937& rng, size_t n)
{
    std::string s(n, '\0');
    for (char& c : s)
        c = char(rng());
    return s;
}

class Base64Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("devlink_b64_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path Write(const std::string& name, const std::string& data)
    {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }
    fs::path dir_;
};

// Every length from 0 to 100 (all three tails) and a long input: our encoding
// equals base64 -w0, and our decoder reads base64's wrapped output (line
// breaks every 76 characters are skipped) back to the bytes.
TEST_F(Base64Test, MatchesCoreutils)
{
    std::mt19937 rng(4648);
    for (size_t len = 0; len <= 100; len += (len < 10 ? 1 : 7)) {
        const std::string data = RandomBytes(rng, len);
        const fs::path in = Write("in", data);
        const std::string ref = Capture("base64 -w0 '" + in.string() + "'");
        EXPECT_EQ(devlink::Base64Encode(data.data(), data.size()), ref) << len;
        EXPECT_EQ(devlink::Base64Decode(ref), data) << len;
    }
    const std::string big = RandomBytes(rng, 100000);
    const std::string wrapped = Capture("base64 '" + Write("big", big).string() + "'");
    ASSERT_NE(wrapped.find('\n'), std::string::npos);
    EXPECT_EQ(devlink::Base64Decode(wrapped), big);

    // And coreutils decodes what we encode.
    const fs::path ours = Write("ours", devlink::Base64Encode(big.data(), big.size()));
    EXPECT_EQ(Capture("base64 -d '" + ours.string() + "'"), big);
}

// A parameter set from an SDP: its zero bytes must survive the decoding.
TEST_F(Base64Test, DecodeKeepsZeroBytes)
{
    const std::string sps("\x67\x42\x00\x1f\x00\x00\x00\x01\xe9\x00", 10);
    const std::string text = devlink::Base64Encode(sps.data(), sps.size());
    EXPECT_EQ(text, "Z0IAHwAAAAHpAA==");
    EXPECT_EQ(devlink::Base64Decode(text), sps);
    EXPECT_EQ(devlink::Base64Decode("AAAA"), std::string(3, '\0'));
}

TEST_F(Base64Test, DecodeStopsAtPaddingAndSkipsForeignCharacters)
{
    struct Case {
        const char* text;
        std::string want;
    };
    const Case cases[] = {
        {"TWFu", "Man"},
        {"TWE=", "Ma"},
        {"TQ==", "M"},
        {"TWE=TWFu", "Ma"},     // nothing after the first '='
        {"T W\r\nF*u", "Man"},  // blanks, line breaks and '*' skipped
        {"TWFuT", "Man"},       // a lone sextet carries no byte
        {"TWFuTW", "ManM"},     // a short group without padding
        {"", ""},
        {"====", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(devlink::Base64Decode(c.text), c.want) << c.text;
}

TEST_F(Base64Test, TokenAlphabetIsUsableInOpeners)
{
    const std::string_view a = devlink::kLoginTokenAlphabet;
    ASSERT_EQ(a.size(), 64u);
    EXPECT_EQ(std::set<char>(a.begin(), a.end()).size(), 64u);
    for (char c : a) {
        EXPECT_TRUE(c > ' ' && c < 127) << int(c);
        EXPECT_NE(c, '&');
        EXPECT_NE(c, '=');
    }
}

// The token is standard Base64 with each character replaced by the one at
// the same index in the token alphabet; padding stays '='.
TEST_F(Base64Test, TokenIsBase64OverItsOwnAlphabet)
{
    static const std::string standard =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::mt19937 rng(9);
    for (size_t len = 0; len < 40; ++len) {
        const std::string data = len == 0 ? std::string("admin:12345") : RandomBytes(rng, len);
        std::string expected = devlink::Base64Encode(data.data(), data.size());
        for (char& c : expected) {
            if (c != '=')
                c = devlink::kLoginTokenAlphabet[standard.find(c)];
        }
        const std::string token = devlink::EncodeLoginToken(data.data(), data.size());
        EXPECT_EQ(token, expected) << len;
        EXPECT_EQ(devlink::DecodeLoginToken(token), data) << len;
    }
}

}  // namespace
