// The device table: the load of an installation into device objects, the
// channel-row helpers of the rebuild, and adding, changing and deleting
// devices with their rows, map entries, window calls and log entries, in
// real database files.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "devicemodel/CChannel.h"
#include "devicemodel/CDVS.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/CNVR.h"
#include "devicemodel/CTransmitServer.h"
#include "devicemodel/DeviceMap.h"
#include "devicemodel/TableText.h"
#include "devicemodel/tests/FakeDevlink.h"
#include "devicemodel/tests/TableTestDb.h"

namespace devicemodel {
namespace {

using tarvo::store::DbParam;
using tarvo::store::DbParams;
using testing::FakeDevlink;
using testing::TableTestDb;

// A failed conversion marks the test as failed and goes on, so the comparison that follows still
// prints what was converted.
std::string Utf8(const std::u16string& text)
{
    std::string out;
    EXPECT_TRUE(Utf8FromWide(text, out));
    return out;
}

// Every window, frame and log service as one recording double: each call
// becomes a line "service.call arguments" with devices named by ID.
class Recorder : public IDeviceFrame, public IOperationLog, public IMessageBox, public ITextSource, public IVideoPaneSet, public IDeviceTree, public IGroupTree {
public:
    // Window, frame and message calls in the order they were made. Log entries are kept apart in
    // `log`, so expected call lists stay free of them.
    std::vector<std::string> calls;
    std::vector<std::pair<OperationLogRecord, int>> log;
    std::map<uint32_t, uint32_t> groups;  // device ID -> slot << 8 | position

    // The calls that start with `prefix`.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        // rfind with position 0 can match at the start alone. The match is by prefix, so
        // "tree.add" would also return the "tree.addall" lines.
        std::vector<std::string> out;
        for (const auto& c : calls)
            if (c.rfind(prefix, 0) == 0) out.push_back(c);
        return out;
    }

    // IDeviceFrame
    void SetPopupTitle(uint32_t id, const std::u16string& name) override { Add("frame.title", id, Utf8(name)); }
    void ClosePopupPlayers(uint32_t id) override { Add("frame.closepopups", id); }
    // A query, so it leaves no line in `calls`. 0xFFFF means that the device is in no group;
    // 0x0203 means slot 2, position 3.
    uint32_t FindDeviceGroup(uint32_t id) override
    {
        auto it = groups.find(id);
        return it == groups.end() ? 0xFFFF : it->second;
    }
    void RemoveDeviceFromGroups(uint32_t id) override { Add("frame.ungroup", id); }
    void DeleteLinkedEMapIcons(uint32_t id) override { Add("frame.unmap", id); }
    int PlayMode() override { return 0; }
    bool PausePtzPoll(std::chrono::milliseconds) override { return true; }
    void ResumePtzPoll() override {}
    bool OnGuiThread() override { return true; }
    // Freed at once: no worker uses them here.
    void ReleaseDevices(std::vector<std::unique_ptr<CIDevice>>) override {}
    // Runs the work before returning, which fits OnGuiThread being true: in these tests nothing is
    // left pending when a call of the map comes back.
    void PostToGui(std::function<void()> work) override { work(); }
    // IOperationLog
    std::u16string LoggedInUser() override { return u"operator"; }
    void WriteOperationLog(const OperationLogRecord& entry, int mailKind) override { log.emplace_back(entry, mailKind); }
    // IMessageBox
    void ShowMessage(const std::u16string& text) override { calls.push_back("message " + Utf8(text)); }
    // ITextSource
    std::u16string TranslateString(int id) override
    {
        // The add and change texts end in a space and the delete text does not. This is why the
        // expected details read "添加  DVS" with two spaces but "删除 DVS" with one.
        switch (id) {
        case 150: return u"Channel";
        case 151: return u"DVS";
        case 154: return u"添加 ";
        case 155: return u"修改 ";
        case 156: return u"删除";
        case 235: return u"操作数据库失败";
        case 239: return u"IP Camera";
        case 265: return u"Relay";
        case 361: return u"NVR";
        }
        // A text ID not listed above shows up as "?" in the detail or message compared, so a wrong
        // ID fails the test.
        return u"?";
    }
    // IVideoPaneSet
    void StopDevice(CIDevice* d, int forget) override { Add("panes.stop", d, forget); }
    void RecordDevice(CIDevice* d, int on, int a, int b) override { Add("panes.record", d, on, a, b); }
    void RestartDevice(CIDevice* d, int view, int record) override { Add("panes.restart", d, view, record); }
    void UpdateDeviceCaption(CIDevice* d) override { Add("panes.caption", d); }
    // IDeviceTree
    void AddDevice(CIDevice* d) override { Add("tree.add", d); }
    void AddDeviceWithChannels(CIDevice* d) override { Add("tree.addall", d); }
    void DeleteDevice(CIDevice* d) override { Add("tree.delete", d); }
    void UpdateDeviceText(CIDevice* d) override { Add("tree.text", d); }
    void RefreshDeviceIcon(CIDevice* d) override { Add("tree.icon", d); }
    // IGroupTree
    void SetMemberText(int slot, int position, const std::u16string& text) override
    {
        Add("group.text", slot, position, Utf8(text));
    }

    // The device list (its operations share names with the tree's).
    struct ListView : IDeviceList {
        // Tree and list declare AddDevice and others with the same signature. One class deriving
        // from both would have a single override for the two, and the calls could not be told
        // apart, so the list gets an object of its own that writes into the same `calls`.
        explicit ListView(Recorder* recorder) : r(recorder) {}
        void AddDevice(CIDevice* d) override { r->Add("list.add", d); }
        void AddDeviceWithChannels(CIDevice* d) override { r->Add("list.addall", d); }
        void DeleteDevice(CIDevice* d) override { r->Add("list.delete", d); }
        void DeleteDeviceAndChannels(CIDevice* d) override { r->Add("list.deleteall", d); }
        // Reports row 0 for whatever device is asked for, so no device counts as unlisted here.
        int FindDevice(CIDevice*) override { return 0; }
        void UpdateDeviceColumn(CIDevice* d, DeviceListUpdate kind, int v) override
        {
            // The kind is written as its number; a full rewrite of a row appears in the tests as
            // "list.update 10 -1 -1".
            r->Add("list.update", d, static_cast<int>(kind), v);
        }
        void SetColumnText(int row, int c, const std::u16string&) override { r->Add("list.text", row, c); }
        Recorder* r;
    } listView{this};

    template <class... A>
    void Add(const char* what, const A&... args)
    {
        // Appends the arguments with one space before each: Add("group.text", 2, 3, "Gate 2")
        // gives "group.text 2 3 Gate 2".
        std::ostringstream line;
        line << what;
        ((line << ' ' << Arg(args)), ...);
        calls.push_back(line.str());
    }

private:
    // Chosen over the template for device pointers, since a plain function wins an equal match. It
    // prints the ID in place of an address, and "null" for the empty channel slots of an encoder.
    static std::string Arg(CIDevice* d) { return d ? std::to_string(d->GetID()) : "null"; }
    template <class T>
    static T Arg(const T& v)
    {
        return v;
    }
};

// One [Device] row as the fixture writes it: the key columns, and any
// others by name.
struct Row {
    int32_t id;
    int32_t type;
    int32_t parent = 0;
    int32_t channelNum = 0;
    std::string name;
    // Extra columns by name with their values. The default lets a row be written as its five key
    // values alone.
    std::vector<std::pair<std::string, DbParam>> more = {};
};

class DeviceMapTest : public TableTestDb {
protected:
    void SetUp() override
    {
        TableTestDb::SetUp();
        // Device objects reach the windows through this global set, while the map gets its frame,
        // log and message services in its constructor. Both lead to m_rec, so `calls` shows the
        // true order across them.
        DeviceServices ui;
        ui.texts = &m_rec;
        ui.panes = &m_rec;
        ui.deviceTree = &m_rec;
        ui.deviceList = &m_rec.listView;
        ui.groupTree = &m_rec;
        SetDeviceServices(ui);
    }
    void TearDown() override
    {
        // The map goes first, while the services and the connection it and its devices were set up
        // with are still there. The global set is then emptied so that it does not point to this
        // fixture's m_rec afterwards.
        m_map.reset();
        SetDeviceServices({});
        TableTestDb::TearDown();
    }

