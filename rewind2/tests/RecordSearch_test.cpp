/*
 * Sends remote queries through RecordSearch to a simulated record server, first inside the test
 * process and at the end in a program of its own. StartRemoteQuery returns at once; the search
 * thread then passes entries in batches to the recorder, between the notices 1327 and 1328. A
 * message box for a broken connection follows after 1328. The tests therefore wait for 1328 and
 * for the end of the search before they count.
 */
#include "rewind2/RecordSearch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <chrono>
#include <thread>

#include "rewind2/tests/ViewEventsRecorder.h"
#include "sim/SimRecordServer.h"
#include "sim/SimServer.h"

namespace rewind2 {
namespace {

using devsim::SimRecordFault;

struct RecordServer : ::testing::Test {
    devsim::SimRecordServer device;
    devsim::SimServer server{device};
    testing::ViewEventsRecorder events;
    void SetUp() override
    {
        device.SetSyntheticEntries(10);
        ASSERT_TRUE(server.Start());
    }
    // 1328 comes a little before the search gives up its slot, hence the second wait of at most
    // 120 seconds. A failed assertion in here leaves only this helper; the test itself goes on.
    void WaitIdle(RecordSearch& search)
    {
        ASSERT_TRUE(events.WaitFor("1328"));
        for (int i = 0; i < 24000 && search.IsSearching(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

TEST_F(RecordServer, ListsAndTheirFaults)
{
    struct Case {
        const char* what;
        SimRecordFault fault;
        std::size_t entries;
        std::vector<std::string> calls;
    } cases[] = {
        {"a whole list", SimRecordFault::kNone, 10, {"1327 ", "1328"}},
        {"103 at once: an empty list", SimRecordFault::kEndAtOnce, 0, {"1327 ", "1328"}},
        {"closed after the entries: they stay, box 21", SimRecordFault::kCloseAfterEntries, 10, {"1327 ", "1328", "box 21"}},
        {"closed inside an entry: complete", SimRecordFault::kCloseMidEntry, 1, {"1327 ", "1328"}},
        {"an unknown command's body is skipped", SimRecordFault::kUnknownCommand, 10, {"1327 ", "1328"}},
        {"silence: the list ends after the time-out, no box", SimRecordFault::kSilence, 0, {"1327 ", "1328"}},
        {"hostile names are listed as sent", SimRecordFault::kHostileNames, 8, {"1327 ", "1328"}},
        {"a connection closed at once: box 21", SimRecordFault::kRefuse, 0, {"1327 ", "1328", "box 21"}},
    };
    for (const Case& c : cases) {
        device.SetFault(c.fault);
        events.Clear();
        RecordSearch search(events);
        recordserver::RECSRV_QUERY q;
        // Marks both times as invalid. A local scan finds nothing with an invalid end, but this
        // server still lists all its entries.
        q.startStatus = q.endStatus = 1;
        // The start succeeds for the refusing server too: the connection is opened first and
        // closed afterwards, so that failure can only come as a notice.
        ASSERT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port(), q), (SearchStart{1, 0})) << c.what;
        WaitIdle(search);
        // Gives a box that follows 1328 time to arrive, whether expected or not, before the calls
        // are compared.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(events.Entries().size(), c.entries) << c.what;
        EXPECT_EQ(events.Calls(), c.calls) << c.what;
        // Origin 1 marks an entry from a server; local scans give 0.
        for (const auto& e : events.Entries())
            EXPECT_EQ(e.origin, 1u) << c.what;
    }
}

TEST_F(RecordServer, QueryCarriesTheClientIdAndFilters)
{
    RecordSearch search(events);
    search.SetClientId(77);
    recordserver::RECSRV_QUERY q;
    q.recordType = 2;
    q.channel = 2;
    q.deviceName = "cam";
    q.exactName = 1;
    q.startStatus = q.endStatus = 1;
    // Overwritten on sending: the id set on the search, 77, is the one the server sees.
    q.clientId = 5;
    ASSERT_EQ(search.StartRemoteQuery("localhost", server.Port(), q).result, 1);
    WaitIdle(search);
    ASSERT_EQ(device.Queries().size(), 1u);
    EXPECT_EQ(device.Queries()[0].clientId, 77u);
    EXPECT_EQ(device.Queries()[0].deviceName, "cam");
    EXPECT_EQ(events.Calls().front(), "1327 cam");
    // Synthetic entries 1, 5, 9: alarm records of channel 2.
    ASSERT_EQ(events.Entries().size(), 3u);
    for (const auto& e : events.Entries()) {
        EXPECT_EQ(e.channel, 2u);
        EXPECT_EQ(e.recordType, 2u) << "type 2 is listed as an alarm record";
    }
    // The address is kept as it was given, not as the number it resolves to.
    EXPECT_EQ(search.LastServer().address, "localhost");
    EXPECT_EQ(search.LastServer().port, server.Port());
    EXPECT_EQ(search.LastServer().clientId, 77u);
}

TEST_F(RecordServer, StartRefusalsAndTheStopMessage)
{
    RecordSearch search(events);
    recordserver::RECSRV_QUERY q;
    q.startStatus = q.endStatus = 1;
    // An empty address is refused without a message id, unlike the failed connection at the end of
    // this test.
    EXPECT_EQ(search.StartRemoteQuery("", server.Port(), q), (SearchStart{0, 0}));

    // A stop while the server is silent: 87 goes out on the socket the
    // search thread reads from; the server answers nothing, so the list
    // ends after the time-out.
    device.SetFault(SimRecordFault::kSilence);
    ASSERT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port(), q).result, 1);
    EXPECT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port(), q), (SearchStart{0, 0})) << "one at a time";
    search.StopQuery();
    // StopQuery does not wait for the server, so the count has to be polled.
    for (int i = 0; i < 24000 && device.Stops() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device.Stops(), 1);
    // Close ends the silent list at once.
    const auto t0 = std::chrono::steady_clock::now();
    search.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(4));
    EXPECT_TRUE(events.Has("1328"));

    server.Stop();
    // Port() may be 0 once the server has stopped, and port 1 then takes its place. A connection
    // that cannot be opened is reported by the start itself, with no notice needed.
    EXPECT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port() ? server.Port() : 1, q),
              (SearchStart{0, kStringCannotConnect}));
}

