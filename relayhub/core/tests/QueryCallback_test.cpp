// The query callback's answers, byte for byte, straight from the engine's
// point of view: the same buffers the engine passes.

#include "relayhub/core/tests/RelayhubFixture.h"

#include "castlib/VQTransmit.h"
#include "relayhub/core/AlarmOutput.h"
#include "relayhub/core/QueryCallback.h"
#include "relayhub/core/RelayCredentials.h"
#include "relayhub/core/RelayhubStart.h"
#include "log/Log.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace relayhub::testing {
namespace {

// Copied with memcpy because a field's offset need not suit the alignment of an int32_t. The
// caller must keep at + 4 within the buffer; it is not checked.
int32_t Int32At(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Reads up to the first zero byte, so the field has to be terminated inside the buffer.
std::string TextAt(const std::vector<uint8_t>& b, size_t at) { return reinterpret_cast<const char*>(b.data() + at); }

// Sets up three searched devices and an operator, then calls the callback directly with request
// blocks packed by Ask and Update. The context holds plain pointers to members of this fixture, so
// it is installed after they are filled and withdrawn before they go.
class QueryCallbackTest : public RelayhubFixture {
protected:
    void SetUp() override
    {
        // The base runs first because Services() and Conn() are taken from it.
        RelayhubFixture::SetUp();
        m_devices = std::make_unique<RelayDeviceList>(Services());
        // IDs advance by 10, and a video server uses one for itself and one for each channel. The
        // three calls therefore make five entries, of which the four that are not the server
        // appear in the channel list.
        ASSERT_EQ(m_devices->AddSearchedDevice(3, "127.0.0.1", 8554, 0, "cam1", 0), 1);  // 1010
        ASSERT_EQ(m_devices->AddSearchedDevice(1, "127.0.0.2", 554, 2, "enc", 0), 1);    // 1020, 1030, 1040
        ASSERT_EQ(m_devices->AddSearchedDevice(3, "127.0.0.3", 554, 0, "cam3", 0), 1);   // 1050
        // The password contains a colon on purpose: the request "admin:s3:cret" is only understood
        // when the user name ends at the first colon and the rest stays whole.
        m_credentials.SetOperator("admin", "s3:cret");
        m_context.conn = Conn();
        m_context.devices = m_devices.get();
        m_context.credentials = &m_credentials;
        m_context.logFailure = [this](const std::string& why) { m_failures.push_back(why); };
        SetQueryContext(&m_context);
    }
    void TearDown() override
    {
        // The context is withdrawn before the list it points to is freed, and the list goes before
        // the base that supplied its services.
        SetQueryContext(nullptr);
        m_devices.reset();
        RelayhubFixture::TearDown();
    }

    // Types 2 and 4: the reply area and the io int after the call.
    std::pair<std::vector<uint8_t>, int32_t> Ask(int type, const std::string& auth, int* result = nullptr)
    {
        // Filled with 0xAB so that a zero found later, such as the one closing the channel list,
        // must have been written by the callback.
        std::vector<uint8_t> out(204800, 0xAB);
        char io[256] = {};
        // The same block carries the request in and a number out, the latter in its first four
        // bytes. Clipping at 255 keeps the last byte zero, so the text is terminated even for the
        // longest case.
        std::memcpy(io, auth.data(), std::min<size_t>(auth.size(), 255));
        const int r = QueryCallback(0, out.data(), type, io);
        if (result)
            *result = r;
        int32_t n;
        std::memcpy(&n, io, 4);
        return {out, n};
    }

    // Packs a type 3 request: the count in the first four bytes, the IDs after it. The count is
    // given apart from the list so that a test can claim more IDs than it sends. At most 255 IDs
    // are copied, as 4 + 255 * 4 = 1024 fills the body exactly.
    std::vector<uint8_t> Update(const std::vector<int32_t>& ids, int32_t count)
    {
        std::vector<uint8_t> out(204800, 0);
        uint8_t body[1024] = {};
        std::memcpy(body, &count, 4);
        if (!ids.empty())
            std::memcpy(body + 4, ids.data(), std::min<size_t>(ids.size(), 255) * 4);
        QueryCallback(0, out.data(), 3, body);
        return out;
    }

    std::unique_ptr<RelayDeviceList> m_devices;
    RelayCredentials m_credentials;
    RelayQueryContext m_context;
    std::vector<std::string> m_failures;
};

TEST_F(QueryCallbackTest, SourceLookupAndChannelQuery)
{
    // The tens of an ID name the device, and a last digit other than 0 asks for the sub stream,
    // whose channel is the device's channel plus 4. So 1019 finds device 1010 and gives 0 + 4 = 4,
    // while 1041 finds 1040, which has channel 1, and gives 5. ID 1999 would belong to a device
    // 1990 that does not exist.
    struct Case {
        int id, io, channel;
    } cases[] = {{1010, 1, 0}, {1011, 1, 4}, {1019, 1, 4}, {1040, 1, 1}, {1041, 1, 5}, {1999, 0, 0}, {-5, 0, 0}};
    for (const Case& c : cases) {
        TransmitSourceInfo info{};
        int io = 0;
        QueryCallback(c.id, &info, 0, &io);
        EXPECT_EQ(io, c.io) << c.id;
        if (!c.io)
            continue;
        EXPECT_EQ(info.transport, 1);
        EXPECT_EQ(info.channel, c.channel) << c.id;
        // Devices taken in by the search carry the default device user, which is "tvkor" while no
        // other is stored.
        EXPECT_EQ(info.user, std::string("tvkor"));
    }
    TransmitSourceInfo info{};
    int io = 0;
    QueryCallback(1010, &info, 0, &io);
    EXPECT_STREQ(info.host, "127.0.0.1");
    // Only the low 16 bits are compared as the port; the rest of the field is left out of the
    // check.
    EXPECT_EQ(info.rtspPort & 0xFFFF, 8554);

    // Type 1 takes its ID from the channel field, not from the first argument, and answers in
    // relayChannel. 1013 is accepted because device 1010 exists; 2013 has no device.
    TransmitSourceInfo query{};
    query.channel = 1013;
    io = 0;
    QueryCallback(0, &query, 1, &io);
    EXPECT_EQ(io, 1);
    EXPECT_EQ(query.relayChannel, 1013);
    // Cleared so that the answer to the previous query cannot be mistaken for this one.
    query = {};
    query.channel = 2013;
    io = 0;
    QueryCallback(0, &query, 1, &io);
    EXPECT_EQ(io, 0);
}

// Every number of the relay's tables that sizes or counts something, set
// to values the program cannot use: each read gives its default and logs
// one line (a channel number near the top of 32 bits once overflowed when
// the sub stream's 4 was added).
TEST_F(QueryCallbackTest, UnusableNumbersInTheTablesGiveDefaultsWithOneLogLineEach)
{
    const std::filesystem::path logs = m_home / "HostileLog";
    ASSERT_TRUE(StartUpLog(logs.c_str()));
    const std::string keys[] = {"RTSPPort", "TransPerChannel", "ChannelNum", "ChannelCount"};
    // Each value fails differently: 2147483647 is the largest int32_t, so adding 4 would overflow;
    // -1 is below the ranges; 4294967305 is 2^32 + 9 and would pass as 9 if cut to 32 bits;
    // 300000000 fits an int but no range.
    for (const char* value : {"2147483647", "-1", "4294967305", "300000000"}) {
        SCOPED_TRACE(value);
        // The log grows over all rounds, so the lines present now are left out of this round's
        // count.
        const size_t before = tarvo::testsupport::LogLines(logs).size();
        // The value is spelled into the statement as a literal, which lets a number wider than 32
        // bits reach the column.
        ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), std::string("UPDATE [Castlib] SET RTSPPort = ") + value +
                                                       ", TransPerChannel = " + value),
                  1);
        ASSERT_EQ(tarvo::store::ExecuteSql(Conn(), std::string("UPDATE [Device] SET ChannelNum = ") + value +
                                                       ", ChannelCount = " + value + " WHERE ID = 1040"),
                  1);
        const RelayServerConfig config = LoadServerConfig(Conn(), [](const std::string&) {});
        EXPECT_EQ(config.RTSPPort, 554);
        EXPECT_EQ(config.TransPerChannel, 0);
        TransmitSourceInfo info{};
        int io = 0;
        QueryCallback(1041, &info, 0, &io);  // the channel's sub stream
        EXPECT_EQ(io, 1);
        // The unusable channel number counts as 0, and the sub stream adds 4 to that default.
        EXPECT_EQ(info.channel, 4);
        // A second list reads the changed rows; m_devices was filled before the update and still
        // holds the old numbers.
        RelayDeviceList reloaded(Services());
        ASSERT_EQ(reloaded.LoadDevices(), 1);
        ASSERT_TRUE(reloaded.Find(1040));
        EXPECT_EQ(reloaded.Find(1040)->channelNum, 0);

