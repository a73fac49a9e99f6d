// The HTTP query API against curl, and the service's behaviour under bad
// input and many connections.

#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include "media/RecordFileNames.h"
#include "net/SocketUtil.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/FakeHost.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

using namespace std::chrono_literals;
using vault::testing::FakeHost;

using tarvo::testsupport::ConnectLoopback;

// Everything the server sends until it closes (or 5 s pass).
std::string ReadAll(int fd)
{
    std::string out;
    char buf[4096];
    while (tarvo::net::WaitReadable(fd, 5000) == 1) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

class VaultHttp : public ::testing::Test {
protected:
    vault::testing::TempRecordRoot root{"http"};
    FakeHost host;
    CVaultlib server;
    uint16_t port = 0;

    void SetUp() override
    {
        host.devices = {{1000, 1, "cam"}, {2000, 3, "Door \"A\"\tside"}};
        host.server = &server;
        server.SetClientLoginCB(&host);
        ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
        port = server.Impl()->ListenPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(server.StopService(), 1);
        server.SetClientLoginCB(nullptr);
    }
    std::string Url(const std::string& query) const
    {
        return "http://127.0.0.1:" + std::to_string(port) + "/manager?" + query;
    }
    // curl's output: the reply header and body; exit code in *rc.
    std::string Curl(const std::string& query, int* rc = nullptr)
    {
        const auto out = vault::testing::WorkDir() / "curl.out";
        const int code = vault::testing::Run({"curl", "-s", "-i", "--max-time", "5", Url(query)}, out);
        if (rc)
            *rc = code;
        return vault::testing::ReadText(out);
    }
    static std::string Body(const std::string& reply)
    {
        const size_t at = reply.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : reply.substr(at + 4);
    }
};

TEST_F(VaultHttp, ChannelListWithSafeNames)
{
    const std::string reply = Curl("action=ipcbaseqry&time=1402025254547");
    const std::string body =
        "{\"Response\":\"Success\",\"Data\":\r\n[{\"chan\":\"1000\",\"type\":\"1\",\"name\":\"cam\"},\r\n"
        "{\"chan\":\"2000\",\"type\":\"3\",\"name\":\"Door 'A' side\"}]}";
    EXPECT_EQ(reply.substr(0, reply.find("\r\n\r\n") + 4),
              "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nCache-Control: no-cache\r\nPragma: no-cache\r\n"
              "Content-Length: " +
                  std::to_string(body.size()) +
                  "\r\nConnection: keep-alive\r\nDate:\r\nServer: vaulthost\r\n\r\n");
    EXPECT_EQ(Body(reply), body);

    host.devices.clear();
    for (int i = 0; i < 250; ++i)
        host.devices.push_back({(i + 1) * 10, 1, "d" + std::to_string(i)});
    const std::string many = Body(Curl("action=ipcbaseqry&"));
    size_t rows = 0;
    for (size_t at = many.find("\"chan\""); at != std::string::npos; at = many.find("\"chan\"", at + 1))
        ++rows;
    EXPECT_EQ(rows, 200u);
    EXPECT_EQ(many.substr(many.size() - 2), "]}");

    host.devices.clear();
    EXPECT_EQ(Body(Curl("action=ipcbaseqry&")), "{\"Response\":\"Success\",\"Data\":\r\n[]}");
    std::lock_guard lock(host.mutex);
    EXPECT_EQ(host.events, (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(VaultHttp, RecordQueryListsTheDay)
{
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 9, 30, 5);
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(vault::testing::WriteRecording(path, {1, 10, 160, 120, false, 255}));
    vault::testing::SetModified(path, begin + 600);
    const auto motion = root.FilePath("Motion", "cam", 1, begin + 3600);
    ASSERT_TRUE(vault::testing::WriteRecording(motion, {1, 10, 160, 120, false, 255}));
    vault::testing::SetModified(motion, begin + 3700);

    const std::string q = "action=recordquery&datestr=2026-12-14&starttime=00:00:00&chan1=1001&chan2=0&chan3=0&chan4=0&"
                          "locktype=alltype&time=1402476336110";
    EXPECT_EQ(Body(Curl(q)),
              "{\"Response\":\"Success\",\"Records\":\r\n["
              "{\"chan\":\"1001\",\"type\":\"2\",\"begin\":\"20261214103005\",\"end\":\"20261214103145\",\"lock\":\"2\","
              "\"id\":\"" +
                  std::to_string((10 * 3600 + 30 * 60 + 5) * 100 + 2) + "\"},\r\n"
                                                                        "{\"chan\":\"1001\",\"type\":\"9\",\"begin\":\"20261214093005\",\"end\":\"20261214094005\",\"lock\":\"2\","
                                                                        "\"id\":\"" +
                  std::to_string((9 * 3600 + 30 * 60 + 5) * 100 + 10) + "\"}]}");

    // Channels of one device, one of them twice: the host is asked once,
    // and each channel key adds its entries.
    host.nameLookups = 0;
    const std::string twice = Body(Curl("action=recordquery&datestr=2026-12-14&chan1=1001&chan2=1001&chan3=1002&"));
    EXPECT_EQ(host.nameLookups, 1);
    size_t rows = 0;
    for (size_t at = twice.find("\"chan\":\"1001\""); at != std::string::npos; at = twice.find("\"chan\":\"1001\"", at + 1))
        ++rows;
    EXPECT_EQ(rows, 4u);

    const std::string none = "Response=Error\r\nMessage=No Record Found\r\n";
    for (const char* query : {"action=recordquery&datestr=2026-12-13&chan1=1001&", "action=recordquery&datestr=2026-12-14&chan1=3001&",
                              "action=recordquery&datestr=2026-12-14&chan1=1002&"}) {
        const std::string reply = Curl(query);
        EXPECT_EQ(Body(reply), none) << query;
        EXPECT_NE(reply.find("Content-Length: 41\r\n"), std::string::npos);
    }
}

// Rows whose times fall on other days than the one asked for, or cross an
// hour: recordings begun the evening before, running past midnight, and
// one of another day; the days are asked for in turn and again.
TEST_F(VaultHttp, RecordQueryRowsAcrossDayAndHourBoundaries)
{
    const auto add = [&](int day, int hour, int minute, int second, int seconds) {
        const std::time_t begin = devlink::LocalTime(2026, 12, day, hour, minute, second);
        const auto path = root.FilePath("Normal", "cam", 1, begin);
        ASSERT_TRUE(vault::testing::WriteRecording(path, {1, 10, 160, 120, false, 255}));
        vault::testing::SetModified(path, begin + seconds);
    };
    add(13, 12, 0, 0, 60);
    add(13, 23, 50, 0, 1200);
    add(14, 10, 59, 30, 60);
    add(14, 23, 55, 0, 600);
    const auto row = [](const char* begin, const char* end, int secondsOfDay) {
        return std::string("{\"chan\":\"1001\",\"type\":\"9\",\"begin\":\"") + begin + "\",\"end\":\"" + end +
               "\",\"lock\":\"2\",\"id\":\"" + std::to_string(secondsOfDay * 100 + 10) + "\"}";
    };
    const std::string noon13 = row("20261213120000", "20261213120100", 12 * 3600);
    const std::string late13 = row("20261213235000", "20261214001000", 23 * 3600 + 50 * 60);
    const std::string hour14 = row("20261214105930", "20261214110030", 10 * 3600 + 59 * 60 + 30);
    const std::string late14 = row("20261214235500", "20261215000500", 23 * 3600 + 55 * 60);
    // The rows of a day, sorted: the folders list their files in no set order.
    const auto rows = [&](const std::string& date) {
        const std::string body = Body(Curl("action=recordquery&datestr=" + date + "&chan1=1001&"));
        const std::string head = "{\"Response\":\"Success\",\"Records\":\r\n[";
        std::vector<std::string> found;
        if (body.rfind(head, 0) != 0 || body.size() < head.size() + 2 || body.substr(body.size() - 2) != "]}") {
            found.push_back(body);
            return found;
        }
        const std::string list = body.substr(head.size(), body.size() - head.size() - 2);
        for (size_t at = 0;;) {
            const size_t next = list.find(",\r\n", at);
            found.push_back(list.substr(at, next == std::string::npos ? std::string::npos : next - at));
            if (next == std::string::npos)
                break;
            at = next + 3;
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> day13 = {noon13, late13};
    const std::vector<std::string> day14 = {late13, hour14, late14};
    const std::vector<std::string> day15 = {late14};
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(rows("2026-12-14"), day14);
        EXPECT_EQ(rows("2026-12-13"), day13);
        EXPECT_EQ(rows("2026-12-15"), day15);
    }
}

// What the server works out about the zone is kept a short while only: the
// record list follows a change of the zone.
TEST_F(VaultHttp, RecordQueryFollowsAChangeOfTheZone)
{
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    const auto setZone = [](const char* zone) {
        ::setenv("TZ", zone, 1);
        ::tzset();
    };
    setZone("UTC");
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 9, 30, 5);
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    ASSERT_TRUE(vault::testing::WriteRecording(path, {1, 10, 160, 120, false, 255}));
    vault::testing::SetModified(path, begin + 600);
    // Every thread of the server answers alike: more queries than it keeps
    // threads waiting for them.
    const auto allEndAt = [&](const std::string& stamp) {
        const std::string request = "GET /manager?action=recordquery&datestr=2026-12-14&chan1=1001& HTTP/1.1\r\n\r\n";
        for (int i = 0; i < 24; ++i) {
            const int fd = ConnectLoopback(port);
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            const std::string reply = ReadAll(fd);
            ::close(fd);
            if (reply.find("\"end\":\"" + stamp + "\"") == std::string::npos)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(allEndAt("20261214094005"));
    setZone("Asia/Shanghai");  // eight hours east, all year
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return allEndAt("20261214174005"); }, 30000));
    if (saved)
        ::setenv("TZ", before.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST_F(VaultHttp, MalformedQueriesGetNoReplyAndTheServerGoesOn)
{
    for (const char* query : {"action=ipcbaseqry", "action=unknown&", "action=recordquery&datestr=garbage&chan1=1001&",
                              "action=recordquery&chan1=1001&", "nothing=here"}) {
        int rc = 0;
        EXPECT_EQ(Curl(query, &rc), "") << query;
        EXPECT_EQ(rc, 52) << "empty reply: " << query;
    }

    // Raw requests: oversized, unknown method, split across segments.
    const int big = ConnectLoopback(port);
    const std::string junk(20000, 'x');
    ::send(big, junk.data(), junk.size(), MSG_NOSIGNAL);
    const int unknown = ConnectLoopback(port);
    ::send(unknown, "FOO / RTSP/1.0\r\nCSeq: 1\r\n\r\n", 27, MSG_NOSIGNAL);
    const int split = ConnectLoopback(port);
    const std::string request = "GET /manager?action=ipcbaseqry&time=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    for (size_t at = 0; at < request.size(); at += 7) {
        ::send(split, request.data() + at, std::min<size_t>(7, request.size() - at), MSG_NOSIGNAL);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_NE(ReadAll(split).find("\"name\":\"cam\""), std::string::npos);
    EXPECT_EQ(tarvo::net::WaitReadable(unknown, 100), 0) << "no reply to an unknown method";
    ::close(big);
    ::close(unknown);
    ::close(split);
    EXPECT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos);
}

// A query's body goes with it; a length that cannot be known, or that
// passes what one request may hold, is answered 400 or 413 and the
// connection ends.
TEST_F(VaultHttp, QueriesAreReadWholeAndUnknowableLengthsRefused)
{
    const std::string line = "GET /manager?action=ipcbaseqry&time=1 HTTP/1.1\r\nHost: x\r\n";
    const struct {
        std::string rest;
        const char* answer;
    } cases[] = {
        {"Content-Length: 5\r\n\r\nhello", "HTTP/1.0 200 OK"},
        {"Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.0 400 Bad Request"},
        {"Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", "HTTP/1.0 400 Bad Request"},
        {"Content-Length: five\r\n\r\n", "HTTP/1.0 400 Bad Request"},
        {"Content-Length: 18446744073709551616\r\n\r\n", "HTTP/1.0 413 Content Too Large"},
    };
    for (const auto& c : cases) {
        const int fd = ConnectLoopback(port);
        const std::string request = line + c.rest;
        ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        const std::string reply = ReadAll(fd);
        ::close(fd);
        EXPECT_EQ(reply.substr(0, reply.find("\r\n")), c.answer) << c.rest;
    }
}

TEST_F(VaultHttp, SilentConnectionsDoNotStarveOthers)
{
    server.StopService();
    server.Impl()->limits().maxSessions = 32;
    server.Impl()->limits().firstRequestTimeoutMs = 60000;
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    port = server.Impl()->ListenPort();
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i)
        idle.push_back(ConnectLoopback(port));

    // Every silent connection has been taken; the newest ones replaced the oldest.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos);
    for (int fd : idle)
        ::close(fd);
}

TEST_F(VaultHttp, EndedSessionsWaitingForTheHostDoNotCountAgainstTheLimit)
{
    server.StopService();
    server.Impl()->limits().maxSessions = 4;
    // Longer than any wait here: only the limit ends a silent connection.
    server.Impl()->limits().firstRequestTimeoutMs = 10 * tarvo::testsupport::kPeerWaitMs;
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    port = server.Impl()->ListenPort();
    // This host never removes a session: the ended ones outnumber the limit.
    constexpr size_t kQueries = 6;
    for (size_t i = 0; i < kQueries; ++i)
        EXPECT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos) << i;
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return host.LeaveCount() == kQueries; }, 30000));

    // Four silent connections are at the limit; a fifth takes the place of
    // the oldest. Each is listed before the next comes, which follows at
    // once: connections accepted within one millisecond are told apart.
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i) {
        silent.push_back(ConnectLoopback(port));
        const auto ceiling = std::chrono::steady_clock::now() + std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs);
        while (server.Impl()->SessionCount() != kQueries + silent.size() && std::chrono::steady_clock::now() < ceiling)
            std::this_thread::yield();
        ASSERT_EQ(server.Impl()->SessionCount(), kQueries + silent.size()) << i;
    }
    ASSERT_EQ(tarvo::net::WaitReadable(silent[0], tarvo::testsupport::kPeerWaitMs), 1) << "the oldest stays open";
    char byte = 0;
    EXPECT_EQ(::recv(silent[0], &byte, 1, 0), 0);
    for (size_t i = 1; i < silent.size(); ++i)
        EXPECT_EQ(tarvo::net::WaitReadable(silent[i], 0), 0) << i;
    for (int fd : silent)
        ::close(fd);
}

