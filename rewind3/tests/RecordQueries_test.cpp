// The record file server and recorder queries of the view's hub: against
// the real record file server (Vaultlib, in this process, over recordings
// written by the record writer) and the simulated recorder, down to the
// items handed to the time bars; and the day cut of both reply kinds for
// records no server gives.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>

#include "playback/tests/RecordRoots.h"
#include "rewind3/PlayerViewHub.h"
#include "rewind3/RecordListConversion.h"
#include "rewind3/tests/HubQueries.h"
#include "rewind3/tests/RecordingForms.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/tests/FakeHost.h"

namespace rewind3 {
namespace {

using playback::testing::At;

using tarvo::testsupport::FreePort;

// A request entry with just the two fields these tests need: the number selects the channel and
// the name becomes the label of its row.
devicemodel::DeviceRecord ServerChannel(int code, const char16_t* name)
{
    devicemodel::DeviceRecord r;
    r.ChannelNum = code;
    r.Name = name;
    return r;
}

class QueryFixture : public ::testing::Test {
protected:
    testing::Log log;
    testing::RecordingVideoForm video{log};
    testing::RecordingBars bars{log};
    testing::RecordingHost host{log};
    PlayerViewHub hub{video, bars, host};
};

// Runs a real server in this process on a loopback port. The recordings and the host are declared
// before the server, so they are still there when it is destroyed.
class RecordServerQueryTest : public QueryFixture {
protected:
    void SetUp() override
    {
        vaultHost.devices = {{1000, 1, "cam"}};
        vaultHost.server = &server;
        // The callback is in place before the service starts, so no client can connect while there
        // is none.
        server.SetClientLoginCB(&vaultHost);
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        // The service is started without a fixed port, so the real one can be read only after
        // StartService has succeeded.
        port = static_cast<uint16_t>(server.Impl()->ListenPort());
    }
    void TearDown() override
    {
        // The service stops before the callback is cleared, the reverse of SetUp, so no login can
        // arrive in between.
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }

