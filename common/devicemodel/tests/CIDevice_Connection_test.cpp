// Connection, live view and recording of device objects, against a Devlink
// call table that records what the device asks for.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devicemodel/HostLookup.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "store/StoreSettings.h"
#include "support/WaitFor.h"

namespace devicemodel {
namespace {

using testing::FakeDevlink;
using testing::RecordingFrame;
using testing::RecordingPoster;

// The fake writes window handles in decimal, so these two appear as 81 and 82 in the expected
// "setwnd" calls.
constexpr uint32_t kWindow = 0x51;
constexpr uint32_t kOtherWindow = 0x52;

// Gives each test a fresh fake call table and a frame that records the state changes devices
// report. The devices are locals of the test bodies, so they are gone before TearDown clears the
// services and before the members are destroyed.
class DeviceConnection : public ::testing::Test {
protected:
    void SetUp() override
    {
        DeviceServices services;
        services.frame = &frame;
        SetDeviceServices(services);
    }
    // The services hold a pointer to `frame`, a member of this fixture, so they must not outlast
    // the test.
    void TearDown() override { SetDeviceServices({}); }

    static std::unique_ptr<CIPCamera> Camera()
    {
        auto camera = std::make_unique<CIPCamera>();
        camera->SetID(120);
        camera->SetName(u"gate");
        camera->SetHost(u"10.0.0.5");
        camera->SetChannelNum(1);
        camera->SetUser(u"admin");
        camera->SetPassword(u"secret");
        return camera;
    }

