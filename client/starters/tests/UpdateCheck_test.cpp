// The update check against `openssl s_server -WWW` over loopback HTTPS with
// a test CA, and updates published with the openssl command.
#include "client/starters/UpdateCheck.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>

#include "support/TestFiles.h"
#include "support/WaitFor.h"
#include "wirelib/tests/UpdateServerTest.h"

namespace {

namespace fs = std::filesystem;
using client::UpdateCheck;
using client::UpdateOffer;

// The suite shares one temporary folder, one server and one port, all made once before the first
// test. What a test publishes stays in the folder for the next one, so each test writes its own
// version list or file before it asks for it.
class UpdateCheckTest : public wirelib::testing::UpdateServerTest {
protected:
    static void SetUpTestSuite()
    {
        // A fatal failure inside MakeFolder returns only from MakeFolder; the macro ends the setup
        // here too, so no server starts on a half-made folder.
        ASSERT_NO_FATAL_FAILURE(MakeFolder());
        Write("update.bin", std::string(200000, 'u'));
        StartServer();
    }
    // The default argument is evaluated at each call, so the port is read after StartServer has
    // run. The braces fill the server, the public key and the CA file in that order.
    static client::UpdateSettings Settings(const std::string& server = Server())
    {
        return {server, s_dir->Path() / "sign.pub", s_dir->Path() / "ca.pem"};
    }
    static std::string Server() { return "localhost:" + std::to_string(s_port); }
    static UpdateCheck Check() { return UpdateCheck(Settings()); }
    // Nothing in the fixture creates this folder, so a test must accept that it does not exist.
    fs::path Folder() const { return s_dir->Path() / "download"; }
};

constexpr const char* kDigest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(UpdateVersionText, NamesVersionFileSizeAndDigest)
{
    // The leading newline ends the line with the version and name, so the fields can be appended
    // right behind the closing @.
    const std::string fields = std::string("\nsize=42\nsha256=") + kDigest + "\n";
    // Text before the first @, CRLF line ends, either field order, a missing last newline and
    // upper-case hex are accepted. The refused rows each break one thing: 65536 is one past a
    // 16-bit number, the twenty nines do not fit in 64 bits, and substr(1) leaves 63 digits.
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"@1.2.4.0=update.bin@" + fields, true},
        {"xx@1.2.4.0=update.bin@\r\nsize=42\r\nsha256=" + std::string(kDigest) + "\r\n", true},
        {"@1.2.4.0=update.bin@\nsha256=" + std::string(kDigest) + "\nsize=42", true},
        {"@1.2.4.0=update.bin@\nsize=42\nsha256=0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF\n", true},
        {"@1.2.4.0=update.bin@\nsha256=" + std::string(kDigest) + "\n", false},  // no size
        {"@1.2.4.0=update.bin@\nsize=42\n", false},                              // no digest
        {"@1.2.4.0=update.bin@\nsize=4x\nsha256=" + std::string(kDigest) + "\n", false},
        {"@1.2.4.0=update.bin@\nsize=42\nsha256=" + std::string(kDigest).substr(1) + "\n", false},
        {"@1.2.4.0=update.bin@\nsize=42\nsha256=" + std::string(63, 'a') + "g\n", false},
        {"@1.2.4.0=update.bin@\nsize=99999999999999999999\nsha256=" + std::string(kDigest) + "\n", false},
        {"@1.2.4=update.bin@" + fields, false},
        {"@1.2.4.65536=update.bin@" + fields, false},
        {"@1.2.4.0=../../x@" + fields, false},
        {"@1.2.4.0=/etc/passwd@" + fields, false},
        {"@1.2.4.0=@" + fields, false},
        {"1.2.4.0 update.bin" + fields, false},
    };
    for (const auto& c : cases) {
        const std::optional<UpdateOffer> offer = client::ParseVersionText(c.text);
        ASSERT_EQ(offer.has_value(), c.valid) << c.text;
        if (!offer) continue;
        EXPECT_EQ(offer->version, "1.2.4.0");
        EXPECT_EQ(offer->fileName, "update.bin");
        EXPECT_EQ(offer->size, 42u);
        EXPECT_EQ(offer->sha256.size(), 64u);
        // kDigest is in lower case, so the upper-case row passes only if the parser lowers the
        // digits.
        EXPECT_EQ(offer->sha256, kDigest);
    }
}