    playback::testing::RecordRoots roots{"rewind3_server_query"};
    vault::testing::FakeHost vaultHost;
    CVaultlib server;
    uint16_t port = 0;
};

TEST_F(RecordServerQueryTest, ServerRecordingsAreCutToTheDay)
{
    // Normal recording across the first midnight: 00:20:00 is second 1200, and less one the item
    // ends at 1199.
    roots.Write('D', "Normal", "cam", 1, At("2026-12-13 23:50:00"), At("2026-12-14 00:20:00"));
    // Alarm recording across the second midnight: 23:00:00 is second 82800, and the end is cut to
    // the day's last second, 86399.
    roots.Write('D', "Alarm", "cam", 1, At("2026-12-14 23:00:00"), At("2026-12-15 01:00:00"));
    roots.Write('D', "Normal", "cam", 2, At("2026-12-14 10:00:00"), At("2026-12-14 10:30:00"));
    // Codes 1001 and 1002 stand for channels 1 and 2 of the device that SetUp registered with
    // 1000.
    const QueryOutcome outcome = rewind3::testing::QueryRecordServer(hub,
                                                                     "127.0.0.1", port, {ServerChannel(1001, u"cam 1"), ServerChannel(1002, u"cam 2")},
                                                                     QueryDateTime::Of(2026, 12, 14));
    EXPECT_EQ(outcome, (QueryOutcome{1, {}}));
    EXPECT_EQ(hub.QueryMode(), kQueryRecordServer);
    // Each requested channel that has recordings gets its own row, in the order of the request.
    ASSERT_EQ(bars.loadedRows.size(), 2u);
    const BarRow& one = bars.loadedRows[0];
    EXPECT_EQ(one.channel, 1001);
    EXPECT_EQ(one.label, "cam 1");
    ASSERT_EQ(one.items.size(), 2u);
    EXPECT_EQ(std::make_pair(one.items[0].start, one.items[0].end), std::make_pair(0, 1199))
        << "begun the day before: from 0; the end second less one";
    // The folder kind decides the type: the Normal recording arrives as 9 and the Alarm one as 2.
    EXPECT_EQ(one.items[0].type, 9u);
    EXPECT_EQ(std::make_pair(one.items[1].start, one.items[1].end), std::make_pair(82800, 86399))
        << "ended the next day: to 86399";
    EXPECT_EQ(one.items[1].type, 2u);
    EXPECT_NE(one.items[0].recordId, 0) << "the server's record id goes to the replay";
    EXPECT_EQ(bars.loadedRows[1].channel, 1002);
    EXPECT_EQ(video.paneChannels, (std::vector<int>{1001, 1002}));
    // Two channels lead to a single layout call, for two panes.
    EXPECT_EQ(video.layout, std::vector<int>{2});
}

TEST_F(RecordServerQueryTest, NoRecordingAndNoServer)
{
    // An empty answer still counts as a success: the result is 1 and only the message tells the
    // user that nothing was found. A failed connection, below, gives 0.
    EXPECT_EQ(rewind3::testing::QueryRecordServer(hub, "127.0.0.1", port, {ServerChannel(1001, u"cam 1")}, QueryDateTime::Of(2026, 12, 14)),
              (QueryOutcome{1, {playback::kStringNoRecords, {}}}));
    EXPECT_TRUE(bars.loadedRows.empty());

    // Cleared so that the ResetRows looked for below can only come from the failing query.
    log.clear();
    // The port is one that nobody listens on, so the connection is refused.
    EXPECT_EQ(rewind3::testing::QueryRecordServer(hub, "127.0.0.1", FreePort(), {ServerChannel(1001, u"cam 1")},
                                                  QueryDateTime::Of(2026, 12, 14)),
              (QueryOutcome{0, {playback::kStringCannotConnect, {}}}));
    EXPECT_NE(std::find(log.begin(), log.end(), "bars ResetRows"), log.end()) << "the bars are empty after an error";
    // The one load belongs to the first query, which loads the bars even with an empty result.
    EXPECT_EQ(bars.loads, 1) << "nothing is loaded after the error";

    // The port is the server's real one, so only the address can make this query fail.
    EXPECT_EQ(rewind3::testing::QueryRecordServer(hub, std::string(200, 'a'), port, {ServerChannel(1001, u"cam 1")},
                                                  QueryDateTime::Of(2026, 12, 14)),
              (QueryOutcome{0, {playback::kStringCannotConnect, {}}}))
        << "an address too long for its field is sent empty and cannot connect";
}

TEST_F(RecordServerQueryTest, AFullDayFillsTheListWhateverTheReplySize)
{
    // Four channels of 700 twenty-second recordings: a reply of about
    // 270 KB, of which the list keeps its capacity.
    const std::time_t day = At("2026-12-14 00:00:00");
    // The recordings start two minutes apart, so the last one starts at second 699 * 120 = 83880,
    // which is 23:18:00, and all 700 stay within the day. Together the channels have 2,800.
    for (int channel = 1; channel <= 4; ++channel)
        for (int i = 0; i < 700; ++i)
            roots.Write('D', "Normal", "cam", channel, day + i * 120, day + i * 120 + 20);
    // Kept on the heap because the list holds its full capacity of records in place.
    auto list = std::make_unique<::RecordList>();
    const int channels[4] = {1001, 1002, 1003, 1004};
    // Calls the client function directly and not through the hub, so the count is seen before the
    // rows cut it further. The return value and the list's own count must agree.
    EXPECT_EQ(::DURED_ClientVaulthostRecordQuery("127.0.0.1", port, 4, channels, "2026-12-14", "00:00:00",
                                                 list.get()),
              ::RECORD_LIST_CAPACITY);
    EXPECT_EQ(list->count, ::RECORD_LIST_CAPACITY);
}

// Runs the simulated recorder behind a loopback server. The device record carries the address and
// login that the hub uses, and tests copy it to change one detail.
class RecorderQueryTest : public QueryFixture {
protected:
    void SetUp() override
    {
        devsim::SimRecorderState s;
        // The busy account has a correct password, so its login can fail only because the account
        // is in use.
        s.accounts = {{"admin", "12345"}, {"busy", "pw"}};
        s.busyUsers = {"busy"};
        // The channels are mixed on purpose, so that the grouping by channel shows. The last
        // number of each record is its ID, by which the expected list below names the survivors.
        s.records = {
            {3, "1", "20261214100000", "20261214103000", 0, 11},
            {1, "2", "20261214080000", "20261214081000", 0, 12},
            {3, "1", "20261214110000", "20261214113000", 0, 13},
            {2, "1", "20261214090000", "20261214091000", 0, 14},
            {1, "1", "20261213230000", "20261214010000", 0, 15},  // begun the day before
            {2, "1", "20261214230000", "20261215003000", 0, 16},  // ends the next day
            {2, "1", "20261213100000", "20261213110000", 0, 17},  // ended before the day
            {2, "1", "20261214120000", "20261216000000", 0, 18},  // ends two days later
            {1, "1", "20261215000000", "20261215010000", 0, 19},  // the next day
        };
        recorder.SetState(s);
        ASSERT_TRUE(sim.Start());
        nvr.Type = devicemodel::kDeviceRecorder;
        nvr.ID = 50;
        nvr.Host = u"127.0.0.1";
        // Read after Start, which is when the port is known.
        nvr.HttpPort = sim.Port();
        nvr.User = u"admin";
        nvr.Password = u"12345";
    }

