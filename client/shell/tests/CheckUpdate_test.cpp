// The update dialog offscreen against `openssl s_server -WWW` over loopback
// HTTPS with a test CA, with update files signed by the openssl command.
#include "client/shell/CCheckUpdateDlg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <fstream>

#include "TestPeers.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
#include "support/PeerProcess.h"
#include "testing/DialogScript.h"
#include "testing/MessageBoxScript.h"
#include "testing/PumpUntil.h"
#include "ui/Codes.h"
#include "ui/Messages.h"
#include "ui/controls/ControlRef.h"

void registerClientDialogs();

namespace client {
namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::PeerProcess;

constexpr int kWaitMs = 60000;

class CheckUpdateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        registerClientDialogs();
        CLanguage2::instance()->SetInitLang(6);
        CLanguage2::instance()->SetLang(2052);
        s_dir = new wiretest::TempDir();
        const fs::path root = s_dir->Path();
        fs::create_directories(root / "www");
        ASSERT_TRUE(wiretest::MakeTestPki(root));
        const std::string log = (root / "keys.log").string();
        for (const char* name : {"sign", "wrong"}) {
            const std::string key = (root / (std::string(name) + ".key")).string();
            ASSERT_EQ(wiretest::Run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}, log), 0);
            ASSERT_EQ(wiretest::Run({"openssl", "pkey", "-in", key, "-pubout", "-out",
                                     (root / (std::string(name) + ".pub")).string()},
                                    log),
                      0);
        }
        Write("good.bin", std::string(300000, 'g'));
        Write("bad.bin", "tampered");
        Write("wrong.bin", "signed by another key");
        for (const auto& [file, key] : {std::pair{"good.bin", "sign"}, {"wrong.bin", "wrong"}})
            ASSERT_EQ(wiretest::Run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey",
                                     (root / (std::string(key) + ".key")).string(), "-in",
                                     (root / "www" / file).string(), "-out",
                                     (root / "www" / (std::string(file) + ".sig")).string()},
                                    log),
                      0);
        fs::copy_file(root / "www" / "good.bin.sig", root / "www" / "bad.bin.sig");
        s_port = wiretest::FreePort();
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
    // Settings with the server and the key.
    CCheckUpdateDlg::Options Settings(const std::string& key, int port = 0)
    {
        const fs::path ini = s_dir->Path() / "config.ini";
        fs::remove(ini);
        WritePrivateProfileString("Update", "server",
                                  ("localhost:" + std::to_string(port ? port : s_port)).c_str(), ini);
        if (!key.empty())
            WritePrivateProfileString("Update", "public key", (s_dir->Path() / (key + ".pub")).c_str(), ini);
        CCheckUpdateDlg::Options options;
        options.ownVersion = "1.0.0.0";
        options.configIni = ini;
        options.downloadFolder = s_dir->Path() / "download";
        options.caFile = (s_dir->Path() / "ca.pem").string();
        return options;
    }

    static wiretest::TempDir* s_dir;
    static PeerProcess* s_server;
    static int s_port;
};

wiretest::TempDir* CheckUpdateTest::s_dir = nullptr;
PeerProcess* CheckUpdateTest::s_server = nullptr;
int CheckUpdateTest::s_port = 0;