TEST(UpdateVersionText, VersionsCompareNumberByNumber)
{
    const struct {
        const char* a;
        const char* b;
        std::optional<int> result;
    } cases[] = {
        {"1.2.3.4", "1.2.3.4", 0},
        {"1.2.3.10", "1.2.3.9", 1},
        {"1.2.3.300", "1.2.3.44", 1},  // not taken modulo 256
        {"0.1.256.0", "0.1.1.0", 1},
        {"0.9.65535.65535", "1.0.0.0", -1},
        {"2.0.0.0", "10.0.0.0", -1},
        {"1.2.3", "1.2.3.4", std::nullopt},
        {"1.2.3.4 ", "1.2.3.4", std::nullopt},
        {"1.2.3.65536", "1.2.3.4", std::nullopt},
        {"1.2.3.4", "a.b.c.d", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client::CompareUpdateVersions(c.a, c.b), c.result) << c.a << " against " << c.b;
}

// Only version.txt signed by the key counts; a signed older version (a
// downgrade) is no update.
TEST_F(UpdateCheckTest, OnlyASignedNewerVersionIsOffered)
{
    const std::string newer = VersionText("1.2.4.0", "update.bin");
    std::string tampered = newer;
    tampered.replace(tampered.find("1.2.4.0"), 7, "9.9.9.9");
    const struct {
        const char* what;
        std::string text;
        const char* key;
        std::string publishedAs;  // what version.txt holds after signing, when it differs
        UpdateCheck::Answer answer;
    } cases[] = {
        {"newer", newer, "sign", "", UpdateCheck::Answer::Newer},
        {"same", VersionText("1.2.3.4", "update.bin"), "sign", "", UpdateCheck::Answer::UpToDate},
        {"older", VersionText("1.2.3.3", "update.bin"), "sign", "", UpdateCheck::Answer::UpToDate},
        {"unsigned", newer, "", "", UpdateCheck::Answer::Failed},
        {"another key", newer, "wrong", "", UpdateCheck::Answer::Failed},
        {"altered after signing", newer, "sign", tampered, UpdateCheck::Answer::Failed},
        {"oversized", VersionText("1.2.4.0", "update.bin", (1LL << 30) + 1), "sign", "", UpdateCheck::Answer::Failed},
        {"largest", VersionText("1.2.4.0", "update.bin", 1LL << 30), "sign", "", UpdateCheck::Answer::Newer},
        {"no digest", "@1.2.4.0=update.bin@\nsize=200000\n", "sign", "", UpdateCheck::Answer::Failed},
        {"long", newer + std::string(64 * 1024, '\n'), "sign", "", UpdateCheck::Answer::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Publish(c.text, c.key);
        // This must follow Publish: the signature then still belongs to the first text while
        // version.txt holds the other.
        if (!c.publishedAs.empty()) Write("version.txt", c.publishedAs);
        // A fresh offer for each row keeps the fields of an earlier Newer row from satisfying this
        // one.
        UpdateOffer offer;
        EXPECT_EQ(Check().Check("1.2.3.4", offer), c.answer);
        if (c.answer == UpdateCheck::Answer::Newer) {
            EXPECT_EQ(offer.version, "1.2.4.0");
            EXPECT_EQ(offer.fileName, "update.bin");
        }
    }
    // Without the public key nothing is offered.
    Publish(newer, "sign");
    // The published list is newer and properly signed, so the missing key file is the one reason
    // left to fail.
    client::UpdateSettings noKey = Settings();
    noKey.publicKey = s_dir->Path() / "missing.pub";
    UpdateOffer offer;
    EXPECT_EQ(UpdateCheck(noKey).Check("1.2.3.4", offer), UpdateCheck::Answer::Failed);
}

TEST_F(UpdateCheckTest, UntrustedOrUnreachableServersGiveNothing)
{
    Publish(VersionText("9.0.0.0", "update.bin"), "sign");
    UpdateOffer offer;
    client::UpdateSettings system = Settings();
    system.caFile.clear();
    EXPECT_EQ(UpdateCheck(system).Check("1.0.0.0", offer), UpdateCheck::Answer::Failed);  // the test CA is not trusted
    EXPECT_EQ(UpdateCheck(Settings("localhost:" + std::to_string(wirelib::testing::FreePort()))).Check("1.0.0.0", offer),
              UpdateCheck::Answer::Failed);
    // The setting is a bare host with an optional port: a scheme, an empty text, a space and a
    // user part are each refused.
    for (const char* server : {"http://localhost", "", "local host", "a@b"})
        EXPECT_EQ(UpdateCheck(Settings(server)).Check("1.0.0.0", offer), UpdateCheck::Answer::Failed) << server;

    // A cancelled check (the dialog closed) gets nothing from a good server.
    const std::atomic<bool> cancelled{true};
    // The flag is set before the check begins, so the result does not depend on timing. The check
    // gets its address, so the flag has to outlive it.
    EXPECT_EQ(UpdateCheck(Settings(), &cancelled).Check("1.0.0.0", offer), UpdateCheck::Answer::Failed);
}

// The file counts only with the signed size and digest, and only then
// becomes executable; the transfer stops at the signed size.
TEST_F(UpdateCheckTest, OnlyTheFileTheSignedListDescribesArrivesExecutable)
{
    const std::string bytes(200000, 'u');
    std::string altered = bytes;
    // One changed byte in the middle keeps the length at 200000, so the size passes and only the
    // digest can refuse the file.
    altered[100000] = 'x';
    // The rows separate the two conditions: "tail" makes 200004 bytes against a signed 200000,
    // substr(1) makes 199999, and "listed shorter" signs 199999 for a file of 200000.
    const struct {
        const char* what;
        std::string served;  // what the server holds under the name when the file is fetched
        long long size;      // signed size; -1: the listed file's
        bool arrives;
    } cases[] = {
        {"as listed", bytes, -1, true},
        {"altered", altered, -1, false},
        {"longer than listed", bytes + "tail", -1, false},
        {"shorter than listed", bytes.substr(1), -1, false},
        {"listed shorter", bytes, 199999, false},
        {"gone", "", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this a file from the previous row could make the check for an empty folder fail.
        fs::remove_all(Folder());
        // The listed bytes must be on disk before VersionText runs, because a size of -1 takes the
        // file's own. The served content replaces them only after the offer is made.
        Write("listed.bin", bytes);
        const std::optional<UpdateOffer> offer = client::ParseVersionText(VersionText("9.0.0.0", "listed.bin", c.size));
        ASSERT_TRUE(offer);
        // An empty text means that the file is absent from the server, not that it has zero bytes.
        if (c.served.empty())
            fs::remove(s_dir->Path() / "www" / "listed.bin");
        else
            Write("listed.bin", c.served);
        // The offer is passed in directly, so version.txt and its signature play no part in this
        // test.
        const std::optional<fs::path> file = Check().Download(*offer, Folder(), nullptr);
        ASSERT_EQ(file.has_value(), c.arrives);
        if (!file) {
            // A refused transfer may leave the folder behind but no partial file in it.
            EXPECT_TRUE(!fs::exists(Folder()) || fs::is_empty(Folder()));
            continue;
        }
        EXPECT_EQ(*file, Folder() / "listed.bin");
        EXPECT_EQ(tarvo::testsupport::ReadText(*file), bytes);
        // Only the owner's execute bit is compared; the other permission bits are left open.
        EXPECT_EQ(fs::status(*file).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    }
}

TEST(UpdateHeaders, TheLastResponseCounts)
{
    // The text may hold several header blocks in a row, as after a redirect: 302 followed by 200
    // gives 200. The reason phrase may be missing, and no header at all gives 0.
    const struct {
        const char* header;
        int status;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 200},
        {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200},
        {"HTTP/1.1 500 Internal\r\ncontent-length: 3\r\n\r\n", 500},
        {"HTTP/2 200\r\n\r\n", 200},
        {"HTTP/1.0 404 not found\r\n\r\n", 404},
        {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(client::LastHttpStatus(c.header), c.status) << c.header;
}

TEST(UpdateLauncher, GetsTheMarkerAndTheFileAsTwoArguments)
{
    wirelib::testing::TempDir dir;
    // The launcher is looked up by this name in the given folder, so the test program is copied
    // there under it.
    fs::copy_file(STANDIN_EXE, dir.Path() / "patchrun");
    const fs::path log = dir.Path() / "started.log";
    ::setenv("TARVO_STANDIN_LOG", log.c_str(), 1);
    ::unsetenv("TARVO_STANDIN_CAPTION");
    ASSERT_TRUE(client::StartUpdateLauncher(dir.Path(), "/home/x/download/new setup.bin"));
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] {
            // The log separates arguments with tabs, so the path with its space must appear as one
            // piece. The program runs on its own, hence the wait for the whole line.
            return tarvo::testsupport::ReadText(log) == "patchrun\tajgsc_jzc3153-\t/home/x/download/new setup.bin\n";
        },
        tarvo::testsupport::kPeerWaitMs));
    // A folder without the launcher is reported by the return value.
    EXPECT_FALSE(client::StartUpdateLauncher(dir.Path() / "none", "x"));
    ::unsetenv("TARVO_STANDIN_LOG");
}

}  // namespace