    DeviceMap& Map()
    {
        // Made on first use and kept until Restart or TearDown. Making it does not load anything:
        // a test inserts its rows and then calls LoadDevices.
        if (!m_map) m_map = std::make_unique<DeviceMap>(m_conn, DeviceMap::Services{&m_rec, &m_rec, &m_rec});
        return *m_map;
    }
    // A fresh map over the file, as at a restart.
    DeviceMap& Restart()
    {
        // The old map goes before the connection is reopened. Device pointers and map references
        // taken earlier are dead after this; fetch them again through Map().
        m_map.reset();
        Reopen();
        return Map();
    }

    void Insert(const Row& row)
    {
        // Column names are joined into the statement and values are bound. One extra column such
        // as "Host" adds ", [Host]" to the first list and ", ?" to the second, so both stay the
        // same length as the parameters.
        std::string columns = "[ID], [Type], [ParentID], [ChannelNum], [Name]", marks = "?, ?, ?, ?, ?";
        DbParams params{row.id, row.type, row.parent, row.channelNum, row.name};
        for (const auto& [column, value] : row.more) {
            columns += ", [" + column + "]";
            marks += ", ?";
            params.push_back(value);
        }
        Exec("INSERT INTO [Device] (" + columns + ") VALUES (" + marks + ")", params);
    }

    // Two cameras, an encoder with two of its four channels, a recorder
    // with two channels and a relay server with two.
    void InsertInstallation()
    {
        // The encoder's own login and host. Its channel rows are inserted without them, so a
        // channel that returns these values must have asked its parent.
        const std::vector<std::pair<std::string, DbParam>> login = {
            {"Host", std::string("10.0.0.30")}, {"User", std::string("enc")}, {"Password", std::string("pw'30")}};
        Insert({10, kDeviceIpCamera, 0, 1, "Gate", {{"Host", std::string("10.0.0.10")}}});
        Insert({20, kDeviceIpCamera, 0, 1, "Yard"});
        Insert({30, kDeviceDvs, 0, 0, "Encoder", login});
        // The row claims four channels though two channel rows follow, which leaves two slots of
        // the loaded encoder without an object.
        Exec("UPDATE [Device] SET [ChannelCount] = 4 WHERE [ID] = 30");
        Insert({40, kDeviceChannel, 30, 1, "Encoder 1"});
        Insert({50, kDeviceChannel, 30, 2, "Encoder 2"});
        Insert({60, kDeviceRecorder, 0, 0, "Recorder", {{"ChannelCount", 2}, {"User", std::string("nvr")}}});
        // Channel 2 has the lower ID and comes first, so the loaded order shows whether a recorder
        // sorts by channel number. The relay's 510 before 500 below is the counterpart: a relay
        // server keeps row order.
        Insert({70, kDeviceChannel, 60, 2, "Recorder 2", {{"Host", std::string("192.168.5.2")}}});
        Insert({80, kDeviceChannel, 60, 1, "Recorder 1", {{"Host", std::string("192.168.5.1")}}});
        Insert({90, kDeviceRelayServer, 0, 0, "Relay", {{"TransSvrHost", std::string("relay.example")}}});
        Insert({100, kDeviceChannel, 90, 510, "Relay A"});
        Insert({110, kDeviceChannel, 90, 500, "Relay B"});
    }