    FakeDevlink devlink;
    RecordingFrame frame;
};

// One device and the start it should cause. `make` puts a parent it needs into `keep`, because a
// channel only points at its parent.
struct BlockCase {
    const char* what;
    std::function<std::unique_ptr<CIDevice>(std::vector<std::unique_ptr<CIDevice>>& keep)> make;
    int stream;
    // Expected block and call.
    uint16_t transport;
    int32_t channelCode;
    uint8_t deviceKind;
    int32_t webPort;
    const char* address;
    const char* user;
    const char* password;
    bool relayed;
    int deviceChannel;
};

// A channel attached to a parent of `parentType` at 10.0.0.9, RTSP 8554, web 8080.
std::unique_ptr<CIDevice> ChannelOf(int32_t parentType, int32_t channelNum,
                                    std::vector<std::unique_ptr<CIDevice>>& keep)
{
    DeviceRecord r;
    r.Type = parentType;
    r.ID = 200;
    r.Host = u"10.0.0.9";
    r.RtspPort = 8554;
    r.HttpPort = 8080;
    r.Protocol = 1;
    r.User = u"nvr";
    r.Password = u"nvrpw";
    keep.push_back(std::make_unique<CIDevice>(r));
    auto channel = std::make_unique<CChannel>();
    channel->SetChannelNum(channelNum);
    // The channel's own host differs from the parent's, so the address in the start block shows
    // which of the two was dialled; only the relay server case expects this one.
    channel->SetHost(u"192.168.1.20");
    channel->AttachParent(keep.back().get());
    return channel;
}

TEST_F(DeviceConnection, StartBlockFromTheRecord)
{
    // The expected codes fit two patterns. Cameras and encoder channels use the channel number
    // less 1, plus 4 for the sub stream: channel 3 gives 2 and 6. Recorder channels use ten times
    // the number plus the stream: channel 2 gives 20 and 21. A relayed start carries the relay
    // channel ID instead, here 7.
    const BlockCase cases[] = {
        {"camera main", [](auto&) { return std::unique_ptr<CIDevice>(Camera()); }, 0, 1, 0, DEVICE_CAMERA, 0,
         "10.0.0.5:554", "admin", "secret", false, 0},
        {"camera sub over UDP",
         [](auto&) {
             auto c = Camera();
             c->SetProtocol(0);
             c->SetRtspPort(8554);
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         1, 0, 4, DEVICE_CAMERA, 0, "10.0.0.5:8554", "admin", "secret", false, 0},
        {"encoder channel 3 main", [](auto& keep) { return ChannelOf(kDeviceDvs, 3, keep); }, 0, 1, 2, DEVICE_CAMERA,
         0, "10.0.0.9:8554", "nvr", "nvrpw", false, 0},
        {"encoder channel 3 sub", [](auto& keep) { return ChannelOf(kDeviceDvs, 3, keep); }, 1, 1, 6, DEVICE_CAMERA,
         0, "10.0.0.9:8554", "nvr", "nvrpw", false, 0},
        {"recorder channel 2 main", [](auto& keep) { return ChannelOf(kDeviceRecorder, 2, keep); }, 0, 1, 20,
         DEVICE_RECORDER, 8080, "10.0.0.9:8554", "nvr", "nvrpw", false, 0},
        {"recorder channel 2 sub", [](auto& keep) { return ChannelOf(kDeviceRecorder, 2, keep); }, 1, 1, 21,
         DEVICE_RECORDER, 8080, "10.0.0.9:8554", "nvr", "nvrpw", false, 0},
        {"relay server channel", [](auto& keep) { return ChannelOf(kDeviceRelayServer, 1, keep); }, 0, 1, 0,
         DEVICE_CAMERA, 0, "192.168.1.20:554", "nvr", "nvrpw", false, 0},
        {"relayed camera sub",
         [](auto&) {
             auto c = Camera();
             c->SetTransType(1);
             c->SetTransSvrHost(u"10.9.9.9");
             c->SetTransSvrPort(9554);
             c->SetTransChannelID(7);
             // UDP is asked for, yet the case expects transport 1: a relayed start does not follow
             // the camera's protocol setting. It also expects empty user and password fields.
             c->SetProtocol(0);
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         1, 1, 7, DEVICE_CAMERA, 0, "10.9.9.9:9554", "", "", true, 5},
        {"relayed camera main",
         [](auto&) {
             auto c = Camera();
             c->SetTransType(1);
             // No relay port is set here, so the address ends in the default 554.
             c->SetTransSvrHost(u"10.9.9.9");
             c->SetTransChannelID(7);
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         0, 1, 7, DEVICE_CAMERA, 0, "10.9.9.9:554", "", "", true, 1},
    };
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the device, so that a parent is destroyed after the channel that points
        // at it.
        std::vector<std::unique_ptr<CIDevice>> keep;
        auto device = c.make(keep);
        // Set before connecting, because the value travels in the start block, where it is
        // expected as the buffering delay.
        device->SetPerformance(-1);
        devlink.starts.clear();
        ASSERT_EQ(device->Connect(c.stream), 1);
        ASSERT_EQ(devlink.starts.size(), 1u);
        const FakeDevlink::Start& s = devlink.starts[0];
        EXPECT_EQ(s.block.transport, c.transport);
        // Connecting alone shows nothing: no view flag and no window. A view is started on the
        // client by separate calls afterwards.
        EXPECT_EQ(s.block.viewFlag, 0);
        EXPECT_EQ(s.block.channelCode, c.channelCode);
        EXPECT_EQ(s.block.videoWindow, 0u);
        EXPECT_EQ(s.block.direct3D, 0);
        EXPECT_EQ(s.block.deviceKind, c.deviceKind);
        EXPECT_EQ(s.block.webPort, c.webPort);
        EXPECT_EQ(s.block.bufferingDelay, -1);
        // The session's address is the value the library hands back with each event;
        // DeviceEventCallback finds the device and the stream by it.
        EXPECT_EQ(s.block.userValue, reinterpret_cast<intptr_t>(&device->Session(c.stream)));
        EXPECT_STREQ(s.block.address, c.address);
        EXPECT_STREQ(s.block.user, c.user);
        EXPECT_STREQ(s.block.password, c.password);
        EXPECT_EQ(s.relayed, c.relayed);
        // A direct start has neither value. For camera channel 1 the device channel is 1 on the
        // main stream and 5 on the sub stream.
        if (c.relayed) {
            EXPECT_EQ(s.deviceChannel, c.deviceChannel);
            EXPECT_EQ(s.relayFlag, 1);
        }
        EXPECT_EQ(device->Session(c.stream).client.load(), s.handle);
        // The two streams have separate sessions, so starting one must leave the other without a
        // client.
        EXPECT_EQ(device->Session(1 - c.stream).client.load(), 0);
    }
}

TEST_F(DeviceConnection, TextsGoInTheDeviceCodePageAndATextThatDoesNotFitIsRefused)
{
    const std::u16string host122(118, u'h');  // + ".com:554" = 126 characters
    // Each limit is tried on both sides: a user of 32 and a password of 62 characters pass, one
    // more is refused. The address limit of 126 includes the port: 118 + 4 + 4 for ".com" and
    // ":554" just fits. Too long a text is refused rather than cut, since a cut name or password
    // would be a different one.
    struct Case {
        const char* what;
        std::u16string user, password, host;
        bool accepted;
    } cases[] = {
        {"user of 32", std::u16string(32, u'u'), u"p", u"10.0.0.5", true},
        {"user of 33", std::u16string(33, u'u'), u"p", u"10.0.0.5", false},
        {"user of 63", std::u16string(63, u'u'), u"p", u"10.0.0.5", false},
        {"password of 62", u"u", std::u16string(62, u'p'), u"10.0.0.5", true},
        {"password of 63", u"u", std::u16string(63, u'p'), u"10.0.0.5", false},
        {"address of 126", u"u", u"p", host122 + u".com", true},
        {"address of 127", u"u", u"p", host122 + u".comm", false},
        {"host of 256", u"u", u"p", std::u16string(256, u'h'), false},
        {"user without a form in the code page", u"\U0001F600", u"p", u"10.0.0.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto camera = Camera();
        camera->SetUser(c.user.c_str());
        camera->SetPassword(c.password.c_str());
        camera->SetHost(c.host.c_str());
        devlink.starts.clear();
        EXPECT_EQ(camera->Connect(0), c.accepted ? 1 : 0);
        // A refusal has to come before the library is called, so no start may be recorded, not
        // even a failed one.
        EXPECT_EQ(devlink.starts.size(), c.accepted ? 1u : 0u);
        EXPECT_EQ(camera->Session(0).client.load() != 0, c.accepted);
    }

    auto camera = Camera();
    camera->SetUser(u"管理员");
    ASSERT_EQ(camera->Connect(0), 1);
    // Three characters become six bytes, two for each, in the double-byte code page that is set by
    // default here.
    EXPECT_STREQ(devlink.starts.back().block.user, "\xB9\xDC\xC0\xED\xD4\xB1");

    // The code page is the installation's setting.
    const tarvo::store::StoreSettings saved = tarvo::store::GetStoreSettings();
    tarvo::store::StoreSettings latin = saved;
    latin.deviceCodePage = "CP1252";
    tarvo::store::SetStoreSettings(latin);
    auto other = Camera();
    other->SetUser(u"José");
    // EXPECT and not ASSERT: an ASSERT that failed would leave the function before the saved
    // settings are restored.
    EXPECT_EQ(other->Connect(0), 1);
    tarvo::store::SetStoreSettings(saved);
    EXPECT_STREQ(devlink.starts.back().block.user, "Jos\xE9");
}

TEST_F(DeviceConnection, DomainNamesAreResolvedAtEachConnect)
{
    auto camera = Camera();
    camera->SetHostType(kHostName);
    camera->SetHost(u"localhost");
    ASSERT_EQ(camera->Connect(0), 1);
    EXPECT_STREQ(devlink.starts.back().block.address, "127.0.0.1:554");

    devlink.starts.clear();
    camera->SetHost(u"no-such-host.invalid");
    // Stream 1 is used because stream 0 still has its client, and Connect on a connected stream
    // returns 1 without a new start. Names under .invalid are reserved and never resolve.
    EXPECT_EQ(camera->Connect(1), 0);
    EXPECT_TRUE(devlink.starts.empty());
}

// A thread that must not wait on the resolver looks a name up elsewhere and
// connects inside a KnownHost scope of the answer, which the resolver is
// not asked again for; only the scope's own thread sees it.
TEST_F(DeviceConnection, AKnownHostIsDialledWithoutAskingTheResolver)
{
    auto camera = Camera();
    camera->SetHostType(kHostName);
    camera->SetHost(u"gate.invalid");
    {
        // Scopes nest: the inner one adds its name and leaves the outer one's answer in force.
        // Each answer ends with its scope.
        const KnownHost outer("gate.invalid", "10.1.2.3");
        {
            const KnownHost inner("yard.invalid", "10.1.2.4");
            EXPECT_EQ(ResolveIPv4("gate.invalid"), "10.1.2.3");
            EXPECT_EQ(ResolveIPv4("yard.invalid"), "10.1.2.4");
            // A start value that is neither answer, so the empty string found afterwards proves
            // that the other thread made its call and got nothing.
            std::string elsewhere = "unset";
            std::thread([&] { elsewhere = ResolveIPv4("gate.invalid"); }).join();
            EXPECT_EQ(elsewhere, "");
        }
        // The inner scope is over, so its name no longer resolves, while the outer one still
        // serves the connect below.
        EXPECT_EQ(ResolveIPv4("yard.invalid"), "");
        ASSERT_EQ(camera->Connect(0), 1);
        EXPECT_STREQ(devlink.starts.back().block.address, "10.1.2.3:554");
    }
    EXPECT_EQ(ResolveIPv4("gate.invalid"), "");
    // On stream 1, since stream 0 stays connected and would report success without a lookup.
    EXPECT_EQ(camera->Connect(1), 0);
}

// The name a start would look up: only when it connects, and only a name.
TEST_F(DeviceConnection, TheHostAStartLooksUpIsTheOneItWouldDial)
{
    // `streamChoice` is the choice given to a view start: 0 for the sub stream, 1 for the record
    // stream. The names are what each kind of request would look up; an empty one means that no
    // lookup is needed.
    struct Case {
        const char* what;
        std::function<std::unique_ptr<CIDevice>(std::vector<std::unique_ptr<CIDevice>>& keep)> make;
        int32_t streamChoice;
        const char* name;
        const char* alarmName;
        const char* recordName = "";  // RecordHostToLookUp (record stream 0)
        const char* ownName = "";     // OwnHostToLookUp
    } cases[] = {
        {"camera by address", [](auto&) { return std::unique_ptr<CIDevice>(Camera()); }, 0, "", ""},
        {"camera by name, sub stream",
         [](auto&) {
             auto c = Camera();
             c->SetHostType(kHostName);
             c->SetHost(u"gate.invalid");
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         0, "gate.invalid", "gate.invalid", "gate.invalid", "gate.invalid"},
        {"camera by name, its record stream's client open",
         [](auto&) {
             auto c = Camera();
             // Connected by address first and renamed afterwards. The record stream then has its
             // client, so neither a view on it nor a recording needs a lookup, while the alarm
             // output and the device's own requests still do.
             EXPECT_EQ(c->Connect(0), 1);
             c->SetHostType(kHostName);
             c->SetHost(u"gate.invalid");
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         1, "", "gate.invalid", "", "gate.invalid"},
        {"relayed camera by name",
         [](auto&) {
             auto c = Camera();
             c->SetHostType(kHostName);
             c->SetTransType(1);
             c->SetTransSvrHost(u"relay.invalid");
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         1, "relay.invalid", "relay.invalid", "relay.invalid", "10.0.0.5"},
        {"recorder channel by name",
         [](auto& keep) {
             auto c = ChannelOf(kDeviceRecorder, 2, keep);
             // Changed after the channel was attached: the new name must still be the one found,
             // so the channel reads its parent's settings at each call and keeps no copy from the
             // attachment.
             keep.back()->SetHostType(kHostName);  // a channel takes its recorder's
             keep.back()->SetHost(u"nvr.invalid");
             return c;
         },
         0, "nvr.invalid", "192.168.1.20", "nvr.invalid", "192.168.1.20"},
        {"a name longer than Connect takes",
         [](auto&) {
             auto c = Camera();
             c->SetHostType(kHostName);
             // Connect refuses a host of 256 characters, so looking it up would be wasted; each
             // function returns an empty name.
             c->SetHost(std::u16string(256, u'h').c_str());
             return std::unique_ptr<CIDevice>(std::move(c));
         },
         0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<CIDevice>> keep;
        const auto device = c.make(keep);
        EXPECT_EQ(device->ViewHostToLookUp(c.streamChoice), c.name);
        EXPECT_EQ(device->AlarmOutHostToLookUp(), c.alarmName);
        EXPECT_EQ(device->RecordHostToLookUp(), c.recordName);
        EXPECT_EQ(device->OwnHostToLookUp(), c.ownName);
    }
    // A recorder's own requests look its name up.
    DeviceRecord r;
    r.Type = kDeviceRecorder;
    r.HostType = kHostName;
    r.Host = u"nvr.invalid";
    EXPECT_EQ(CIDevice(r).OwnHostToLookUp(), "nvr.invalid");
}

// A reserved recording counts as recording at once and starts, inside the
// lookup's answer, only if nothing withdrew or replaced it meanwhile; a
// name that did not resolve ends it as stopped.
TEST_F(DeviceConnection, AReservedRecordingStartsOnlyIfNothingWithdrewIt)
{
    const auto named = [] {
        auto camera = Camera();
        camera->SetHostType(kHostName);
        camera->SetHost(u"gate.invalid");
        return camera;
    };
    auto camera = named();
    // The reservation only notes the path and the length under a ticket. IsRecording() answers 1
    // from here on, though nothing has connected and the frame has been told nothing.
    const uint64_t ticket = camera->ReserveRecord(u"C:\\Record\\Manual\\a.h264", 600);
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(camera->IsRecording(), 1);
    EXPECT_TRUE(devlink.starts.empty());
    EXPECT_TRUE(frame.StateChanges(camera.get()).empty());
    {
        const KnownHost known("gate.invalid", "10.1.2.3");
        EXPECT_EQ(camera->StartReservedRecord(ticket), 1);
        ASSERT_EQ(devlink.starts.size(), 1u);
        EXPECT_STREQ(devlink.starts.back().block.address, "10.1.2.3:554");
        // A ticket is good for one start. The empty optional means "no longer wanted", which is
        // different from 0, a start that was tried and failed.
        EXPECT_EQ(camera->StartReservedRecord(ticket), std::nullopt);
    }
    const std::string h = std::to_string(camera->Session(0).client.load());
    EXPECT_EQ(devlink.Calls("record"), (std::vector<std::string>{"record " + h + " C:\\Record\\Manual\\a.h264 600"}));
    EXPECT_EQ(camera->GetRecordPath(), u"C:\\Record\\Manual\\a.h264");
    EXPECT_EQ(camera->RecordHostToLookUp(), "");  // connected now
    EXPECT_EQ(camera->StopRecord(), 1);
    EXPECT_EQ(camera->IsRecording(), 0);

    // Withdrawn by a stop, which opened nothing to close; replaced by a
    // second reservation; replaced by a start made at once.
    auto stopped = named();
    // The first stop withdraws the reservation and returns 1; with nothing left to stop, the
    // second returns 0.
    const uint64_t first = stopped->ReserveRecord(u"a.h264", 0);
    EXPECT_EQ(stopped->StopRecord(), 1);
    EXPECT_EQ(stopped->IsRecording(), 0);
    EXPECT_EQ(stopped->StopRecord(), 0);
    const uint64_t second = stopped->ReserveRecord(u"b.h264", 0);
    // A new reservation makes the one before it worthless, so of the three tickets only this one
    // can still start.
    const uint64_t third = stopped->ReserveRecord(u"c.h264", 0);
    {
        const KnownHost known("gate.invalid", "10.1.2.3");
        EXPECT_EQ(stopped->StartReservedRecord(first), std::nullopt);
        EXPECT_EQ(stopped->StartReservedRecord(second), std::nullopt);
        // The single start is the one made by the first camera: the two dead tickets must not have
        // connected anything.
        EXPECT_EQ(devlink.starts.size(), 1u);
        EXPECT_EQ(stopped->StartReservedRecord(third), 1);
        // The path and the length come from the third reservation, not from an earlier one.
        EXPECT_TRUE(devlink.Calls("record").back().ends_with(" c.h264 0")) << devlink.Calls("record").back();
        EXPECT_EQ(stopped->StopRecord(), 1);
        const uint64_t fourth = stopped->ReserveRecord(u"d.h264", 0);
        // A direct start replaces the open reservation too. It has to run inside the scope because
        // it connects by itself and needs the answer.
        EXPECT_EQ(stopped->StartRecord(u"e.h264", 0), 1);
        EXPECT_EQ(stopped->StartReservedRecord(fourth), std::nullopt);
    }
    // One entry is for the stop that withdrew the first reservation and one for the stop of the
    // third recording. The stop that returned 0 reported nothing, and "e.h264" is still recording.
    EXPECT_EQ(frame.StateChanges(stopped.get()), (std::vector<intptr_t>{kRecordStopped, kRecordStopped}));

    // The name did not resolve: the start fails, and the device has stopped.
    auto unresolved = named();
    const uint64_t lost = unresolved->ReserveRecord(u"a.h264", 0);
    {
        // An empty address stands for a lookup that failed, so the start gets no address to dial.
        const KnownHost known("gate.invalid", "");
        // The result is 0 and not an empty optional, because the ticket was still valid and the
        // start itself failed.
        EXPECT_EQ(unresolved->StartReservedRecord(lost), 0);
    }
    EXPECT_EQ(unresolved->IsRecording(), 0);
    EXPECT_EQ(frame.StateChanges(unresolved.get()), std::vector<intptr_t>{kRecordStopped});
}

// A reserved start counts as viewing at once, follows the player's window
// and connects, inside the lookup's answer, only if nothing withdrew or
// replaced it meanwhile; a name that did not resolve ends it as stopped.
TEST_F(DeviceConnection, AReservedViewStartsOnlyIfNothingWithdrewIt)
{
    const auto named = [] {
        auto camera = Camera();
        camera->SetHostType(kHostName);
        camera->SetHost(u"gate.invalid");
        return camera;
    };
    auto camera = named();
    // Choice 0 is the sub stream, hence the live stream index 1 below. The device counts as
    // viewing, but the view has not started, as there is no client yet.
    const uint64_t ticket = camera->ReserveView(kWindow, 0);
    EXPECT_NE(ticket, 0u);
    EXPECT_EQ(camera->IsViewing(), 1);
    EXPECT_EQ(camera->IsViewStarted(), 0);
    EXPECT_EQ(camera->GetLiveStreamIndex(), 1);
    EXPECT_TRUE(devlink.starts.empty());
    // The player may move while the lookup runs. The start below must then show the picture in the
    // new window, 0x52, which is the 82 in the last call.
    EXPECT_EQ(camera->SetLiveWindow(kOtherWindow), 1);
    {
        const KnownHost known("gate.invalid", "10.1.2.3");
        const std::optional<intptr_t> started = camera->StartReservedView(ticket);
        ASSERT_TRUE(started.has_value());
        ASSERT_NE(*started, 0);
        EXPECT_STREQ(devlink.starts.back().block.address, "10.1.2.3:554");
        EXPECT_EQ(devlink.calls.back(), "setwnd " + std::to_string(*started) + " 82");
        EXPECT_EQ(camera->StartReservedView(ticket), std::nullopt);
    }
    EXPECT_EQ(camera->IsViewStarted(), 1);
    // The reservation reports kViewStarted once and the completed start reports it again; the
    // window change in between reports nothing.
    EXPECT_EQ(frame.StateChanges(camera.get()), (std::vector<intptr_t>{kViewStarted, kViewStarted}));

    // Withdrawn by a stop; replaced by a second reservation.
    auto stopped = named();
    const uint64_t first = stopped->ReserveView(kWindow, 0);
    EXPECT_EQ(stopped->StopView(), 1);
    EXPECT_EQ(stopped->IsViewing(), 0);
    const uint64_t second = stopped->ReserveView(kWindow, 0);
    const uint64_t third = stopped->ReserveView(kOtherWindow, 0);
    {
        const KnownHost known("gate.invalid", "10.1.2.3");
        EXPECT_EQ(stopped->StartReservedView(first), std::nullopt);
        EXPECT_EQ(stopped->StartReservedView(second), std::nullopt);
        EXPECT_EQ(devlink.starts.size(), 1u);
        // `value_or(0)` lets one check catch both a refused ticket and a failed start.
        EXPECT_NE(stopped->StartReservedView(third).value_or(0), 0);
    }
    // In order: the first reservation, the stop that withdrew it, the second reservation, the
    // third, and the start of the third. The two refused tickets add nothing.
    EXPECT_EQ(frame.StateChanges(stopped.get()),
              (std::vector<intptr_t>{kViewStarted, kViewStopped, kViewStarted, kViewStarted, kViewStarted}));

    // The name did not resolve: the start fails, and the device has stopped.
    auto unresolved = named();
    const uint64_t lost = unresolved->ReserveView(kWindow, 0);
    {
        const KnownHost known("gate.invalid", "");
        EXPECT_EQ(unresolved->StartReservedView(lost), 0);
    }
    EXPECT_EQ(unresolved->IsViewing(), 0);
    // The reservation had already reported a started view, so the failure has to report a stopped
    // one or the frame would go on showing it as viewing.
    EXPECT_EQ(frame.StateChanges(unresolved.get()), (std::vector<intptr_t>{kViewStarted, kViewStopped}));
}

// A reservation on the record stream ends a sub stream view at once, as the
// start would; one detached from its window meanwhile connects unshown.
TEST_F(DeviceConnection, AReservedViewEndsTheOtherStreamsViewAndMayStartDetached)
{
    auto camera = Camera();
    // Connected by address while the host is still one. The host becomes a name only afterwards,
    // so the reservation on the other stream needs a lookup.
    const intptr_t sub = camera->StartView(kWindow, 0);
    ASSERT_NE(sub, 0);
    camera->SetHostType(kHostName);
    camera->SetHost(u"gate.invalid");
    ASSERT_EQ(camera->ViewHostToLookUp(1), "gate.invalid");
    const uint64_t ticket = camera->ReserveView(kOtherWindow, 1);
    // The old client is stopped by the reservation itself, not by the later start. Until that
    // start there is no live session, though the device already counts as viewing on stream 0.
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + std::to_string(sub)}));
    EXPECT_EQ(camera->LiveSession(), nullptr);
    EXPECT_EQ(camera->GetLiveStreamIndex(), 0);
    EXPECT_EQ(camera->IsViewing(), 1);
    // Window 0 takes the reserved view off its player. The start must still connect, but it ends
    // with "stopview" and the view counts as not started.
    EXPECT_EQ(camera->SetLiveWindow(0), 1);
    const KnownHost known("gate.invalid", "10.1.2.3");
    const intptr_t main = camera->StartReservedView(ticket).value_or(0);
    ASSERT_NE(main, 0);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(0));
    EXPECT_EQ(camera->IsViewStarted(), 0);
    EXPECT_EQ(devlink.calls.back(), "stopview " + std::to_string(main));
}

TEST_F(DeviceConnection, RefusedStartLeavesTheSessionUnconnected)
{
    auto camera = Camera();
    // The fake now turns down each start, as the library would on a failure.
    devlink.refuseStart = true;
    EXPECT_EQ(camera->Connect(0), 0);
    EXPECT_EQ(camera->Session(0).client.load(), 0);
    EXPECT_EQ(camera->StartView(kWindow, 0), 0);
    EXPECT_EQ(camera->IsViewing(), 0);
    // A direct start reports only after it has succeeded, so a refused one leaves the frame
    // without any message.
    EXPECT_TRUE(frame.StateChanges(camera.get()).empty());
}

TEST_F(DeviceConnection, LiveViewOnTheSubStreamStartsAndStops)
{
    auto camera = Camera();
    // Choice 0 is the sub stream, whatever stream is set for recording; hence code 4 and session 1
    // below.
    const intptr_t h = camera->StartView(kWindow, 0);
    ASSERT_NE(h, 0);
    EXPECT_EQ(devlink.starts.size(), 1u);
    EXPECT_EQ(devlink.starts[0].block.channelCode, 4);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(1));
    EXPECT_EQ(camera->GetLiveStreamIndex(), 1);
    EXPECT_EQ(camera->IsViewing(), 1);
    EXPECT_EQ(camera->IsViewStarted(), 1);
    const std::string hs = std::to_string(h);
    // The whole call list is compared, so the order counts as well: the view is started first and
    // gets its window, 0x51, second.
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"startview " + hs, "setwnd " + hs + " 81"}));

