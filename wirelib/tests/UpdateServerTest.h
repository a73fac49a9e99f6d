#pragma once
// The fixture of the update tests: `openssl s_server -WWW` over loopback
// HTTPS with the test CA (MakeTestPki), serving the files a test writes
// into www/ of a scratch folder, and two Ed25519 key pairs, "sign" and
// "wrong" (<name>.key and <name>.pub in the folder). Updates are published
// as a publisher does, with the openssl command: version.txt names the
// version, the file and the file's size and SHA-256, and version.txt.sig
// is its signature. Made once for the suite by its SetUpTestSuite. `Base`
// is the test class it extends.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "wirelib/tests/TestPeers.h"

namespace wirelib::testing {

template <class Base>
class UpdateServerFixture : public Base {
protected:
    // The folder with www/, the test CA and the two key pairs.
    static void MakeFolder()
    {
        s_dir = new TempDir();
        const std::filesystem::path root = s_dir->Path();
        std::filesystem::create_directories(root / "www");
        ASSERT_TRUE(MakeTestPki(root));
        const std::string log = (root / "keys.log").string();
        for (const char* name : {"sign", "wrong"}) {
            const std::string key = (root / (std::string(name) + ".key")).string();
            ASSERT_EQ(wirelib::testing::Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}, log), 0);
            ASSERT_EQ(wirelib::testing::Run({"openssl", "pkey", "-in", key, "-pubout", "-out",
                                             (root / (std::string(name) + ".pub")).string()},
                                            log),
                      0);
        }
    }
    // Serves www/ on a free port (s_port) with the CA's certificate "good".
    static void StartServer()
    {
        const std::filesystem::path root = s_dir->Path();
        s_port = FreePort();
        PeerProcess::Options options = PeerProcess::Options::LogTo(root / "s_server.log");
        options.cwd = root / "www";
        s_server = new PeerProcess({"openssl", "s_server", "-WWW", "-accept", "127.0.0.1:" + std::to_string(s_port),
                                    "-cert", (root / "good.pem").string(), "-key", (root / "good.key").string()},
                                   options);
        ASSERT_TRUE(s_server->WaitForLine("ACCEPT")) << s_server->Output();
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        delete s_dir;
    }
    static void Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(s_dir->Path() / "www" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // version.txt offering www/<file> as `version`, with the file's size
    // and SHA-256 (`size` instead of the file's when given).
    static std::string VersionText(const std::string& version, const std::string& file, long long size = -1)
    {
        const std::filesystem::path root = s_dir->Path();
        const std::filesystem::path digest = root / "digest.txt";
        EXPECT_EQ(wirelib::testing::Run({"openssl", "dgst", "-sha256", "-r", "-out", digest.string(),
                                         (root / "www" / file).string()},
                                        (root / "keys.log").string()),
                  0);
        const std::string sha256 = ReadFile(digest.string()).substr(0, 64);
        if (size < 0) size = static_cast<long long>(std::filesystem::file_size(root / "www" / file));
        return "@" + version + "=" + file + "@\nsize=" + std::to_string(size) + "\nsha256=" + sha256 + "\n";
    }
    // Publishes the text as version.txt signed with the key, or unsigned
    // when the key is empty.
    static void Publish(const std::string& versionText, const std::string& key)
    {
        Write("version.txt", versionText);
        std::filesystem::remove(s_dir->Path() / "www" / "version.txt.sig");
        if (!key.empty()) Sign("version.txt", key);
    }
    // Signs www/<what> with the key; the signature goes to www/<what>.sig.
    static void Sign(const std::string& what, const std::string& key)
    {
        const std::filesystem::path root = s_dir->Path();
        ASSERT_EQ(wirelib::testing::Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (root / (key + ".key")).string(),
                                         "-in", (root / "www" / what).string(), "-out",
                                         (root / "www" / (what + ".sig")).string()},
                                        (root / "keys.log").string()),
                  0);
    }

    static inline TempDir* s_dir = nullptr;
    static inline PeerProcess* s_server = nullptr;
    static inline int s_port = 0;
};

using UpdateServerTest = UpdateServerFixture<::testing::Test>;

}  // namespace wirelib::testing