    std::string Rows(const std::string& columns = "[ID], [Type], [ParentID], [ChannelNum], [Name]")
    {
        return Dump("SELECT " + columns + " FROM [Device] ORDER BY [ID]");
    }
    std::vector<uint32_t> Ids()
    {
        std::vector<uint32_t> ids;
        for (const auto& entry : Map().Devices()) ids.push_back(entry.first);
        return ids;
    }
    // Refuses statements on [Device] that match `when` (on NEW or OLD rows).
    void Refuse(const std::string& event, const std::string& when)
    {
        // ABORT makes the matching statement fail while earlier statements of the same transaction
        // stand, so unchanged tables in a test mean a real rollback. The trigger has a fixed name:
        // drop it before refusing something else.
        Exec("CREATE TRIGGER refuse BEFORE " + event + " ON Device WHEN " + when +
             " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }

    FakeDevlink m_devlink;
    // Declared before m_map and therefore destroyed after it, as the map holds pointers to it.
    Recorder m_rec;
    std::unique_ptr<DeviceMap> m_map;
};

std::vector<uint32_t> ChannelIds(const CIDevice& device)
{
    // A slot without an object gives 0, so the encoder of InsertInstallation reads {40, 50, 0, 0}.
    std::vector<uint32_t> ids;
    for (int32_t i = 0; i < device.GetChannelCount(); ++i)
        ids.push_back(device.GetChannel(i) ? device.GetChannel(i)->GetID() : 0);
    return ids;
}

// ---- Load and release.

TEST_F(DeviceMapTest, EmptyTableGivesAnEmptyMap)
{
    ASSERT_EQ(Map().LoadDevices(), 1);
    EXPECT_TRUE(Map().Devices().empty());
    EXPECT_EQ(Map().HighestDeviceNumber(), 0u);
    EXPECT_EQ(Map().VideoChannelCount(), 0);
    // IDs are ten times the device number: from highest number 0 the first ID is 10.
    EXPECT_EQ(Map().NextDeviceId(), 10u);
}

TEST_F(DeviceMapTest, InstallationLoadsIntoObjectsOfEachClassWithTheirChannels)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
    // The highest ID is 110, divided by ten.
    EXPECT_EQ(Map().HighestDeviceNumber(), 11u);
    EXPECT_EQ(Map().VideoChannelCount(), 8);  // two cameras, six channels

    EXPECT_NE(dynamic_cast<CIPCamera*>(Map().Find(10)), nullptr);
    auto* encoder = dynamic_cast<CDVS*>(Map().Find(30));
    auto* recorder = dynamic_cast<CNVR*>(Map().Find(60));
    auto* relay = dynamic_cast<CTransmitServer*>(Map().Find(90));
    ASSERT_TRUE(encoder && recorder && relay);
    EXPECT_EQ(encoder->GetChannelCount(), 4);  // the row's count; two objects held
    EXPECT_EQ(ChannelIds(*encoder), (std::vector<uint32_t>{40, 50, 0, 0}));
    EXPECT_EQ(ChannelIds(*recorder), (std::vector<uint32_t>{80, 70}));  // by channel number
    EXPECT_EQ(ChannelIds(*relay), (std::vector<uint32_t>{100, 110}));   // in row order
    EXPECT_EQ(recorder->GetLoginCookie(), u"");
    // Each channel object must point to the very object that the map holds under its parent ID.
    for (uint32_t id : {40u, 50u, 70u, 80u, 100u, 110u}) {
        CIDevice* channel = Map().Find(id);
        ASSERT_NE(dynamic_cast<CChannel*>(channel), nullptr) << id;
        EXPECT_EQ(channel->GetParent(), Map().Find(channel->GetParentID())) << id;
    }
    // Channels read their device's settings.
    EXPECT_EQ(Map().Find(50)->GetUser(), u"enc");
    EXPECT_EQ(Map().Find(50)->GetPassword(), u"pw'30");
    EXPECT_EQ(Map().Find(50)->GetHost(), u"10.0.0.30");
    // A recorder's channel has a host of its own but takes the login from the recorder. The
    // encoder's channel above takes the host from its device as well.
    EXPECT_EQ(Map().Find(70)->GetHost(), u"192.168.5.2");
    EXPECT_EQ(Map().Find(70)->GetUser(), u"nvr");
    EXPECT_EQ(Map().Find(110)->GetChannelNum(), 500);
    EXPECT_EQ(Map().Find(10)->GetHost(), u"10.0.0.10");
    EXPECT_EQ(Map().Find(20)->GetName(), u"Yard");
    // Loading fills the map silently; the windows are not told of single devices.
    EXPECT_TRUE(m_rec.calls.empty());

    Map().FreeDevices();
    EXPECT_TRUE(Map().Devices().empty());
    EXPECT_EQ(Map().VideoChannelCount(), 0);
    // Emptying the map does not lower the number, so an ID of a freed device is not handed out
    // again.
    EXPECT_EQ(Map().HighestDeviceNumber(), 11u);
}

TEST_F(DeviceMapTest, ValuesOutsideTheirRangeLoadCorrected)
{
    struct Case {
        const char* column;
        int32_t stored;
        int32_t (CIDevice::*getter)() const;
        int32_t loaded;
    };
    // The pairs sit on the edges of each range. PTZSpeed accepts 1 to 32 and otherwise becomes 16,
    // PTZPollInterval accepts 5 to 60 and otherwise becomes 5, and Performance above 2000 becomes
    // 0 while -1 is kept. The switches turn into 0 for the stored values other than 1 tried here.
    const Case cases[] = {
        {"PTZSpeed", 0, &CIDevice::GetPTZSpeed, 16},
        {"PTZSpeed", 33, &CIDevice::GetPTZSpeed, 16},
        {"PTZSpeed", 32, &CIDevice::GetPTZSpeed, 32},
        {"PTZSpeed", 1, &CIDevice::GetPTZSpeed, 1},
        {"PTZPollInterval", 4, &CIDevice::GetPTZPollInterval, 5},
        {"PTZPollInterval", 61, &CIDevice::GetPTZPollInterval, 5},
        {"PTZPollInterval", 60, &CIDevice::GetPTZPollInterval, 60},
        {"Performance", 2001, &CIDevice::GetPerformance, 0},
        {"Performance", 2000, &CIDevice::GetPerformance, 2000},
        {"Performance", -1, &CIDevice::GetPerformance, -1},
        {"PTZEnableAutoPoll", 2, &CIDevice::GetPTZEnableAutoPoll, 0},
        {"PTZEnableAutoPoll", -1, &CIDevice::GetPTZEnableAutoPoll, 0},
        {"PTZEnableAutoPoll", 1, &CIDevice::GetPTZEnableAutoPoll, 1},
        {"Field36", 2, &CIDevice::GetField36, 0},
        {"Field36", 1, &CIDevice::GetField36, 1},
        {"Field37", 2, &CIDevice::GetField37, 0},
        {"Field37", 1, &CIDevice::GetField37, 1},
        {"ChannelNum", 7, &CIDevice::GetChannelNum, 1},  // a camera has channel 1
        {"GroupSeq", 3, &CIDevice::GetGroupSeq, 3},
    };
    // One camera per case, with IDs 10, 20, 30 and so on. The second loop counts the same way to
    // find the camera of its case.
    int32_t id = 10;
    for (const Case& c : cases) {
        Insert({id, kDeviceIpCamera, 0, 0, c.column, {{c.column, c.stored}}});
        id += 10;
    }
    ASSERT_EQ(Map().LoadDevices(), 1);
    id = 10;
    for (const Case& c : cases) {
        CIDevice* camera = Map().Find(static_cast<uint32_t>(id));
        ASSERT_NE(camera, nullptr);
        // Calls the getter through the member pointer of the case.
        EXPECT_EQ((camera->*c.getter)(), c.loaded) << c.column << " stored as " << c.stored;
        id += 10;
    }
}

TEST_F(DeviceMapTest, ChannelRowsThatFindNoPlaceAreDroppedAndStayInTheTable)
{
    // Each case: rows after a parent; the last row's object is dropped.
    struct Case {
        const char* what;
        Row parent;
        int extraChannels;  // channels of the parent before the dropped one
        Row dropped;
    };
    // The capacities are 4 channels for an encoder, 24 for a recorder and 200 for a relay server;
    // each of those cases fills the parent first and then adds one more. In the "number held" case
    // the recorder has room, but channel 1 is taken.
    const Case cases[] = {
        {"parent missing", {10, kDeviceIpCamera, 0, 1, "camera"}, 0, {20, kDeviceChannel, 999, 1, "orphan"}},
        {"parent is a camera", {10, kDeviceIpCamera, 0, 1, "camera"}, 0, {20, kDeviceChannel, 10, 1, "x"}},
        {"fifth of an encoder", {10, kDeviceDvs, 0, 0, "dvs"}, 4, {1000, kDeviceChannel, 10, 5, "x"}},
        {"25th of a recorder", {10, kDeviceRecorder, 0, 0, "nvr"}, 24, {1000, kDeviceChannel, 10, 25, "x"}},
        {"201st of a relay", {10, kDeviceRelayServer, 0, 0, "relay"}, 200, {9000, kDeviceChannel, 10, 9, "x"}},
        {"recorder channel number held", {10, kDeviceRecorder, 0, 0, "nvr"}, 1, {1000, kDeviceChannel, 10, 1, "x"}},
        {"unknown type", {10, kDeviceIpCamera, 0, 1, "camera"}, 0, {20, 9, 0, 0, "x"}},
        {"type 0", {10, kDeviceIpCamera, 0, 1, "camera"}, 0, {20, 0, 0, 0, "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases reuse parent ID 10, so the table must be empty before the next one.
        Exec("DELETE FROM [Device]");
        Insert(c.parent);
        // The fillers take IDs from 20 up and channel numbers from 1. Even 200 of them end at ID
        // 2010, below the 9000 of the dropped row.
        for (int i = 0; i < c.extraChannels; ++i) Insert({20 + 10 * i, kDeviceChannel, 10, i + 1, "ch"});
        Insert(c.dropped);
        // A fresh map, because the highest device number would otherwise carry over from the case
        // before.
        ASSERT_EQ(Restart().LoadDevices(), 1);
        EXPECT_EQ(Map().Devices().size(), static_cast<size_t>(1 + c.extraChannels));
        EXPECT_EQ(Map().Find(static_cast<uint32_t>(c.dropped.id)), nullptr);
        EXPECT_EQ(Map().VideoChannelCount(), c.extraChannels + (c.parent.type == kDeviceIpCamera ? 1 : 0));
        // The dropped row still counts for the number: ID 1000 gives 100. Its row stays in the
        // table, so a later device must not be given the same ID.
        EXPECT_EQ(Map().HighestDeviceNumber(), static_cast<uint32_t>(c.dropped.id / 10));
        EXPECT_EQ(Dump("SELECT count(*) FROM [Device] WHERE [ID] = " + std::to_string(c.dropped.id)), "1\n");
    }
}

TEST_F(DeviceMapTest, TextColumnsLoadAsStoredAndNullAsEmpty)
{
    // The preset text holds one byte per preset, in order: bytes 3, 1, 2 load as the list {3, 1,
    // 2}.
    Insert({10, kDeviceIpCamera, 0, 1, "it's \xe5\xa4\xa7\xe9\x97\xa8", {{"PTZPreset", std::string("\x03\x01\x02")}, {"Describe", std::string("north side")}}});
    Insert({20, kDeviceIpCamera, 0, 1, "empty presets", {{"PTZPreset", std::string()}}});
    // Written directly because Insert binds a name and so cannot store NULL there.
    Exec("INSERT INTO [Device] ([ID], [Type], [Name], [Host], [User], [Password], [Describe], [TransSvrHost], "
         "[PTZPreset]) VALUES (30, 3, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
    ASSERT_EQ(Map().LoadDevices(), 1);
    EXPECT_EQ(Map().Find(10)->GetName(), u"it's \u5927\u95e8");
    EXPECT_EQ(Map().Find(10)->GetDescribe(), u"north side");
    EXPECT_EQ(Map().Find(10)->GetPTZPresetList(), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_TRUE(Map().Find(20)->GetPTZPresetList().empty());
    CIDevice* nulls = Map().Find(30);
    ASSERT_NE(nulls, nullptr);
    for (const std::u16string& text : {nulls->GetName(), nulls->GetHost(), nulls->GetUser(), nulls->GetPassword(),
                                       nulls->GetDescribe(), nulls->GetTransSvrHost()})
        EXPECT_EQ(text, u"");
    EXPECT_TRUE(nulls->GetPTZPresetList().empty());
}

TEST_F(DeviceMapTest, UnreadableTableLeavesTheMapEmptyAndTellsTheOperator)
{
    InsertInstallation();
    // With the table renamed, the query itself fails. That is told apart from an empty table,
    // which loads with result 1 and no message.
    Exec("ALTER TABLE [Device] RENAME TO [Gone]");
    EXPECT_EQ(Map().LoadDevices(), 0);
    EXPECT_TRUE(Map().Devices().empty());
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"message 操作数据库失败"}));
}

// ---- What the channel rebuild uses.

TEST_F(DeviceMapTest, ChannelRowCarriesItsDevicesConnectionValues)
{
    // These columns are set to values other than the new channel's own, so the row written below
    // shows which of them came from the recorder.
    Insert({60, kDeviceRecorder, 0, 0, "Recorder", {{"User", std::string("nvr-user")}, {"Password", std::string("p'w")}, {"HostType", 2}, {"TransType", 1}, {"TransSvrHost", std::string("relay.example")}, {"TransSvrPort", 9554}, {"HttpPort", 8080}, {"RtspPort", 8554}, {"Host", std::string("nvr.example")}}});
    ASSERT_EQ(Map().LoadDevices(), 1);
    CIDevice* recorder = Map().Find(60);

    DeviceRecord r;
    r.ID = Map().NextDeviceId();
    r.Name = u"Channel 5";
    r.Host = u"192.168.5.5";
    r.ChannelNum = 5;
    r.PlayStreamMode = 1;
    r.Protocol = 7;     // not written: the column keeps its default
    r.Describe = u"x";  // not written
    r.PTZPreset = {3, 1, 2};
    auto channel = std::make_unique<CChannel>(r);
    channel->AttachParent(recorder);
    // 60 is the highest ID loaded, so the next one is 70. Taking it does not register anything
    // yet.
    EXPECT_EQ(channel->GetID(), 70u);
    {
        TableTransaction tx(m_conn);
        ASSERT_TRUE(Map().InsertChannelRow(tx, *channel));
        ASSERT_TRUE(tx.Commit());
    }
    // HostType, login, relay settings and ports are the recorder's, read through the attached
    // channel. Host, name, channel number and play stream are the channel's own, and Protocol
    // shows 1 instead of the object's 7.
    EXPECT_EQ(Dump("SELECT [ID], [Type], [ParentID], [ChannelNum], [PlayStreamMode], [HostType], [Host], [User], "
                   "[Password], [TransType], [TransSvrHost], [TransSvrPort], [HttpPort], [RtspPort], [Protocol], "
                   "[Describe], length([PTZPreset]), [Name] FROM [Device] WHERE [ID] = 70"),
              "70|2|60|5|1|2|192.168.5.5|nvr-user|p'w|1|relay.example|9554|8080|8554|1||3|Channel 5\n");

    // A row already there: not written twice.
    {
        TableTransaction tx(m_conn);
        EXPECT_FALSE(Map().InsertChannelRow(tx, *channel));
        // After a refused statement the transaction does not commit either, so a caller that
        // overlooks the first result still gets a failure at the end.
        EXPECT_FALSE(tx.Commit());
    }

    // Ownership passes to the map with Register; the recorder's list just points to the object.
    // The raw pointer is needed because both take one.
    CIDevice* raw = channel.release();
    recorder->AddChannel(raw, recorder->GetChannelCount());
    Map().Register(raw);
    EXPECT_EQ(Map().Find(70), raw);
    EXPECT_EQ(Map().VideoChannelCount(), 1);
    EXPECT_EQ(Map().HighestDeviceNumber(), 7u);

    {
        TableTransaction tx(m_conn);
        // The same order as a removal in the rebuild: the row is deleted and committed first, and
        // the objects change once the table has.
        ASSERT_TRUE(Map().DeleteRow(tx, 70));
        ASSERT_TRUE(tx.Commit());
    }
    // Out of the recorder's list before the map lets go of the object, so that the list does not
    // keep a pointer to it.
    recorder->RemoveChannel(0);
    Map().Unregister(70);
    EXPECT_EQ(Map().Find(70), nullptr);
    EXPECT_EQ(Map().VideoChannelCount(), 0);
    Map().Unregister(70);  // nothing left: no change
    EXPECT_EQ(Map().VideoChannelCount(), 0);
    EXPECT_EQ(Rows("[ID]"), "60\n");
    // IDs are never given twice, deletes do not lower the number.
    EXPECT_EQ(Map().NextDeviceId(), 80u);
}

TEST_F(DeviceMapTest, RegisterCountsOnlyCamerasAndChannels)
{
    ASSERT_EQ(Map().LoadDevices(), 1);
    struct Case {
        std::function<CIDevice*()> make;
        int32_t counted;
    };
    const Case cases[] = {
        {[] { return new CIPCamera; }, 1},
        {[] { return new CChannel; }, 1},
        {[] { return new CDVS; }, 0},
        {[] { return new CNVR; }, 0},
        {[] { return new CTransmitServer; }, 0},
    };
    for (const Case& c : cases) {
        // The object is registered without a row; the count depends on its class alone.
        // Unregistering brings it back to 0 for the next case.
        CIDevice* object = c.make();
        object->SetID(Map().NextDeviceId());
        const uint32_t id = object->GetID();
        Map().Register(object);
        EXPECT_EQ(Map().VideoChannelCount(), c.counted) << id;
        Map().Unregister(id);
        EXPECT_EQ(Map().VideoChannelCount(), 0) << id;
    }
    // A second object under a taken ID does not replace the first.
    auto* first = new CIPCamera;
    first->SetID(500);
    Map().Register(first);
    auto* second = new CIPCamera;
    second->SetID(500);
    Map().Register(second);
    EXPECT_EQ(Map().Find(500), first);
    // The refused second object does not raise the count.
    EXPECT_EQ(Map().VideoChannelCount(), 1);
}

TEST_F(DeviceMapTest, LogEntryCarriesUserTimeAndMailKind4)
{
    // The entry's time has whole seconds, so it is checked against the clock before and after the
    // call and not against one value.
    const int64_t before = std::time(nullptr);
    Map().WriteLog(u"添加 ", u"添加  Recorder \"Channel 5\"");
    ASSERT_EQ(m_rec.log.size(), 1u);
    const auto& [entry, kind] = m_rec.log[0];
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(entry.user, u"operator");
    EXPECT_EQ(entry.operation, u"添加 ");
    EXPECT_EQ(entry.detail, u"添加  Recorder \"Channel 5\"");
    EXPECT_GE(entry.time, before);
    EXPECT_LE(entry.time, std::time(nullptr));
}

// ---- Adding devices.

// A new device object as the add-device dialog builds it, with `channels`
// channel objects; IDs from the map.
std::vector<std::unique_ptr<CIDevice>> NewDevice(DeviceMap& map, int32_t type, const std::u16string& name,
                                                 int channels)
{
    // The device takes its ID before its channels do. From an empty map, a device with two
    // channels gets 10, 20 and 30. The result holds the device at index 0 and its channels after
    // it.
    DeviceRecord r;
    r.Type = type;
    r.ID = map.NextDeviceId();
    r.Name = name;
    r.Host = u"10.1.1.1";
    r.User = u"admin";
    r.Password = u"pa'ss";
    r.Protocol = 2;
    r.Field37 = 1;
    r.RecStreamMode = 1;  // not written by the insert
    r.Describe = u"not written";
    // The 0 in the middle ends the list when it is stored: one preset byte is written, which the
    // length of 1 in the insert test shows.
    r.PTZPreset = {3, 0, 2};
    std::vector<std::unique_ptr<CIDevice>> objects;
    switch (type) {
    case kDeviceDvs: objects.push_back(std::make_unique<CDVS>(r)); break;
    case kDeviceRecorder: objects.push_back(std::make_unique<CNVR>(r)); break;
    case kDeviceRelayServer: objects.push_back(std::make_unique<CTransmitServer>(r)); break;
    default: objects.push_back(std::make_unique<CIPCamera>(r)); break;
    }
    for (int i = 0; i < channels; ++i) {
        DeviceRecord c;
        c.ID = map.NextDeviceId();
        c.ChannelNum = i + 1;
        // Adds the digit i + 1, so the names are right for up to nine channels.
        c.Name = name + u" " + std::u16string(1, char16_t(u'1' + i));
        auto channel = std::make_unique<CChannel>(c);
        // The device gets a plain pointer while the vector owns the object. The address stays good
        // when the pointer moves into the vector, because the object itself does not move.
        objects[0]->AddChannel(channel.get(), -1);
        channel->AttachParent(objects[0].get());
        objects.push_back(std::move(channel));
    }
    return objects;
}

// The map owns the objects now.
void HandOver(std::vector<std::unique_ptr<CIDevice>>& objects)
{
    // release() gives the objects up without deleting them. Call it after a successful insert and
    // not after a refused one, where the vector is still the owner and has to free them.
    for (auto& o : objects) o.release();
}

TEST_F(DeviceMapTest, InsertWritesEveryRowAndRegistersTheObjects)
{
    struct Case {
        int32_t type;
        const char16_t* name;
        int channels;
        const char* rows;   // [ID], [Type], [ParentID], [ChannelNum], [Name] of the new rows
        int32_t countRise;  // video channels
        const char* detail;
    };
    // The cases run on one map, so the IDs continue: the encoder and its channels take 10 to 50,
    // the camera 60, the recorder 70, the relay server and its channels 80 to 100. Reordering them
    // changes the expected rows.
    const Case cases[] = {
        {kDeviceDvs, u"Encoder", 4,
         "10|1|0|0|Encoder\n20|2|10|1|Encoder 1\n30|2|10|2|Encoder 2\n40|2|10|3|Encoder 3\n50|2|10|4|Encoder 4\n", 4,
         "添加  DVS \"Encoder\""},
        {kDeviceIpCamera, u"Gate's", 0, "60|3|0|0|Gate's\n", 1, "添加  IP Camera \"Gate's\""},
        {kDeviceRecorder, u"Recorder", 0, "70|5|0|0|Recorder\n", 0, "添加  NVR \"Recorder\""},
        {kDeviceRelayServer, u"Relay", 2, "80|4|0|0|Relay\n90|2|80|1|Relay 1\n100|2|80|2|Relay 2\n", 2,
         "添加  Relay \"Relay\""},
    };
    ASSERT_EQ(Map().LoadDevices(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(Utf8(c.name));
        m_rec.calls.clear();
        m_rec.log.clear();
        const int32_t countBefore = Map().VideoChannelCount();
        auto objects = NewDevice(Map(), c.type, c.name, c.channels);
        const std::string id = std::to_string(objects[0]->GetID());
        ASSERT_EQ(Map().InsertDevice(objects[0].get()), 1);
        // Checked before HandOver, after which the unique_ptrs are empty.
        for (const auto& o : objects) EXPECT_EQ(Map().Find(o->GetID()), o.get());
        HandOver(objects);
        EXPECT_EQ(Map().VideoChannelCount() - countBefore, c.countRise);
        EXPECT_EQ(Dump("SELECT [ID], [Type], [ParentID], [ChannelNum], [Name] FROM [Device] WHERE [ID] >= " + id +
                       " ORDER BY [ID]"),
                  c.rows);
        // One call per window covers the device with its channels; the channels are not announced
        // singly.
        EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"tree.addall " + id, "list.addall " + id}));
        ASSERT_EQ(m_rec.log.size(), 1u);
        EXPECT_EQ(m_rec.log[0].first.operation, u"添加 ");
        EXPECT_EQ(Utf8(m_rec.log[0].first.detail), c.detail);
        EXPECT_EQ(m_rec.log[0].second, 4);
    }
    // The 25 columns of the insert; the others keep the table's defaults.
    // Channels give their device's protocol, login and (but a relay
    // server's) host; Field37 is their own.
    EXPECT_EQ(Rows("[ID], [Protocol], [Field37], [User], [Password], [Host], length([PTZPreset]), [RecStreamMode], "
                   "[Describe], [GroupSeq], [Performance]"),
              "10|2|1|admin|pa'ss|10.1.1.1|1|0||-1|0\n"
              "20|2|0|admin|pa'ss|10.1.1.1|0|0||-1|0\n"
              "30|2|0|admin|pa'ss|10.1.1.1|0|0||-1|0\n"
              "40|2|0|admin|pa'ss|10.1.1.1|0|0||-1|0\n"
              "50|2|0|admin|pa'ss|10.1.1.1|0|0||-1|0\n"
              "60|2|1|admin|pa'ss|10.1.1.1|1|0||-1|0\n"
              "70|2|1|admin|pa'ss|10.1.1.1|1|0||-1|0\n"
              "80|2|1|admin|pa'ss|10.1.1.1|1|0||-1|0\n"
              "90|2|0|admin|pa'ss||0|0||-1|0\n"  // a relay channel has its own host
              "100|2|0|admin|pa'ss||0|0||-1|0\n");
}

// A statement refused in the middle of a device's rows: a trigger in the
// file refuses the row of its third object.
TEST_F(DeviceMapTest, FailedInsertLeavesNoRowAndRegistersNothing)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    const std::string rows = Rows();
    const auto ids = Ids();
    const int32_t count = Map().VideoChannelCount();
    auto objects = NewDevice(Map(), kDeviceDvs, u"Encoder", 4);
    // objects[2] is the second channel, so the device's row and the first channel's row come
    // before the refusal and have to be taken back.
    Refuse("INSERT", "NEW.ID = " + std::to_string(objects[2]->GetID()));

