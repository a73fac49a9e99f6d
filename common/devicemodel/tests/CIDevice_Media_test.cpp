// Media, PTZ and alarm-output operations of device objects, against a
// Devlink call table that records what the device asks for.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/tests/FakeDevlink.h"

namespace devicemodel {
namespace {

using testing::FakeDevlink;
using testing::RecordingFrame;

// Checks what a camera or encoder channel asks of Devlink for snapshots, PTZ, picture settings,
// sound, client state and alarm outputs, and what it returns to its caller. The fixture brings a
// camera to a chosen stage of connection and then empties the call log, so a test compares just
// the calls its own operation caused. Results are steered through the fake's mediaResult and
// clientStates, which must be set before the operation runs. Handles count up from 1000 within a
// test, which is why the expected call texts can name them outright.
constexpr uint32_t kWindow = 0x51;

// How far a camera is connected before the operation runs.
enum class Stage {
    None,        // no client at all
    SubView,     // live view on the sub stream: session 1 is live and viewing
    MainView,    // live view on the main stream: session 0 is live and viewing
    RecordOnly,  // recording on the sub stream without a view
    MainOnly,    // session 0 connected, no live session
};

// GoogleTest builds a new fixture for each test, so the call log, forced results and handle
// numbering start afresh. Cameras are locals of the test body and are gone before TearDown and
// before the fake and the frame are destroyed.
class DeviceMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceServices services;
        // The services hold a bare pointer to a fixture member, so TearDown has to replace them
        // before that member dies.
        services.frame = &frame;
        SetDeviceServices(services);
    }
    void TearDown() override { SetDeviceServices({}); }

    // A camera at 10.0.0.5, channel 3, brought to `stage`; the Devlink calls
    // made on the way are forgotten.
    std::unique_ptr<CIPCamera> Camera(Stage stage)
    {
        auto camera = std::make_unique<CIPCamera>();
        camera->SetID(120);
        camera->SetHost(u"10.0.0.5");
        camera->SetRtspPort(8554);
        camera->SetChannelNum(3);
        camera->SetUser(u"admin");
        camera->SetPassword(u"secret");
        // The view argument and the session index run opposite ways: StartView with 0 gives the
        // sub stream, which is session 1, while Connect(0) opens session 0, the main stream. The
        // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
        switch (stage) {
        case Stage::None: break;
        case Stage::SubView: EXPECT_NE(camera->StartView(kWindow, 0), 0); break;
        case Stage::MainView: EXPECT_NE(camera->StartView(kWindow, 1), 0); break;
        case Stage::RecordOnly:
            camera->SetRecStreamMode(1);
            EXPECT_NE(camera->StartRecord(u"C:\\Record\\a.h264", 0), 0);
            break;
        case Stage::MainOnly: EXPECT_EQ(camera->Connect(0), 1); break;
        }
        // Only the call log is emptied. The list of starts stays, since the table test reads the
        // newest client's handle from it.
        devlink.calls.clear();
        return camera;
    }

    FakeDevlink devlink;
    RecordingFrame frame;
};

struct OperationCase {
    const char* what;
    Stage stage;
    std::function<int(CIDevice&)> run;
    int result;
    // Exact and in order; an empty list demands that the operation made no recorded call.
    std::vector<std::string> calls;  // "H" stands for the camera's client
};

// Replaces the first " H" of each text and keeps the space: with handle 1000, "ptz H 3 5" becomes
// "ptz 1000 3 5". A text without the mark passes through unchanged.
std::vector<std::string> WithHandle(const std::vector<std::string>& calls, intptr_t handle)
{
    std::vector<std::string> out;
    for (std::string c : calls) {
        if (const size_t at = c.find(" H"); at != std::string::npos)
            c.replace(at + 1, 1, std::to_string(handle));
        out.push_back(c);
    }
    return out;
}

