// A camera object end to end: Devlink's clients against GStreamer's RTSP
// server, drawing into a registered test sink, recording into the record
// drive, and reporting stream events to the frame.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devicemodel/tests/SizeSink.h"
#include "media/RecordFileReader.h"
#include "paths/Paths.h"
#include "rtspserver/H264TestFile.h"
#include "rtspserver/RtspTestServer.h"
#include "support/WaitFor.h"
#include "video/VideoSink.h"

namespace devicemodel {
namespace {

namespace fs = std::filesystem;
using testing::RecordingFrame;
using testing::RecordingPoster;

// Drives one CIPCamera through viewing, switching, recording and a lost connection against an RTSP
// server on the local host. The suite writes the sub stream's file once; SetUp then starts
// Devlink, installs the frame and the sink, starts the server and points the camera at its port.
// Pictures and events arrive later than the calls that cause them, so the tests poll with WaitFor.
// Which stream is on show is told by picture size, 320x240 for main and 176x144 for sub.
constexpr uint32_t kWindow = 0x6c01;
constexpr uint32_t kFrameWindow = 0x6c02;
constexpr uint32_t kCameraId = 120;
constexpr int kMainWidth = 320, kMainHeight = 240;  // the server's encoded stream
constexpr int kSubWidth = 176, kSubHeight = 144;    // the sub stream's file

using testing::SizeSink;

using tarvo::testsupport::WaitFor;

class CameraLive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test runs that go on at the same time out of each other's
        // directory.
        s_root = fs::temp_directory_path() / ("client_camera_" + std::to_string(::getpid()));
        fs::create_directories(s_root);
        rtspserver::H264TestFile sub;
        sub.width = kSubWidth;
        sub.height = kSubHeight;
        sub.seconds = 2;
        ASSERT_TRUE(sub.Write(s_root / "sub.h264"));
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        ::setenv("TARVO_HOME", (s_root / "home").c_str(), 1);
        fs::create_directories(s_root / "drive");
        // Maps drive letter C to the temporary directory, so that a Windows path given to
        // StartRecord ends up below it.
        ASSERT_TRUE(tarvo::paths::SetRecordDriveRoot('C', s_root / "drive"));
        DURED_SetWaitTime(2, -1, 2);
        // The callback is handed over at startup, before a stream can open, so the first events
        // already have a receiver.
        DURED_Startup(0, 0, &DeviceEventCallback, 0);
        PublishMainFrameWindow(kFrameWindow);
        DeviceServices services;
        services.frame = &frame;
        SetDeviceServices(services);
        video::registerSink(kWindow, sink);

        rtspserver::RtspServerOptions options;
        options.fileMounts = {{"/sub", (s_root / "sub.h264").string()}};
        options.aliases = {{"/0", "/h264"}, {"/4", "/sub"}};  // channel codes of main and sub stream
        server = std::make_unique<rtspserver::RtspTestServer>(options);
        // The camera is configured after this because its RTSP port is read from the started
        // server.
        ASSERT_TRUE(server->Start());

        camera = std::make_unique<CIPCamera>();
        camera->SetID(kCameraId);
        camera->SetName(u"gate");
        camera->SetHost(u"127.0.0.1");
        camera->SetRtspPort(server->Port());
        camera->SetChannelNum(1);
        camera->SetProtocol(TRANSPORT_RTSP_TCP);
    }
    void TearDown() override
    {
        // The camera goes first, while the server and Devlink still run, so its clients can close
        // in order. The services are reset later, since they point to a member of this fixture.
        camera.reset();
        server.reset();
        video::unregisterSink(kWindow);
        SetDeviceServices({});
        PublishMainFrameWindow(0);
        DURED_Cleanup();
    }

    // True once the frame was posted the event (code, value) of the stream.
    bool WaitForEvent(int code, int value, int stream, int ms)
    {
        // The code fills the bits from 16 up and the value the lower ones: code 2 with value 3
        // gives 0x20003.
        const uintptr_t wParam = (uintptr_t(code) << 16) | uint32_t(value);
        return WaitFor(
            [&] {
                // Searches all posts since the test began, so an event that came before the call
                // counts too, and a second occurrence of the same event can't be told from the
                // first.
                for (const auto& p : poster.Posts())
                    if (p.window == kFrameWindow && p.message == kMsgDeviceEvent &&
                        p.wParam == wParam && p.lParam == DeviceEventParam(kCameraId, stream))
                        return true;
                return false;
            },
            ms);
    }

    static inline fs::path s_root;
    RecordingPoster poster;
    RecordingFrame frame;
    std::shared_ptr<SizeSink> sink = std::make_shared<SizeSink>();
    std::unique_ptr<rtspserver::RtspTestServer> server;
    std::unique_ptr<CIPCamera> camera;
};

