// The main frame's private messages over a real device table, a real pane
// set of the live view (with devices that count their calls) and recording
// doubles of the frame, the device tree and the device list (offscreen).

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <memory>
#include <string>
#include <vector>

#include "client/liveview/CVideoPane.h"
#include "client/liveview/CVideoPaneSet.h"
#include "client/liveview/CVideoPlayer.h"
#include "client/liveview/tests/LiveViewFixture.h"
#include "client/shell/FrameMessages.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/ChannelRebuild.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/DeviceServices.h"
#include "devicemodel/OperatorRights.h"
#include "devicemodel/tests/TableTestDb.h"
#include "devlink/devlink.h"
#include "lang/CLanguage2.h"
#include "sharedwindows/DeviceMenu.h"
#include "toolkit/Skin.h"
#include "ui/Codes.h"
#include "ui/Messages.h"

// Drives FrameMessages::Handle directly with window messages and checks what each one changes in
// the device map, the panes, the database and the frame. Nothing goes through a message queue, so
// a handler's direct effects can be checked as soon as Send or Event returns. The fixture builds a
// fresh map, pane set and handler for every test. It also publishes the pane set, tree and list as
// the global device services, which must be withdrawn before those objects go. Tests that start
// live views stop them before the cameras leave the map, because players keep plain device
// pointers.
void registerClientDialogs();

namespace client {
namespace {

using testing::FakeDevice;
using testing::FakeFrame;

// A device that also counts its record starts and stops.
class Camera : public FakeDevice {
public:
    using FakeDevice::FakeDevice;
    // Counts the call before passing it on, so a start the base device turned down would be
    // counted as well. Tests use the count to tell a recording that was restarted from one that
    // simply went on.
    int32_t StartRecord(const char16_t* path, int32_t seconds) override
    {
        ++recordStarts;
        return FakeDevice::StartRecord(path, seconds);
    }
    int32_t StopRecord() override
    {
        ++recordStops;
        return FakeDevice::StopRecord();
    }
    int recordStarts = 0, recordStops = 0;
};

// Stands in for the frame: queries answer from the public fields, which a test sets beforehand,
// and commands are appended to vectors or counted. Recorded devices are reduced to their ids, so
// the records stay valid after a device is gone.
class Host : public FrameMessages::Host {
public:
    int32_t PlayMode() const override { return playMode; }
    int ActiveTab() const override { return activeTab; }
    CVideoPaneSet* Panes() override { return panes; }
    // A refusal is counted only when the caller asked for the message to be shown. A handler that
    // checked the right silently would still be refused but would leave refusals at 0.
    bool CheckRight(uint32_t right, bool showMessage) override
    {
        if (showMessage && !(rights & right)) ++refusals;
        return (rights & right) != 0;
    }
    bool ExplorerVisible() const override { return explorer; }
    void OpenWebPage(const devicemodel::CIDevice& device) override { webPages.push_back(device.GetID()); }
    void ShowErrorBox(int stringId) override { errors.push_back(stringId); }
    void RefreshZoomLabel(devicemodel::CIDevice* device) override { zoomLabels.push_back(device->GetID()); }
    void FeedAlarm(int32_t type, int32_t stream, const devicemodel::CIDevice& device) override
    {
        alarms.push_back({int(device.GetID()), type, stream});
    }
    // Recorder alarms share the vector with FeedAlarm; the added 1000 keeps them apart from camera
    // alarm types. Kind 7 on channel 12 of device 10 is recorded as {10, 1007, 12}.
    void RecorderAlarm(int32_t kind, int32_t channel, const devicemodel::CIDevice& device) override
    {
        alarms.push_back({int(device.GetID()), 1000 + kind, channel});
    }
    void OpenAllVideo() override { ++openAll; }
    void CloseAllVideo() override { ++closeAll; }
    void PlacePaneInTab(int pane) override { placed.push_back(pane); }
    void ShowTabButtons(bool show) override { buttons.push_back(show); }
    // The expectations check the login proposed to the user, which the handler must fill in before
    // asking. Both strings are overwritten even when answer is false, so the caller has to go by
    // the return value and not by whether the strings changed.
    bool AskSearchLogin(std::u16string& user, std::u16string& password) override
    {
        ++prompts;
        EXPECT_EQ(user, u"admin");
        EXPECT_EQ(password, u"tvkor");
        user = typedUser;
        password = u"s3cret";
        return answer;
    }
    void QueueChannelRefresh(uint32_t recorderId) override { refreshes.push_back(recorderId); }
    void RecordFailed(devicemodel::CIDevice& device, bool alarm) override
    {
        failures.push_back({int(device.GetID()), alarm ? 1 : 0});
    }

