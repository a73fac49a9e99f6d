// MD5 and the digest response checked against OpenSSL's and Python's MD5.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "media/Md5.h"
#include "support/CaptureProgram.h"

namespace fs = std::filesystem;

namespace {

// Trailing newlines and carriage returns are stripped so the output can be compared directly with
// a hex digest. If the command prints nothing the result is empty, so callers check its size
// before cutting it up.
std::string Capture(const std::string& command)
{
    std::string out = tarvo::testsupport::CaptureShell(command).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string Python()
{
    // Prefers the fixed system path and otherwise leaves the shell to find python3 through PATH.
    return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

std::string OurHex(const std::string& data)
{
    devlink::MD5Context ctx;
    devlink::MD5Init(&ctx);
    devlink::MD5Update(&ctx, data.data(), data.size());
    uint8_t digest[16];
    devlink::MD5Final(digest, &ctx);
    // Room for 32 hex digits and the terminator that the conversion to std::string on return
    // relies on.
    char hex[33];
    devlink::MD5ToHex(digest, hex);
    return hex;
}

class Md5Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs running at the same time out of each other's
        // directory.
        dir_ = fs::temp_directory_path() / ("devlink_md5_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path WriteInput(const std::string& name, const std::string& data)
    {
        const fs::path p = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any command reads the file. Binary mode keeps random bytes from being translated.
        std::ofstream(p, std::ios::binary) << data;
        return p;
    }

    fs::path dir_;
};

// Lengths around the padding boundaries, the RFC 1321 suite and a large
// random input, each hashed by openssl and hashlib.
TEST_F(Md5Test, MatchesOpensslAndHashlib)
{
    std::vector<std::string> inputs = {
        "", "a", "abc", "message digest", "abcdefghijklmnopqrstuvwxyz",
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
        "12345678901234567890123456789012345678901234567890123456789012345678901234567890"};
    std::mt19937 rng(1321);
    // Padding adds one byte and an 8-byte length to fill 64-byte blocks. 55 bytes fit exactly (55
    // + 1 + 8 = 64), while 56 spill into a second block; 119 and 120 repeat that edge one block
    // later. 1000003 leaves 3 bytes after 15625 full blocks.
    for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 1000003u}) {
        std::string s(len, '\0');
        for (char& c : s)
            c = char(rng());
        inputs.push_back(s);
    }
    for (size_t i = 0; i < inputs.size(); ++i) {
        const fs::path file = WriteInput("in" + std::to_string(i), inputs[i]);
        // With -r openssl prints the digest first and the file name after it, so the first 32
        // characters are the hash.
        const std::string openssl = Capture("openssl dgst -md5 -r '" + file.string() + "'");
        const std::string hashlib =
            Capture(Python() + " -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read()).hexdigest())' '" +
                    file.string() + "'");
        // Stops at the first input when openssl gave no digest, instead of reporting a mismatch
        // for every input.
        ASSERT_GE(openssl.size(), 32u) << "openssl missing?";
        const std::string ours = OurHex(inputs[i]);
        EXPECT_EQ(ours, openssl.substr(0, 32)) << "input " << i << " of " << inputs[i].size();
        EXPECT_EQ(ours, hashlib) << "input " << i;
    }
}

// Feeding the same bytes in pieces of every awkward size gives the same
// digest as one update.
TEST_F(Md5Test, PiecewiseUpdatesEqualOneUpdate)
{
    std::mt19937 rng(7);
    std::string data(10000, '\0');
    for (char& c : data)
        c = char(rng());
    const std::string whole = OurHex(data);
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 4097u}) {
        devlink::MD5Context ctx;
        devlink::MD5Init(&ctx);
        // The last piece is cut to what remains: with 4097 the updates are 4097, 4097 and 1806
        // bytes.
        for (size_t at = 0; at < data.size(); at += piece)
            devlink::MD5Update(&ctx, data.data() + at, std::min(piece, data.size() - at));
        uint8_t digest[16];
        devlink::MD5Final(digest, &ctx);
        char hex[33];
        devlink::MD5ToHex(digest, hex);
        EXPECT_EQ(whole, hex) << "piece " << piece;
        // MD5Final must leave the context all zero, so a context needs MD5Init again before reuse;
        // the comparison covers every byte of the struct.
        const devlink::MD5Context zero{};
        EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof(ctx)), 0) << "context not cleared";
    }
}