TEST_F(DeviceMedia, EachOperationUsesItsClientOrFailsWithoutOne)
{
    const auto capture = [](CIDevice& d) { return d.CapturePicture(u"C:\\Snap\\a.jpg"); };
    const auto ptz = [](CIDevice& d) { return d.PTZControl(3, 5); };
    const auto setVideo = [](CIDevice& d) { return d.SetVideoParam(128, 64, 32, 1); };
    // Packs the three values into one number so that a single result covers them all: 11, 22 and
    // 33 give 112233. A failed read gives -1, which no packed triple of bytes can equal.
    const auto getVideo = [](CIDevice& d) {
        uint8_t a = 0, b = 0, c = 0;
        const int r = d.GetVideoParam(&a, &b, &c);
        return r ? a * 10000 + b * 100 + c : -1;
    };
    const auto refresh = [](CIDevice& d) { return d.RefreshWindow(); };
    // Returns a constant 0, so these cases are decided by the recorded calls alone.
    const auto rect = [](CIDevice& d) {
        d.SetLocalRect(10, 20, 300, 200);
        d.ShowLocalRect(1);
        return 0;
    };
    const auto nvrPtz = [](CIDevice& d) { return d.NVRPTZControl(4, 6, u"abc", 1); };
    // Passes on whatever the camera reports: -1 comes from Devlink when no step has been stored
    // for the client, 0 means there was no client to ask.
    const auto zoom = [](CIDevice& d) { return d.GetZoomStep(); };

    const std::vector<OperationCase> cases = {
        {"snapshot of the live view", Stage::SubView, capture, 1, {"capture H C:\\Snap\\a.jpg"}},
        {"snapshot of a main stream view", Stage::MainView, capture, 1, {"capture H C:\\Snap\\a.jpg"}},
        {"snapshot without a viewing session", Stage::RecordOnly, capture, 0, {}},
        {"snapshot without a client", Stage::None, capture, 0, {}},
        {"PTZ on the viewing sub stream", Stage::SubView, ptz, 1, {"ptz H 3 5"}},
        {"PTZ on a recording-only sub stream", Stage::RecordOnly, ptz, 1, {"ptz H 3 5"}},
        {"PTZ on the main stream without a view", Stage::MainOnly, ptz, 1, {"ptz H 3 5"}},
        {"PTZ without a client", Stage::None, ptz, 0, {}},
        {"PTZ with value -1", Stage::SubView, [](CIDevice& d) { return d.PTZControl(3, -1); }, 0, {}},
        {"recorder PTZ", Stage::SubView, nvrPtz, 1, {"nvrptz H 4 6 abc 1"}},
        {"recorder PTZ channel text of nine characters goes empty", Stage::SubView, [](CIDevice& d) { return d.NVRPTZControl(4, 6, u"123456789", 0); }, 1, {"nvrptz H 4 6  0"}},
        {"recorder PTZ channel text with a line end is refused", Stage::SubView, [](CIDevice& d) { return d.NVRPTZControl(4, 6, u"a\r\nX: 1", 0); }, 0, {}},
        {"recorder PTZ channel text with '@' is refused", Stage::SubView, [](CIDevice& d) { return d.NVRPTZControl(4, 6, u"a@b", 0); }, 0, {}},
        {"recorder PTZ without a client", Stage::None, nvrPtz, 0, {}},
        {"zoom step", Stage::MainOnly, zoom, -1, {"getzoom H"}},
        {"zoom step without a client", Stage::None, zoom, 0, {}},
        {"set video parameters", Stage::SubView, setVideo, 1, {"setvideo H 128 64 32 1"}},
        {"set video parameters without a live client", Stage::RecordOnly, setVideo, 0, {}},
        {"get video parameters", Stage::SubView, getVideo, 112233, {"getvideo H"}},
        {"get video parameters without a live client", Stage::MainOnly, getVideo, -1, {}},
        {"refresh", Stage::SubView, refresh, 1, {"refresh H"}},
        {"refresh without a live client", Stage::RecordOnly, refresh, 0, {}},
        {"local rectangle", Stage::SubView, rect, 0, {"localrect H 10 20 300 200", "showlocalrect H 1"}},
        {"local rectangle without a live client", Stage::MainOnly, rect, 0, {}},
    };
    for (const OperationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new camera for each case keeps settings from leaking into the next one. It is
        // destroyed at the end of the pass, and the next call to Camera empties the log again.
        auto camera = Camera(c.stage);
        EXPECT_EQ(c.run(*camera), c.result);
        // The last start belongs to this case's camera if the stage opened a client. At
        // Stage::None it may be an older camera's handle or 0, which does no harm because those
        // cases expect no calls.
        const intptr_t handle = devlink.starts.empty() ? 0 : devlink.starts.back().handle;
        EXPECT_EQ(devlink.calls, WithHandle(c.calls, handle));
    }
}