    int32_t playMode = kPlayFree;
    // Index of the tab in front: 0 is the first pane, 1 the device state list, and -1 means there
    // is no centre view.
    int activeTab = 0;
    CVideoPaneSet* panes = nullptr;
    uint32_t rights = 0xFFFFFFFF;
    bool explorer = false;
    bool answer = true;
    std::u16string typedUser = u"op";
    int refusals = 0, prompts = 0, openAll = 0, closeAll = 0;
    std::vector<uint32_t> webPages, zoomLabels, refreshes;
    std::vector<int> errors, placed;
    std::vector<bool> buttons;
    std::vector<std::vector<int>> alarms;
    std::vector<std::vector<int>> failures;  // device, alarm
};

// Records only the two calls the tests look at, adding a device together with its channels and
// refreshing an icon; the other calls are accepted without a trace.
class Tree : public devicemodel::IDeviceTree {
public:
    void AddDevice(devicemodel::CIDevice*) override {}
    void AddDeviceWithChannels(devicemodel::CIDevice* device) override { added.push_back(device->GetID()); }
    void DeleteDevice(devicemodel::CIDevice*) override {}
    void UpdateDeviceText(devicemodel::CIDevice*) override {}
    void RefreshDeviceIcon(devicemodel::CIDevice* device) override { icons.push_back(device->GetID()); }
    std::vector<uint32_t> added, icons;
};

class List : public devicemodel::IDeviceList {
public:
    void AddDevice(devicemodel::CIDevice*) override {}
    void AddDeviceWithChannels(devicemodel::CIDevice*) override {}
    void DeleteDevice(devicemodel::CIDevice*) override {}
    void DeleteDeviceAndChannels(devicemodel::CIDevice*) override {}
    int FindDevice(devicemodel::CIDevice*) override { return -1; }
    // Each update becomes {device id, update kind, value}, with the kind as a plain integer so
    // that whole vectors can be compared with the expected rows.
    void UpdateDeviceColumn(devicemodel::CIDevice* device, devicemodel::DeviceListUpdate kind, int value) override
    {
        columns.push_back({int(device->GetID()), static_cast<int>(kind), value});
    }
    void SetColumnText(int, int, const std::u16string&) override {}
    std::vector<std::vector<int>> columns;
};

class FrameMessagesTest : public devicemodel::testing::TableTestDb {
protected:
    // Kept small so that a test can fill the map: with six devices stored, two more cameras reach
    // the limit and the next found device is refused.
    static constexpr int32_t kMaxObjects = 8;

    void SetUp() override
    {
        TableTestDb::SetUp();
        // A static initialised by a lambda runs once per process, so the dialogs, language and
        // skin are set up by the first test and shared by the later ones.
        static const bool registered = [] {
            registerClientDialogs();
            CLanguage2::instance()->SetInitLang(6);
            SetSkin(2052);
            return true;
        }();
        (void)registered;
        ::setenv("TARVO_HOME", m_root.c_str(), 1);
        // Order matters from here on: the rebuild refers to the map, and the handler refers to the
        // map, the rebuild and the host. The empty Services mean the map itself is given no frame
        // services; those are published globally at the end.
        map = std::make_unique<devicemodel::DeviceMap>(m_conn, devicemodel::DeviceMap::Services{});
        rebuild = std::make_unique<devicemodel::ChannelRebuild>(*map);
        set = std::make_unique<CVideoPaneSet>(liveFrame);
        // One monitor record yields one pane, which Pane() relies on when it takes index 0.
        const MonitorRecord monitor{1, 0, 0, 800, 600};
        ASSERT_EQ(set->CreatePanes(1, &monitor), 1);
        host.panes = set.get();
        messages = std::make_unique<FrameMessages>(*map, *rebuild, host, kMaxObjects);
        // Done last, once the pane set exists, because the services are handed over as raw
        // pointers.
        devicemodel::SetDeviceServices({nullptr, nullptr, set.get(), &tree, &list, nullptr});
    }
    void TearDown() override
    {
        // The global services go first, since they point to the pane set and to members of this
        // fixture. The rest is torn down in reverse order of creation; the pane set has to go
        // before the map because its players point to devices the map holds.
        devicemodel::SetDeviceServices({});
        messages.reset();
        set.reset();
        rebuild.reset();
        map.reset();
        ::unsetenv("TARVO_HOME");
        TableTestDb::TearDown();
    }

