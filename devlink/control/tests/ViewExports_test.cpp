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
#include <vector>

#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "media/tests/RtspSourceTestClient.h"
#include "media/tests/TestVideoSink.h"
#include "rtspserver/RtspTestServer.h"
#include "support/CaptureProgram.h"
#include "threadkit/JMutex.h"

namespace devlink {
namespace {

using namespace devlink::testing;
using Clock = std::chrono::steady_clock;

// An arbitrary window id shared by the sink registration and DURED_ClientSetWnd(), which is how
// the pictures of a client find their way to the test's sink.
constexpr uint32_t kWindow = 0x7e51;
constexpr int kStreamWidth = 320, kStreamHeight = 240;  // the test server's picture

// Builds the start parameters for a stream over RTSP/TCP. Zeroing the whole block first gives
// every field not named here the value 0.
ClientStartParams TcpBlock(const std::string& address)
{
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;
    block.userValue = 77;
    // Copies at most one byte less than the field holds, so the zero left by memset ends the
    // string even when the address is cut short.
    std::strncpy(block.address, address.c_str(), sizeof block.address - 1);
    return block;
}

// True once the sink holds a picture of the stream's size, within `ms`.
bool WaitForPicture(const TestVideoSink& sink, int ms)
{
    // Polls on the steady clock, which a change of system time cannot stretch or shorten. The
    // whole frame list is searched, so a picture drawn before the call counts too.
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
        // On an error file_size returns the largest possible value, which is also above 0, so a
        // missing file would pass without the check of `ec`. The error_code overload keeps a file
        // that does not exist yet from throwing.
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
    // The -pnm switch makes djpeg write an uncompressed picture whose text header gives the size,
    // so no JPEG parsing is needed here.
    const tarvo::testsupport::ProgramOutput run = tarvo::testsupport::CaptureProgram({"djpeg", "-pnm", path});
    if (run.status != 0)
        return {};
    const std::string& out = run.out;
    // "P6\n<width> <height>\n255\n" then the pixels.
    std::istringstream header(out);
    std::string magic;
    int width = 0, height = 0, maxValue = 0;
    header >> magic >> width >> height >> maxValue;
    // P5 holds one byte per pixel and P6 three. For 320 x 240 in colour at least 320 * 240 * 3 =
    // 230400 bytes must be there, so output that ends early counts as not decoded. Output without
    // a readable header fails on the magic.
    if ((magic != "P5" && magic != "P6") ||
        out.size() < size_t(width) * height * (magic == "P6" ? 3 : 1))
        return {};
    return std::to_string(width) + " " + std::to_string(height);
}

// Follows one client from start to stop: view, window, snapshot, end of the view, then calls on
// the used-up handle. The order matters, since the snapshot needs a picture being shown and the
// last block needs the handle to be stopped.
TEST(ViewExportsPeer, LiveStreamIsDrawnIntoTheWindowUntilTheViewStops)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    // The server and the sink are locals of the test, so both still exist while DURED_Cleanup()
    // runs at its end.
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    RegisteredSink sink(kWindow);
    sink->SetGeometry(640, 480);  // unlike the stream, so the picture size is the stream's

    const ClientStartParams block = TcpBlock(server.Address("/h264"));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    {
        // The client is looked up in a block of its own, so the test lets go of its reference
        // before the handle is stopped. The 640 x 480 checked here is the sink's geometry, which
        // shows that SetWnd reads the window's size.
        const auto c = FindClient(h);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->windowWidth.load(), 640);
        EXPECT_EQ(c->windowHeight.load(), 480);
        EXPECT_EQ(c->params.videoWindow, kWindow);
    }

