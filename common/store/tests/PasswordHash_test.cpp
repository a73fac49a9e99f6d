// Password hashes checked against the openssl command line, and the
// verification of every form a PASSWORD column may hold.

#include "store/PasswordHash.h"

#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using tarvo::store::PasswordHash;

namespace {

std::string Hex(const std::string& bytes)
{
    std::string hex;
    char two[3];
    // The loop variable must be unsigned: a negative char would be widened to eight hex digits,
    // and cut to the buffer's two, so that 0xfe would come out as ff.
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    return hex;
}

// Builds the same stored form in two ways, with Make and with the openssl program, so that the
// hash is compared with an independent implementation. The process id in the folder name keeps
// test processes that run at the same time apart.
class PasswordHashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("tarvo_pwhash_" + std::to_string(::getpid()));
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // What openssl derives, as the stored form writes it.
    std::string OpensslForm(const std::string& password, const std::string& salt, int iterations)
    {
        const fs::path key = m_dir / "key.bin";
        // Password and salt are passed in hex because a program argument ends at the first zero
        // byte, and one of the salts below begins with one.
        const int status = tarvo::testsupport::RunProgram(
            {"openssl", "kdf", "-keylen", "32", "-kdfopt", "digest:SHA256", "-kdfopt", "hexpass:" + Hex(password),
             "-kdfopt", "hexsalt:" + Hex(salt), "-kdfopt", "iter:" + std::to_string(iterations), "-binary", "-out",
             key.string(), "PBKDF2"});
        EXPECT_EQ(status, 0);
        // The order of the two OpensslBase64 calls is left to the compiler. That does no harm
        // although they share their scratch files, since each call writes, runs and reads before
        // the other begins, and the key lies in a file of its own.
        return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + OpensslBase64(salt) + "$" +
               OpensslBase64(tarvo::testsupport::ReadText(key));
    }

