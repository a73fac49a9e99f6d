// The device map over table [Device]: IDs, search intake, the entry limit,
// one-transaction additions, updates, deletions and the operation log.

#include "relayhub/core/tests/RelayhubFixture.h"

#include "relayhub/core/RelayTexts.h"
#include "store/AccessDb.h"

#include <ctime>
#include <utility>
#include <vector>

namespace relayhub::testing {
namespace {

using DeviceListTest = RelayhubFixture;

TEST(RelayDeviceTest, HttpPortFollowsTheRtspPort)
{
    // RTSP ports 554 and 0 leave the HTTP port at 80. 8554 gives 8554 - 2000 = 6554; for 2000 and
    // 1000 the same subtraction would give 0 and -1000, and 443 is expected instead. The last case
    // repeats the call on its own result and must not subtract again.
    struct Case {
        int current, rtsp, expected;
    } cases[] = {{80, 554, 80}, {80, 0, 80}, {80, 8554, 6554}, {80, 2000, 443}, {80, 1000, 443}, {6554, 8554, 6554}};
    for (const Case& c : cases) {
        CIPCamera camera;
        // Set in the record directly, because SetHttpPort takes the RTSP port and derives the HTTP
        // port from it.
        camera.GetDeviceRecord().HttpPort = c.current;
        camera.SetHttpPort(c.rtsp);
        EXPECT_EQ(camera.GetHttpPort(), c.expected) << c.rtsp;
    }
}

TEST(RelayDeviceTest, ChannelsAnswerConnectionFieldsFromTheirVideoServer)
{
    auto dvs = std::make_shared<CDVS>();
    dvs->SetID(1010);
    dvs->SetHost("10.0.0.5");
    dvs->SetRtspPort(8554);
    dvs->SetUser("u");
    auto channel = std::make_shared<CChannel>();
    channel->SetName("own");
    EXPECT_EQ(channel->AttachParent(dvs.get()), 1);
    // A channel that already has its parent is refused with 0.
    EXPECT_EQ(channel->AttachParent(dvs.get()), 0);
    // The result is the index taken. Position 5 in an empty list gives -1 and adds nothing; -1 as
    // the position appends, here at index 0.
    EXPECT_EQ(dvs->AddChannel(channel, 5), -1);
    EXPECT_EQ(dvs->AddChannel(channel, -1), 0);
    EXPECT_EQ(dvs->GetChannelCount(), 1);
    // Host and port are the video server's, though none was set on the channel; the name stays the
    // channel's own.
    EXPECT_EQ(channel->GetHost(), "10.0.0.5");
    EXPECT_EQ(channel->GetRtspPort(), 8554);
    EXPECT_EQ(channel->GetParentID(), 1010);
    EXPECT_EQ(channel->GetName(), "own");
    // The setters above have already marked changes, so the mask is cleared first. Setting an
    // equal name must leave it 0, and a real change sets the name's bit alone.
    dvs->GetDeviceRecord().changes = 0;
    dvs->SetName(dvs->GetName());
    EXPECT_EQ(dvs->GetDeviceRecord().changes, 0u);
    dvs->SetName("new");
    EXPECT_EQ(dvs->GetDeviceRecord().changes, uint32_t(kChangeName));
}

TEST_F(DeviceListTest, SearchIntakeNumbersNamesAndSkips)
{
    RelayDeviceList list(Services());
    ASSERT_EQ(list.LoadDevices(), 1);
    // Four channels make five rows with IDs 10 apart. Channel names count from 1 and channel
    // numbers from 0, so the last row, 1050, is "enc Channel 4" with number 3.
    ASSERT_EQ(list.AddSearchedDevice(1, "192.168.1.20", 554, 4, "enc", 0), 1);
    EXPECT_EQ(Column("SELECT ID FROM [Device] ORDER BY ID"),
              (std::vector<std::string>{"1010", "1020", "1030", "1040", "1050"}));
    EXPECT_EQ(Column("SELECT Name FROM [Device] WHERE ID = 1050"), std::vector<std::string>{"enc Channel 4"});
    EXPECT_EQ(Column("SELECT ChannelNum FROM [Device] WHERE ID = 1050"), std::vector<std::string>{"3"});
    EXPECT_EQ(Column("SELECT Password FROM [Device] WHERE ID = 1010"), std::vector<std::string>{"tvkor"});

    struct Case {
        int type;
        std::string address;
        int channels, flag;
        std::string name;
        // `added` is the call's result and `entries` the growth of the map: a video server with
        // one channel adds two, one with no channel adds only itself.
        int added;
        size_t entries;
    } cases[] = {
        {1, "192.168.1.21", 7, 0, "seven", 1, 1 + 1},  // out of range: one channel
        {1, "192.168.1.22", 0, 0, "none", 1, 1},
        {3, "192.168.1.9", 0, 1, "cam", 1, 1},       // named address_name
        {3, "192.168.1.9", 0, 0, "again", 0, 0},     // same address: silent
        {3, "192.168.001.009", 0, 0, "same", 0, 0},  // same dotted value
        {5, "192.168.1.30", 0, 0, "nvr", 0, 0},      // not a searched type
    };
    for (const Case& c : cases) {
        const size_t before = list.Count();
        EXPECT_EQ(list.AddSearchedDevice(c.type, c.address, 554, c.channels, c.name, c.flag), c.added) << c.name;
        EXPECT_EQ(list.Count() - before, c.entries) << c.name;
    }
    // Neither a known address nor an unsuitable type brings up a message; the result alone tells
    // the caller.
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(list.IsNameFree("192.168.1.9_cam"), 0);
    EXPECT_EQ(list.IsNameFree("enc Channel 1"), 1);  // channels do not count
    // The address is taken only as a pair of host and port. The last argument names a device to
    // leave out, so that an edit does not collide with the device being edited; 0 leaves out none.
    EXPECT_EQ(list.IsAddressFree("192.168.1.20", 554, 0), 0);
    EXPECT_EQ(list.IsAddressFree("192.168.1.20", 554, 1010), 1);  // its own
    EXPECT_EQ(list.IsAddressFree("192.168.1.20", 8554, 0), 1);
}

TEST_F(DeviceListTest, LoadRaisesTheCounterAndAttachesChannels)
{
    // The rows go into the table behind the list's back and not in ID order, so the load has to
    // find the highest ID itself.
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "INSERT INTO [Device] (ID, Type, Host, Name) VALUES (1070, 3, ?, ?)",
                                       {std::string("10.0.0.7"), std::string("seven")}),
              1);
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "INSERT INTO [Device] (ID, Type, Host, Name) VALUES (1030, 1, ?, 'd')",
                                       {std::string("10.0.0.3")}),
              1);
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "INSERT INTO [Device] (ID, Type, ParentID, ChannelNum) VALUES (1040, 2, 1030, 0)"), 1);
    RelayDeviceList list(Services());
    ASSERT_EQ(list.LoadDevices(), 1);
    // The counter is the highest ID divided by 10: 1070 gives 107, not the row count of 3. The
    // next device therefore gets 1080, and its two channels 1090 and 1100.
    EXPECT_EQ(list.DeviceCounter(), 107);
    // The channel's row was written without a host, so this one comes from its video server 1030.
    EXPECT_EQ(list.Find(1040)->host, "10.0.0.3");
    ASSERT_EQ(list.AddSearchedDevice(1, "10.0.0.8", 554, 2, "next", 0), 1);
    EXPECT_EQ(Column("SELECT ID FROM [Device] WHERE ID > 1070 ORDER BY ID"),
              (std::vector<std::string>{"1080", "1090", "1100"}));
}