    // The state is asked for only after the event has arrived, since the connection is made while
    // the test goes on.
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1, 5000));
    EXPECT_EQ(DURED_GetClientState(h), STREAM_RUNNING);
    EXPECT_TRUE(WaitForPicture(*sink, 5000));

    // A snapshot of the next picture, as a JPEG of the stream's size, in a
    // folder made for it.
    const std::string dir = ::testing::TempDir() + "view_snap_" + std::to_string(::getpid());
    // Only `dir` exists at this point; the folders a and b do not, so a successful snapshot proves
    // that the export creates the missing ones.
    const std::string jpeg = dir + "/a/b/shot.jpg";
    std::filesystem::create_directories(dir);
    // A regular file named "file" makes the path file/shot.jpg impossible, because no folder can
    // be made where a file already stands.
    std::ofstream(dir + "/file") << "x";
    EXPECT_EQ(DURED_ClientCapturePicture(h, nullptr), 0);
    for (const std::string& bad : {std::string(), dir + "/file/shot.jpg"})  // empty; folder is a file
        EXPECT_EQ(DURED_ClientCapturePicture(h, bad.c_str()), 0) << bad;
    EXPECT_EQ(DURED_ClientCapturePicture(0, jpeg.c_str()), 0);
    ASSERT_EQ(DURED_ClientCapturePicture(h, jpeg.c_str()), 1);
    // The export's 1 is not taken as proof that the file is there, so the test waits for it before
    // decoding.
    EXPECT_TRUE(WaitForFile(jpeg, 3000));
    EXPECT_EQ(DecodedSize(jpeg), "320 240");
    std::filesystem::remove_all(dir);

    // Once the view stops, nothing more is drawn.
    EXPECT_EQ(DURED_ClientStopView(h), 1);
    // The count is taken right after StopView returns, so a picture drawn after that point, even
    // one already under way, fails the test. The 300 ms leave the running stream time to deliver
    // more pictures.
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

// Shows that a running stream and an assigned window are not enough: StartView is what lets
// pictures through.
TEST(ViewExportsPeer, WithoutStartViewNothingIsDrawn)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    RegisteredSink sink(kWindow);

    const ClientStartParams block = TcpBlock(server.Address("/h264"));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    EXPECT_EQ(DURED_ClientSetWnd(h, kWindow), 1);
    ASSERT_TRUE(WaitForEvent(STREAM_RUNNING, 1, 5000));
    // Success means waiting the full 800 ms. The wait begins after STREAM_RUNNING, so an empty
    // sink is not just the result of a slow connection.
    EXPECT_FALSE(WaitForPicture(*sink, 800));

    // Starting the view later draws the stream.
    EXPECT_EQ(DURED_ClientStartView(h), 1);
    EXPECT_TRUE(WaitForPicture(*sink, 5000));
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
}