    // A failed insert is reported by its result alone: `calls` stays empty, so no message is
    // shown, unlike a failed update or delete.
    EXPECT_EQ(Map().InsertDevice(objects[0].get()), 0);
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Ids(), ids);
    EXPECT_EQ(Map().VideoChannelCount(), count);
    EXPECT_TRUE(m_rec.calls.empty());
    EXPECT_TRUE(m_rec.log.empty());

    // An ID that the map holds already is refused before any row.
    Exec("DROP TRIGGER refuse");
    // 50 belongs to "Encoder 2" of the installation.
    objects[3]->SetID(50);
    EXPECT_EQ(Map().InsertDevice(objects[0].get()), 0);
    EXPECT_EQ(Rows(), rows);
    // A free ID past the last one given out: objects[4] has 160, so this becomes 170.
    objects[3]->SetID(objects[4]->GetID() + 10);

    // The same objects can be inserted after two refusals, which shows that the failures left
    // nothing behind in them or in the map.
    ASSERT_EQ(Map().InsertDevice(objects[0].get()), 1);
    HandOver(objects);
    EXPECT_EQ(Map().Devices().size(), ids.size() + 5);
    EXPECT_EQ(Map().VideoChannelCount(), count + 4);
}

// ---- Changing devices.

TEST_F(DeviceMapTest, UpdateRestartsWhatItsChangeMaskAsksFor)
{
    Insert({10, kDeviceIpCamera, 0, 1, "Direct"});
    Insert({20, kDeviceIpCamera, 0, 1, "Relayed", {{"TransType", 1}}});
    ASSERT_EQ(Map().LoadDevices(), 1);
    struct Case {
        const char* what;
        uint32_t id;
        std::function<void(CIDevice&)> change;
        int view, record;
    };
    // `view` and `record` are the two flags expected at the restart. Changes to the connection in
    // use restart both: login, host, RTSP port, protocol and channel number for a direct device,
    // relay host and port for a relayed one. Values of the way not in use restart neither, and a
    // stream mode restarts just its own side. The cases build on each other: "relay type back"
    // needs the case before it.
    const Case cases[] = {
        {"name only", 10, [](CIDevice& d) { d.SetName(u"Direct 2"); }, 0, 0},
        {"describe only", 10, [](CIDevice& d) { d.SetDescribe(u"new"); }, 0, 0},
        {"password", 10, [](CIDevice& d) { d.SetPassword(u"secret"); }, 1, 1},
        {"user", 10, [](CIDevice& d) { d.SetUser(u"u2"); }, 1, 1},
        {"host", 10, [](CIDevice& d) { d.SetHost(u"10.9.9.9"); }, 1, 1},
        {"RTSP port", 10, [](CIDevice& d) { d.SetRtspPort(8554); }, 1, 1},
        {"protocol", 10, [](CIDevice& d) { d.SetProtocol(3); }, 1, 1},
        {"channel number", 10, [](CIDevice& d) { d.SetChannelNum(2); }, 1, 1},
        {"HTTP port", 10, [](CIDevice& d) { d.SetHttpPort(81); }, 0, 0},
        {"play stream", 10, [](CIDevice& d) { d.SetPlayStreamMode(1); }, 1, 0},
        {"record stream", 10, [](CIDevice& d) { d.SetRecStreamMode(1); }, 0, 1},
        {"relay port of a direct device", 10, [](CIDevice& d) { d.SetTransSvrPort(9000); }, 0, 0},
        {"host of a relayed device", 20, [](CIDevice& d) { d.SetHost(u"10.8.8.8"); }, 0, 0},
        {"password of a relayed device", 20, [](CIDevice& d) { d.SetPassword(u"x"); }, 0, 0},
        {"relay port of a relayed device", 20, [](CIDevice& d) { d.SetTransSvrPort(9001); }, 1, 1},
        {"relay host of a relayed device", 20, [](CIDevice& d) { d.SetTransSvrHost(u"r2"); }, 1, 1},
        {"relay type", 10, [](CIDevice& d) { d.SetTransType(1); }, 1, 1},
        {"relay type back", 10, [](CIDevice& d) { d.SetTransType(0); }, 1, 1},
        {"play stream of a relayed device", 20, [](CIDevice& d) { d.SetPlayStreamMode(1); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CIDevice* device = Map().Find(c.id);
        m_rec.calls.clear();
        // The change runs inside UpdateDevice, so what it sets is what decides the restart,
        // without bits left over from the previous case.
        ASSERT_TRUE(Map().UpdateDevice(device, c.change));
        const std::string id = std::to_string(c.id);
        // The restart call is made even when neither side needs it, then with both flags 0.
        EXPECT_EQ(m_rec.Calls("panes.restart"),
                  (std::vector<std::string>{"panes.restart " + id + " " + std::to_string(c.view) + " " +
                                            std::to_string(c.record)}));
        EXPECT_EQ(m_rec.calls.front(), "list.update " + id + " -1 -1");
    }
    // Every change is in the row.
    EXPECT_EQ(Rows("[ID], [Name], [Describe], [Password], [User], [Host], [RtspPort], [Protocol], [ChannelNum], "
                   "[HttpPort], [PlayStreamMode], [RecStreamMode], [TransSvrPort], [TransType], [TransSvrHost]"),
              "10|Direct 2|new|secret|u2|10.9.9.9|8554|3|2|81|1|1|9000|0|\n"
              "20|Relayed||x||10.8.8.8|554|1|1|80|1|0|9001|1|r2\n");
}

TEST_F(DeviceMapTest, NameChangeRewritesTreeTitleCaptionsAndGroupMember)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    m_rec.groups[10] = 0x0203;
    CIDevice* camera = Map().Find(10);
    // A camera that is being viewed gets its pane captions rewritten. The channel further down is
    // not viewed, and its expected calls have no "panes.caption".
    ASSERT_NE(camera->StartView(0x1234, 1), 0);
    m_rec.calls.clear();
    Map().UpdateDevice(camera, [](CIDevice& d) { d.SetName(u"Gate 2"); });
    // The tree, title, caption and group calls all come before the restart. With a changed name
    // alone, both restart flags are 0.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"list.update 10 -1 -1", "tree.text 10", "frame.title 10 Gate 2",
                                                     "panes.caption 10", "group.text 2 3 Gate 2",
                                                     "panes.restart 10 0 0"}));
    ASSERT_EQ(m_rec.log.size(), 1u);
    EXPECT_EQ(m_rec.log[0].first.operation, u"修改 ");
    EXPECT_EQ(Utf8(m_rec.log[0].first.detail), "修改  IP Camera \"Gate 2\"");

    // A channel that is not viewing and in no group; its detail names its device.
    CIDevice* channel = Map().Find(40);
    m_rec.calls.clear();
    Map().UpdateDevice(channel, [](CIDevice& d) { d.SetName(u"Door"); });
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"list.update 40 -1 -1", "tree.text 40", "frame.title 40 Door",
                                                     "panes.restart 40 0 0"}));
    // A channel's detail has its device's name in the place of the type text, directly followed by
    // the quoted name.
    EXPECT_EQ(Utf8(m_rec.log[1].first.detail), "修改  Encoder\"Door\"");
    // The first 22 characters reach just into the encoder's line: 10 for the gate, 8 for the yard
    // and 4 for "30|E".
    EXPECT_EQ(Rows("[ID], [Name]").substr(0, 22), "10|Gate 2\n20|Yard\n30|E");
    Map().UpdateDevice(nullptr, [](CIDevice&) {});
    // A null device is accepted without a log entry, so the two entries from above remain.
    EXPECT_EQ(m_rec.log.size(), 2u);
}