        const auto lines = tarvo::testsupport::LogLines(logs);
        ASSERT_GE(lines.size(), before);
        const std::vector<std::string> added(lines.begin() + std::ptrdiff_t(before), lines.end());
        for (const std::string& key : keys) {
            const std::string what = "column " + key + ": \"" + value + "\" is not usable";
            // ChannelNum is read by the lookup and by the load.
            const long expected = key == "ChannelNum" ? 2 : 1;
            EXPECT_EQ(std::count_if(added.begin(), added.end(),
                                    [&](const std::string& l) { return l.find(what) != std::string::npos; }),
                      expected)
                << key;
        }
    }
    CleanUpLog();
}

TEST_F(QueryCallbackTest, ChannelListOnlyForTheOperator)
{
    auto [out, n] = Ask(2, "admin:s3:cret");
    // The length covers 8 header bytes, four records of 392 bytes and one closing zero: 8 + 1568 +
    // 1 = 1577.
    ASSERT_EQ(n, 4 * 392 + 9);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(Int32At(out, 4), 4);
    // Within a record the name starts at byte 1, the host at 129, the channel number at 384 and
    // the ID at 388. The first record begins at byte 8, so the second ID is found at 8 + 392 +
    // 388.
    const int32_t ids[] = {1010, 1030, 1040, 1050};  // the video server is not listed
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Int32At(out, 8 + size_t(i) * 392 + 388), ids[i]);
    EXPECT_EQ(TextAt(out, 8 + 1), "cam1");
    EXPECT_EQ(TextAt(out, 8 + 129), "127.0.0.1");
    // The two channels of one video server are told apart here: 1030 has number 0 and 1040 has
    // number 1. Both report the host of their server.
    EXPECT_EQ(out[8 + 392 + 384], 0);
    EXPECT_EQ(out[8 + 2 * 392 + 384], 1);
    EXPECT_EQ(TextAt(out, 8 + 392 + 129), "127.0.0.2");
    EXPECT_EQ(out[8 + 4 * 392], 0);  // the trailing zero

    // The comparison is exact: letter case and a trailing blank count, and "admin:s3" shows that
    // the password is not cut at its own colon. The 255 colons fill the request block to its last
    // usable byte.
    for (const std::string& auth : std::vector<std::string>{"admin:wrong", "admin:s3", "s3:cret", "admin", "", "Admin:s3:cret", ":",
                                                            "admin:s3:cret ", std::string(255, ':')}) {
        // Starts at -1 so that the expected 0 has to come from the callback. A refusal is marked
        // by 0xFF in the first reply byte, and the length of 1 covers that byte alone.
        int result = -1;
        auto [refused, count] = Ask(2, auth, &result);
        EXPECT_EQ(count, 1) << auth;
        EXPECT_EQ(refused[0], 0xFF) << auth;
        EXPECT_EQ(result, 0);
        // Type 4 reports 1 or 0 in the io block, where type 2 reports the length of its reply.
        auto [upd, accepted] = Ask(4, auth);
        EXPECT_EQ(accepted, 0) << auth;
        EXPECT_EQ(upd[0], 0xFF);
    }
    auto [upd, accepted] = Ask(4, "admin:s3:cret");
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(upd[0], 1);
}