    EXPECT_EQ(camera->StopView(), 1);
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + hs}));
    EXPECT_EQ(camera->IsViewing(), 0);
    EXPECT_EQ(camera->Session(1).client.load(), 0);
    EXPECT_EQ(camera->Session(1).streamIndex, 1);  // a reset keeps the stream
    EXPECT_EQ(frame.StateChanges(camera.get()), (std::vector<intptr_t>{kViewStarted, kViewStopped}));

    EXPECT_EQ(camera->StopView(), 1);  // nothing viewing: nothing sent
    EXPECT_EQ(frame.StateChanges(camera.get()).size(), 2u);
}

TEST_F(DeviceConnection, ViewAndRecordingShareTheRecordStreamsClient)
{
    auto camera = Camera();
    // Recording is moved to the sub stream. Choice 1 in StartView means "the record stream", so
    // the view below lands on stream 1 and shares its session with the recording.
    camera->SetRecStreamMode(1);
    const intptr_t h = camera->StartView(kWindow, 1);
    ASSERT_NE(h, 0);
    EXPECT_EQ(camera->GetLiveStreamIndex(), 1);
    EXPECT_EQ(camera->RecordSession(), camera->LiveSession());
    EXPECT_NE(camera->StartRecord(u"C:\\Record\\Manual\\cam.h264", 600), 0);
    EXPECT_EQ(devlink.starts.size(), 1u);  // no second connection
    const std::string hs = std::to_string(h);
    EXPECT_EQ(devlink.Calls("record"), (std::vector<std::string>{"record " + hs + " C:\\Record\\Manual\\cam.h264 600"}));
    EXPECT_EQ(devlink.Calls("recordflag"), (std::vector<std::string>{"recordflag " + hs + " 1"}));
    EXPECT_EQ(camera->GetRecordPath(), u"C:\\Record\\Manual\\cam.h264");

    // A second start only says so.
    EXPECT_EQ(camera->StartRecord(u"C:\\Record\\Manual\\other.h264", 600), 1);
    EXPECT_EQ(devlink.Calls("record").size(), 1u);

    // Stopping the view keeps the connection for the recording.
    EXPECT_EQ(camera->StopView(), 1);
    // The client has two users, the view and the recording. Whichever ends first only stops its
    // own part, here with "stopview"; the client itself is stopped when the second one ends.
    EXPECT_TRUE(devlink.Calls("stop").empty());
    EXPECT_EQ(devlink.Calls("stopview"), (std::vector<std::string>{"stopview " + hs}));
    EXPECT_EQ(camera->IsViewing(), 0);
    EXPECT_NE(camera->IsRecording(), 0);

    // Stopping the recording then closes it.
    EXPECT_EQ(camera->StopRecord(), 1);
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + hs}));
    EXPECT_EQ(camera->IsRecording(), 0);
    EXPECT_EQ(camera->RecordSession(), nullptr);
    // Nothing is recording any more, so the call returns 0 and adds no further entry to the state
    // changes below.
    EXPECT_EQ(camera->StopRecord(), 0);
    EXPECT_EQ(frame.StateChanges(camera.get()), (std::vector<intptr_t>{kViewStarted, kViewStopped, kRecordStopped}));
}