TEST_F(DeviceMapTest, EncoderUpdateRewritesItsChannelRowsARecorderUpdateDoesNot)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    const char* shared = "[ID], [HttpPort], [User], [Password], [Host], [TransType], [Name]";
    CIDevice* encoder = Map().Find(30);
    m_rec.calls.clear();
    Map().UpdateDevice(encoder, [](CIDevice& d) {
        d.SetUser(u"new user");
        d.SetHttpPort(81);
        d.SetHost(u"10.3.3.3");
    });
    // The restart goes over the encoder's four slots and not over its two objects, hence two calls
    // with a null device. The encoder itself is not restarted.
    EXPECT_EQ(m_rec.Calls("panes.restart"),
              (std::vector<std::string>{"panes.restart 40 1 1", "panes.restart 50 1 1", "panes.restart null 1 1",
                                        "panes.restart null 1 1"}));
    // Channel rows repeat the encoder's user, port and host, so these must be rewritten along with
    // it. The names remain their own.
    EXPECT_EQ(Dump(std::string("SELECT ") + shared + " FROM [Device] WHERE [ID] BETWEEN 30 AND 50 ORDER BY [ID]"),
              "30|81|new user|pw'30|10.3.3.3|0|Encoder\n"
              "40|81|new user|pw'30|10.3.3.3|0|Encoder 1\n"
              "50|81|new user|pw'30|10.3.3.3|0|Encoder 2\n");

    // A recorder: its own row only; the alarm channel follows Field36.
    const std::string channelRows = Dump("SELECT * FROM [Device] WHERE [ParentID] = 60 ORDER BY [ID]");
    CIDevice* recorder = Map().Find(60);
    Map().UpdateDevice(recorder, [](CIDevice& d) {
        d.SetUser(u"nvr2");
        d.SetField36(1);
    });
    EXPECT_EQ(Dump("SELECT * FROM [Device] WHERE [ParentID] = 60 ORDER BY [ID]"), channelRows);
    EXPECT_EQ(Dump("SELECT [User], [Field36] FROM [Device] WHERE [ID] = 60"), "nvr2|1\n");
    // Field36 going from 0 to 1 connects the alarm channel once; going back to 0 disconnects it
    // without connecting again.
    EXPECT_EQ(m_devlink.Calls("nvrconnectalarm").size(), 1u);
    Map().UpdateDevice(recorder, [](CIDevice& d) { d.SetField36(0); });
    EXPECT_EQ(m_devlink.Calls("nvrdisconnectalarm").size(), 1u);
    EXPECT_EQ(m_devlink.Calls("nvrconnectalarm").size(), 1u);
}