TEST_F(QueryCallbackTest, UpdateAnswersTheClientsIdsThenTheNewDevices)
{
    // Only the video server is marked online, so a set flag in the record of channel 1030 must
    // have come from its server.
    m_devices->SetOnline(1020, 1);
    auto out = Update({1030, 1999, 1010}, 3);
    EXPECT_EQ(out[0], 1);
    // Three records answer the IDs sent, in the order sent; two more announce 1040 and 1050, which
    // the client did not name. The video server 1020 is in neither group.
    ASSERT_EQ(Int32At(out, 4), 5);
    // A record here is a list record with a four-byte state in front: 396 bytes, with each field 4
    // bytes later than in the channel list. State 0 is a device still known, 1 one the client did
    // not name, 2 one that no longer exists.
    auto rec = [&](int i) { return size_t(8 + i * 396); };
    EXPECT_EQ(Int32At(out, rec(0)), 0);
    EXPECT_EQ(Int32At(out, rec(0) + 392), 1030);
    EXPECT_EQ(out[rec(0) + 4], 1);  // its video server's flag
    EXPECT_EQ(TextAt(out, rec(0) + 133), "127.0.0.2");
    EXPECT_EQ(Int32At(out, rec(1)), 2);
    EXPECT_EQ(Int32At(out, rec(1) + 392), 1999);
    EXPECT_EQ(TextAt(out, rec(1) + 5), "");
    EXPECT_EQ(Int32At(out, rec(2) + 392), 1010);
    EXPECT_EQ(Int32At(out, rec(3)), 1);
    EXPECT_EQ(Int32At(out, rec(3) + 392), 1040);
    EXPECT_EQ(out[rec(3) + 388], 1);
    EXPECT_EQ(out[rec(3) + 4], 0);  // a channel's own flag
    EXPECT_EQ(Int32At(out, rec(4) + 392), 1050);

    // A count far beyond the body: 200 records, the body's 255 IDs at most read.
    std::vector<int32_t> many(255, 1010);
    out = Update(many, 1000000);
    // The reply stops at 200 records although the count claims a million. A repeated ID is
    // answered each time, not merged.
    EXPECT_EQ(Int32At(out, 4), 200);
    out = Update({}, -7);
    // A negative count is taken as no IDs at all, so each of the four listed devices comes back as
    // new.
    EXPECT_EQ(Int32At(out, 4), 4);
}