// Open descriptors of this process.
size_t OpenDescriptors()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(VaultHttp, EndedSessionsWaitingForTheHostHoldNoDescriptor)
{
    // A host that falls behind under a flood of short queries must not
    // leave the process without descriptors: this one takes no session out
    // of the list at all.
    ASSERT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos);
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return host.LeaveCount() == 1; }, 30000));
    const size_t before = OpenDescriptors();
    constexpr size_t kQueries = 20;
    for (size_t i = 0; i < kQueries; ++i)
        ASSERT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos) << i;
    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return host.LeaveCount() == kQueries + 1; }, 30000));
    EXPECT_EQ(server.Impl()->SessionCount(), kQueries + 1);
    // Each handle closes as its session's thread finishes. One more thread
    // may have come to wait for connections, with a descriptor of its own.
    EXPECT_TRUE(tarvo::testsupport::WaitFor([&] { return OpenDescriptors() <= before + 2; }, 30000))
        << OpenDescriptors() << " open, " << before << " before";
}

TEST_F(VaultHttp, IdleConnectionsTimeOut)
{
    server.StopService();
    server.Impl()->limits().firstRequestTimeoutMs = 200;
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    const int fd = ConnectLoopback(server.Impl()->ListenPort());
    // Closed by the server: the connection ends without a byte, well within
    // a wait that only a connection kept open would run out.
    ASSERT_EQ(tarvo::net::WaitReadable(fd, tarvo::testsupport::kPeerWaitMs), 1) << "still open";
    char byte = 0;
    EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);
    ::close(fd);
}

