// The update check against `openssl s_server -WWW` over loopback HTTPS with
// a test CA, and detached Ed25519 signatures made by the openssl command.
#include "client/starters/UpdateCheck.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>

#include "UpdateServerTest.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using client::UpdateCheck;
using client::UpdateOffer;

class UpdateCheckTest : public wiretest::UpdateServerTest {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NO_FATAL_FAILURE(MakeFolder());
        // update.bin signed by the key; bad.bin with the signature of other
        // bytes; wrong.bin signed by another key; nosig.bin unsigned.
        Write("update.bin", std::string(200000, 'u'));
        Write("bad.bin", "tampered");
        Write("wrong.bin", "signed by someone else");
        Write("nosig.bin", "no signature");
        Write("other.bin", "the bytes that were signed");
        Sign("update.bin", "update.bin", "sign");
        Sign("other.bin", "bad.bin", "sign");
        Sign("wrong.bin", "wrong.bin", "wrong");
        StartServer();
    }
    static std::string Server() { return "localhost:" + std::to_string(s_port); }
    static UpdateCheck Check() { return UpdateCheck(Server(), (s_dir->Path() / "ca.pem").string()); }
    static fs::path Key(const char* name) { return s_dir->Path() / (std::string(name) + ".pub"); }
    fs::path Folder() const { return s_dir->Path() / "download"; }
};

TEST_F(UpdateCheckTest, TheVersionFileDecidesWhetherAnUpdateIsOffered)
{
    const struct {
        const char* text;
        UpdateCheck::Answer answer;
        const char* file;
    } cases[] = {
        {"@1.2.3.4=update.bin@", UpdateCheck::Answer::UpToDate, "update.bin"},
        {"@1.2.3.3=update.bin@", UpdateCheck::Answer::UpToDate, "update.bin"},
        {"xx@1.2.4.0=update.bin@\n", UpdateCheck::Answer::Newer, "update.bin"},
        {"@1.2.4.0=../../x@", UpdateCheck::Answer::Failed, ""},
        {"@1.2.4.0=/etc/passwd@", UpdateCheck::Answer::Failed, ""},
        {"@1.2.4.0=@", UpdateCheck::Answer::Failed, ""},
        {"1.2.4.0 update.bin", UpdateCheck::Answer::Failed, ""},
    };
    for (const auto& c : cases) {
        Write("version.txt", c.text);
        UpdateOffer offer;
        EXPECT_EQ(Check().Check("1.2.3.4", offer), c.answer) << c.text;
        if (c.answer != UpdateCheck::Answer::Failed) {
            EXPECT_EQ(offer.fileName, c.file);
        }
    }
}

TEST_F(UpdateCheckTest, UntrustedOrUnreachableServersGiveNothing)
{
    Write("version.txt", "@9.0.0.0=update.bin@");
    UpdateOffer offer;
    EXPECT_EQ(UpdateCheck(Server()).Check("1.0.0.0", offer), UpdateCheck::Answer::Failed);  // the test CA is not trusted
    EXPECT_EQ(UpdateCheck("localhost:" + std::to_string(wiretest::FreePort()), (s_dir->Path() / "ca.pem").string())
                  .Check("1.0.0.0", offer),
              UpdateCheck::Answer::Failed);
    for (const char* server : {"http://localhost", "", "local host", "a@b"})
        EXPECT_EQ(UpdateCheck(server).Check("1.0.0.0", offer), UpdateCheck::Answer::Failed) << server;

    // A cancelled check (the dialog closed) gets nothing from a good server.
    const std::atomic<bool> cancelled{true};
    EXPECT_EQ(UpdateCheck(Server(), (s_dir->Path() / "ca.pem").string(), &cancelled).Check("1.0.0.0", offer),
              UpdateCheck::Answer::Failed);
}

TEST_F(UpdateCheckTest, OnlyAWholeFileWithTheKeysSignatureCounts)
{
    const struct {
        const char* file;
        bool arrives;
        bool verifies;  // with the right key
    } cases[] = {
        {"update.bin", true, true},
        {"bad.bin", true, false},
        {"wrong.bin", true, false},
        {"nosig.bin", false, false},
        {"gone.bin", false, false},
    };
    for (const auto& c : cases) {
        const std::optional<fs::path> file =
            Check().Download({"9.0.0.0", c.file}, Folder(), nullptr);
        ASSERT_EQ(file.has_value(), c.arrives) << c.file;
        EXPECT_EQ(fs::exists(Folder() / c.file), c.arrives) << c.file;
        if (!file) continue;
        EXPECT_EQ(*file, Folder() / c.file);
        const std::string signature = tarvo::testsupport::ReadText(Folder() / (std::string(c.file) + ".sig"));
        std::string why;
        EXPECT_EQ(client::VerifyUpdateSignature(*file, signature, Key("sign"), why), c.verifies) << c.file << why;
        EXPECT_FALSE(client::VerifyUpdateSignature(*file, signature, Key("missing"), why));
        if (c.verifies) {
            EXPECT_FALSE(client::VerifyUpdateSignature(*file, signature, Key("wrong"), why));
        }
    }
}

TEST(UpdateHeaders, TheLastResponseCounts)
{
    const struct {
        const char* header;
        int status;
        long long length;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 12\r\n\r\n", 200, 12},
        {"HTTP/1.1 302 Found\r\nContent-Length: 0\r\n\r\nHTTP/1.1 200 OK\r\n\r\n", 200, -1},
        {"HTTP/1.1 500 Internal\r\ncontent-length: 3\r\n\r\n", 500, 3},
        {"HTTP/2 200\r\nCONTENT-LENGTH: 7\r\n\r\n", 200, 7},
        {"HTTP/1.0 404 not found\r\n\r\n", 404, -1},
        {"", 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(client::LastHttpStatus(c.header), c.status) << c.header;
        EXPECT_EQ(client::LastContentLength(c.header), c.length) << c.header;
    }
}

TEST(UpdateLauncher, GetsTheMarkerAndTheFileAsTwoArguments)
{
    wiretest::TempDir dir;
    fs::copy_file(STANDIN_EXE, dir.Path() / "patchrun");
    const fs::path log = dir.Path() / "started.log";
    ::setenv("TARVO_STANDIN_LOG", log.c_str(), 1);
    ::unsetenv("TARVO_STANDIN_CAPTION");
    ASSERT_TRUE(client::StartUpdateLauncher(dir.Path(), "/home/x/download/new setup.bin"));
    EXPECT_TRUE(tarvo::testsupport::WaitFor(
        [&] {
            return tarvo::testsupport::ReadText(log) == "patchrun\tajgsc_jzc3153-\t/home/x/download/new setup.bin\n";
        },
        tarvo::testsupport::kPeerWaitMs));
    EXPECT_FALSE(client::StartUpdateLauncher(dir.Path() / "none", "x"));
    ::unsetenv("TARVO_STANDIN_LOG");
}

}  // namespace