    devsim::SimRecorder recorder;
    devsim::SimServer sim{recorder};
    devicemodel::DeviceRecord nvr;
};

// The recorder's records differ from the file server's in one point: the end second is kept as it
// is and not reduced by one.
TEST_F(RecorderQueryTest, RecorderRecordsByChannelAndClamped)
{
    const QueryOutcome outcome = rewind3::testing::QueryRecorder(hub, nvr, {1, 2, 3}, QueryDateTime::Of(2026, 12, 14));
    EXPECT_EQ(outcome, (QueryOutcome{1, {}}));
    EXPECT_EQ(hub.QueryMode(), kQueryRecorder);
    using Span = std::array<int, 4>;  // channel, start, end, record id
    // Four numbers per item make the whole result comparable in one step, so order, cut and
    // dropped records are checked together.
    std::vector<Span> spans;
    for (const RecordItem& item : bars.loadedItems)
        spans.push_back({item.channel, item.start, item.end, item.recordId});
    // Within a channel the reply's order is kept and not sorted by time: record 12 starts at 28800
    // and still comes before record 15, which starts at 0.
    EXPECT_EQ(spans, (std::vector<Span>{{1, 28800, 29400, 12},
                                        {1, 0, 3600, 15},
                                        {2, 32400, 33000, 14},
                                        {2, 82800, 86399, 16},
                                        {3, 36000, 37800, 11},
                                        {3, 39600, 41400, 13}}))
        << "channels 1, 2, 3, 3 in order; 10:00 to 10:30 is 36000 to 37800 (not less one); begun the day "
           "before starts at 0; the next day ends at 86399; ended before, two days later and the next day "
           "are dropped";
    // The first item is record 12, whose type text "2" has become the number 2.
    EXPECT_EQ(bars.loadedItems[0].type, 2u);
    EXPECT_EQ(video.paneChannels, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(video.layout, std::vector<int>{3});
    EXPECT_TRUE(recorder.State().loggedIn) << "the query logs in first";
}

TEST_F(RecorderQueryTest, RefusalsBecomeTheirMessagesAndTheBarsStay)
{
    // A successful query first, so that the bars hold rows which the failing queries below could
    // disturb.
    rewind3::testing::QueryRecorder(hub, nvr, {1}, QueryDateTime::Of(2026, 12, 14));
    const int loads = bars.loads;
    const struct {
        const char16_t* user;
        const char16_t* password;
        bool closed;
        int stringId;
    } cases[] = {
        {u"admin", u"wrong", false, playback::kStringWrongLogin},
        {u"nobody", u"x", false, playback::kStringNoSuchUser},
        {u"busy", u"pw", false, playback::kStringAlreadyLoggedIn},
        {u"admin", u"12345", true, playback::kStringCannotConnect},
    };
    for (const auto& c : cases) {
        // Each case changes a copy, so the device record keeps its good login and port for the
        // queries after the loop.
        devicemodel::DeviceRecord r = nvr;
        r.User = c.user;
        r.Password = c.password;
        if (c.closed)
            r.HttpPort = FreePort();
        // The result is 0 for every refusal, and the message alone tells them apart. The last case
        // has a correct login and fails on the closed port.
        EXPECT_EQ(rewind3::testing::QueryRecorder(hub, r, {1}, QueryDateTime::Of(2026, 12, 14)), (QueryOutcome{0, {c.stringId, {}}}))
            << c.stringId;
    }
    recorder.ScriptReply({std::nullopt, true, false});  // the connection closes instead of the list
    EXPECT_EQ(rewind3::testing::QueryRecorder(hub, nvr, {1}, QueryDateTime::Of(2026, 12, 14)).message.stringId, playback::kStringCannotConnect);
    // The file server's errors act differently: there the bars are reset.
    EXPECT_EQ(bars.loads, loads) << "after a recorder error the bars keep the last query's rows";

    // Copies the current state and empties only the records, so the accounts still work and the
    // login succeeds.
    devsim::SimRecorderState none = recorder.State();
    none.records.clear();
    recorder.SetState(none);
    EXPECT_EQ(rewind3::testing::QueryRecorder(hub, nvr, {1}, QueryDateTime::Of(2026, 12, 14)), (QueryOutcome{1, {playback::kStringNoRecords, {}}}));
}

// Replies no server gives: hand-made lists.
class RecordListTest : public ::testing::Test {
protected:
    // Appends one record to the list. It does not check the capacity, so a test must not add more
    // than the list holds.
    void Add(int channel, const char* begin, const char* end, int type = 1, int id = 0)
    {
        RecordEntry& r = list->records[list->count++];
        r.channel = channel;
        r.recordType = type;
        // The copy is limited to the field and adds no terminator. The zero after the text comes
        // from the cleared list, which also holds for a text that is cut short.
        std::memcpy(r.begin, begin, std::min(std::strlen(begin), sizeof r.begin));
        std::memcpy(r.end, end, std::min(std::strlen(end), sizeof r.end));
        r.recordId = id;
    }
    std::unique_ptr<RecordList> list = [] {
        auto l = std::make_unique<RecordList>();
        // Add relies on these zeros, both for the count it starts from and for the end of each
        // text.
        std::memset(l.get(), 0, sizeof(RecordList));
        return l;
    }();
};

TEST_F(RecordListTest, ServerRecordsAcrossMonthEndsAndBadTexts)
{
    // 2026 is not a leap year, so the day before is 28 February.
    const QueryDateTime march1 = QueryDateTime::Of(2026, 3, 1);
    Add(1, "20260228235000", "20260301002000");  // the day before, across the month end
    Add(1, "20260131235000", "20260301002000");  // day 31 is not the day before the 1st
    Add(1, "20260301230000", "20260302010000");
    Add(1, "20260301230000", "20260303000000");  // ends two days later
    Add(1, "20260227100000", "20260301010000");  // begins two days earlier
    Add(1, "20260228100000", "20260228110000");  // ended the day before
    // The start is second 36000 and the end, less one, is 35999, so the record is dropped.
    Add(1, "20260301100000", "20260301100000");  // ends before it begins, less one
    Add(1, "2026030110", "20260301110000");      // cut short
    Add(1, "20260301x00000", "20260301110000");
    Add(1, "20260301100000", "20260399110000");    // no date
    // Overwrites the terminator after the 14 digits of the record just added, so the reader must
    // stop at the field's size and not search for a zero.
    list->records[list->count - 1].end[14] = '9';  // and no terminator
    const std::vector<BarRow> rows = ServerRecordsToRows(*list, list->count, march1, {ServerChannel(1, u"one")});
    ASSERT_EQ(rows.size(), 1u);
    // Only the first and the third record survive, and they keep their order.
    ASSERT_EQ(rows[0].items.size(), 2u);
    EXPECT_EQ(std::make_pair(rows[0].items[0].start, rows[0].items[0].end), std::make_pair(0, 1199));
    EXPECT_EQ(std::make_pair(rows[0].items[1].start, rows[0].items[1].end), std::make_pair(82800, 86399));
}

TEST_F(RecordListTest, RowsAndItemsNeverOverrun)
{
    const QueryDateTime day = QueryDateTime::Of(2026, 12, 14);
    // One record for each of five channels, one channel more than there are rows.
    for (int channel = 1; channel <= 5; ++channel)
        Add(channel, "20261214100000", "20261214100100");
    // Channel 1 now has 1,501 records, more than the 1,440 a row can take.
    for (int i = 0; i < 1500; ++i)
        Add(1, "20261214110000", "20261214110100");
    // The request list is empty, so the rows come from the records alone and have no name to show.
    const std::vector<BarRow> rows = ServerRecordsToRows(*list, list->count, day, {});
    ASSERT_EQ(rows.size(), kRowCount) << "a fifth channel has no row";
    EXPECT_EQ(rows[0].items.size(), kRowItemCapacity);
    EXPECT_EQ(rows[0].label, "") << "no request entry names the channel";

    const std::vector<RecordItem> items = RecorderRecordsToItems(*list, list->count, day);
    // The sum is 1,440 + 3 = 1,443: the limit counts per channel, so the flood on channel 1 does
    // not push out the others.
    EXPECT_EQ(items.size(), kRowItemCapacity + 3) << "1,440 of channel 1 and one of channels 2 to 4";
    // Channel 5 is dropped here as well, although this list has no rows of its own.
    EXPECT_EQ(items.back().channel, 4);

    // A negative count is treated as an empty list.
    EXPECT_TRUE(RecorderRecordsToItems(*list, -5, day).empty());
    // Reading on to the list's end adds nothing, because the entries that were not filled are zero
    // and hold no date.
    EXPECT_EQ(RecorderRecordsToItems(*list, 1 << 30, day).size(), kRowItemCapacity + 3)
        << "a count beyond the list's capacity reads only the list";
}

}  // namespace
}  // namespace rewind3