TEST_F(DeviceMedia, DevlinkFailuresComeBackAsResults)
{
    auto camera = Camera(Stage::SubView);
    devlink.mediaResult = 0;
    uint8_t a = 0, b = 0, c = 0;
    EXPECT_EQ(camera->CapturePicture(u"C:\\Snap\\a.jpg"), 0);
    EXPECT_EQ(camera->PTZControl(18, 5), 0);
    // A centre command that Devlink turned down must not set the field.
    EXPECT_EQ(camera->IsPTZCentreOn(), 0);
    EXPECT_EQ(camera->SetVideoParam(1, 2, 3, 0), 0);
    EXPECT_EQ(camera->GetVideoParam(&a, &b, &c), 0);
    EXPECT_EQ(camera->StartAlarmOut(), 0);
    // Unlike the operations above, the recorder PTZ reports success for this negative, nonzero
    // result.
    devlink.mediaResult = -5;  // a recorder PTZ that got no reply
    EXPECT_EQ(camera->NVRPTZControl(4, 6, u"abc", 1), 1);
}

TEST_F(DeviceMedia, CentreCommandSetsTheCentreFieldAndAnyOtherClearsIt)
{
    auto camera = Camera(Stage::SubView);
    EXPECT_EQ(camera->PTZControl(18, 5), 1);
    EXPECT_EQ(camera->IsPTZCentreOn(), 1);
    // The value is again 5, so the change of command alone clears the field.
    EXPECT_EQ(camera->PTZControl(0, 5), 1);
    EXPECT_EQ(camera->IsPTZCentreOn(), 0);
}

TEST_F(DeviceMedia, ZoomStepReplyIsKeptForItsClient)
{
    auto camera = Camera(Stage::SubView);
    ASSERT_EQ(camera->PTZControl(22, 0), 1);
    // The query returns before the step is known; the answer arrives through this callback, which
    // the test then calls itself in Devlink's place.
    ASSERT_EQ(devlink.ptzCallback, &PTZZoomCallback);

    devlink.calls.clear();
    // Both calls carry a plausible step of 7 but must be dropped, one for its zero handle and one
    // because 21 is not the query command 22.
    PTZZoomCallback(0, 22, 7, 0);     // no handle
    PTZZoomCallback(1000, 21, 7, 0);  // another command
    EXPECT_TRUE(devlink.calls.empty());

    PTZZoomCallback(1000, 22, 7, 0);
    EXPECT_EQ(devlink.calls, std::vector<std::string>{"setzoom 1000 7"});
    // The step is stored with Devlink under the client's handle and read back from there, so the 7
    // seen here has made the round trip through the fake.
    EXPECT_EQ(camera->GetZoomStep(), 7);
}