// A frame of the stream's size showing `source` of it arrives within `ms`.
bool WaitForSource(const TestVideoSink& sink, const video::SourceRect& source, int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        // Only the newest frame is compared. The sink's list may still hold frames from before a
        // zoom change, and an older one with the wanted rectangle must not end the wait early.
        const auto frames = sink.Frames();
        if (!frames.empty()) {
            const video::SourceRect& s = frames.back()->source;
            if (s.left == source.left && s.top == source.top && s.right == source.right && s.bottom == source.bottom)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Checks what needs a live stream: redrawing, cutting a part out of the picture, and the figures
// read from the stream. The sink has twice the stream's width and height, so window and picture
// coordinates differ and a missing conversion would show.
TEST(ViewExportsPeer, RefreshLocalZoomAndStreamFiguresOfALiveClient)
{
    DURED_SetWaitTime(5, 0, 1);
    DURED_Startup(0, 0, &OnEvent, 0);
    rtspserver::RtspTestServer server;
    ASSERT_TRUE(server.Start());
    RegisteredSink sink(kWindow);
    sink->SetGeometry(640, 480);

    const ClientStartParams block = TcpBlock(server.Address("/h264"));
    const intptr_t h = DURED_ClientStart(&block);
    ASSERT_NE(h, 0);
    // Neither a view nor a window has been set yet, so the refresh has to answer 0.
    EXPECT_EQ(DURED_ClientRefreshWnd(h), 0);  // nothing shown yet
    DURED_ClientStartView(h);
    DURED_ClientSetWnd(h, kWindow);
    ASSERT_TRUE(WaitForPicture(*sink, 5000));

    const size_t before = sink->FrameCount();
    EXPECT_EQ(DURED_ClientRefreshWnd(h), 1);
    EXPECT_GT(sink->FrameCount(), before);

    // The zoom rectangle is in window pixels (640 x 480) inside its frame
    // line; the renderer shows that part of the 320 x 240 picture.
    DURED_ShowLocalRect(h, 1);
    // The arguments are left, top, width and height. Halving the window's 100, 50 gives 50, 25;
    // the far edges (100 + 200) / 2 = 150 and (50 + 100) / 2 = 75 are each expected one less, at
    // 149 and 74.
    DURED_SetLocalRect(h, 100, 50, 200, 100);
    EXPECT_TRUE(WaitForSource(*sink, {50, 25, 149, 74}, 3000));
    // With the zoom switched off, new frames must carry a default rectangle again, although the
    // zoom rectangle itself was not cleared.
    DURED_ShowLocalRect(h, 0);
    EXPECT_TRUE(WaitForSource(*sink, {}, 3000));

    StreamInfo info{};
    // A null output block is refused with 0, unlike the bit rate query further down, which accepts
    // null for both outputs and still answers 1.
    EXPECT_EQ(DURED_GetClientParam(h, nullptr), 0);
    ASSERT_EQ(DURED_GetClientParam(h, &info), 1);
    EXPECT_EQ(info.width, kStreamWidth);
    EXPECT_EQ(info.height, kStreamHeight);
    EXPECT_EQ(info.videoPayloadType, 96);

    // The source measures the received bit rate as the stream runs.
    int rate = 0, stamp = 0;
    const auto end = Clock::now() + std::chrono::seconds(4);
    // The call succeeds before there is a measurement and then reports 0, so the loop asks again
    // until a rate appears or four seconds are over.
    while (rate == 0 && Clock::now() < end) {
        ASSERT_EQ(DURED_GetBitStreamInfo(h, &rate, &stamp), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GT(rate, 0);
    EXPECT_EQ(DURED_GetBitStreamInfo(h, nullptr, nullptr), 1);

    DURED_ClientStopView(h);
    // With the view stopped the refresh answers 0 again, although the client is still running.
    EXPECT_EQ(DURED_ClientRefreshWnd(h), 0);
    EXPECT_EQ(DURED_ClientStop(h), 1);
    DURED_Cleanup();
}

// A client whose server does not answer: its context keeps the values the
// exports set, untouched by a stream.
class ViewExportsSettings : public ::testing::Test {
protected:
    // Takes both the handle and the context behind it, so that the tests can call an export and
    // then read or preset the fields directly.
    void SetUp() override
    {
        DURED_SetWaitTime(1, -1, 10);
        DURED_Startup(0, 0, &OnEvent, 0);
        const ClientStartParams block = TcpBlock("127.0.0.1:1/none");
        handle = DURED_ClientStart(&block);
        ASSERT_NE(handle, 0);
        client = FindClient(handle);
        ASSERT_TRUE(client);
    }
    void TearDown() override
    {
        // Drops the test's own reference before the handle is stopped, so the fixture does not
        // keep the context alive through the stop and the cleanup. TearDown also runs when an
        // assertion in SetUp failed, hence the check for a zero handle.
        client.reset();
        if (handle)
            DURED_ClientStop(handle);
        DURED_Cleanup();
    }
    intptr_t handle = 0;
    std::shared_ptr<ClientContext> client;
};

// The step is kept between 0 and 38: 0 + 50 gives 38, and 2 - 5 gives 0.
TEST_F(ViewExportsSettings, ElectronicZoomStaysWithinItsSteps)
{
    EXPECT_EQ(DURED_ClientGetZoomStep(handle), -1);  // not known yet
    struct Case {
        int from, delta, step, zoomActive;
    };
    // The first and last cases both end at step 0 but differ in the zoom flag: 2 - 5 goes below
    // zero and switches zooming off, while 5 - 5 lands exactly on 0 and leaves it on.
    for (const Case& k : {Case{2, -5, 0, 0}, Case{0, 50, 38, 1}, Case{10, 3, 13, 1}, Case{38, 1, 38, 1},
                          Case{5, -5, 0, 1}}) {
        SCOPED_TRACE(::testing::Message() << k.from << " + " << k.delta);
        // Set anew for each case, so a flag cleared by the case before cannot be mistaken for the
        // result of this one.
        client->electronicZoom = 1;
        DURED_ClientSetZoomStep(handle, k.from);
        EXPECT_EQ(DURED_EptzZoom(handle, k.delta), k.step);
        EXPECT_EQ(DURED_ClientGetZoomStep(handle), k.step);
        EXPECT_EQ(client->electronicZoom.load(), k.zoomActive);
    }
    DURED_ClientSetZoomStep(handle, 0);
    EXPECT_EQ(DURED_EptzZoom(handle, INT32_MIN), 0);  // no overflow on the way
}

// A delay of -1 selects the automatic one, taken from the bit rate: up to 1048576 gives 300 ms, up
// to 2097152 gives 500, up to 4194304 gives 750, up to 8388608 gives 1100, and above that 1500.
// The cases sit on these limits and one past two of them.
TEST_F(ViewExportsSettings, LiveViewPerformanceFollowsRateAndBitRate)
{
    struct Case {
        int frameRate, bitRate, delay, wantDelay, wantFrames, autoDelay;
    };
    // Frames to hold are rate * delay / 1000, rounded down: 25 * 750 / 1000 = 18.75 gives 18. A
    // frame rate of 0 leaves no automatic delay (-1) and makes the set delay 0. In the last case
    // 2000 * 300 / 1000 would be 600 frames, and the expected result is 0.
    for (const Case& k : {Case{25, 3000000, -1, 750, 18, 750}, Case{25, 3000000, 0, 0, 0, 750},
                          Case{25, 3000000, 400, 400, 10, 750}, Case{0, 3000000, 400, 0, 0, -1},
                          Case{30, 1048576, -1, 300, 9, 300}, Case{30, 1048577, -1, 500, 15, 500},
                          Case{10, 2097152, -1, 500, 5, 500}, Case{10, 4194304, -1, 750, 7, 750},
                          Case{10, 8388608, -1, 1100, 11, 1100}, Case{10, 8388609, -1, 1500, 15, 1500},
                          Case{2000, 512, 300, 300, 0, 300}}) {
        SCOPED_TRACE(::testing::Message() << k.frameRate << " fps, " << k.bitRate << " bit/s, " << k.delay);
        client->frameRate = k.frameRate;
        client->bitRate = k.bitRate;
        // A value that no case expects, so a call that leaves the field alone is noticed, also
        // where 0 is the right answer.
        client->framesToHold = 99;
        DURED_SetLiveViewPerformance(handle, k.delay);
        // The second argument selects the answer: 0 reads the delay in force, 1 the automatic
        // delay, which does not depend on the delay set.
        EXPECT_EQ(DURED_GetLiveViewPerformance(handle, 0), k.wantDelay);
        EXPECT_EQ(client->framesToHold.load(), k.wantFrames);
        EXPECT_EQ(DURED_GetLiveViewPerformance(handle, 1), k.autoDelay);
    }
    DURED_SetRestoreFrame(handle, 7);
    EXPECT_EQ(client->framesToHold.load(), 7);
}

// Sets options through the exports and reads them back from the context, without needing a stream.
TEST_F(ViewExportsSettings, OverlayAndPictureOptionsReachTheContext)
{
    EXPECT_EQ(DURED_ClientShowMDRegion(handle, 3), 1);
    EXPECT_EQ(client->overlayMode.load(), 3);
    // Region and grid share one mode field: switching the grid on replaces the region's 3 by 4,
    // and switching it off leaves 0, not the earlier 3.
    DURED_ClientShowMDGrid(handle, 1, 10, 12);
    EXPECT_EQ(client->overlayMode.load(), 4);
    EXPECT_EQ(client->gridRows.load(), 10);
    EXPECT_EQ(client->gridColumns.load(), 12);
    DURED_ClientShowMDGrid(handle, 0, 3, 3);
    EXPECT_EQ(client->overlayMode.load(), 0);

    // Cells: u8 left, top, right, bottom, then a little-endian i32 kind.
    uint8_t cells[64] = {};
    const uint8_t first[8] = {1, 2, 3, 4, 1, 0, 0, 0};
    const uint8_t last[8] = {5, 6, 7, 8, 0x04, 0x03, 0x02, 0xF1};
    std::memcpy(cells, first, 8);
    std::memcpy(cells + 56, last, 8);
    DURED_ClientSetEditMDInfo(handle, cells);
    // A null pointer must leave the cells just stored as they are; the checks below run after this
    // call.
    DURED_ClientSetEditMDInfo(handle, nullptr);
    {
        // The cells are a group of plain values guarded by fieldLock, unlike the single options,
        // which are read with load().
        JMutexAutoLock fields(client->fieldLock);
        const MotionCellRect& a = client->motionCells[0];
        const MotionCellRect& b = client->motionCells[7];
        EXPECT_EQ(std::vector<int>({a.left, a.top, a.right, a.bottom, a.kind}), std::vector<int>({1, 2, 3, 4, 1}));
        EXPECT_EQ(std::vector<int>({b.left, b.top, b.right, b.bottom}), std::vector<int>({5, 6, 7, 8}));
        EXPECT_EQ(uint32_t(b.kind), 0xF1020304u);
        EXPECT_EQ(client->motionCells[3].kind, 0);
    }

    DURED_ClientRotate180(handle, 1);
    DURED_ClientVerticalFlip(handle, 1);
    DURED_ShowLocalRect(handle, 1);
    DURED_SetLocalRect(handle, 1, 2, 3, 4);
    DURED_SetVertBlank(handle, 5);
    EXPECT_EQ(client->rotate180.load(), 1);
    EXPECT_EQ(client->verticalFlip.load(), 1);
    EXPECT_EQ(client->localZoomOn.load(), 1);
    EXPECT_EQ(client->verticalBlank.load(), 5);
    {
        JMutexAutoLock fields(client->fieldLock);
        // Gives each field its own decimal digit, so one comparison checks all four: 1 + 20 + 300
        // + 4000 = 4321. Swapped fields would change the sum.
        EXPECT_EQ(client->localZoom.x + client->localZoom.y * 10 + client->localZoom.width * 100 +
                      client->localZoom.height * 1000,
                  4321);
    }

    // Kept for callers, without effect.
    EXPECT_EQ(DURED_ClientShowcallback(1, 2, 3), 1);
    int dummy = 0;
    // The five setters share one signature, so a single loop can call them. The only thing to see
    // is that each accepts a pointer and returns.
    for (auto* set : {&DURED_SetRGBDataCallback, &DURED_SetDecodeCallBack, &DURED_SetCaptureCallBack,
                      &DURED_SetDrawCallback, &DURED_SetAVCallback})
        set(&dummy);
}

// The test makes no startup call itself, so the exports must cope with an unknown handle in that
// state too. The answers differ by export: the zoom step is 0 here but -1 for a live client
// without a step, and the delay is -1.
TEST(ViewExports, BadHandlesReachNothing)
{
    StreamInfo info{};
    int rate = 0, stamp = 0;
    uint8_t cells[64] = {};
    for (const intptr_t bad : {intptr_t(0), intptr_t(0x1234)}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(DURED_ClientRefreshWnd(bad), 0);
        EXPECT_EQ(DURED_EptzZoom(bad, 1), 0);
        EXPECT_EQ(DURED_ClientGetZoomStep(bad), 0);
        EXPECT_EQ(DURED_ClientShowMDRegion(bad, 1), 0);
        EXPECT_EQ(DURED_GetLiveViewPerformance(bad, 0), -1);
        EXPECT_EQ(DURED_GetLiveViewPerformance(bad, 1), -1);
        EXPECT_EQ(DURED_GetClientParam(bad, &info), 0);
        EXPECT_EQ(DURED_GetBitStreamInfo(bad, &rate, &stamp), 0);
        // These exports return nothing, so the check is that they come back without touching a
        // client.
        DURED_ClientRotate180(bad, 1);
        DURED_ClientVerticalFlip(bad, 1);
        DURED_ShowLocalRect(bad, 1);
        DURED_SetLocalRect(bad, 1, 1, 1, 1);
        DURED_ClientSetZoomStep(bad, 1);
        DURED_ClientShowMDGrid(bad, 1, 1, 1);
        DURED_ClientSetEditMDInfo(bad, cells);
        DURED_SetLiveViewPerformance(bad, -1);
        DURED_SetRestoreFrame(bad, 1);
        DURED_SetVertBlank(bad, 1);
    }
}

}  // namespace
}  // namespace devlink