TEST_F(Md5Test, Md5StringWritesNoTerminator)
{
    char out[40];
    // The filler makes a stray write visible: if a terminator were written after the 32 digits,
    // out[32] would no longer be 'X'.
    std::memset(out, 'X', sizeof(out));
    devlink::MD5String("abc", out);
    EXPECT_EQ(std::string(out, 32), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(out[32], 'X');
}

// The RFC 2617 example's credentials and challenge, answered without qop:
// HA1, HA2 and MD5(HA1:nonce:HA2) computed by hashlib.
TEST_F(Md5Test, DigestResponseMatchesHashlib)
{
    const char* user = "Mufasa";
    const char* realm = "testrealm@host.com";
    const char* password = "Circle Of Life";
    const char* nonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";
    const char* method = "GET";
    const char* uri = "/dir/index.html";

    // The script repeats the credentials, nonce, method and URI as literals, so a change to the
    // constants above must be made here too.
    const std::string script =
        "import hashlib\n"
        "h=lambda s: hashlib.md5(s.encode()).hexdigest()\n"
        "ha1=h('Mufasa:testrealm@host.com:Circle Of Life')\n"
        "ha2=h('GET:/dir/index.html')\n"
        "print(ha1, ha2, h(ha1+':dcd98b7102dd2f0e8b11d0f600bfb0c093:'+ha2))\n";
    const fs::path py = WriteInput("digest.py", script);
    const std::string ref = Capture(Python() + " '" + py.string() + "'");
    // Three digests joined by two spaces make 98 characters, starting at 0, 33 and 66. Shorter
    // output would make substr(66) throw.
    ASSERT_EQ(ref.size(), 32u * 3 + 2) << ref;
    const std::string refHa1 = ref.substr(0, 32);
    const std::string refHa2 = ref.substr(33, 32);
    const std::string refResponse = ref.substr(66, 32);
    // The RFC's own figures for HA1 and HA2.
    EXPECT_EQ(refHa1, "939e7578ed9e3c518a452acee763bce9");
    EXPECT_EQ(refHa2, "39aff3a2bab6126f332b942af96d3366");

    char ha1[33];
    devlink::DigestHA1(user, realm, password, ha1);
    EXPECT_EQ(refHa1, ha1);
    char response[33];
    devlink::DigestResponse(ha1, nonce, method, uri, response);
    EXPECT_EQ(refResponse, response);

    char out[256];
    // Compares addresses: on success the function returns the caller's buffer. The text check
    // after it shows that the single call agrees with the two-step HA1 and response route.
    EXPECT_EQ(devlink::DigestAuthResponse(out, user, realm, password, nonce, method, uri), out);
    EXPECT_EQ(refResponse, out);
}

TEST_F(Md5Test, DigestAuthResponseRefusesAnyNullInput)
{
    char out[256] = "untouched";
    const char* v = "x";
    // Each pass nulls exactly one of the six inputs, so every argument's check is exercised on its
    // own.
    for (int missing = 0; missing < 6; ++missing) {
        const char* in[6] = {v, v, v, v, v, v};
        in[missing] = nullptr;
        EXPECT_EQ(devlink::DigestAuthResponse(out, in[0], in[1], in[2], in[3], in[4], in[5]),
                  nullptr)
            << missing;
    }
    // Checked once after all six calls, since a write by any of them would still show here.
    EXPECT_STREQ(out, "untouched");
}

}  // namespace