TEST_F(QueryCallbackTest, AlarmOutputRequests)
{
    AlarmOutputTarget target{"10.0.0.1", 80, 2, "admin", "pw"};
    const std::string request = BuildAlarmOutputRequest(target, -1);
    // rfind with position 0 finds a match only at the start, so 0 means that the request begins
    // with this text.
    EXPECT_EQ(request.rfind("GET /goform/device?cmd=set&channel=2&alarmout.status=-1 HTTP/1.1\r\nAccept: */*\r\n", 0),
              0u);
    // The blank line directly after this header shows that it is the last one.
    EXPECT_NE(request.find("Authorization: Basic YWRtaW46cHc=\r\n\r\n"), std::string::npos);
    EXPECT_NE(request.find("Referer: http://10.0.0.1/Pages/wifi.html\r\n"), std::string::npos);
    // A line break in the host, user or password would end a header line early, so the builder
    // gives an empty string instead of a request. The same happens to a user name of 900
    // characters.
    for (auto bad : {AlarmOutputTarget{"10.0.0.1\r\nX: y", 80, 0, "a", "b"}, AlarmOutputTarget{"h", 80, 0, "a\n", "b"},
                     AlarmOutputTarget{"h", 80, 0, "a", "b\r"}, AlarmOutputTarget{"h", 80, 0, std::string(900, 'u'), ""}})
        EXPECT_EQ(BuildAlarmOutputRequest(bad, 1), "");
    std::string error;
    // The .invalid domain is reserved and never resolves, so the failure does not depend on the
    // network.
    EXPECT_EQ(SendAlarmOutput({"camera.invalid", 80, 0, "a", "b"}, 1, &error), 0);
    EXPECT_EQ(error, "Failed to connect the server!");
}

