// The real vaulthost program on Qt's offscreen platform, as it runs on a
// server without a display: a child process in a temporary suite home with
// a database made from the store's schema and a drive table, serving curl,
// ffprobe and the device library's backup download on its stored port.

#include <gtest/gtest.h>

#include <filesystem>

#include "VaulthostHome.h"
#include "VaulthostPeers.h"
#include "VaulthostProcess.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"

namespace {

using namespace vaulthosttest;
using tarvo::testsupport::ConnectLoopback;
using tarvo::testsupport::WaitFor;

constexpr int kStart_ms = 60000;  // a loaded machine starts it late, not never

bool Connectable(uint16_t port)
{
    const int fd = ConnectLoopback(port);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TEST(VaulthostProgram, ServesOffscreenOnTheStoredPortAndASecondStartEndsAtOnce)
{
    VaulthostHome home("program");
    ASSERT_TRUE(home.Created());
    ASSERT_TRUE(WriteTheRecording(home.Records()));
    ASSERT_TRUE(home.AddDevices({{1000, 1, "cam"}}));
    ASSERT_TRUE(home.SetRecordServerLogin("operator", "s3cret"));
    const uint16_t port = FreePort();
    ASSERT_TRUE(home.SetListen("127.0.0.1", port));

    VaulthostProcess program({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(program.pid(), 0);
    ASSERT_TRUE(WaitFor([&] { return Connectable(port) || program.WaitForExit(0) != -1; }, kStart_ms));
    ASSERT_TRUE(Connectable(port)) << "vaulthost ended or does not listen";

    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("{\"chan\":\"1000\",\"type\":\"1\",\"name\":\"cam\"}"),
              std::string::npos);
    EXPECT_NE(Curl("127.0.0.1", port, RecordQuery()).find("\"begin\":\"20261214100000\""), std::string::npos);
    EXPECT_EQ(ReplayFrames(port), 75);
    const std::string clip = (home.Home() / "clip.avi").string();
    EXPECT_EQ(Download(port, "operator", "s3cret", clip), CLIP_DONE);
    EXPECT_GT(std::filesystem::file_size(clip), 0u);

    // A second start finds the first one running and ends without serving.
    VaulthostProcess second({"QT_QPA_PLATFORM=offscreen"});
    ASSERT_GT(second.pid(), 0);
    const int status = second.WaitForExit(kStart_ms);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(Curl("127.0.0.1", port, "action=ipcbaseqry&").find("200 OK"), std::string::npos);

    const int ended = program.End();
    EXPECT_TRUE(WIFSIGNALED(ended) && WTERMSIG(ended) == SIGTERM) << ended;
    EXPECT_FALSE(Connectable(port));
}

}  // namespace