    // The camera is handed to the map and never deleted here, so the returned reference must not
    // be used after the id is unregistered. The name follows from the id: 10 gives "Cam 10".
    Camera& AddCamera(uint32_t id, int32_t type = devicemodel::kDeviceIpCamera)
    {
        auto* camera = new Camera(id, u"Cam " + QString::number(id).toStdU16String(), type);
        map->Register(camera);
        return *camera;
    }
    CVideoPane& Pane() { return *set->Pane(0); }
    // An empty result means the handler did not claim the message; a value is its final answer,
    // such as a search result or a swallowed window command.
    std::optional<ui::LResult> Send(ui::MsgId message, ui::WParam w, ui::LParam l = 0)
    {
        return messages->Handle(message, w, l);
    }
    // Packs an event the way the handler expects it: the class in the upper 16 bits of wParam, the
    // code in the lower 16, and the device id with the stream in lParam. A code wider than 16 bits
    // would spill into the class.
    void Event(uint32_t eventClass, uint32_t code, uint32_t id, int32_t stream)
    {
        Send(devicemodel::kMsgDeviceEvent, eventClass << 16 | code, devicemodel::DeviceEventParam(id, stream));
    }
    void RequestLiveView(devicemodel::CIDevice& device) { Send(sharedwindows::kMsgStartLiveView, reinterpret_cast<ui::WParam>(&device)); }
    // Gives 0 for a player without a device, so tests must not use 0 as a camera id.
    uint32_t DeviceIn(int player) { return Pane().PlayerAt(player)->Device() ? Pane().PlayerAt(player)->Device()->GetID() : 0; }

