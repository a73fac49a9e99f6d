// The update dialog offscreen against `openssl s_server -WWW` over loopback
// HTTPS with a test CA, with update files signed by the openssl command.
#include "client/shell/CCheckUpdateDlg.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QElapsedTimer>

#include "UpdateServerTest.h"
#include "lang/CLanguage2.h"
#include "profile/Profile.h"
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

constexpr int kWaitMs = 60000;

class CheckUpdateTest : public wiretest::UpdateServerTest {
protected:
    static void SetUpTestSuite()
    {
        registerClientDialogs();
        CLanguage2::instance()->SetInitLang(6);
        CLanguage2::instance()->SetLang(2052);
        ASSERT_NO_FATAL_FAILURE(MakeFolder());
        Write("good.bin", std::string(300000, 'g'));
        Write("bad.bin", "tampered");
        Write("wrong.bin", "signed by another key");
        for (const auto& [file, key] : {std::pair{"good.bin", "sign"}, {"wrong.bin", "wrong"}})
            ASSERT_NO_FATAL_FAILURE(Sign(file, file, key));
        fs::copy_file(s_dir->Path() / "www" / "good.bin.sig", s_dir->Path() / "www" / "bad.bin.sig");
        StartServer();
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
};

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