// Presses "Check Update", answers the boxes as they come and closes the
// dialog once the last expected box has shown (unless it ended itself).
int RunDialog(CCheckUpdateDlg& dlg, ui::testing::MessageBoxScript& boxes, std::size_t expectedBoxes)
{
    ui::testing::DialogScript script;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [&](ui::Dialog& d) {
        d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
        EXPECT_TRUE(ui::testing::pumpUntil([&] { return boxes.shown().size() >= expectedBoxes || d.hasEnded(); },
                                           kWaitMs));
        if (!d.hasEnded()) d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    return dlg.doModal();
}

TEST_F(CheckUpdateTest, TheServersAnswerDecidesWhatTheOperatorSees)
{
    const struct {
        const char* version;
        std::vector<std::pair<const char*, int>> boxes;
        int result;
    } cases[] = {
        {"@1.0.0.0=good.bin@", {{"当前版本为最新版本", ui::IDOK}}, ui::IDCANCEL},
        {"@2.0.0.0=good.bin@", {{"最新版本:v2.0.0.0", ui::IDOK}, {"下载完成, 安装新版本需要重启 Tarvo_Pro!", ui::IDOK}}, 3},
        {"@2.0.0.0=good.bin@", {{"最新版本:v2.0.0.0", ui::IDCANCEL}}, ui::IDCANCEL},
        {"@2.0.0.0=bad.bin@",
         {{"最新版本:v2.0.0.0", ui::IDOK}, {"下载完成, 安装新版本需要重启 Tarvo_Pro!", ui::IDOK}, {"更新失败!", ui::IDOK}},
         ui::IDCANCEL},
        {"@2.0.0.0=wrong.bin@",
         {{"最新版本:v2.0.0.0", ui::IDOK}, {"下载完成, 安装新版本需要重启 Tarvo_Pro!", ui::IDOK}, {"更新失败!", ui::IDOK}},
         ui::IDCANCEL},
        {"@2.0.0.0=missing.bin@", {{"最新版本:v2.0.0.0", ui::IDOK}, {"更新失败!", ui::IDOK}}, ui::IDCANCEL},
        {"@2.0.0.0=../../x@", {{"更新失败!", ui::IDOK}}, ui::IDCANCEL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        Write("version.txt", c.version);
        fs::remove_all(s_dir->Path() / "download");
        CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings("sign"));
        ui::testing::MessageBoxScript boxes;
        for (const auto& [text, answer] : c.boxes) boxes.expect(QString::fromUtf8(text), answer);
        EXPECT_EQ(RunDialog(dlg, boxes, c.boxes.size()), c.result);
        if (c.result == 3) {
            EXPECT_EQ(dlg.UpdateFile(), s_dir->Path() / "download" / "good.bin");
        } else {
            EXPECT_TRUE(dlg.UpdateFile().empty());
        }
    }
}

TEST_F(CheckUpdateTest, WithoutAKeyTheCheckIsOff)
{
    CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings(""));
    EXPECT_TRUE(dlg.Disabled());
    ui::testing::DialogScript script;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [](ui::Dialog& d) {
        EXPECT_EQ(d.getDlgItemText(CCheckUpdateDlg::kServerLabel).left(6), QStringLiteral("更新已关闭:"));
        EXPECT_FALSE(ui::ControlRef(d.getDlgItem(CCheckUpdateDlg::kCheckButton)).widget()->isEnabled());
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
}

TEST_F(CheckUpdateTest, ClosingWhileTheServerStallsDoesNotWaitForIt)
{
    int port = 0;
    const int listener = wiretest::ListenLoopback(4, port);  // takes connections, never answers
    ASSERT_GE(listener, 0);
    CCheckUpdateDlg dlg(ui::WindowHandle::None, Settings("sign", port));
    ui::testing::DialogScript script;
    qint64 closing_ms = -1;
    script.onOpen(CCheckUpdateDlg::kTemplateId, [&](ui::Dialog& d) {
        d.sendMessage(ui::WM_COMMAND, CCheckUpdateDlg::kCheckButton, 0);
        // The worker's connection is waiting at the silent server.
        pollfd pending{listener, POLLIN, 0};
        EXPECT_EQ(::poll(&pending, 1, kWaitMs), 1);
        QElapsedTimer timer;
        timer.start();
        d.sendMessage(ui::WM_COMMAND, ui::IDCANCEL, 0);
        closing_ms = timer.elapsed();
    });
    EXPECT_EQ(dlg.doModal(), ui::IDCANCEL);
    EXPECT_GE(closing_ms, 0);
    EXPECT_LT(closing_ms, 5000);  // the worker is given 1000 ms, never the transfer's minute
    ::close(listener);
}

}  // namespace
}  // namespace client