// The encoder's channel rows are refused: its own row must not change
// either, nor the object, the windows or the log; the operator is told.
TEST_F(DeviceMapTest, FailedUpdateChangesNoRowNoObjectAndNoWindow)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    const std::string rows = Dump("SELECT * FROM [Device] ORDER BY [ID]");
    // Matches the rows of channels 40 and 50 but not the encoder's own, whose parent is 0. The
    // encoder's row is thus accepted and has to be rolled back.
    Refuse("UPDATE", "NEW.ParentID = 30");
    CIDevice* encoder = Map().Find(30);
    const auto change = [](CIDevice& d) {
        d.SetName(u"Renamed");
        d.SetUser(u"new user");
    };
    m_rec.calls.clear();
    EXPECT_FALSE(Map().UpdateDevice(encoder, change));
    EXPECT_EQ(Dump("SELECT * FROM [Device] ORDER BY [ID]"), rows);
    // The object must match its unchanged row. Had it kept the new name, the windows and the table
    // would differ until the next load.
    EXPECT_EQ(encoder->GetName(), u"Encoder");
    EXPECT_EQ(encoder->GetUser(), u"enc");
    EXPECT_EQ(encoder->GetChangeMask(), 0u);
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"message 操作数据库失败"}));
    EXPECT_TRUE(m_rec.log.empty());

    Exec("DROP TRIGGER refuse");
    // The same change now goes through. The channel row follows with the user and keeps its name.
    EXPECT_TRUE(Map().UpdateDevice(encoder, change));
    EXPECT_EQ(Dump("SELECT [Name], [User] FROM [Device] WHERE [ID] IN (30, 40) ORDER BY [ID]"),
              "Renamed|new user\nEncoder 1|new user\n");
}