    std::string OpensslBase64(const std::string& bytes)
    {
        const fs::path in = m_dir / "b64.in", out = m_dir / "b64.out";
        tarvo::testsupport::WriteFile(in, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        // -A puts the output on one line without a line end, so the text can be joined into the
        // stored form as it is.
        EXPECT_EQ(tarvo::testsupport::RunProgram({"openssl", "base64", "-A", "-in", in.string()}, {{}, out, {}}), 0);
        return tarvo::testsupport::ReadText(out);
    }

    // With the salt given by the caller the result is repeatable, which the comparison with
    // openssl and the hand-altered forms below depend on.
    static std::string Make(const std::string& password, const std::string& salt, int iterations)
    {
        return PasswordHash::Make(
            password, std::span(reinterpret_cast<const std::uint8_t*>(salt.data()), salt.size()), iterations);
    }

    fs::path m_dir;
};

TEST_F(PasswordHashTest, DerivedKeysEqualOpenssls)
{
    // The length 6 keeps the leading zero byte in the string; with the ten digits the salt has 16
    // bytes.
    const std::string salt16 = std::string("\x00\x01\x02\x03\xfe\xff", 6) + "0123456789";
    struct Case {
        std::string password;
        std::string salt;
        int iterations;
    } cases[] = {
        {"admin", salt16, PasswordHash::kIterations},
        {"", salt16, 1000},
        {"密码 with $ and = signs", salt16, 1000},
        {std::string(31, 'x'), "s", 1},
        {"admin", std::string(64, '\x80'), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " / " + std::to_string(c.iterations));
        const std::string stored = Make(c.password, c.salt, c.iterations);
        EXPECT_EQ(stored, OpensslForm(c.password, c.salt, c.iterations));
        const PasswordHash::Check check = PasswordHash::Verify(c.password, stored);
        EXPECT_TRUE(check.matches);
    }
}

TEST_F(PasswordHashTest, NewFormsHaveTheCurrentCostAndTheirOwnSalt)
{
    const std::string a = PasswordHash::Make("secret"), b = PasswordHash::Make("secret");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    // 16 bytes of salt are 24 Base64 characters, 32 bytes of key 44.
    EXPECT_EQ(a.rfind("pbkdf2-sha256$600000$", 0), 0u) << a;
    // The prefix has 21 characters, so the whole form has 21 + 24 + 1 + 44 = 90.
    EXPECT_EQ(a.size(), std::string("pbkdf2-sha256$600000$").size() + 24 + 1 + 44);
    for (const std::string& stored : {a, b}) {
        const auto right = PasswordHash::Verify("secret", stored);
        EXPECT_TRUE(right.matches);
        EXPECT_FALSE(right.needsRehash);
    }
    EXPECT_FALSE(PasswordHash::Verify("Secret", a).matches);
    EXPECT_FALSE(PasswordHash::Verify("", b).matches);
}

TEST_F(PasswordHashTest, StoredFormsAndWhatTheLoginDoesWithThem)
{
    const std::string salt16(16, 's');
    const std::string current = Make("pw", salt16, PasswordHash::kIterations);
    const std::string cheap = Make("pw", salt16, 1000);
    // Full cost but only 8 bytes of salt: the password still matches, and the short salt alone
    // must ask for a rehash.
    const std::string shortSalt = Make("pw", "12345678", PasswordHash::kIterations);
    // Scheme, cost and salt with their separators, up to where the key starts. Cases cut the key
    // by Base64 groups of 4 characters for 3 bytes: 20 characters leave 15 bytes, and 44 less 4
    // leave 30.
    const std::string prefix = "pbkdf2-sha256$1000$" + OpensslBase64(salt16) + "$";
    // Salt and key that are right for cost 1000. Put behind the cost 1e3 they would match if the
    // cost were read as a floating-point number, so that case tests the parsing and not the key.
    const std::string saltAndKey = cheap.substr(std::string("pbkdf2-sha256$1000$").size());
    struct Case {
        const char* what;
        std::string typed;
        std::string stored;
        bool matches;
        // Set only together with matches: a failed login must not lead to a new hash of the wrong
        // password. Older rows hold the password as plain text and ask for a rehash when they
        // match.
        bool needsRehash;
    } cases[] = {
        {"current hash", "pw", current, true, false},
        {"current hash, wrong password", "pW", current, false, false},
        {"lower cost", "pw", cheap, true, true},
        {"lower cost, wrong password", "px", cheap, false, false},
        {"short salt", "pw", shortSalt, true, true},
        {"typed as stored (older row)", "pw", "pw", true, true},
        {"older row, wrong password", "pw", "pw ", false, false},
        {"older empty row", "", "", true, true},
        {"older row against a longer text", "pw", "p", false, false},
        {"the hash text typed as the password", current, current, false, false},
        {"cost not a number", "pw", "pbkdf2-sha256$1e3$" + saltAndKey, false, false},
        {"cost zero", "pw", "pbkdf2-sha256$0$" + saltAndKey, false, false},
        {"cost far too high", "pw", "pbkdf2-sha256$999999999$" + saltAndKey, false, false},
        {"salt not Base64", "pw", "pbkdf2-sha256$1000$!!!!$" + cheap.substr(prefix.size()), false, false},
        // A key cut to 30 bytes is still a (weaker) PBKDF2 key; below 16 bytes it is refused.
        {"key cut to 30 bytes", "pw", cheap.substr(0, cheap.size() - 4), true, true},
        {"key cut to 15 bytes", "pw", cheap.substr(0, prefix.size() + 20), false, false},
        {"key missing", "pw", prefix, false, false},
        {"field missing", "pw", "pbkdf2-sha256$1000$" + OpensslBase64(salt16), false, false},
        {"extra field", "pw", cheap + "$", false, false},
        {"another scheme", "pw", "bcrypt$2b$10$abc", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PasswordHash::Check check = PasswordHash::Verify(c.typed, c.stored);
        EXPECT_EQ(check.matches, c.matches);
        EXPECT_EQ(check.needsRehash, c.needsRehash);
    }
}

}  // namespace
