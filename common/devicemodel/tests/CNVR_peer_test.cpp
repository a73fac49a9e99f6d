// Recorder and relay server objects built from [Device] rows against the
// simulated recorder and relay server through the real Devlink: they fetch
// their channels, and a channel of each starts live view, the recorder's
// directly over RTSP with RTP over UDP, the relay server's through the
// relay's channel query and RTSP on the relay's port.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devicemodel/CChannel.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devicemodel/tests/SizeSink.h"
#include "sim/SimCamera.h"
#include "sim/SimRecorder.h"
#include "sim/SimRelayServer.h"
#include "sim/SimServer.h"
#include "support/RunProgram.h"
#include "support/WaitFor.h"
#include "video/VideoSink.h"

namespace devicemodel {
namespace {

namespace fs = std::filesystem;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;
using testing::RecordingFrame;
using testing::RecordingPoster;

// Runs a CNVR and a CTransmitServer against simulated servers on the local host. Both tests take
// the same path: build the parent from a record, fetch its channel list, create CChannel objects
// from the answer through AddChannel, and view the first one until pictures reach the sink and the
// running event reaches the frame. They end with a wrong password and an unknown host name, which
// have to come back as different codes. The fixture owns the channels and the parents are locals
// of the tests, so each test drops the channels itself before its parent goes.
constexpr uint32_t kWindow = 0x6d01;
constexpr uint32_t kFrameWindow = 0x6d02;
constexpr int kWidth = 320, kHeight = 240;
constexpr int kWaitMs = 10000;

using testing::SizeSink;

// Common start for recorder, relay server and channel records: loopback address and RTP over UDP.
// Callers then fill in the ports, accounts and numbers that differ.
DeviceRecord Row(int32_t type, uint32_t id)
{
    DeviceRecord r;
    r.Type = type;
    r.ID = id;
    r.HostType = kHostAddress;
    r.Host = u"127.0.0.1";
    r.Protocol = TRANSPORT_RTSP_UDP;
    return r;
}

// Widens byte by byte, which is right for ASCII such as cookies and dotted addresses, but not for
// UTF-8 text beyond it.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class RecorderAndRelayLive : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_root = fs::temp_directory_path() / ("client_recorder_" + std::to_string(::getpid()));
        fs::create_directories(s_root);
        // 50 frames at 25 per second make two seconds of video. A key frame every 10 frames lets a
        // client that joins late start decoding within 0.4 seconds, and leaving out B-frames keeps
        // decoding order equal to display order.
        ASSERT_EQ(RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g", "10",
                              "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", (s_root / "stream.h264").string()}),
                  0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_root); }

    void SetUp() override
    {
        DURED_SetWaitTime(1, -1, 1);
        DURED_Startup(0, 0, &DeviceEventCallback, 0);
        PublishMainFrameWindow(kFrameWindow);
        DeviceServices services;
        services.frame = &frame;
        SetDeviceServices(services);
        video::registerSink(kWindow, sink);
        stream = devsim::SimRtspStream::Load((s_root / "stream.h264").string(), {});
        // Load gives a null pointer on failure; the test stops here rather than serving an empty
        // stream.
        ASSERT_TRUE(stream);
    }
    void TearDown() override
    {
        channels.clear();  // stops their clients before the servers go
        video::unregisterSink(kWindow);
        SetDeviceServices({});
        PublishMainFrameWindow(0);
        DURED_Cleanup();
    }

    // True once the frame was posted the event of the device with lParam 0
    // (session 0: the main stream, or the recorder's alarm channel).
    bool WaitForEvent(uint32_t deviceId, int code, int value)
    {
        // Same packing as in the event itself: code from bit 16 up, value below, so a value must
        // fit in 16 bits to leave the code intact.
        const uintptr_t wParam = (uintptr_t(code) << 16) | uint32_t(value);
        return WaitFor(
            [&] {
                for (const auto& p : poster.Posts())
                    if (p.window == kFrameWindow && p.message == kMsgDeviceEvent && p.wParam == wParam &&
                        p.lParam == DeviceEventParam(deviceId, 0))
                        return true;
                return false;
            },
            kWaitMs);
    }

    // Creates a channel and links it in both directions: the channel learns its parent, and the
    // parent takes it into its list. The fixture keeps ownership and the parent gets a plain
    // pointer, so the channel must not be destroyed while the parent is still used to reach it.
    CChannel* AddChannel(CIDevice& parent, uint32_t id, int32_t number, const std::u16string& host)
    {
        DeviceRecord r = Row(kDeviceChannel, id);
        r.ChannelNum = number;
        r.Host = host;
        channels.push_back(std::make_unique<CChannel>(r));
        // The pointer stays valid when the vector grows, because growth moves the unique_ptr and
        // not the channel.
        CChannel* channel = channels.back().get();
        EXPECT_EQ(channel->AttachParent(&parent), 1);
        // A recorder is passed 0 as second argument and a relay server -1; both answer 0 when the
        // channel was taken.
        EXPECT_EQ(parent.AddChannel(channel, parent.GetType() == kDeviceRecorder ? 0 : -1), 0);
        return channel;
    }

    static inline fs::path s_root;
    RecordingPoster poster;
    RecordingFrame frame;
    std::shared_ptr<SizeSink> sink = std::make_shared<SizeSink>();
    std::shared_ptr<const devsim::SimRtspStream> stream;
    std::vector<std::unique_ptr<CChannel>> channels;
};

