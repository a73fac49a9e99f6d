// The real rewind3 program on an X server managed by openbox: started as
// the desktop opens a record file, the file plays in the pop-up pane (its
// picture is on the screen), Space pauses it as a user does (xdotool), and
// the Client's start with "-Soft-ID=7&CHANNEL=3" runs beside it. A screen
// shot is kept as <build>/artifacts/rewind3.png.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Rewind3Process.h"
#include "ipc/IpcClient.h"
#include "media/tests/MediaPeer.h"
#include "support/WaitFor.h"

namespace {

using rewind3::testing::Rewind3Home;
using rewind3::testing::Rewind3Process;
using tarvo::testsupport::WaitFor;

constexpr int kWait_ms = 60000;  // a loaded machine answers late, not never

// The first line a program prints; empty when it failed.
std::string Output(const std::vector<std::string>& args, const std::filesystem::path& scratch)
{
    if (devlink::testing::Run(args, scratch) != 0)
        return {};
    const auto bytes = devlink::testing::ReadFile(scratch);
    const std::string text(bytes.begin(), bytes.end());
    return text.substr(0, text.find('\n'));
}

TEST(Rewind3Desktop, ARecordFilePlaysInThePopupPaneBesideTheClientsStart)
{
    Rewind3Home home("rewind3_e2e", 60);
    ASSERT_TRUE(home.Ready());
    const std::string record = home.Record().string();
    const auto out = home.Home() / "command.out";

    Rewind3Process program({record}, {"QT_QPA_PLATFORM=xcb"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return bool(ipc::IpcClient::findWindow("#32770", record)); }, kWait_ms));
    // The pane is on the screen (viewable, under the window manager's frame).
    std::string pane;
    const auto paneShown = [&] {
        pane = Output({"xdotool", "search", "--onlyvisible", "--name", "record\\.h264$"}, out);
        return !pane.empty();
    };
    ASSERT_TRUE(WaitFor(paneShown, kWait_ms));

    // The pattern's colours on the screen, in the pane's video area.
    const auto paneShot = home.Home() / "pane.png";
    auto colours = [&] {
        if (devlink::testing::Run({"import", "-window", pane, "-crop", "300x200+20+20", paneShot.string()}) != 0)
            return 0;
        return std::atoi(Output({"identify", "-format", "%k", paneShot.string()}, out).c_str());
    };
    EXPECT_TRUE(WaitFor([&] { return colours() > 50; }, kWait_ms)) << colours() << " colours";

    // Space pauses the pane: the picture stays.
    ASSERT_EQ(devlink::testing::Run({"xdotool", "windowactivate", "--sync", pane, "key", "space"}), 0);

    Rewind3Process client({"-Soft-ID=7&CHANNEL=3"}, {"QT_QPA_PLATFORM=xcb"});
    // Both frames carry the same text; the second program is there once it
    // has published its windows.
    const auto published = [&] {
        for (const ipc::RunningProgram& p : ipc::IpcClient::runningPrograms())
            if (p.pid == client.pid())
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return published() || client.WaitForExit(0) != -1; }, kWait_ms));
    EXPECT_EQ(client.WaitForExit(0), -1) << "the Client's start runs";
    ASSERT_EQ(devlink::testing::Run({"xdotool", "windowactivate", "--sync", pane}), 0);
    EXPECT_GT(colours(), 50) << "the paused picture";

    const std::filesystem::path shot = std::filesystem::path(TARVO_ARTIFACT_DIR) / "rewind3.png";
    std::filesystem::create_directories(shot.parent_path());
    std::filesystem::remove(shot);
    ASSERT_EQ(devlink::testing::Run({"import", "-window", "root", shot.string()}), 0);
    EXPECT_GT(std::filesystem::file_size(shot), 2000u);
}

}  // namespace