TEST_F(CameraLive, ShowsMainAndSubStreamSwitchesAndStops)
{
    ASSERT_NE(camera->StartView(kWindow, 1), 0);  // the record stream: main
    EXPECT_EQ(camera->GetLiveStreamIndex(), 0);
    EXPECT_TRUE(WaitFor([&] { return sink->Shows(kMainWidth, kMainHeight); }, 8000));
    EXPECT_TRUE(WaitForEvent(EVENT_STREAM, STREAM_RUNNING, 0, 5000));

    // Setting the mode alone does not touch the running view; SwitchLiveStream reads it and moves
    // the window over.
    camera->SetPlayStreamMode(1);
    ASSERT_EQ(camera->SwitchLiveStream(kWindow), 1);
    EXPECT_EQ(camera->GetLiveStreamIndex(), 1);
    EXPECT_EQ(camera->Session(0).client.load(), 0);  // nothing else used the main stream
    EXPECT_TRUE(WaitFor([&] { return sink->Shows(kSubWidth, kSubHeight); }, 8000));
    EXPECT_TRUE(WaitForEvent(EVENT_STREAM, STREAM_RUNNING, 1, 5000));

    ASSERT_EQ(camera->StopView(), 1);
    EXPECT_EQ(camera->Session(1).client.load(), 0);
    // The count is taken after StopView returned, so a single picture drawn during the pause fails
    // the test.
    const int drawn = sink->Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(sink->Count(), drawn);

    // The sub stream directly.
    ASSERT_NE(camera->StartView(kWindow, 0), 0);
    // The sink may still report the sub stream's size from before the stop, so the size alone
    // proves nothing; the count must grow by more than five as well.
    const int before = sink->Count();
    EXPECT_TRUE(WaitFor([&] { return sink->Count() > before + 5 && sink->Shows(kSubWidth, kSubHeight); }, 8000));
    // The switch reports kViewStarted a second time with no kViewStopped before it.
    EXPECT_EQ(frame.StateChanges(camera.get()),
              (std::vector<intptr_t>{kViewStarted, kViewStarted, kViewStopped, kViewStarted}));
}

TEST_F(CameraLive, RecordsIntoTheRecordDriveAndTheFileReadsBack)
{
    ASSERT_NE(camera->StartView(kWindow, 1), 0);
    ASSERT_NE(camera->StartRecord(u"C:\\Record\\Manual\\2026-12-14\\gate_1.h264", 0), 0);
    EXPECT_NE(camera->IsRecording(), 0);
    EXPECT_TRUE(WaitForEvent(EVENT_RECORD, RECORD_STARTED, 0, 8000));
    const fs::path file = s_root / "drive" / "Record" / "Manual" / "2026-12-14" / "gate_1.h264";
    std::error_code ec;
    // For a missing file file_size returns the largest value of its type, which would pass the
    // comparison, so the error code is checked after it.
    EXPECT_TRUE(WaitFor([&] { return fs::file_size(file, ec) > 20000 && !ec; }, 8000));

    // The view stops; the recording keeps the connection until it stops.
    ASSERT_EQ(camera->StopView(), 1);
    // View and recording share the client of session 0, and it closes when the last of the two
    // ends.
    EXPECT_NE(camera->Session(0).client.load(), 0);
    ASSERT_EQ(camera->StopRecord(), 1);
    EXPECT_EQ(camera->Session(0).client.load(), 0);

    // The file is opened after StopRecord, when the recorder has finished writing it.
    devlink::RecordFileReader reader;
    ASSERT_EQ(reader.Open(file.string()), devlink::RecordFileReader::OpenResult::kOk);
    EXPECT_EQ(reader.Header().width, kMainWidth);
    EXPECT_EQ(reader.Header().height, kMainHeight);
    EXPECT_FALSE(reader.Index().empty());
    devlink::RecordFrameHeader header;
    std::vector<uint8_t> payload;
    int frames = 0;
    // The loop ends at the first result other than a frame, be it the end or an error, so the
    // count is a lower bound and not an exact length.
    while (reader.ReadFrame(header, payload) == devlink::RecordFileReader::ReadResult::kFrame)
        ++frames;
    EXPECT_GT(frames, 10);
    // The start of the recording is missing from this list because it arrives as a posted event,
    // checked above.
    EXPECT_EQ(frame.StateChanges(camera.get()), (std::vector<intptr_t>{kViewStarted, kViewStopped, kRecordStopped}));
}

TEST_F(CameraLive, StreamLossReachesTheFrame)
{
    ASSERT_NE(camera->StartView(kWindow, 0), 0);
    ASSERT_TRUE(WaitForEvent(EVENT_STREAM, STREAM_RUNNING, 1, 8000));
    server->Stop(true);
    EXPECT_TRUE(WaitForEvent(EVENT_STREAM, STREAM_LOST, 1, 8000));
    // Devlink reconnects on its own; the device keeps its client.
    const intptr_t client = camera->Session(1).client;
    // The camera keeps the port it was given in SetUp, so the restarted server has to come up on
    // the same one.
    ASSERT_TRUE(server->Start());
    // Counted from after the restart, so that pictures from the first connection don't satisfy the
    // wait.
    const int before = sink->Count();
    EXPECT_TRUE(WaitFor([&] { return sink->Count() > before; }, 15000));
    EXPECT_EQ(camera->Session(1).client.load(), client);
}

}  // namespace
}  // namespace devicemodel