TEST_F(DeviceConnection, KeepConnectionStopsOnlyTheRecording)
{
    auto camera = Camera();
    ASSERT_NE(camera->StartRecord(u"C:\\Record\\Normal\\a.h264", 0), 0);
    // Read while the recording runs, for comparison with the call that StopRecord makes later.
    const intptr_t h = camera->Session(0).client;
    // With the flag set, ending a file sends "stoprecord" and leaves the client open, so that the
    // next file can begin without a new connection.
    camera->SetKeepConnection(1);
    EXPECT_EQ(camera->StopRecord(), 1);
    EXPECT_TRUE(devlink.Calls("stop").empty());
    EXPECT_EQ(devlink.Calls("stoprecord"), (std::vector<std::string>{"stoprecord " + std::to_string(h)}));
    camera->SetKeepConnection(0);
    // The next file goes on the same client.
    ASSERT_NE(camera->StartRecord(u"C:\\Record\\Normal\\b.h264", 0), 0);
    EXPECT_EQ(devlink.starts.size(), 1u);
    // The flag is off again and nobody else uses the client, so this stop closes it.
    EXPECT_EQ(camera->StopRecord(), 1);
    EXPECT_EQ(devlink.Calls("stop").size(), 1u);
}

TEST_F(DeviceConnection, RecordingThatDoesNotStartClosesTheConnectionItOpened)
{
    auto camera = Camera();
    // The connection succeeds but the recording on it is refused. StartRecord opened the client
    // for this alone, so it has to close it again; the record session must not stay set either.
    devlink.recordResult = 0;
    EXPECT_EQ(camera->StartRecord(u"C:\\Record\\Normal\\a.h264", 0), 0);
    EXPECT_EQ(devlink.starts.size(), 1u);
    EXPECT_EQ(devlink.Calls("stop").size(), 1u);
    EXPECT_EQ(camera->Session(0).client.load(), 0);
    EXPECT_EQ(camera->RecordSession(), nullptr);

    // A path that does not fit is refused before anything connects.
    devlink.recordResult = 1;
    // The path is checked first: the count of starts stays at the one from the attempt above.
    EXPECT_EQ(camera->StartRecord(std::u16string(1023, u'p').c_str(), 0), 0);
    EXPECT_EQ(devlink.starts.size(), 1u);
}

