// The record file server queries against the real record file server
// (Vaultlib with recordings made by ffmpeg) and, for the failure paths and
// request texts, against the simulated recorder's query API.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "devlink/devlink.h"
#include "sim/SimRecorder.h"
#include "sim/SimServer.h"
#include "support/ConnectLoopback.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

using namespace devsim;

namespace {

constexpr const char* kHost = "127.0.0.1";

using tarvo::testsupport::FreePort;

// Turns a local calendar time into a time_t. std::tm counts years from 1900 and months from 0, so
// December 2026 becomes 126 and 11.
std::time_t Local(int y, int mo, int d, int h, int mi, int s)
{
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // A negative value lets mktime work out whether daylight saving time applies on that date; a
    // fixed 0 could shift the result by an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Allocates a reply structure on the heap with all bytes zero. The memset overwrites the whole
// object, so T must be a plain C structure without constructors or virtual functions that matter.
template <typename T>
std::unique_ptr<T> Zeroed()
{
    auto p = std::make_unique<T>();
    std::memset(p.get(), 0, sizeof(T));
    return p;
}

// Starts the real record file server on loopback, with FakeHost supplying its devices and a
// temporary directory for recordings.
class VaultServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host and the server refer to each other, and both links are made before the service
        // starts, so that its first request already finds the host.
        host.server = &server;
        server.SetClientLoginCB(&host);
        // Port 0 lets the system choose a free port, which is why the real number is read back
        // from the server afterwards.
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = server.Impl()->ListenPort();
    }
    void TearDown() override
    {
        // The service stops before its callback is removed, so no request can still be running
        // that needs the host.
        server.StopService();
        server.SetClientLoginCB(nullptr);
    }
    vault::testing::TempRecordRoot root{"devlink_vault_client"};
    vault::testing::FakeHost host;
    CVaultlib server;
    int port = 0;
};

TEST_F(VaultServerTest, ChannelListCountsPast127)
{
    auto list = Zeroed<ChannelList>();
    // The return value is the number of channels. A server without devices gives 0, which is a
    // valid result; failures are negative.
    EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, port, list.get()), 0);
    EXPECT_EQ(list->count, 0);

    host.devices = {{1000, 1, "cam"}, {2000, 3, "door"}};
    EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, port, list.get()), 2);
    EXPECT_EQ(list->entries[0].channel, 1000);
    EXPECT_EQ(list->entries[0].type, 1);
    EXPECT_STREQ(list->entries[0].name, "cam");
    EXPECT_STREQ(list->entries[1].name, "door");

    // 140 entries are more than a signed byte can hold, so a count narrowed to one would come out
    // wrong. The last entry has index 139 and channel (139 + 1) * 10 = 1400.
    host.devices.clear();
    for (int i = 0; i < 140; ++i)
        host.devices.push_back({(i + 1) * 10, 0, "c" + std::to_string(i)});
    // A fresh list makes sure that the entries checked below come from this query and not from the
    // one before.
    list = Zeroed<ChannelList>();
    EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, port, list.get()), 140);
    EXPECT_EQ(list->count, 140);
    EXPECT_EQ(list->entries[139].channel, 1400);
}

TEST_F(VaultServerTest, RecordQueryReadsTheServersRecordings)
{
    host.devices = {{1000, 1, "cam"}};
    // The query is expected to return this moment as the 14 digits 20261214093005, in local time.
    const std::time_t begin = Local(2026, 12, 14, 9, 30, 5);
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(vault::testing::WriteRecording(path, {1, 10, 160, 120, false, 255}));
    // Sets the file's modification time to 09:40:05, ten minutes after the beginning; otherwise it
    // would carry the time of the test run.
    vault::testing::SetModified(path, begin + 600);

    auto list = Zeroed<RecordList>();
    // The recording was stored for channel 1 of device 1000, and it is asked for as 1000 + 1 =
    // 1001.
    const int channels[1] = {1001};
    EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, port, 1, channels, "2026-12-14", "00:00:00",
                                               list.get()),
              1);
    EXPECT_EQ(list->count, 1);
    const RecordEntry& r = list->records[0];
    EXPECT_EQ(r.channel, 1001);
    EXPECT_STREQ(r.begin, "20261214093005");
    EXPECT_EQ(r.lockFlag, 2);
    EXPECT_NE(r.recordId, 0);

    // The same channel one day earlier has no recording. The list is zeroed anew, so the count of
    // 1 from the previous query is gone before the check.
    list = Zeroed<RecordList>();
    EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, port, 1, channels, "2026-12-13", "00:00:00",
                                               list.get()),
              0);
    EXPECT_EQ(list->count, 0);
}

