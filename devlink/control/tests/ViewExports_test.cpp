// The view and display exports end to end: a client started through the C
// API against GStreamer's RTSP server draws into a registered test sink and
// writes snapshots that libjpeg-turbo's djpeg decodes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "RtspTestServer.h"
#include "control/ClientContext.h"
#include "devlink/devlink.h"
#include "media/tests/RtspSourceTestClient.h"
#include "media/tests/TestVideoSink.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kWindow = 0x7e51;
constexpr int kStreamWidth = 320, kStreamHeight = 240;  // the test server's picture

ClientStartParams TcpBlock(const std::string& address)
{
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;
    block.userValue = 77;
    std::strncpy(block.address, address.c_str(), sizeof block.address - 1);
    return block;
}

// True once the sink holds a picture of the stream's size, within `ms`.
bool WaitForPicture(const TestVideoSink& sink, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        for (const auto& frame : sink.Frames())
            if (frame->width == kStreamWidth && frame->height == kStreamHeight)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// True once `path` is a non-empty file, within `ms`.
bool WaitForFile(const std::string& path, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    std::error_code ec;
    while (Clock::now() < end) {
        if (std::filesystem::file_size(path, ec) > 0 && !ec)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// "width height" of the JPEG at path as libjpeg-turbo's djpeg decodes it;
// empty when it does not decode.
std::string DecodedSize(const std::string& path)
{
    const std::string command = "djpeg -pnm '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    if (::pclose(pipe) != 0)
        return {};
    // "P6\n<width> <height>\n255\n" then the pixels.
    std::istringstream header(out);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    if ((magic != "P5" && magic != "P6") ||
        out.size() < size_t(width) * height * (magic == "P6" ? 3 : 1))
        return {};
    return std::to_string(width) + " " + std::to_string(height);
}

TEST(ViewExportsPeer, LiveStreamIsDrawnIntoTheWindowUntilTheViewStops)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtsptest::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    RegisteredSink sink(kWindow);
    sink->SetGeometry(640, 480);  // unlike the stream, so the picture size is the stream's

    const ClientStartParams block = TcpBlock(server.Address("/h264"));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    {
        const auto c = FindClient(h);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->windowWidth.load(), 640);
        EXPECT_EQ(c->windowHeight.load(), 480);
        EXPECT_EQ(c->params.videoWindow, kWindow);
    }

    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1, 5000));
    EXPECT_EQ(DURED_GetClientState(h), STREAM_RUNNING);
    EXPECT_TRUE(WaitForPicture(*sink, 5000));

    // A snapshot of the next picture, as a JPEG of the stream's size, in a
    // folder made for it.
    const std::string dir = ::testing::TempDir() + "view_snap_" + std::to_string(::getpid());
    const std::string jpeg = dir + "/a/b/shot.jpg";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/file") << "x";
    EXPECT_EQ(DURED_ClientCapturePicture(h, nullptr), 0);
    for (const std::string& bad : {std::string(), dir + "/file/shot.jpg"})  // empty; folder is a file
        EXPECT_EQ(DURED_ClientCapturePicture(h, bad.c_str()), 0) << bad;
    EXPECT_EQ(DURED_ClientCapturePicture(0, jpeg.c_str()), 0);
    ASSERT_EQ(DURED_ClientCapturePicture(h, jpeg.c_str()), 1);
    EXPECT_TRUE(WaitForFile(jpeg, 3000));
    EXPECT_EQ(DecodedSize(jpeg), "320 240");
    std::filesystem::remove_all(dir);

    // Once the view stops, nothing more is drawn.
    EXPECT_EQ(DURED_ClientStopView(h), 1);
    const size_t drawn = sink->FrameCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->FrameCount(), drawn);

    EXPECT_EQ(DURED_ClientStop(h), 1);

    // A stopped handle reaches nothing; SetWnd answers 1 regardless.
    for (const intptr_t stale : {intptr_t(0), h}) {
        SCOPED_TRACE(stale);
        EXPECT_EQ(DURED_ClientStartView(stale), 0);
        EXPECT_EQ(DURED_ClientStopView(stale), 0);
        EXPECT_EQ(DURED_ClientSetWnd(stale, kWindow), 1);
        EXPECT_EQ(DURED_GetClientState(stale), 65535);
    }
    DURED_Cleanup();
}

TEST(ViewExportsPeer, WithoutStartViewNothingIsDrawn)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtsptest::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    RegisteredSink sink(kWindow);

    const ClientStartParams block = TcpBlock(server.Address("/h264"));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1, 5000));
    EXPECT_FALSE(WaitForPicture(*sink, 800));

    // Starting the view later draws the stream.
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_TRUE(WaitForPicture(*sink, 5000));
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
}

}  // namespace
}  // namespace devlink