TEST_F(DeviceConnection, InvalidRecordStreamModeIsRefused)
{
    auto camera = Camera();
    // Only 0 and 1 name a stream. StartRecord refuses the value and leaves it as it is, while
    // StartView on the record stream refuses the start but puts the mode back to 0. Neither
    // connects.
    camera->SetRecStreamMode(2);
    EXPECT_EQ(camera->StartRecord(u"C:\\Record\\Normal\\a.h264", 0), 0);
    EXPECT_EQ(camera->GetRecStreamMode(), 2);
    EXPECT_EQ(camera->StartView(kWindow, 1), 0);  // prepares the record session
    EXPECT_EQ(camera->GetRecStreamMode(), 0);
    EXPECT_TRUE(devlink.starts.empty());
}

TEST_F(DeviceConnection, AlarmRecordUsesAnExistingClientOnly)
{
    auto camera = Camera();
    // An alarm recording never opens a connection of its own: without a client it returns 0 and
    // starts nothing.
    EXPECT_EQ(camera->StartAlarmRecord(u"C:\\Record\\Alarm\\a.h264", 30), 0);
    EXPECT_TRUE(devlink.starts.empty());
    ASSERT_NE(camera->StartView(kWindow, 0), 0);
    const intptr_t sub = camera->Session(1).client;
    // The sub stream's client serves, although recordings are set to stream 0, because it is the
    // one that is open. An alarm recording does not count as recording, so IsRecording() stays 0.
    EXPECT_EQ(camera->StartAlarmRecord(u"C:\\Record\\Alarm\\a.h264", 30), 1);
    EXPECT_EQ(devlink.Calls("alarmrecord"),
              (std::vector<std::string>{"alarmrecord " + std::to_string(sub) + " C:\\Record\\Alarm\\a.h264 30"}));
    EXPECT_EQ(camera->IsRecording(), 0);
}