// Serves the same queries from a simulated recorder, which keeps the request texts for comparison
// and can be scripted to give faulty replies.
class VaultSimTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimRecorderState s;
        s.cookie = "00000000";  // what the record file server queries send
        s.cameras = {{1000, "1.0.0.127"}};
        s.records = {{1, "3", "20261214093005", "20261214094005", 2, 7}};
        recorder.SetState(s);
        ASSERT_TRUE(server.Start());
        port = server.Port();
    }
    // The server refers to the recorder, so the recorder comes first and is destroyed last.
    SimRecorder recorder;
    SimServer server{recorder};
    int port = 0;
};

TEST_F(VaultSimTest, RequestsAndFailureCodes)
{
    auto channels = Zeroed<ChannelList>();
    // The body is 16 + 22 = 38 bytes with its line ends, matching the announced length. This error
    // text stands for an empty list, so the query returns 0 and not a failure code.
    recorder.ScriptReply({std::string("HTTP/1.1 200 OK\r\nContent-Length: 38\r\n\r\nResponse=Error\r\nMessage=No IPC Found\r\n"), false, false});
    EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, port, channels.get()), 0);
    EXPECT_EQ(channels->count, 0);
    // Both queries must send these same header lines. The leading line break ends the request line
    // that is put in front of it.
    const std::string header =
        "\r\nAccept: text/plain, */*; q=0.01\r\nAccept-Language: zh-CN\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; Trident/7.0; rv:11.0) like Gecko\r\n"
        "Content-Length: 0\r\nHost: 127.0.0.1\r\nDNT: 1\r\nConnection: Keep-Alive\r\n"
        "Cookie: UserType=admin; usercookie=00000000\r\n\r\n";
    EXPECT_EQ(recorder.Requests().at(0), "GET /manager?action=ipcbaseqry&time=1402025254547 HTTP/1.1" + header);

    auto records = Zeroed<RecordList>();
    std::memcpy(records->cookie, "00000000", 8);
    // The request has four channel slots. With one channel given, chan1 is 5 and the other three
    // are sent as 0.
    const int one[1] = {5};
    EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, port, 1, one, "2026-12-14", "00:00:00", records.get()), 1);
    // The recorder holds the type as the text "3"; the client turns it into a number.
    EXPECT_EQ(records->records[0].recordType, 3);
    EXPECT_EQ(recorder.Requests().at(1),
              "GET /manager?action=recordquery&datestr=2026-12-14&starttime=00:00:00&chan1=5&chan2=0&"
              "chan3=0&chan4=0&locktype=alltype&time=1402476336110 HTTP/1.1" +
                  header);

    // A last record without its id: the records before it.
    const std::string body =
        "{\"Records\":[{\"chan\":\"1\",\"type\":\"1\",\"begin\":\"a\",\"end\":\"b\",\"lock\":\"2\",\"id\":\"4\"},"
        "{\"chan\":\"1\",\"type\":\"1\",\"begin\":\"c\",\"end\":\"d\",\"lock\":\"2\"}]}";
    // The length is computed from the body, so the missing id is the only defect in this reply.
    // The first record, with id 4, is kept and the second is not counted.
    recorder.ScriptReply({"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, false, false});
    EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, port, 1, one, "d", "t", records.get()), 1);
    EXPECT_EQ(records->records[0].recordId, 4);

    struct Case {
        SimRecorderScript script;
        int channelCode;
        int recordCode;
    };
    // An HTTP error status gives -1, a good status whose body lacks the expected content gives -7,
    // and a script without any reply text gives -5. The two queries agree on all three.
    const Case cases[] = {
        {{std::string("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"), false, false}, -1, -1},
        {{std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}"), false, false}, -7, -7},
        {{std::nullopt, true, false}, -5, -5},
    };
    for (const Case& c : cases) {
        recorder.ScriptReply(c.script);
        EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, port, channels.get()), c.channelCode);
        // A script serves one request, so it has to be set again for the second query.
        recorder.ScriptReply(c.script);
        EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, port, 1, one, "d", "t", records.get()), c.recordCode);
    }
    // With no listener on the port the two queries differ: the channel query gives -5, the same
    // code as for a missing reply, while the record query has -11 for it.
    EXPECT_EQ(DURED_ClientVaulthostGetChannel(kHost, FreePort(), channels.get()), -5);
    EXPECT_EQ(DURED_ClientVaulthostRecordQuery(kHost, FreePort(), 1, one, "d", "t", records.get()), -11);
}

}  // namespace