TEST_F(DeviceListTest, OneEntryLimitCountsTheChannelsBeingAdded)
{
    RelayDeviceList list(Services());
    // Each call adds a video server and three channels: 49 * 4 = 196 entries.
    for (int i = 0; i < 49; ++i)
        ASSERT_EQ(list.AddSearchedDevice(1, "10.1.0." + std::to_string(i + 1), 554, 3, "d" + std::to_string(i), 0), 1);
    ASSERT_EQ(list.Count(), 196u);
    // 196 + 1 + 4 = 201 passes the limit and is refused as a whole, with a message. Three channels
    // make exactly 200, which is still allowed.
    EXPECT_EQ(list.AddSearchedDevice(1, "10.2.0.1", 554, 4, "five more", 0), 0);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "Max device count <= 200.");
    EXPECT_EQ(list.AddSearchedDevice(1, "10.2.0.2", 554, 3, "four more", 0), 1);
    EXPECT_EQ(list.Count(), 200u);
    EXPECT_FALSE(list.FitsEntryLimit(1));
    EXPECT_EQ(list.AddSearchedDevice(3, "10.2.0.3", 554, 0, "one more", 0), 0);
    // The refused additions left no rows behind either.
    EXPECT_EQ(CountRows("Device"), 200);
}

TEST_F(DeviceListTest, AFailedChannelInsertLeavesNoRowAndNothingInTheMap)
{
    RelayDeviceList list(Services());
    // A row the map does not know holds the ID the second channel will get.
    ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), "INSERT INTO [Device] (ID, Type) VALUES (1030, 3)"), 1);
    // The server gets 1010 and the channels 1020 and 1030. The third insert meets the row placed
    // above, so the two before it have to be taken back as well.
    EXPECT_EQ(list.AddSearchedDevice(1, "10.0.0.1", 554, 2, "enc", 0), 0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(Column("SELECT ID FROM [Device]"), std::vector<std::string>{"1030"});
    EXPECT_EQ(CountRows("LOG"), 0);
}