TEST_F(DeviceConnection, SwitchingStreamsMovesTheViewAndClosesTheUnusedClient)
{
    auto camera = Camera();
    const intptr_t sub = camera->StartView(kWindow, 0);
    // Play mode 0 is the main stream. The switch connects it, moves the view to the new window and
    // stops the sub client, which nothing uses any longer.
    camera->SetPlayStreamMode(0);
    EXPECT_EQ(camera->SwitchLiveStream(kOtherWindow), 1);
    const intptr_t main = camera->Session(0).client;
    ASSERT_NE(main, 0);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(0));
    EXPECT_EQ(camera->IsViewStarted(), 1);
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + std::to_string(sub)}));
    EXPECT_EQ(devlink.calls.back(), "setwnd " + std::to_string(main) + " 82");

    // With the main stream recording, switching back keeps its client.
    ASSERT_NE(camera->StartRecord(u"C:\\Record\\Normal\\a.h264", 0), 0);
    camera->SetPlayStreamMode(1);
    EXPECT_EQ(camera->SwitchLiveStream(kWindow), 1);
    EXPECT_EQ(devlink.Calls("stop").size(), 1u);
    EXPECT_EQ(camera->Session(0).view.load(), 0);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(1));
    EXPECT_NE(camera->IsRecording(), 0);

    // Not a valid play mode: the switch returns 0 and the current view goes on as it was.
    camera->SetPlayStreamMode(3);
    EXPECT_EQ(camera->SwitchLiveStream(kWindow), 0);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(1));
    // One for the start and one for each of the two switches that worked. A switch reports no stop
    // in between, and the refused one reports nothing.
    EXPECT_EQ(frame.StateChanges(camera.get()), (std::vector<intptr_t>{kViewStarted, kViewStarted, kViewStarted}));
}

