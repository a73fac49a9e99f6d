// The real rewind3 program on Qt's offscreen platform, a child process in a
// temporary suite home: a record file named on its command line plays in
// the pop-up pane, another program of the user reaches the frame with
// copy-data and message 1325, and the desktop entries are written once. A
// hostile program of the user reaches nothing else.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <vector>

#include "ipc/IpcClient.h"
#include "ipc/SharedMapping.h"
#include "ipc/tests/HostilePeer.h"
#include "rewind3/tests/Rewind3Process.h"
#include "support/PeerProcess.h"
#include "support/TermExit.h"
#include "support/WaitFor.h"

namespace {

using rewind3::testing::Rewind3Home;
using rewind3::testing::Rewind3Process;
using tarvo::testsupport::WaitFor;

constexpr int kStart_ms = 60000;  // a loaded machine starts it late, not never
constexpr std::uint32_t kPlayMappedFile = 1325;

// Message 1325 with the mapping of this user names `file`: true once the
// file plays in the pane, whose caption shows the file.
bool PlayMapped(const ipc::RemoteWindow& frame, const std::filesystem::path& file)
{
    ipc::SharedMapping mapping;
    if (!mapping.create("VQPLAYER", 528))
        return false;
    const std::u16string path = file.u16string();
    std::memcpy(static_cast<char*>(mapping.data()) + 8, path.data(), path.size() * 2);
    return ipc::IpcClient::postMessage(frame, kPlayMappedFile, 0, 0) &&
           WaitFor([&] { return bool(ipc::IpcClient::findWindow("#32770", file.string())); }, kStart_ms);
}

TEST(Rewind3Program, PlaysTheFileOfItsCommandLineAndTakesOtherProgramsMessages)
{
    Rewind3Home home("rewind3_program");
    ASSERT_TRUE(home.Ready());
    const std::string record = home.Record().string();

    Rewind3Process program({record}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(program.pid(), 0);
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("TarvoFrame", "Rewind3")) ||
                                     program.WaitForExit(0) != -1; },
                        kStart_ms));
    ASSERT_TRUE(frame) << "rewind3 ended or published no frame";
    EXPECT_EQ(frame.pid, program.pid());
    EXPECT_TRUE(WaitFor([&] { return bool(ipc::IpcClient::findWindow("#32770", record)); }, kStart_ms))
        << "the pop-up pane shows the file";

    const auto desktop = home.Home() / "xdg" / "applications" / "tarvo-rewind3.desktop";
    const auto mime = home.Home() / "xdg" / "mime" / "packages" / "tarvo-rewind3.xml";
    ASSERT_TRUE(std::filesystem::exists(desktop));
    ASSERT_TRUE(std::filesystem::exists(mime));
    EXPECT_TRUE(std::filesystem::exists(home.Home() / "Data" / "Rewind.ini"));

    // Copy-data: the client identifier, a hostile preset of 64 KiB, an
    // unknown identifier; each answered with 0 and the program runs on.
    const std::uint32_t id = 0x1234;
    EXPECT_EQ(ipc::IpcClient::sendCopyData(frame, 0, 34358, &id, sizeof id), 0);
    const std::vector<std::uint8_t> big(65536, 0xEE);
    EXPECT_EQ(ipc::IpcClient::sendCopyData(frame, 0, 34357, big.data(), big.size()), 0);
    EXPECT_EQ(ipc::IpcClient::sendCopyData(frame, 0, 7, big.data(), 16), 0);
    EXPECT_EQ(program.WaitForExit(0), -1);

    // Message 1325 with the mapping of this user: the file plays in the
    // pane, whose caption the test renamed copy shows.
    const auto copy = home.Home() / "mapped.h264";
    std::filesystem::copy_file(home.Record(), copy);
    EXPECT_TRUE(PlayMapped(frame, copy));
    // A service manager's stop while the file plays: the program's own
    // close, within seconds.
    std::chrono::milliseconds took{};
    const int ended = program.End(&took);
    EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
    EXPECT_LE(took, tarvo::testsupport::kTermBound);

    // The second start, as the Client makes it, finds the entries in place.
    const auto written = std::filesystem::last_write_time(desktop);
    Rewind3Process second({"-Soft-ID=7&CHANNEL=3"}, {"QT_QPA_PLATFORM=offscreen"});
    ASSERT_TRUE(WaitFor([&] {
        const ipc::RemoteWindow w = ipc::IpcClient::findWindow("TarvoFrame", "Rewind3");
        return (w && w.pid == second.pid()) || second.WaitForExit(0) != -1;
    },
                        kStart_ms));
    EXPECT_EQ(second.WaitForExit(0), -1) << "the Client's start runs";
    EXPECT_EQ(std::filesystem::last_write_time(desktop), written) << "written once";

    // Idle, it is the anchor of the stop above.
    std::chrono::milliseconds idleTook{};
    second.End(&idleTook);
    tarvo::testsupport::ReportTermExit("rewind3", took, idleTook);
}

// A hostile program of the user sends the frame every message number with
// made-up pointers, every command, copy-data of every kind and size and a
// request to raise it: the program lives, opens no window and reports the
// refusals once each, within a bound; message 1325 still plays a file.
TEST(Rewind3Program, AHostileProgramReachesOnlyTheEntryPoints)
{
    Rewind3Home home("rewind3_hostile");
    ASSERT_TRUE(home.Ready());
    auto options = tarvo::testsupport::PeerProcess::Options::LogTo(home.Home() / "rewind3.out");
    options.env = {"QT_QPA_PLATFORM=offscreen"};
    tarvo::testsupport::PeerProcess program({REWIND3_EXE, "-Soft"}, options);
    ipc::RemoteWindow frame;
    ASSERT_TRUE(WaitFor([&] { return bool(frame = ipc::IpcClient::findWindow("TarvoFrame", "Rewind3")) ||
                                     program.Ended(); },
                        kStart_ms))
        << program.Output();
    ASSERT_TRUE(frame) << program.Output();
    EXPECT_EQ(ipc::testing::HostilePeerFault("Rewind3", frame.pid, [&] { return program.Output(); }), "");

    EXPECT_TRUE(PlayMapped(frame, home.Record()));
}

}  // namespace
