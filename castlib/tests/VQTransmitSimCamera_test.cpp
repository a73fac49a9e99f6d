// The relay in front of the simulated camera, which serves RTSP and MCTP on
// one port as the maker's cameras do: real players decode the relayed
// stream from one pull, and device commands reach the camera.

#include "castlib/CTransmitEngine.h"
#include "castlib/NetUtil.h"
#include "castlib/tests/TestHost.h"
#include "sim/SimCamera.h"
#include "sim/SimRtspStream.h"
#include "sim/SimServer.h"
#include "support/CaptureProgram.h"
#include "support/ConnectLoopback.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace castlib {
namespace {

using tarvo::testsupport::CaptureProgram;
using tarvo::testsupport::ProgramOutput;
using tarvo::testsupport::Redirect;
using tarvo::testsupport::RunProgram;

// Checks two paths through one engine: three players share a source that is opened once, then a
// command is translated from the relay's source number to the camera's channel.
TEST(VQTransmitSimCameraTest, PlayersAndCommandsThroughTheRelay)
{
    // The process id keeps test runs that overlap from sharing a folder.
    const auto dir = std::filesystem::temp_directory_path() / ("castlib_sim_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "stream.h264").string();
    // Fifty frames at 25 a second make a two-second clip. A key frame at least every ten frames
    // means a player that joins midway waits no more than about 0.4 seconds for a picture it can
    // start from, and without B-frames the frames are sent in display order.
    ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g", "10",
                          "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", file}),
              0);
    devsim::SimCamera camera;
    auto stream = devsim::SimRtspStream::Load(file, {});
    ASSERT_TRUE(stream);
    camera.SetRtspStream(stream);
    devsim::SimServer server{camera};
    ASSERT_TRUE(server.Start());

    testing::TestHost host;
    host.AddSource(10, {server.Port(), 1});
    CTransmitEngine::Timing timing;
    timing.source.noViewerMs = 1000;
    CTransmitEngine engine(timing);
    // The port stays 0, which lets the system choose one, so the URL can be built only after Run,
    // from engine.Port().
    TransmitServerParam param{};
    strcpy(param.address, "127.0.0.1");
    ASSERT_EQ(engine.Run(param), 0);
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(engine.Port()) + "/10";

    std::atomic<int> decoded{0};
    std::vector<std::thread> players;
    for (int i = 0; i < 3; ++i)
        players.emplace_back([&, i] {
            // Each player reads two seconds of video and prints the number of frames it decoded.
            // That is about 50 at full rate, so asking for more than 20 leaves room for a late
            // start yet still proves continuous decoding.
            const ProgramOutput run =
                CaptureProgram({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-count_frames", "-read_intervals",
                                "%+2", "-select_streams", "v:0", "-show_entries", "stream=nb_read_frames", "-of",
                                "csv=p=0", url});
            if (run.status == 0 && atoi(run.out.c_str()) > 20)
                ++decoded;
        });
    for (auto& t : players)
        t.join();
    EXPECT_EQ(decoded.load(), 3);
    // Three players but one opened source: the later ones joined the first one's pull.
    EXPECT_EQ(host.Count(WM_SOURCE_OPENED), 1);

    // A PTZ command for source 10 reaches the camera with its channel 1.
    {
        // This connection asks for source 10 and waits for the answer before the command is sent,
        // and it stays open until the command has been answered.
        int viewer = tarvo::testsupport::ConnectLoopback(engine.Port());
        std::string describe = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
        send(viewer, describe.data(), describe.size(), MSG_NOSIGNAL);
        ASSERT_EQ(WaitReadable(viewer, 5000), 1);
        int fd = tarvo::testsupport::ConnectLoopback(engine.Port());
        std::string ptz = "CMD:PTZ MCTP/1.0\n@10@4@9\nEND\n";
        send(fd, ptz.data(), ptz.size(), MSG_NOSIGNAL);
        // Zeroed and filled to at most one byte less than its size, so strstr finds an end.
        char buf[512] = {};
        ASSERT_EQ(WaitReadable(fd, 3000), 1);
        EXPECT_GT(recv(fd, buf, sizeof buf - 1, 0), 0);
        EXPECT_NE(strstr(buf, "OK"), nullptr) << buf;
        close(fd);
        close(viewer);
    }
    auto ptzCommands = camera.State().ptzCommands;
    ASSERT_FALSE(ptzCommands.empty());
    // The command was sent as 10, 4, 9. The source number 10 has become the camera's channel 1,
    // while the 4 has passed through unchanged.
    EXPECT_EQ(ptzCommands.back()[0], 1);
    EXPECT_EQ(ptzCommands.back()[1], 4);
    EXPECT_EQ(engine.Stop(), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace castlib