TEST_F(RecorderAndRelayLive, RecorderFetchesItsChannelsAndViewsOneOverRtsp)
{
    // The recorder's cameras stream from the RTSP port it names.
    devsim::SimCamera camera;
    camera.SetRtspStream(stream);
    // Cameras and recorder get a server each and so have different ports, which shows that the
    // view uses the RTSP port named in the recorder's answer and not the recorder's own.
    devsim::SimServer cameraServer{camera};
    ASSERT_TRUE(cameraServer.Start());
    devsim::SimRecorder recorder;
    devsim::SimRecorderState state;
    state.cameras = {{2, "21.1.168.192"}, {1, "20.1.168.192"}};
    state.rtspPort = cameraServer.Port();
    recorder.SetState(state);
    devsim::SimServer recorderServer{recorder};
    ASSERT_TRUE(recorderServer.Start());

    DeviceRecord row = Row(kDeviceRecorder, 500);
    row.HttpPort = recorderServer.Port();
    row.User = u"admin";
    row.Password = u"12345";
    row.ChannelCount = 16;
    CNVR nvr(row);

    // The alarm channel goes to the RTSP port, where the simulated recorder
    // serves it beside its web API; its alarms reach the frame.
    nvr.SetRtspPort(recorderServer.Port());
    EXPECT_EQ(nvr.ConnectAlarm(), 1);
    ASSERT_TRUE(WaitFor([&] { return recorder.AlarmConnections() == 1; }, kWaitMs));
    // The expected 1 matches the one alarm connection waited for above; pushed earlier, the alarm
    // could have found no receiver.
    EXPECT_EQ(recorder.PushAlarm("key=2&value=7:0:8:0::0&end"), 1);
    EXPECT_TRUE(WaitForEvent(500, EVENT_RECORDER_ALARM, 0x0704));
    EXPECT_EQ(nvr.DisconnectAlarm(), 1);
    // The server notices the closed connection some time after DisconnectAlarm returned, hence the
    // wait instead of a direct check.
    EXPECT_TRUE(WaitFor([&] { return recorder.AlarmConnections() == 0; }, kWaitMs));

    auto list = std::make_unique<NVRChannelList>();
    // The list is a plain structure that make_unique does not clear for its members' meaning;
    // zeroing it gives the count and texts a defined start before the call fills them.
    std::memset(list.get(), 0, sizeof *list);
    // The result is the number of channels received, here the two cameras of the simulated
    // recorder.
    ASSERT_EQ(nvr.GetNVRChannels(list.get(), 1), 2);
    EXPECT_STREQ(list->cookie, "5e0d7a13");
    EXPECT_EQ(list->rtspPort, cameraServer.Port());
    // What the channel rebuild keeps of the answer.
    nvr.SetLoginCookie(Wide(list->cookie).c_str());
    // Replaces the recorder's port that was set for the alarm channel. Without this the channels
    // would look for their pictures at the recorder's server.
    nvr.SetRtspPort(list->rtspPort);
    // The id is 510 plus the channel number, so channel 1 becomes device 511, the id the stream
    // event below is expected under.
    for (int i = 0; i < list->count; ++i)
        AddChannel(nvr, 510 + uint32_t(list->entries[i].channel), list->entries[i].channel,
                   Wide(list->entries[i].address));
    // The row said 16 channels, but the recorder now answers with the two that were added.
    ASSERT_EQ(nvr.GetChannelCount(), 2);
    EXPECT_EQ(nvr.GetChannel(0)->GetChannelNum(), 1);
    EXPECT_EQ(nvr.GetChannel(0)->GetHost(), u"192.168.1.20");
    EXPECT_EQ(nvr.GetChannel(1)->GetChannelNum(), 2);

    // A request that takes the cookie from the log-in.
    EXPECT_EQ(nvr.SetVoiceChannel(2), 1);
    EXPECT_EQ(recorder.State().voiceChannel, 2);

    CIDevice* channel = nvr.GetChannel(0);
    ASSERT_NE(channel->StartView(kWindow, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return sink->Shows(kWidth, kHeight, 5); }, kWaitMs));
    EXPECT_TRUE(WaitForEvent(511, EVENT_STREAM, STREAM_RUNNING));
    EXPECT_EQ(channel->StopView(), 1);

    // Refusals come back as Devlink's codes.
    DeviceRecord wrong = row;
    // The host is right and the account is not: the recorder answers and refuses, which gives -1.
    wrong.Password = u"wrong";
    CNVR refused(wrong);
    std::memset(list.get(), 0, sizeof *list);
    EXPECT_EQ(refused.GetNVRChannels(list.get(), 1), -1);
    DeviceRecord unknown = row;
    // The host type has to change with the text, since a name must be looked up. The .invalid
    // domain is reserved and does not resolve, so the failure comes as -2, before a recorder is
    // reached.
    unknown.HostType = kHostName;
    unknown.Host = u"no-such-recorder.invalid";
    CNVR unresolved(unknown);
    EXPECT_EQ(unresolved.GetNVRChannels(list.get(), 1), -2);
    // The channels refer to nvr, a local that is gone by the time TearDown runs, so they are
    // destroyed here while it and the servers still exist.
    channels.clear();
    recorderServer.Stop();
    cameraServer.Stop();
}