TEST_F(DeviceMedia, AudioAndTalkFieldsFollowDevlinkAndAreClearedWithoutAClient)
{
    auto camera = Camera(Stage::SubView);
    // A value other than 1 shows that starting hands back Devlink's own result and keeps it in the
    // field. Stopping returns 1 and zeroes the field although the fake is still set to 3.
    devlink.mediaResult = 3;
    EXPECT_EQ(camera->PlayAudio(1), 3);
    EXPECT_EQ(camera->IsAudioOn(), 3);
    EXPECT_EQ(camera->PlayAudio(0), 1);
    EXPECT_EQ(camera->IsAudioOn(), 0);
    EXPECT_EQ(camera->Talk(1), 3);
    EXPECT_EQ(camera->IsTalkOn(), 3);
    EXPECT_EQ(camera->Talk(0), 1);
    EXPECT_EQ(camera->IsTalkOn(), 0);
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"playaudio 1000", "stopaudio 1000",
                                                       "starttalk 1000", "stoptalk 1000"}));

    // A recording client is not enough for sound or talk: both stages return 0 and reach Devlink
    // with nothing.
    for (const Stage stage : {Stage::RecordOnly, Stage::None}) {
        auto idle = Camera(stage);
        EXPECT_EQ(idle->PlayAudio(1), 0);
        EXPECT_EQ(idle->Talk(1), 0);
        EXPECT_TRUE(devlink.calls.empty());
    }
}

TEST_F(DeviceMedia, ClientStateMapsDevlinkStates)
{
    // States 2, 3 and 4 fold into one lost state, and the values outside the known range, negative
    // ones included, read as no client.
    const std::vector<std::pair<int, ClientState>> states = {
        {0, kClientRunning},
        {1, kClientConnecting},
        {2, kClientLost},
        {3, kClientLost},
        {4, kClientLost},
        {5, kClientGaveUp},
        {6, kClientUnauthorized},
        {9, kClientNone},
        {65535, kClientNone},
        {-1, kClientNone},
    };
    auto camera = Camera(Stage::SubView);
    for (const auto& [devlinkState, state] : states) {
        SCOPED_TRACE(devlinkState);
        devlink.clientStates[1000] = devlinkState;
        EXPECT_EQ(camera->GetClientState(1), state);
    }
    devlink.calls.clear();
    // The sub stream view fills session 1 only, so index 0 has no client, while 2 and -1 lie
    // outside the two sessions.
    EXPECT_EQ(camera->GetClientState(0), kClientNone);  // no main stream client
    EXPECT_EQ(camera->GetClientState(2), kClientNone);
    EXPECT_EQ(camera->GetClientState(-1), kClientNone);
    EXPECT_TRUE(devlink.calls.empty());
}

TEST_F(DeviceMedia, ClientParametersOnlyWhileTheLiveClientRuns)
{
    auto camera = Camera(Stage::SubView);
    StreamInfo info{};
    // The live client exists but is not running yet, so the request is refused before Devlink is
    // asked for parameters.
    devlink.clientStates[1000] = 1;  // connecting
    EXPECT_EQ(camera->GetClientParam(&info), 0);
    EXPECT_TRUE(devlink.Calls("clientparam").empty());

    devlink.clientStates[1000] = 0;
    EXPECT_EQ(camera->GetClientParam(&info), 1);
    EXPECT_EQ(info.width, 1920);
    EXPECT_EQ(info.bitRate, 4096000u);
    EXPECT_EQ(Camera(Stage::MainOnly)->GetClientParam(&info), 0);
}

TEST_F(DeviceMedia, AlarmOutputOfADirectDeviceUsesItsWebFormAndChannelLessOne)
{
    auto camera = Camera(Stage::SubView);
    devlink.mediaResult = 0;
    EXPECT_EQ(camera->StartAlarmOut(), 0);
    devlink.mediaResult = 1;
    EXPECT_EQ(camera->StopAlarmOut(), 1);
    // Channel 3 goes out as 2, with the camera's own address and login and a closing 0. The
    // relayed form keeps 3, leaves the login out and closes with 1.
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"alarmon 1000 10.0.0.5 8554 2 admin secret 0",
                                                       "alarmoff 1000 10.0.0.5 8554 2 admin secret 0"}));
}