    FakeFrame liveFrame;
    Host host;
    Tree tree;
    List list;
    std::unique_ptr<devicemodel::DeviceMap> map;
    std::unique_ptr<devicemodel::ChannelRebuild> rebuild;
    std::unique_ptr<CVideoPaneSet> set;
    std::unique_ptr<FrameMessages> messages;
};

// ---- Device events

TEST_F(FrameMessagesTest, StreamStatusAndRecordingEventsActOnTheStreamThatReported)
{
    struct Case {
        const char* name;
        // The streams the live view and the recording use. The reported stream is compared with
        // both: with 1 and 0, losing stream 1 ends only the view and losing stream 0 ends only the
        // recording.
        int32_t playStream, recStream;
        uint32_t eventClass, code;
        int32_t stream;
        bool recording;
        // Afterwards:
        bool stillShown, stillRecording;
        // Includes the start made by the row's own setup. A recording row therefore expects 1 if
        // the event starts nothing, and 2 when a finished file makes the handler begin the next
        // one.
        int recordStarts;
        // Expected list updates as {id, kind, value}. A stream status appears here only in rows
        // where the reported stream is the record stream; losing a stream that only the live view
        // uses leaves the list alone.
        std::vector<std::vector<int>> columns;
    } cases[] = {
        {"lost on the live stream", 1, 0, EVENT_STREAM, STREAM_GAVE_UP, 1, false, false, false, 0, {}},
        {"lost on the record stream only", 1, 0, EVENT_STREAM, STREAM_GAVE_UP, 0, true, true, false, 1, {{10, 6, STREAM_GAVE_UP}}},
        {"lost on a stream both use", 0, 0, EVENT_STREAM, STREAM_GAVE_UP, 0, true, false, false, 1, {{10, 6, STREAM_GAVE_UP}}},
        {"retrying is shown in the list", 1, 1, EVENT_STREAM, STREAM_RETRYING, 1, false, true, false, 0, {{10, 6, STREAM_RETRYING}}},
        {"file finished while recording", 1, 0, EVENT_RECORD, RECORD_ENDED, 0, true, true, true, 2, {}},
        {"file finished after the recording stopped", 1, 0, EVENT_RECORD, RECORD_ENDED, 0, false, true, false, 0, {}},
        {"recording started", 1, 0, EVENT_RECORD, RECORD_STARTED, 0, false, true, false, 0, {{10, 1, -1}}},
        {"recording stopped", 1, 0, EVENT_RECORD, RECORD_STOPPED, 0, false, true, false, 0, {{10, 4, -1}}},
        // The housekeeping stops and restarts it (FrameHousekeeping_test).
        {"recording failed", 1, 0, EVENT_RECORD, RECORD_FAILED, 0, true, true, true, 1, {{10, 4, -1}}},
        {"alarm recording failed", 1, 0, EVENT_RECORD, ALARM_RECORD_FAILED, 0, true, true, true, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera& camera = AddCamera(10);
        RequestLiveView(camera);
        ASSERT_EQ(DeviceIn(0), 10u);
        // The modes are set after the view has been opened and before any recording starts, so
        // each row decides which stream serves which purpose at the time of the event.
        camera.SetPlayStreamMode(c.playStream);
        camera.SetRecStreamMode(c.recStream);
        if (c.recording) set->RecordDevice(&camera, 1, 1, 0);
        // Drops whatever earlier rows or starting the recording wrote, so the comparison sees only
        // what the event causes.
        list.columns.clear();

        Event(c.eventClass, c.code, 10, c.stream);

        EXPECT_EQ(DeviceIn(0) == 10, c.stillShown);
        EXPECT_EQ(camera.IsRecording() != 0, c.stillRecording);
        EXPECT_EQ(camera.recordStarts, c.recordStarts);
        EXPECT_EQ(list.columns, c.columns);
        // Both failure codes reach the host, told apart by the alarm flag: {10, 0} for a normal
        // recording and {10, 1} for an alarm recording. In both rows the recording is still on
        // afterwards, since the handler only reports the failure.
        const bool failed = c.eventClass == EVENT_RECORD && (c.code == RECORD_FAILED || c.code == ALARM_RECORD_FAILED);
        std::vector<std::vector<int>> failures;
        if (failed) failures.push_back({10, c.code == ALARM_RECORD_FAILED ? 1 : 0});
        EXPECT_EQ(host.failures, failures);
        host.failures.clear();
        // The player has to let go of the camera before it leaves the map. The next row then
        // registers a new camera under the same id, with its counters back at zero.
        set->StopDevice(&camera, 1);
        map->Unregister(10);
    }
}

// Events carry an id instead of a pointer, so the handler must look the device up when the event
// arrives. Id 10 is tried again after its removal, because an event can still be waiting when its
// device is deleted.
TEST_F(FrameMessagesTest, EventsOfUnknownOrDeletedDevicesAreDropped)
{
    Camera& camera = AddCamera(10);
    RequestLiveView(camera);
    Event(EVENT_STREAM, STREAM_GAVE_UP, 20, 1);  // never there
    Event(EVENT_MOTION, 1, 0, 0);
    EXPECT_EQ(DeviceIn(0), 10u);
    set->StopDevice(&camera, 1);
    map->Unregister(10);  // deleted after Devlink posted
    Event(EVENT_STREAM, STREAM_GAVE_UP, 10, 1);
    Event(EVENT_RECORD, RECORD_ENDED, 10, 0);
    EXPECT_TRUE(list.columns.empty());
    EXPECT_TRUE(host.alarms.empty());
}

// The alarm type comes from the event class, not from the code: motion with code 3 arrives as type
// 0. A recorder alarm instead packs two values into its code, 7 << 8 | 12 = 1804, which is split
// again into kind 7 and channel 12.
TEST_F(FrameMessagesTest, AlarmClassesFeedTheAlarmIntakeAndRecorderAlarmsTheirList)
{
    AddCamera(10);
    Event(EVENT_MOTION, 3, 10, 1);
    Event(EVENT_CAMERA_ALARM_2, 1, 10, 0);
    Event(EVENT_CAMERA_ALARM_3, 0, 10, 0);
    Event(EVENT_RECORDER_ALARM, 7 << 8 | 12, 10, 0);
    Event(EVENT_DOOR_TAMPER, 0, 10, 0);  // no alarm of the Client
    const std::vector<std::vector<int>> expected = {{10, 0, 1}, {10, 1, 0}, {10, 11, 0}, {10, 1007, 12}};
    EXPECT_EQ(host.alarms, expected);
}

TEST_F(FrameMessagesTest, ConnectedRefreshesTheZoomLabelOfTheSelectedPlayerOnly)
{
    Camera& a = AddCamera(10);
    Camera& b = AddCamera(20);
    RequestLiveView(a);
    RequestLiveView(b);
    // Player 1 shows camera 20, so the same event for camera 10, which is visible but not
    // selected, must leave the label alone.
    Pane().SelectPlayer(Pane().PlayerAt(1));
    Event(EVENT_STREAM, STREAM_RUNNING, 10, 1);
    Event(EVENT_STREAM, STREAM_RUNNING, 20, 1);
    EXPECT_EQ(host.zoomLabels, std::vector<uint32_t>{20});
    set->StopDevice(&a, 1);
    set->StopDevice(&b, 1);
}

// ---- Live-view requests

TEST_F(FrameMessagesTest, ALiveViewRequestTakesTheFirstFreePlayerOfTheActivePane)
{
    // Four players for five cameras, so that the last request finds no free player.
    Pane().SetPaneLayout(4, false);
    std::vector<Camera*> cameras;
    for (uint32_t id = 10; id <= 50; id += 10) cameras.push_back(&AddCamera(id));
    for (int i = 0; i < 4; ++i) RequestLiveView(*cameras[size_t(i)]);
    EXPECT_EQ((std::vector<uint32_t>{DeviceIn(0), DeviceIn(1), DeviceIn(2), DeviceIn(3)}),
              (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(cameras[0]->starts, 1);

    // Every player busy: the selected player's device is replaced ...
    Pane().SelectPlayer(Pane().PlayerAt(2));
    // Camera 50 takes the place of camera 30 in the selected player 2, and camera 30's viewing
    // drops to 0, which shows its session was ended and not left running unseen.
    RequestLiveView(*cameras[4]);
    EXPECT_EQ(DeviceIn(2), 50u);
    EXPECT_EQ(cameras[2]->viewing, 0);
    // ... or, for a device in the pane, swapped without a new session.
    Pane().SelectPlayer(Pane().PlayerAt(0));
    // Camera 40 already plays in player 3, so it changes places with camera 10 from the selected
    // player 0. The start count staying at 1 proves that the running session moved along.
    RequestLiveView(*cameras[3]);
    EXPECT_EQ(DeviceIn(0), 40u);
    EXPECT_EQ(DeviceIn(3), 10u);
    EXPECT_EQ(cameras[3]->starts, 1);

    // A freed player is taken first again.
    Pane().StopLiveView(cameras[1], true);
    // The players now hold 40, nothing, 50 and 10. Camera 30 goes to the free player 1 although
    // player 0 is selected, so a free player comes before the selected one.
    RequestLiveView(*cameras[2]);
    EXPECT_EQ(DeviceIn(1), 30u);
    for (Camera* camera : cameras) set->StopDevice(camera, 1);
}

// Each blocking condition is set on its own and then put back, so no request is stopped by two
// reasons at once. The last request is made in an allowed state and fails only because the map
// does not know the device.
TEST_F(FrameMessagesTest, ALiveViewRequestDoesNothingInPatrolOutsideAPaneTabOrForAnUnknownDevice)
{
    Camera& camera = AddCamera(10);
    host.playMode = kPlayPatrolPane;
    RequestLiveView(camera);
    host.playMode = kPlayFree;
    host.activeTab = 1;  // the device state list
    RequestLiveView(camera);
    host.activeTab = -1;  // no centre view
    RequestLiveView(camera);
    host.activeTab = 0;
    Camera stranger(20, u"Not stored");
    RequestLiveView(stranger);
    EXPECT_EQ(camera.starts, 0);
    EXPECT_EQ(stranger.starts, 0);
    EXPECT_EQ(DeviceIn(0), 0u);
}

// These messages carry a device pointer, in wParam for the state change and in lParam for the
// record toggle. The handler has to find the pointer in the map before acting on it; the stranger
// is a live object, so only that lookup can turn it away.
TEST_F(FrameMessagesTest, DeviceMessagesTakeOnlyDevicesOfTheMap)
{
    Camera& camera = AddCamera(10);
    Camera stranger(20, u"Not stored");
    for (devicemodel::CIDevice* device : {static_cast<devicemodel::CIDevice*>(&camera), static_cast<devicemodel::CIDevice*>(&stranger)}) {
        Send(devicemodel::kMsgDeviceState, reinterpret_cast<ui::WParam>(device), devicemodel::kViewStarted);
        Send(sharedwindows::kMsgToggleDeviceRecord, 0, reinterpret_cast<ui::LParam>(device));
    }
    EXPECT_EQ(tree.icons, std::vector<uint32_t>{10});
    EXPECT_EQ(camera.recording, 1);
    EXPECT_EQ(stranger.recording, 0);
}

// The selection follows the click in both states; only the web page depends on the explorer being
// visible. The second click goes to the other camera, so both the page and the change of selection
// can be seen.
TEST_F(FrameMessagesTest, AClickOpensTheWebPageWhileTheRemotePageShowsAndSelectsTheDevicesPlayer)
{
    Camera& a = AddCamera(10);
    Camera& b = AddCamera(20);
    RequestLiveView(a);
    RequestLiveView(b);
    Send(sharedwindows::kMsgDeviceClicked, reinterpret_cast<ui::WParam>(&b));
    EXPECT_TRUE(host.webPages.empty());
    EXPECT_EQ(Pane().SelectedPlayer(), Pane().PlayerAt(1));
    host.explorer = true;
    Send(sharedwindows::kMsgDeviceClicked, reinterpret_cast<ui::WParam>(&a));
    EXPECT_EQ(host.webPages, std::vector<uint32_t>{10});
    EXPECT_EQ(Pane().SelectedPlayer(), Pane().PlayerAt(0));
    set->StopDevice(&a, 1);
    set->StopDevice(&b, 1);
}

// The tab in lParam decides: 2 hides the buttons and 0 shows them again.
TEST_F(FrameMessagesTest, TabClicksShowTheVideoButtonsOnlyOnTheFirstPane)
{
    Send(kMsgPaneTabClicked, 0, 2);
    Send(kMsgPaneTabClicked, 2, 0);
    EXPECT_EQ(host.buttons, (std::vector<bool>{false, true}));
    EXPECT_TRUE(host.placed.empty());  // one pane: no further pane has a tab
    Send(kMsgOpenAllVideo, 0);
    Send(kMsgCloseAllVideo, 0);
    EXPECT_EQ(host.openAll, 1);
    EXPECT_EQ(host.closeAll, 1);
}

// ---- Window commands

TEST_F(FrameMessagesTest, WindowCommandsWithoutTheRightAreSwallowedAfterTheMessage)
{
    struct Case {
        ui::MsgId message;
        ui::WParam w;
        bool gated;
    } cases[] = {
        {ui::WM_NCLBUTTONDBLCLK, 2, true},
        {ui::WM_SYSCOMMAND, ui::SC_MINIMIZE, true},
        {ui::WM_SYSCOMMAND, ui::SC_RESTORE | 2, true},
        {ui::WM_SYSCOMMAND, ui::SC_MAXIMIZE, false},
        {ui::WM_SYSCOMMAND, ui::SC_CLOSE, false},
    };
    // Runs every command first with all rights and then with only the minimise/maximise right
    // missing, so a refusal can have no other cause.
    for (const uint32_t rights : {0xFFFFFFFFu, ~devicemodel::kRightMinMax})
        for (const Case& c : cases) {
            host.rights = rights;
            host.refusals = 0;
            const std::optional<ui::LResult> result = Send(c.message, c.w);
            const bool refused = c.gated && rights != 0xFFFFFFFFu;
            EXPECT_EQ(result.has_value(), refused) << c.message << " " << c.w;
            EXPECT_EQ(host.refusals, refused ? 1 : 0);
        }
}

// ---- Found devices

DevicePropertyMap Found(const char* address, const char* name, int type = 3, int channel = 0, int flag = 0,
                        int rtspPort = 554)
{
    // Builds the property map a search hands over for one device. The defaults describe a usable
    // camera, so a test names only what differs.
    DevicePropertyMap map;
    // Leaves the kind at its default, which is what marks a property as a number; text properties
    // set theirs explicitly.
    const auto number = [&](const char* key, int value) {
        DeviceProperty p;
        p.number = value;
        map[key] = p;
    };
    const auto text = [&](const char* key, const QString& value) {
        DeviceProperty p;
        p.kind = DeviceProperty::kText;
        p.text = value;
        map[key] = p;
    };
    number("type", type);
    number("channel", channel);
    number("web_port", 8080);
    number("rtsp_port", rtspPort);
    number("https", 1);
    // Without a flag the key is left out entirely instead of being stored as 0.
    if (flag) number("flag", flag);
    text("address", QString::fromUtf8(address));
    text("name", QString::fromUtf8(name));
    return map;
}

// BeginSearch and EndSearch bracket one search, and the login is asked for once in between: three
// devices lead to a single prompt, and the typed user and password are stored with each of them.
TEST_F(FrameMessagesTest, FoundDevicesAreStoredWithTheSearchsLogin)
{
    messages->BeginSearch();
    DevicePropertyMap camera = Found("10.0.0.5", "Gate", 3, 0, 1);
    DevicePropertyMap encoder = Found("10.0.0.6", "Enc", 1, 9);
    DevicePropertyMap recorder = Found("10.0.0.7", "Store", 5);
    for (DevicePropertyMap* found : {&camera, &encoder, &recorder})
        Send(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(found));
    messages->EndSearch();
    EXPECT_EQ(host.prompts, 1);

    // New ids go up in tens, so the rows are 10, 20, 30 and 40, with the channel as 30 under its
    // encoder 20. The camera is the one device sent with a flag and the one stored with its
    // address in front of the name.
    EXPECT_EQ(Dump("SELECT [Type], [Name], [ParentID], [PlayStreamMode] FROM [Device] ORDER BY [ID]"),
              "3|10.0.0.5_Gate|0|1\n"
              "1|Enc|0|1\n"
              "2|Channel 1|20|1\n"  // channel 9 of an encoder: one channel
              "5|Store|0|1\n");
    for (uint32_t id : {10u, 20u, 40u}) {
        const devicemodel::CIDevice* device = map->Find(id);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetHttpPort(), 8080);
        EXPECT_EQ(device->GetUser(), u"op");
        EXPECT_EQ(device->GetPassword(), u"s3cret");
        EXPECT_EQ(device->GetField37(), 1);
    }
    EXPECT_EQ(map->Find(10)->GetHost(), u"10.0.0.5");
    // Only the recorder is queued for a channel refresh. The tree gets no call of its own for
    // channel 30, since the encoder is added together with its channels.
    EXPECT_EQ(host.refreshes, std::vector<uint32_t>{40});
    EXPECT_EQ(tree.added, (std::vector<uint32_t>{10, 20, 40}));

    // The next search asks again; Cancel adds none of its devices.
    host.answer = false;
    // The refusal is remembered for the rest of the search: both devices are turned down, yet the
    // prompt count rises only from 1 to 2.
    messages->BeginSearch();
    DevicePropertyMap a = Found("10.0.0.8", "A"), b = Found("10.0.0.9", "B");
    EXPECT_EQ(Send(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&a)), kSearchAddNoLogin);
    EXPECT_EQ(Send(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&b)), kSearchAddNoLogin);
    messages->EndSearch();
    EXPECT_EQ(host.prompts, 2);
    EXPECT_EQ(map->Devices().size(), 4u);
}

// kSearchAddTaken means the device was taken into the map, not that its address is in use; that
// answer is kSearchAddExists. A duplicate needs the same address and the same RTSP port, so a
// second port on a stored camera's address counts as another device.
TEST_F(FrameMessagesTest, FoundDevicesThatAreThereOrUnusableAreNotAdded)
{
    // A relay server's address may be a device's too.
    devicemodel::DeviceRecord server;
    server.Type = devicemodel::kDeviceRelayServer;
    server.ID = 1000;  // above the numbers new devices take here
    server.Host = u"10.0.0.1";
    map->Register(new devicemodel::CTransmitServer(server));
    Camera& stored = AddCamera(2000);
    stored.SetHost(u"10.0.0.2");

    DevicePropertyMap noPort = Found("10.0.0.5", "No port");
    noPort["rtsp_port"].number = 0;
    struct Case {
        const char* name;
        DevicePropertyMap found;
        DeviceSearchAnswer answer;
    } cases[] = {
        {"the address and port of a stored camera", Found("10.0.0.2", "Again"), kSearchAddExists},
        {"another port of a stored camera's address", Found("10.0.0.2", "Forwarded", 3, 0, 0, 8554), kSearchAddTaken},
        {"the address of a relay server", Found("10.0.0.1", "Beside the relay"), kSearchAddTaken},
        {"a decoder", Found("10.0.0.3", "Decoder", 4), kSearchAddKindNotTaken},
        {"an intercom", Found("10.0.0.7", "Door", 8), kSearchAddTaken},
        {"no address", Found("", "Nowhere"), kSearchAddNoAddress},
        {"a host name instead of an address", Found("cam.example", "Named"), kSearchAddNoAddress},
        {"a path for an address", Found("../../etc", "Path"), kSearchAddNoAddress},
        {"no RTSP port", noPort, kSearchAddNoAddress},
        {"no encoder channels", Found("10.0.0.4", "Bare", 1, 0), kSearchAddTaken},
    };
    for (const Case& c : cases) {
        const size_t before = map->Devices().size();
        EXPECT_EQ(Send(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&c.found)), c.answer) << c.name;
        // Only an accepted device may change the map, and by exactly one entry. This holds for the
        // encoder with zero channels too, which is stored without any channel device.
        EXPECT_EQ(map->Devices().size(), before + (c.answer == kSearchAddTaken ? 1 : 0)) << c.name;
    }
    // The relay server and the stored camera plus the four accepted devices. No BeginSearch was
    // called here, and the login was still asked for only once.
    EXPECT_EQ(map->Devices().size(), 6u);
    EXPECT_EQ(host.prompts, 1);
    // The intercom is a camera of the device table (where the door
    // commands of the suite's tools look for door stations).
    EXPECT_EQ(Dump("SELECT [Type], [RtspPort] FROM [Device] WHERE [Host] = '10.0.0.7'"), "3|554\n");