TEST_F(DeviceConnection, StartingTheSubStreamReplacesAMainStreamView)
{
    auto camera = Camera();
    // Choice 1 is the record stream, by default stream 0. A device has one live view at a time, so
    // starting the other stream ends this one and, with no recording on it, closes its client.
    const intptr_t main = camera->StartView(kWindow, 1);
    const intptr_t sub = camera->StartView(kOtherWindow, 0);
    ASSERT_NE(sub, main);
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop " + std::to_string(main)}));
    EXPECT_EQ(camera->Session(0).client.load(), 0);
    EXPECT_EQ(camera->RecordSession(), nullptr);
    EXPECT_EQ(camera->LiveSession(), &camera->Session(1));
}

TEST_F(DeviceConnection, WindowChangesAndPerformanceReachTheLiveClient)
{
    auto camera = Camera();
    // Without a live view the call still returns 1, but there is no client to tell.
    EXPECT_EQ(camera->SetLiveWindow(kWindow), 1);
    EXPECT_TRUE(devlink.calls.empty());
    const intptr_t h = camera->StartView(kWindow, 0);
    const std::string hs = std::to_string(h);
    // Clears the calls of the start, so that the list compared at the end holds only what the
    // changes below caused.
    devlink.calls.clear();
    // Window 0 detaches the view: the window is cleared and the view stopped, but the client stays
    // connected. A new window reverses both steps, so no new start is needed.
    EXPECT_EQ(camera->SetLiveWindow(0), 1);
    EXPECT_EQ(camera->IsViewStarted(), 0);
    EXPECT_EQ(camera->SetLiveWindow(kOtherWindow), 1);
    EXPECT_EQ(camera->IsViewStarted(), 1);
    // Returns 0 because no recording has set a record session; it sends no call either.
    EXPECT_EQ(camera->SetRecordWindow(kWindow), 0);
    camera->SetPerformance(200);
    // The same value again must not reach the library: the expected list has a single
    // "performance" call.
    camera->SetPerformance(200);
    EXPECT_EQ(devlink.calls, (std::vector<std::string>{"setwnd " + hs + " 0", "stopview " + hs, "setwnd " + hs + " 82",
                                                       "startview " + hs, "performance " + hs + " 200"}));
}