TEST_F(DeviceMedia, AlarmOutputOfARelayedDeviceReturnsTheRelaysAnswer)
{
    auto camera = Camera(Stage::None);
    // The relay settings are made before the view starts, hence Stage::None and the separate
    // clearing of the log afterwards.
    camera->SetTransType(1);
    camera->SetTransSvrHost(u"10.0.0.7");
    camera->SetTransSvrPort(9554);
    ASSERT_NE(camera->StartView(kWindow, 0), 0);
    devlink.calls.clear();

    devlink.mediaResult = 0;
    EXPECT_EQ(camera->StartAlarmOut(), 0);
    devlink.mediaResult = 1;
    EXPECT_EQ(camera->StopAlarmOut(), 1);
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"alarmon 1000 10.0.0.7 9554 3 (null) (null) 1",
                                                       "alarmoff 1000 10.0.0.7 9554 3 (null) (null) 1"}));
}

TEST_F(DeviceMedia, AlarmOutputHostsCredentialsAndMissingClients)
{
    // Without a live client nothing is sent and the switch counts as done.
    EXPECT_EQ(Camera(Stage::None)->StartAlarmOut(), 1);
    // This recording takes handle 1000, so the two viewing cameras below get 1001 and 1002.
    EXPECT_EQ(Camera(Stage::RecordOnly)->StopAlarmOut(), 1);
    EXPECT_TRUE(devlink.Calls("alarmon").empty());
    EXPECT_TRUE(devlink.Calls("alarmoff").empty());

    // A host name is resolved to its address; one that does not resolve fails unsent.
    auto named = Camera(Stage::SubView);
    named->SetHostType(kHostName);
    // The host is changed after the view has started: the alarm command takes its address from the
    // current setting, not from the one the client was opened with.
    named->SetHost(u"localhost");
    EXPECT_EQ(named->StartAlarmOut(), 1);
    // The .invalid domain is reserved and does not resolve. The single entry expected below shows
    // that the second switch sent nothing.
    named->SetHost(u"no-such-host.invalid");
    EXPECT_EQ(named->StartAlarmOut(), 0);
    EXPECT_EQ(devlink.calls, std::vector<std::string>{"alarmon 1001 127.0.0.1 8554 2 admin secret 0"});

    // A password that does not fit its field is sent empty.
    auto longPassword = Camera(Stage::SubView);
    longPassword->SetPassword(std::u16string(64, u'p').c_str());
    EXPECT_EQ(longPassword->StartAlarmOut(), 1);
    // The empty password shows as two spaces before the closing 0; the command still goes out and
    // counts as a success.
    EXPECT_EQ(devlink.calls.back(), "alarmon 1002 10.0.0.5 8554 2 admin  0");
}

TEST_F(DeviceMedia, ChannelOfAnEncoderSwitchesTheEncodersOutputForItsNumber)
{
    DeviceRecord r;
    r.Type = kDeviceDvs;
    r.ID = 200;
    r.Host = u"10.0.0.9";
    r.RtspPort = 554;
    r.User = u"op";
    r.Password = u"pw";
    // Declared before the channel so that it outlives it, as locals are destroyed in reverse order
    // and the channel is attached to it.
    CDVS encoder(r);
    CChannel channel;
    channel.SetID(210);
    channel.SetChannelNum(4);
    ASSERT_EQ(channel.AttachParent(&encoder), 1);
    ASSERT_NE(channel.StartView(kWindow, 0), 0);
    devlink.calls.clear();
    EXPECT_EQ(channel.StartAlarmOut(), 1);
    // The channel has no host or login of its own here, so those shown are the encoder's. Its
    // number 4 is sent as 3.
    EXPECT_EQ(devlink.calls, std::vector<std::string>{"alarmon 1000 10.0.0.9 554 3 op pw 0"});
}

}  // namespace
}  // namespace devicemodel