    // The map is full.
    for (uint32_t id = 3000; map->Devices().size() < size_t(kMaxObjects); id += 10) AddCamera(id);
    DevicePropertyMap more = Found("10.0.0.6", "One too many");
    EXPECT_EQ(Send(kDeviceSearchAddMessage, 0, reinterpret_cast<ui::LParam>(&more)), kSearchAddFull);
    EXPECT_EQ(host.errors, std::vector<int>{kStrTooManyChannels});
    EXPECT_EQ(map->Devices().size(), size_t(kMaxObjects));
}

// Names are cleaned, cut to 31 UTF-16 units and then made unique; an empty name falls back to the
// address. The camera symbol takes two units, so after 30 letters it would end at 32, and cutting
// at 31 would split it; the whole symbol is dropped instead.
TEST_F(FrameMessagesTest, FoundNamesFollowTheRulesOfTypedNames)
{
    AddCamera(10).SetName(u"Gate");
    struct Case {
        std::u16string name;
        std::u16string expected;
    } cases[] = {
        {u"Gate", u"Gate_2"},
        {u"a/b\\c:d*e?f\"g<h>i|j%k#l'm", u"a_b_c_d_e_f_g_h_i_j_k_l_m"},
        {u"line\nbreak\ttab", u"line_break_tab"},
        {u"", u"10.0.0.9"},
        {std::u16string(40, u'x'), std::u16string(31, u'x')},
        {std::u16string(30, u'x') + u"\U0001F4F7", std::u16string(30, u'x')},  // not half a character
    };
    for (const Case& c : cases)
        EXPECT_EQ(messages->FoundDeviceName(c.name, u"10.0.0.9"), c.expected);
    AddCamera(20).SetName(std::u16string(31, u'y').c_str());
    // The 35 letters are first cut to 31, which collides with the stored name. Making room for
    // "_2" shortens the stem to 29, so the result has 31 units again; a suffix simply appended
    // would exceed the limit.
    EXPECT_EQ(messages->FoundDeviceName(std::u16string(35, u'y'), u"x"), std::u16string(29, u'y') + u"_2");
}

TEST_F(FrameMessagesTest, ARelayedCameraIsStoredWithItsRelayServer)
{
    Send(kMsgRelayCameraFound, 0x0A000105, 0xC0A80102);
    ASSERT_EQ(map->Devices().size(), 1u);
    const devicemodel::CIDevice& camera = *map->Devices().begin()->second;
    EXPECT_EQ(camera.GetType(), devicemodel::kDeviceIpCamera);
    EXPECT_EQ(camera.GetHost(), u"10.0.1.5");
    EXPECT_EQ(camera.GetTransSvrHost(), u"192.168.1.2");
    EXPECT_EQ(camera.GetTransType(), 1);
    EXPECT_EQ(camera.GetUser(), u"admin");
    // Only the shape of the name is checked, the address followed by groups of four and two
    // upper-case hex digits, so the test does not depend on which digits are chosen.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^10\\.0\\.1\\.5-[0-9A-F]{4}-[0-9A-F]{2}$"))
                    .match(QString::fromStdU16String(camera.GetName()))
                    .hasMatch());
}

}  // namespace
}  // namespace client