// ---- Deleting devices.

TEST_F(DeviceMapTest, DeleteRemovesRowsObjectsAndEveryWindowsUse)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    Exec("UPDATE [Device] SET [ChannelCount] = 2 WHERE [ID] = 30");
    Map().DeleteDevice(Map().Find(30));
    // Groups, map icons, panes and popups let go of the encoder and then of its channels in turn.
    // Tree and list are called once, for the encoder, and remove its channels with it. The two
    // empty slots cause no calls.
    EXPECT_EQ(m_rec.calls,
              (std::vector<std::string>{"frame.ungroup 30", "frame.unmap 30", "panes.stop 30 1",
                                        "frame.closepopups 30", "tree.delete 30", "list.deleteall 30",
                                        "frame.ungroup 40", "frame.unmap 40", "panes.stop 40 1",
                                        "frame.closepopups 40", "frame.ungroup 50", "frame.unmap 50",
                                        "panes.stop 50 1", "frame.closepopups 50"}));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 20, 60, 70, 80, 90, 100, 110}));
    // 8 - 2: an encoder is not counted, its two channels are.
    EXPECT_EQ(Map().VideoChannelCount(), 6);
    EXPECT_EQ(Rows("[ID]"), "10\n20\n60\n70\n80\n90\n100\n110\n");
    ASSERT_EQ(m_rec.log.size(), 1u);
    EXPECT_EQ(m_rec.log[0].first.operation, u"删除");
    EXPECT_EQ(Utf8(m_rec.log[0].first.detail), "删除 DVS \"Encoder\"");

    struct Case {
        uint32_t id;
        const char* detail;
        const char* rowsLeft;
        int32_t videoChannels;
    };
    // Run in this order on what the earlier deletes left: the camera takes the count from 6 to 5,
    // the relay server with two channels to 3, and the single channel to 2, which are camera 20
    // and channel 80.
    const Case cases[] = {
        {10, "删除 IP Camera \"Gate\"", "20\n60\n70\n80\n90\n100\n110\n", 5},
        {90, "删除 Relay \"Relay\"", "20\n60\n70\n80\n", 3},
        {70, "删除 Channel \"Recorder 2\"", "20\n60\n80\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        m_rec.log.clear();
        CIDevice* device = Map().Find(c.id);
        // DeleteDevice on a channel does not stand alone: the parent's list has to give the
        // channel up beforehand, or it would still point to it.
        if (CIDevice* parent = device->GetParent()) {
            // The rebuild's way for a single channel: out of its device first.
            for (int32_t i = 0; i < parent->GetChannelCount(); ++i)
                if (parent->GetChannel(i) == device) parent->RemoveChannel(i);
        }
        Map().DeleteDevice(device);
        EXPECT_EQ(Rows("[ID]"), c.rowsLeft);
        EXPECT_EQ(Utf8(m_rec.log.at(0).first.detail), c.detail);
        EXPECT_EQ(Map().Find(c.id), nullptr);
        EXPECT_EQ(Map().VideoChannelCount(), c.videoChannels);
    }
    // Slot 0 closes up after the removal, so the recorder is left with channel 80 alone.
    EXPECT_EQ(ChannelIds(*Map().Find(60)), (std::vector<uint32_t>{80}));
}