TEST_F(RecordServer, AStopEndsALongList)
{
    // Long enough for the stop to reach the server while it is still sending.
    device.SetSyntheticEntries(100000);
    RecordSearch search(events);
    recordserver::RECSRV_QUERY q;
    q.startStatus = q.endStatus = 1;
    ASSERT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port(), q).result, 1);
    // The stop has to fall inside the list, so it waits for the first entries.
    for (int i = 0; i < 6000 && events.Entries().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    search.StopQuery();
    WaitIdle(search);
    EXPECT_EQ(device.Stops(), 1);
    EXPECT_LT(events.Entries().size(), 100000u);
    // A stopped list closes like a whole one, with 1328 and no box.
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"1327 ", "1328"}));
}

TEST_F(RecordServer, AListStopsAtTheCap)
{
    // A thousand more than the cap, so the server still has entries to send when the client has
    // enough.
    device.SetSyntheticEntries(static_cast<int>(recordserver::kMaxListEntries) + 1000);
    RecordSearch search(events);
    recordserver::RECSRV_QUERY q;
    q.startStatus = q.endStatus = 1;
    ASSERT_EQ(search.StartRemoteQuery("127.0.0.1", server.Port(), q).result, 1);
    WaitIdle(search);
    EXPECT_EQ(events.Entries().size(), recordserver::kMaxListEntries);
    // The cap limits the whole list, this the number handed over at a time.
    for (std::size_t b : events.Batches())
        EXPECT_LE(b, recordserver::kEntryBatch);
    for (int i = 0; i < 24000 && device.Stops() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(device.Stops(), 1) << "the cap sends the stop message";
}

TEST(DevsimRecordServer, ListsTenThousandSyntheticEntries)
{
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child's standard output goes into the pipe, through which the test learns the port.
        dup2(out[1], 1);
        setenv("DEVSIM_RECORD_ENTRIES", "10000", 1);
        execl(DEVSIM_PROGRAM, "devsim", "--record-server", "0", nullptr);
        // Reached only if the program could not be started. _exit leaves out the exit handlers and
        // buffers copied from the test process.
        _exit(127);
    }
    // With the parent's write end closed, fgets sees the end of the pipe if the child dies,
    // instead of waiting for good.
    close(out[1]);
    FILE* f = fdopen(out[0], "r");
    char line[128];
    unsigned port = 0;
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    ASSERT_EQ(std::sscanf(line, "record-server 127.0.0.1:%u", &port), 1) << line;
    // Waiting for this line makes sure that the server is ready before the query goes out.
    ASSERT_TRUE(std::fgets(line, sizeof line, f));
    EXPECT_STREQ(line, "ready\n");

    testing::ViewEventsRecorder events;
    {
        RecordSearch search(events);
        recordserver::RECSRV_QUERY q;
        q.startStatus = q.endStatus = 1;
        ASSERT_EQ(search.StartRemoteQuery("127.0.0.1", static_cast<uint16_t>(port), q).result, 1);
        ASSERT_TRUE(events.WaitFor("1328"));
        // Ends the search before the entries are counted; the recorder outlives it.
        search.Close();
    }
    EXPECT_EQ(events.Entries().size(), 10000u);
    EXPECT_EQ(events.Calls(), (std::vector<std::string>{"1327 ", "1328"}));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    // SIGTERM has to lead to an ordinary exit with status 0. A child killed by the signal would
    // fail WIFEXITED.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Closes the read end as well. It stays open until the child has ended, so a late line does
    // not hit a broken pipe.
    std::fclose(f);
}

}  // namespace
}  // namespace rewind2