// A device answering with `reply` on a loopback port; the request it got.
class FakeDevice {
public:
    // Binding and listening are finished before the thread starts, so a client may connect as soon
    // as the constructor returns. One connection is served; with `close` false it is then held
    // open for 6 s, longer than the sender's limit of 5 s.
    explicit FakeDevice(std::string reply, bool close = true) : m_reply(std::move(reply)), m_close(close)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The port was left at 0 for the system to choose, and the chosen one is read back here.
        socklen_t len = sizeof a;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        ::listen(m_listen, 1);
        m_thread = std::thread([this] {
            int fd = ::accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[2048];
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got > 0)
                m_request.assign(buffer, size_t(got));
            ::send(fd, m_reply.data(), m_reply.size(), MSG_NOSIGNAL);
            if (!m_close)
                std::this_thread::sleep_for(std::chrono::seconds(6));
            ::close(fd);
        });
    }
    // The shutdown wakes an accept that is still waiting, so the join ends even if nobody
    // connected. The descriptor is closed after the join because the thread uses it until then.
    ~FakeDevice()
    {
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string m_request;

private:
    std::string m_reply;
    bool m_close;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

TEST(AlarmOutputTest, RepliesDecide)
{
    // Only the complete 200 reply counts as done. The garbage reply is built with an explicit
    // length of 14 because it starts with a zero byte, at which a plain literal would end.
    struct Case {
        std::string reply;
        bool close;
        int done;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true, 1},
        {"HTTP/1.1 401 Unauthorized\r\n\r\n", true, 0},
        {std::string("\x00\xff garbage\r\n\r\n", 14), true, 0},
        {"", true, 0},
        {"HTTP/1.1 200 O", false, 0},  // never completes: the 5 s limit
    };
    for (const Case& c : cases) {
        // A new device for each case, since one serves a single connection.
        FakeDevice device(c.reply, c.close);
        std::string error;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(SendAlarmOutput({"127.0.0.1", device.Port(), 3, "admin", "pw"}, 1, &error), c.done) << c.reply;
        // Ended by the reply, the close or the 5 s limit; the ceiling is
        // one only a hang reaches.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs));
        if (!c.done) {
            EXPECT_FALSE(error.empty());
        }
    }
}

// The alarm output of a device row reaching Python's HTTP server on port 80.
TEST_F(QueryCallbackTest, AlarmOutputReachesAnHttpServerOnPort80)
{
    const auto script = m_home / "device.py";
    const auto log = m_home / "requests.txt";
    {
        // The inner block closes the stream, so the script is completely on disk before Python is
        // started.
        std::ofstream py(script);
        py << "import http.server, sys\n"
              "class H(http.server.BaseHTTPRequestHandler):\n"
              "    def do_GET(self):\n"
              "        open(sys.argv[1], 'a').write(self.path + ' ' + self.headers.get('Authorization', '') + '\\n')\n"
              "        self.send_response(200); self.end_headers()\n"
              "    def log_message(self, *a): pass\n"
              "try:\n"
              "    s = http.server.HTTPServer(('127.0.0.1', 80), H)\n"
              "except OSError:\n"
              "    print('taken', flush=True); sys.exit(0)\n"
              "print('ready', flush=True)\n"
              "s.handle_request()\n";
    }
    const auto ready = m_home / "ready.txt";
    // Run on its own thread because the program lives until its one request is served, and the
    // test has to send that request meanwhile.
    std::thread server([&] {
        tarvo::testsupport::RunProgram({"/usr/bin/python3", script.string(), log.string()},
                                       tarvo::testsupport::Redirect{.in = {}, .out = ready, .err = {}, .errToOut = false});
    });
    std::string state;
    // Up to 300 waits of 100 ms, about 30 s, for the script to print either word.
    for (int i = 0; i < 300 && state.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        state = tarvo::testsupport::ReadText(ready);
    }
    if (state.rfind("ready", 0) != 0) {
        // Joined before the skip leaves the function, because destroying a joinable std::thread
        // ends the whole process.
        server.join();
        GTEST_SKIP() << "port 80 is taken or cannot be bound here";
    }
    // The block holds the wanted output status, here 1, and the device ID after it. The callback
    // overwrites the status with its result.
    uint8_t block[8] = {1, 0, 0, 0};
    const int32_t id = 1010;
    std::memcpy(block + 4, &id, 4);
    std::vector<uint8_t> out(102400, 0);
    EXPECT_EQ(QueryCallback(0, out.data(), 5, block), 1);
    int32_t done;
    std::memcpy(&done, block, 4);
    EXPECT_EQ(done, 1);
    // The script ends after one request, so once the thread is joined the request file is
    // complete.
    server.join();
    EXPECT_EQ(tarvo::testsupport::ReadText(log),
              "/goform/device?cmd=set&channel=0&alarmout.status=1 Basic dHZrb3I6dHZrb3I=\n");

    // An unknown device and an unanswered one: io 0, logged, never shown.
    const int32_t unknown = 1999;
    // Only the ID is replaced; the first four bytes still hold the 1 left by the previous call and
    // serve as the status again.
    std::memcpy(block + 4, &unknown, 4);
    QueryCallback(0, out.data(), 5, block);
    std::memcpy(&done, block, 4);
    EXPECT_EQ(done, 0);
    EXPECT_TRUE(m_messages.empty());
}

}  // namespace
}  // namespace relayhub::testing
