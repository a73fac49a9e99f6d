// The programs of the Debian package, unpacked into a folder of their own
// and run on Qt's offscreen platform without the source tree's resources
// and without TARVO_SHARE: the Client on a fresh home logs its operator in
// to its main frame, and Vaulthost answers a query on its stored port.
// Both end with SIGTERM as a service manager ends them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "packaging/tests/InstalledPrograms.h"
#include "support/CaptureProgram.h"
#include "support/ClientHome.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "support/WaitFor.h"

namespace {

namespace fs = std::filesystem;
using packaging::testing::InstalledProgram;
using packaging::testing::WithoutTheTree;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::PeerProcess;
using tarvo::testsupport::WaitFor;

class InstalledSuiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_root = fs::temp_directory_path() / ("installed_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(m_root);
        fs::create_directories(m_root / "run");
        fs::permissions(m_root / "run", fs::perms::owner_all, fs::perm_options::replace);
        ::unsetenv("TARVO_SHARE");
        tarvo::testsupport::ClientHomeSetup setup;
        setup.home = Home();
        setup.autoLogin = true;
        ASSERT_EQ(tarvo::testsupport::MakeClientHome(setup), "");
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path Home() const { return m_root / "home"; }

    // The installed program on the home, offscreen, in English.
    std::unique_ptr<PeerProcess> Start(const std::string& name)
    {
        PeerProcess::Options options = PeerProcess::Options::LogTo(m_root / (name + ".out"));
        options.env = {"TARVO_HOME=" + Home().string(), "XDG_RUNTIME_DIR=" + (m_root / "run").string(),
                       "XDG_DATA_HOME=" + (m_root / "data").string(), "QT_QPA_PLATFORM=offscreen", "TARVO_LANG=1033"};
        options.cwd = m_root;
        return std::make_unique<PeerProcess>(WithoutTheTree(InstalledProgram(name)), options);
    }

    // Every line the programs wrote to the logs below `folder` of the home.
    std::string LogText(const fs::path& folder) const
    {
        std::string all;
        std::error_code ec;
        for (const auto& entry : fs::recursive_directory_iterator(Home() / folder, ec)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path());
            std::ostringstream out;
            out << in.rdbuf();
            all += out.str();
        }
        return all;
    }

    fs::path m_root;
};

TEST_F(InstalledSuiteTest, TheClientLogsInToItsFrameOnAFreshHome)
{
    const auto client = Start("tarvo-client");
    ASSERT_TRUE(client->Started());
    ASSERT_TRUE(WaitFor([&] { return LogText("Log").find("System Login") != std::string::npos || client->Ended(); },
                        kPeerWaitMs))
        << client->Output();
    ASSERT_FALSE(client->Ended()) << client->Output() << LogText("Log");
    EXPECT_EQ(client->Stop(), 0) << client->Output();
}

TEST_F(InstalledSuiteTest, VaulthostServesAQueryOnItsStoredPort)
{
    // The first run stored the default listen settings; this one listens
    // on loopback, on a port of its own.
    const uint16_t port = tarvo::testsupport::FreePort();
    ASSERT_TRUE(packaging::testing::SetVaulthostListen(Home(), port));
    const auto vaulthost = Start("vaulthost");
    ASSERT_TRUE(vaulthost->Started());
    ASSERT_TRUE(vaulthost->WaitForPort(port)) << vaulthost->Output() << LogText("Log");
    const auto answer = tarvo::testsupport::CaptureProgram(
        {"curl", "-s", "-i", "--max-time", "30", "http://127.0.0.1:" + std::to_string(port) + "/manager?action=ipcbaseqry&"});
    EXPECT_EQ(answer.status, 0);
    EXPECT_NE(answer.out.find("200 OK"), std::string::npos) << answer.out;
    EXPECT_EQ(vaulthost->Stop(), 0) << vaulthost->Output();
}

}  // namespace