TEST_F(VaultHttp, QueriesOneAfterAnotherStartNoThreadsOfTheirOwn)
{
    CVaultlib_i& impl = *server.Impl();
    const auto allWaiting = [&] { return impl.WaitingServiceThreadCount() == impl.ServiceThreadCount(); };
    ASSERT_TRUE(tarvo::testsupport::WaitFor(allWaiting, 30000));
    const size_t kept = impl.ServiceThreadCount();
    for (int i = 0; i < 5; ++i) {
        EXPECT_NE(Curl("action=ipcbaseqry&").find("200 OK"), std::string::npos);
        ASSERT_TRUE(tarvo::testsupport::WaitFor(allWaiting, 30000));
        // The thread that serves a query hands the waiting on to one more
        // at most, which is kept for the next query.
        EXPECT_LE(impl.ServiceThreadCount(), kept + 1) << i;
    }
    EXPECT_EQ(host.LeaveCount(), 5u);
    EXPECT_EQ(server.StopService(), 1);
    EXPECT_EQ(impl.ServiceThreadCount(), 0u);
}

TEST_F(VaultHttp, ServiceLifecycle)
{
    char addr[128];
    uint16_t p = 0;
    EXPECT_EQ(server.GetClientAddr(nullptr, addr, p), 0);
    int dummy = 0;
    EXPECT_EQ(server.GetClientAddr(&dummy, addr, p), 0) << "not a session";
    server.RemoveClient(&dummy);  // unknown: left alone

    // A second start replaces the listener. Its connections wait for their
    // first request longer than any test runs: what ends them is the stop.
    server.Impl()->limits().firstRequestTimeoutMs = 10 * tarvo::testsupport::kPeerWaitMs;
    const uint16_t first = port;
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    EXPECT_EQ(ConnectLoopback(first), -1);
    port = server.Impl()->ListenPort();

    // Stop with a connection waiting ends its session at once.
    const int fd = ConnectLoopback(port);
    std::this_thread::sleep_for(50ms);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(server.StopService(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(tarvo::testsupport::kPeerWaitMs));
    EXPECT_EQ(server.Impl()->SessionCount(), 0u);
    EXPECT_EQ(ConnectLoopback(port), -1);
    ::close(fd);
    EXPECT_EQ(server.StartService(0, "198.51.100.7", 0), 0) << "not a local address";
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    port = server.Impl()->ListenPort();

    // Leaves are reported; the host removes the session.
    const size_t before = host.LeaveCount();
    Curl("action=ipcbaseqry&");
    for (int i = 0; i < 100 && host.LeaveCount() == before; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(host.LeaveCount(), before + 1);
}

// A host like Vaulthost: it asks for the peer on the session's thread and
// has another thread (its window's) remove the session while the leave
// callback has not yet returned. The removal must not wait for the
// session's thread, which frees the session itself as its body returns.
class RemovingHost : public FakeHost {
public:
    std::string peer;
    bool removedDuringLeave = false;
    std::atomic<int> leavesDone{0};

    void OnClientEvent(void* session, const RecClientEvent* event) override
    {
        char address[128] = {};
        uint16_t p = 0;
        if (server->GetClientAddr(session, address, p)) {
            std::lock_guard lock(mutex);
            peer = address;
        }
        FakeHost::OnClientEvent(session, event);
    }
    void OnClientLeave(void* session, int32_t leave) override
    {
        struct Removal {
            std::mutex lock;
            std::condition_variable signal;
            bool done = false;
        };
        const auto removal = std::make_shared<Removal>();
        std::thread remover([removal, server = server, session] {
            server->RemoveClient(session);
            std::lock_guard lock(removal->lock);
            removal->done = true;
            removal->signal.notify_all();
        });
        {
            std::unique_lock lock(removal->lock);
            // Only a removal that waits for this very thread runs out of time.
            removedDuringLeave = removal->signal.wait_for(lock, 60s, [&] { return removal->done; });
        }
        // A removal still waiting for this thread ends once it returns.
        if (removedDuringLeave)
            remover.join();
        else
            remover.detach();
        FakeHost::OnClientLeave(session, leave);
        ++leavesDone;
    }
};

TEST(VaultSessions, ARemovalFromAnotherThreadDuringTheLeaveNeitherWaitsNorLeaks)
{
    vault::testing::TempRecordRoot root{"removal"};
    RemovingHost host;
    CVaultlib server;
    host.server = &server;
    server.SetClientLoginCB(&host);
    ASSERT_EQ(server.StartService(0, "127.0.0.1", 0), 1);
    const uint16_t port = server.Impl()->ListenPort();

    const int fd = ConnectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string request = "GET /manager?action=ipcbaseqry&time=1 HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_NE(ReadAll(fd).find("\"Response\":\"Success\""), std::string::npos);
    ::close(fd);

    ASSERT_TRUE(tarvo::testsupport::WaitFor([&] { return host.leavesDone == 1; }, 120000));
    EXPECT_TRUE(host.removedDuringLeave);
    EXPECT_EQ(host.peer, "127.0.0.1");
    EXPECT_EQ(server.Impl()->SessionCount(), 0u);
    // The session's own thread frees it; under the sanitizers a session
    // freed twice, or never, fails here or at exit.
    EXPECT_EQ(server.StopService(), 1);
    server.SetClientLoginCB(nullptr);
}

}  // namespace