// The delete of the encoder's rows is refused: nothing changes anywhere,
// and the operator is told; so for several devices when one is refused.
TEST_F(DeviceMapTest, FailedDeleteKeepsTheDeviceEverywhere)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    const std::string rows = Dump("SELECT * FROM [Device] ORDER BY [ID]");
    const auto ids = Ids();
    // One of the encoder's three rows is refused, which must save the other two as well.
    Refuse("DELETE", "OLD.ID = 50");
    CIDevice* encoder = Map().Find(30);
    EXPECT_FALSE(Map().DeleteDevice(encoder));
    // The two cameras could be deleted by themselves, yet they must stay: the devices of one call
    // go together or not at all.
    EXPECT_FALSE(Map().DeleteDevices({Map().Find(10), Map().Find(20), encoder}));
    EXPECT_EQ(Dump("SELECT * FROM [Device] ORDER BY [ID]"), rows);
    EXPECT_EQ(Ids(), ids);
    EXPECT_EQ(Map().Find(30), encoder);
    EXPECT_EQ(ChannelIds(*encoder), (std::vector<uint32_t>{40, 50, 0, 0}));
    EXPECT_EQ(Map().VideoChannelCount(), 8);
    // One message per failed call, and no window was asked to let go of anything. The windows are
    // therefore told after the rows are gone.
    EXPECT_EQ(m_rec.calls, (std::vector<std::string>{"message 操作数据库失败", "message 操作数据库失败"}));
    EXPECT_TRUE(m_rec.log.empty());

    Exec("DROP TRIGGER refuse");
    Map().DeleteDevice(encoder);
    EXPECT_EQ(Map().Find(30), nullptr);
    EXPECT_EQ(Map().VideoChannelCount(), 6);
}

TEST_F(DeviceMapTest, DeletingAnAlarmConnectedRecorderClosesItsAlarmChannel)
{
    InsertInstallation();
    ASSERT_EQ(Map().LoadDevices(), 1);
    CIDevice* recorder = Map().Find(60);
    // Opens the alarm channel first, so that the delete has one to close.
    Map().UpdateDevice(recorder, [](CIDevice& d) { d.SetField36(1); });
    ASSERT_EQ(m_devlink.Calls("nvrconnectalarm").size(), 1u);
    Map().DeleteDevice(recorder);
    EXPECT_EQ(m_devlink.Calls("nvrdisconnectalarm"), (std::vector<std::string>{"nvrdisconnectalarm 77"}));
    // The recorder's channels 70 and 80 went with it.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 20, 30, 40, 50, 90, 100, 110}));
    EXPECT_EQ(Rows("[ID]"), "10\n20\n30\n40\n50\n90\n100\n110\n");
}

// ---- Across a restart.

TEST_F(DeviceMapTest, AddedAndChangedDevicesLoadAgainAfterARestart)
{
    ASSERT_EQ(Map().LoadDevices(), 1);
    // Takes IDs 10, 20 and 30; the camera below gets 40.
    auto encoder = NewDevice(Map(), kDeviceDvs, u"Encoder", 2);
    ASSERT_EQ(Map().InsertDevice(encoder[0].get()), 1);
    HandOver(encoder);
    auto cameraObjects = NewDevice(Map(), kDeviceIpCamera, u"Gate's \"north\" \u5927\u95e8", 0);
    CIDevice* camera = cameraObjects[0].get();
    ASSERT_EQ(Map().InsertDevice(camera), 1);
    HandOver(cameraObjects);
    // Deliberately unsorted and without a 0, so the list must come back in the same order and at
    // full length.
    const std::vector<uint32_t> presets{3, 1, 2};
    camera->SetPTZPresetList(&presets);
    // These setters change the object alone; the row follows with the UpdateDevice call further
    // down.
    camera->SetPTZSpeed(20);
    camera->SetPTZPollInterval(30);
    camera->SetPTZEnableAutoPoll(1);
    camera->SetDescribe(u"by the \"gate\"");
    camera->SetRecScheduleID(5);
    camera->SetTrigger(0, 7);
    camera->SetTrigger(1, 8);
    camera->SetParentGroupID(3);
    camera->SetGroupSeq(2);
    camera->SetBackgroundRecord(1);
    camera->SetRecStreamMode(1);
    camera->SetTransSvrHost(u"relay.example");
    camera->SetPerformance(300);
    // An empty change still writes the row. It stores what the setters above put on the object,
    // among it columns that the insert leaves at their defaults.
    Map().UpdateDevice(camera, [](CIDevice&) {});

    // The old map is gone with its objects, so `camera` must not be used from here on; the device
    // is looked up again.
    DeviceMap& again = Restart();
    ASSERT_EQ(again.LoadDevices(), 1);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{10, 20, 30, 40}));
    EXPECT_EQ(again.HighestDeviceNumber(), 4u);
    // The encoder's two channels and the camera.
    EXPECT_EQ(again.VideoChannelCount(), 3);
    EXPECT_EQ(ChannelIds(*again.Find(10)), (std::vector<uint32_t>{20, 30}));
    // Read through the channel from the encoder, as in the first load.
    EXPECT_EQ(again.Find(30)->GetUser(), u"admin");
    CIDevice* loaded = again.Find(40);
    EXPECT_EQ(loaded->GetName(), u"Gate's \"north\" \u5927\u95e8");
    EXPECT_EQ(loaded->GetPTZPresetList(), presets);
    EXPECT_EQ(loaded->GetPTZSpeed(), 20);
    EXPECT_EQ(loaded->GetPTZPollInterval(), 30);
    EXPECT_EQ(loaded->GetPTZEnableAutoPoll(), 1);
    EXPECT_EQ(loaded->GetDescribe(), u"by the \"gate\"");
    EXPECT_EQ(loaded->GetRecScheduleID(), 5);
    EXPECT_EQ(loaded->GetTrigger(0), 7);
    EXPECT_EQ(loaded->GetTrigger(1), 8);
    EXPECT_EQ(loaded->GetParentGroupID(), 3);
    EXPECT_EQ(loaded->GetGroupSeq(), 2);
    EXPECT_EQ(loaded->GetBackgroundRecord(), 1);
    EXPECT_EQ(loaded->GetRecStreamMode(), 1);
    EXPECT_EQ(loaded->GetTransSvrHost(), u"relay.example");
    EXPECT_EQ(loaded->GetPerformance(), 300);
    // Password and protocol were set at the insert and not touched since, so the later update must
    // have written them back unchanged.
    EXPECT_EQ(loaded->GetPassword(), u"pa'ss");
    EXPECT_EQ(loaded->GetProtocol(), 2);

    // Another reader of the file sees the same rows.
    const std::string out = Cli(
        "SELECT ID, Type, ParentID, Name, hex(PTZPreset), Describe FROM Device ORDER BY ID;");
    // hex() shows the preset bytes as stored: 030102 for the camera's {3, 1, 2}. The channels have
    // none.
    EXPECT_EQ(out,
              "10|1|0|Encoder|03|\n"  // its presets 3, 0, 2 end at the 0
              "20|2|10|Encoder 1||\n"
              "30|2|10|Encoder 2||\n"
              "40|3|0|Gate's \"north\" \xe5\xa4\xa7\xe9\x97\xa8|030102|by the \"gate\"\n");
}

}  // namespace
}  // namespace devicemodel
