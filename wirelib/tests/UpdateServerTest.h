#pragma once
// The fixture of the update tests: `openssl s_server -WWW` over loopback
// HTTPS with the test CA (MakeTestPki), serving the files a test writes
// into www/ of a scratch folder, and two Ed25519 key pairs, "sign" and
// "wrong" (<name>.key and <name>.pub in the folder), to sign those files
// with the openssl command. Made once for the suite by its SetUpTestSuite.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "TestPeers.h"

namespace wiretest {

class UpdateServerTest : public ::testing::Test {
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
            ASSERT_EQ(wiretest::Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}, log), 0);
            ASSERT_EQ(wiretest::Run({"openssl", "pkey", "-in", key, "-pubout", "-out",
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
    // Signs www/<what> with the key; the signature goes to www/<as>.sig.
    static void Sign(const std::string& what, const std::string& as, const std::string& key)
    {
        const std::filesystem::path root = s_dir->Path();
        ASSERT_EQ(wiretest::Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (root / (key + ".key")).string(),
                                 "-in", (root / "www" / what).string(), "-out",
                                 (root / "www" / (as + ".sig")).string()},
                                (root / "keys.log").string()),
                  0);
    }

    static inline TempDir* s_dir = nullptr;
    static inline PeerProcess* s_server = nullptr;
    static inline int s_port = 0;
};

}  // namespace wiretest