TEST_F(RecorderAndRelayLive, RelayServerFetchesItsChannelsAndViewsThroughTheRelay)
{
    devsim::SimRelayServer relay;
    relay.SetRtspStream(stream);
    devsim::SimRelayState state;
    // The first number of each entry is the device id that comes back in the channel list, 7 and
    // 8.
    state.devices = {{7, 0, "gate", "10.0.0.7", 1}, {8, 0, "yard", "10.0.0.8", 1}};
    state.relayChannels = {{1, 30}};  // device channel 1 -> relay channel 30
    relay.SetState(state);
    devsim::SimServer relayServer{relay};
    ASSERT_TRUE(relayServer.Start());

    DeviceRecord row = Row(kDeviceRelayServer, 400);
    row.TransType = 1;
    // The relay is reached through the TransSvr fields; Host and the RTSP port of the row are not
    // where this server listens.
    row.TransSvrHost = u"127.0.0.1";
    row.TransSvrPort = relayServer.Port();
    row.User = u"admin";
    row.Password = u"relay";
    CTransmitServer server(row);

    auto reply = std::make_unique<RelayChannelReply>();
    std::memset(reply.get(), 0, sizeof *reply);
    // Success is a result of 0 or more; the number of channels is read from the reply instead.
    EXPECT_GE(server.GetServerChannels(reply.get()), 0);
    ASSERT_EQ(reply->count, 2);
    // Gives the ids 410 and 420, both with channel number 1 and no host of their own. What tells
    // the channels apart at the relay is the TransChannelID taken from the reply.
    for (int i = 0; i < reply->count; ++i)
        AddChannel(server, 410 + uint32_t(i) * 10, 1, u"")->SetTransChannelID(reply->records.list[i].deviceId);
    ASSERT_EQ(server.GetChannelCount(), 2);
    EXPECT_EQ(server.GetChannel(0)->GetTransChannelID(), 7);
    EXPECT_EQ(server.GetChannel(1)->GetTransChannelID(), 8);

    RelayChannelRequest request{};
    request.count = 2;
    request.channels[0] = 7;
    request.channels[1] = 8;
    // The reply is used again, so the list of the first call is wiped before the update.
    std::memset(reply.get(), 0, sizeof *reply);
    EXPECT_GE(server.UpdateServerChannel(&request, reply.get()), 0);
    // One inner list with both ids shows that they travelled in a single request; two requests
    // would give {{7}, {8}}.
    EXPECT_EQ(relay.State().updates, (std::vector<std::vector<int32_t>>{{7, 8}}));

    // Channel 0 is device 7 with id 410, the id its stream event is expected under.
    CIDevice* channel = server.GetChannel(0);
    ASSERT_NE(channel->StartView(kWindow, 1), 0);
    EXPECT_TRUE(WaitFor([&] { return sink->Shows(kWidth, kHeight, 5); }, kWaitMs));
    EXPECT_TRUE(WaitForEvent(410, EVENT_STREAM, STREAM_RUNNING));
    const auto requests = relay.Requests();
    // Before the RTSP connection the channel asks the relay for its number there. The query
    // carries device channel 1, the ChannelNum set in AddChannel, which the relay maps to 30.
    EXPECT_NE(std::find(requests.begin(), requests.end(), "SYSTEM QUERY KEY\nchannel:1\nEND\n"), requests.end());
    EXPECT_EQ(channel->StopView(), 1);

    // A refused account, and a relay host name that does not resolve.
    DeviceRecord wrong = row;
    wrong.Password = u"wrong";
    CTransmitServer refused(wrong);
    // The reply still holds the earlier answer here; on a negative result its content is not
    // looked at.
    EXPECT_EQ(refused.GetServerChannels(reply.get()), -1);
    DeviceRecord unknown = row;
    unknown.HostType = kHostName;
    unknown.TransSvrHost = u"no-such-relay.invalid";
    CTransmitServer unresolved(unknown);
    EXPECT_EQ(unresolved.GetServerChannels(reply.get()), -2);
    // Updating resolves the host by itself, so it reports the same -2 as fetching does.
    EXPECT_EQ(unresolved.UpdateServerChannel(&request, reply.get()), -2);
    // As in the recorder test, the channels go while their parent and the relay still exist.
    channels.clear();
    relayServer.Stop();
}

}  // namespace
}  // namespace devicemodel
