// The real relayhub program on an X server managed by openbox: the operator
// logs in by typing into the login dialog (xdotool), the program serves the
// database's camera to ffprobe, and a screen shot is kept as
// <build>/artifacts/relayhub.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RelayhubHome.h"
#include "RelayhubPeers.h"
#include "support/WaitFor.h"

namespace {

using namespace relayhubtest;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;
// Where the password field lies in the login dialog's client area (dlg219.ui).
constexpr int kPasswordX = 200, kPasswordY = 80;

// The first line a program prints; empty when it failed.
std::string Output(const std::filesystem::path& folder, const std::vector<std::string>& args)
{
    const auto out = folder / "e2e_command.out";
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    if (tarvo::testsupport::RunProgram(args, redirect) != 0)
        return {};
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return line;
}

int RunTool(const std::vector<std::string>& args) { return tarvo::testsupport::RunProgram(args); }

TEST(RelayhubDesktop, TheOperatorLogsInByTypingAndTheProgramServesTheCamera)
{
    RelayhubHome home("e2e");
    ASSERT_TRUE(home.Created());
    CameraPeer camera(home.Home());
    ASSERT_NE(camera.port(), 0);
    ASSERT_TRUE(home.AddCamera(1010, "cam", "127.0.0.1", camera.port()));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));
    ASSERT_TRUE(WritePrivateProfileString("REMEMBERME-TRANS", "user", "admin", home.Config()));
    home.Release();

    auto program = StartRelayhub(home.Home() / "relayhub.log", {"QT_QPA_PLATFORM=xcb"});
    const std::string login = Output(home.Home(), {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^用户登录$"});
    ASSERT_FALSE(login.empty()) << program->Output();
    ASSERT_EQ(RunTool({"xdotool", "mousemove", "--sync", "--window", login, std::to_string(kPasswordX),
                   std::to_string(kPasswordY), "click", "1"}),
              0);
    ASSERT_EQ(RunTool({"xdotool", "type", "--delay", "50", kAdminPassword}), 0);
    ASSERT_EQ(RunTool({"xdotool", "key", "Return"}), 0);

    ASSERT_TRUE(program->WaitForPort(port, kWait_ms)) << program->Output();
    EXPECT_EQ(ProbeRelay(home.Home(), port, 1010), "h264");
    const std::string frame = Output(home.Home(), {"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Relayhub$"});
    EXPECT_FALSE(frame.empty());

    const std::filesystem::path shot = std::filesystem::path(TARVO_ARTIFACT_DIR) / "relayhub.png";
    std::filesystem::create_directories(shot.parent_path());
    std::filesystem::remove(shot);
    ASSERT_EQ(RunTool({"import", "-window", "root", shot.string()}), 0);
    EXPECT_GT(std::filesystem::file_size(shot), 2000u);
}

}  // namespace