TEST_F(DeviceListTest, QuotesUpdatesAndDeletionsReachTheTableAndTheLog)
{
    {
        // This list ends with the block, so the checks below see what reached the table, not what
        // was in memory.
        RelayDeviceList list(Services());
        ASSERT_EQ(list.AddSearchedDevice(1, "10.0.0.1", 554, 2, "O'Brien's \"enc\"", 0), 1);
        ASSERT_EQ(list.UpdateDevice(1010,
                                    [](CIDevice& d) {
                                        d.SetPassword("pa'ss");
                                        d.SetHost("10.0.0.2");
                                        d.SetName("it's");
                                    }),
                  1);
    }
    RelayDeviceList list(Services());
    ASSERT_EQ(list.LoadDevices(), 1);
    EXPECT_EQ(list.Find(1010)->name, "it's");
    // The server's new password is written to the rows of both channels too.
    EXPECT_EQ(Column("SELECT Password FROM [Device] WHERE ParentID = 1010"),
              (std::vector<std::string>{"pa'ss", "pa'ss"}));
    EXPECT_EQ(list.Find(1030)->host, "10.0.0.2");

    // Removes the channels along with their video server, as the empty map and table show.
    ASSERT_EQ(list.DeleteDevice(1010, true), 1);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(CountRows("Device"), 0);
    // One log row is written per operation, not per channel, and the later rows carry the name set
    // by the update.
    EXPECT_EQ(Column("SELECT DETAIL FROM [LOG] ORDER BY ID"),
              (std::vector<std::string>{"添加 DVS  O'Brien's \"enc\"", "修改 DVS  it's", "删除 DVS  it's"}));
    EXPECT_EQ(Column("SELECT OPERATE FROM [LOG] ORDER BY ID").back(), "删除");
    EXPECT_EQ(m_logList.Rows().size(), 3u);
}

// What the device tree hears of the probes' results.
class StateLog : public IRelayDeviceTree {
public:
    void AddDeviceItem(const CIDevice&) override {}
    void RenameDeviceItem(const CIDevice&) override {}
    void DeleteDeviceItem(int32_t) override {}
    // Keeps each call in order, repeats included, so that a report made twice would show.
    void SetDeviceState(int32_t id, int online) override { told.emplace_back(id, online); }
    std::vector<std::pair<int32_t, int>> told;
};

TEST_F(DeviceListTest, TheTreeHearsAFirstProbeAndEachChange)
{
    StateLog tree;
    auto services = Services();
    services.tree = &tree;
    RelayDeviceList list(services);
    ASSERT_EQ(list.AddSearchedDevice(3, "10.0.0.1", 554, 0, "a", 0), 1);  // 1010
    ASSERT_EQ(list.AddSearchedDevice(3, "10.0.0.2", 554, 0, "b", 0), 1);  // 1020
    // The first result for 1010 is told although it is 0; the second 0 is no change and stays
    // silent. Later only 1010 going to 1 and back to 0 is told, besides the first result for 1020.
    // ID 4242 is in no list and is ignored.
    const std::pair<int32_t, int> probes[] = {{1010, 0}, {1010, 0}, {1020, 1}, {1010, 1}, {1010, 1}, {1020, 1}, {1010, 0}, {4242, 1}};
    for (const auto& [id, online] : probes)
        list.SetOnline(id, online);
    const std::vector<std::pair<int32_t, int>> expected = {{1010, 0}, {1020, 1}, {1010, 1}, {1010, 0}};
    EXPECT_EQ(tree.told, expected);
    EXPECT_EQ(list.Find(1010)->online, 0);
    EXPECT_EQ(list.Find(1020)->online, 1);
}

TEST_F(DeviceListTest, RelayedCameraKeepsBothAddresses)
{
    RelayDeviceList list(Services());
    ASSERT_EQ(list.OnRelayedCamera(0x0A000001, 0xC0A80102), 1);
    EXPECT_EQ(Column("SELECT TransSvrHost FROM [Device]"), std::vector<std::string>{"192.168.1.2"});
    EXPECT_EQ(Column("SELECT Host FROM [Device]"), std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(Column("SELECT Name FROM [Device]").at(0).rfind("10.0.0.1-", 0), 0u);
}

TEST_F(DeviceListTest, LogListKeepsTheNewest300AndThePurgeTheLast30Days)
{
    // 305 rows are five too many, so rows 0 to 4 drop out and "row 5" becomes the oldest.
    for (int i = 0; i < 305; ++i)
        m_logList.AddLogRow({int64_t(i), "u", "op", "row " + std::to_string(i)});
    const auto rows = m_logList.Rows();
    ASSERT_EQ(rows.size(), 300u);
    EXPECT_EQ(rows.front()[4], "row 5");
    EXPECT_EQ(rows.back()[4], "row 304");

    // One time serves both the inserts and the purge, so a row 30 days and 60 s old is beyond the
    // limit by exactly that minute. Each row's detail holds its age, which shows what survived.
    const int64_t now = std::time(nullptr);
    for (int64_t age : {31 * 86400, 30 * 86400 + 60, 29 * 86400, 60})
        ASSERT_EQ(InsertLogRecord(Conn(), {now - age, "u", "op", std::to_string(age)}), 1);
    PurgeOldLog(Conn(), now);
    EXPECT_EQ(Column("SELECT DETAIL FROM [LOG] ORDER BY ID"),
              (std::vector<std::string>{std::to_string(29 * 86400), "60"}));
}

}  // namespace
}  // namespace relayhub::testing