TEST_F(DeviceConnection, DeletingADeviceStopsEveryClientItHolds)
{
    auto camera = Camera();
    ASSERT_EQ(camera->Connect(0), 1);
    ASSERT_EQ(camera->Connect(1), 1);
    EXPECT_EQ(camera->Connect(1), 1);  // connected already: no second client
    EXPECT_EQ(devlink.starts.size(), 2u);
    camera.reset();
    // The fake numbers its handles from 1000, so these are the clients of streams 0 and 1. Each is
    // stopped once, in stream order, though nothing had disconnected them before the delete.
    EXPECT_EQ(devlink.Calls("stop"), (std::vector<std::string>{"stop 1000", "stop 1001"}));
}

TEST_F(DeviceConnection, EventsArePostedToTheFrameByDeviceAndStream)
{
    RecordingPoster poster;
    // Events are posted to the window published here; the value is shared by the process and is
    // reset to 0 at the end of the test.
    PublishMainFrameWindow(0x77);
    auto camera = Camera();
    const auto user = [&](int stream) { return reinterpret_cast<intptr_t>(&camera->Session(stream)); };
    DeviceEventCallback(1, EVENT_STREAM, STREAM_LOST, user(1));
    DeviceEventCallback(1, EVENT_RECORD, RECORD_ENDED, user(0));
    DeviceEventCallback(1, 0x12345, -1, user(0));  // both cut to 16 bits
    DeviceEventCallback(1, EVENT_STREAM, STREAM_LOST, 0);
    // An address that belongs to no session. It has to be turned away like the 0 above, so of the
    // five events only three are posted.
    int notASession = 0;
    DeviceEventCallback(1, EVENT_STREAM, STREAM_LOST, reinterpret_cast<intptr_t>(&notASession));
    const auto posts = poster.Posts();
    ASSERT_EQ(posts.size(), 3u);
    EXPECT_EQ(posts[0].window, 0x77u);
    EXPECT_EQ(posts[0].message, kMsgDeviceEvent);
    // The event is in the high 16 bits and its code in the low 16. For the third post, 0x12345 is
    // cut to 0x2345 and -1 to 0xFFFF, which together make 0x2345FFFF.
    EXPECT_EQ(posts[0].wParam, 0x01000003u);
    // The message carries the device's ID and the stream number, not a pointer, so the receiver
    // can still handle it after the device has been deleted.
    EXPECT_EQ(DeviceEventId(posts[0].lParam), 120u);
    EXPECT_EQ(DeviceEventStream(posts[0].lParam), 1);
    EXPECT_EQ(posts[1].message, kMsgDeviceEvent);
    EXPECT_EQ(posts[1].wParam, 0x01010004u);
    EXPECT_EQ(posts[1].lParam, DeviceEventParam(120, 0));
    EXPECT_EQ(posts[2].wParam, 0x2345FFFFu);

    // A deleted device's sessions are no longer accepted.
    const intptr_t stale = user(0);
    camera.reset();
    DeviceEventCallback(1, EVENT_STREAM, STREAM_LOST, stale);
    EXPECT_EQ(poster.Posts().size(), 3u);
    PublishMainFrameWindow(0);
}

// Worker threads read texts and post events while the GUI thread rewrites
// the texts and deletes devices; run under the sanitizers this shows any
// read of a text being replaced or of a deleted device.
TEST_F(DeviceConnection, WorkerThreadsReadWhileTheGuiThreadWritesAndDeletes)
{
    RecordingPoster poster;
    std::atomic<intptr_t> user{0};
    std::atomic<bool> done{false};
    std::atomic<int> running{0};  // threads past their first round
    auto camera = Camera();
    std::thread reader([&] {
        size_t seen = 0;
        bool counted = false;
        // The body runs at least once, even if `done` were set early, so the check after the loop
        // finds something read.
        do {
            seen += camera->GetName().size() + camera->GetHost().size();
            DeviceRecord r;
            camera->GetDeviceRecord(r);
            seen += r.User.size() + camera->GetPTZPresetList().size();
            // `exchange` returns the old value, so each thread adds itself to `running` only once,
            // after a full round of its work.
            if (seen > 0 && !std::exchange(counted, true)) ++running;
        } while (!done);
        EXPECT_GT(seen, 0u);
    });
    std::thread events([&] {
        bool counted = false;
        do {
            // Until the loop below stores a session, this passes 0, which is turned away; later it
            // may be a session that has just been deleted.
            DeviceEventCallback(1, EVENT_STREAM, STREAM_LOST, user.load());
            if (!std::exchange(counted, true)) ++running;
        } while (!done);
    });
    // The writes start once both threads run: on a busy machine a thread
    // may start only after the last write.
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return running == 2; }, tarvo::testsupport::kPeerWaitMs));
    // Name and host switch between short texts and this one of 300 characters, and in opposite
    // turns, so each round replaces both texts with ones of another length.
    const std::u16string longText(300, u'x');
    for (int i = 0; i < 1000; ++i) {
        camera->SetName(i % 2 ? longText.c_str() : u"gate");
        camera->SetHost(i % 2 ? u"10.0.0.5" : longText.c_str());
        // The list grows from 0 to 6 entries and starts again, so the reader also meets an empty
        // one.
        const std::vector<uint32_t> presets(size_t(i % 7), 3);
        camera->SetPTZPresetList(&presets);
        auto other = Camera();
        // Stored before the device connects and left in place after it is deleted, so events
        // arrive in each state: live, being deleted and gone.
        user = reinterpret_cast<intptr_t>(&other->Session(i % 2));
        ASSERT_EQ(other->Connect(i % 2), 1);
        other.reset();  // deleted while its session may be in an event
    }
    // Both threads must have ended before the function returns, since they use the camera, the
    // poster and the atomics declared above.
    done = true;
    reader.join();
    events.join();
}

}  // namespace
}  // namespace devicemodel
