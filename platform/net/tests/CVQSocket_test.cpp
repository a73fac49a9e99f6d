/*
 * Exercises CVQSocket over real loopback connections, both as a listener with accept threads and
 * as a connected client. Two kinds of handler stand behind the listeners: one stores accepted
 * connections for the test thread to use, the other serves each connection inside the accept
 * callback and so keeps its thread busy. The tests drive the far end with plain socket calls and
 * watch counters, thread counts and log text. Listeners ask for port 0 and read the chosen port
 * back, so runs do not collide on a fixed number.
 */
#include "net/CVQSocket.h"
#include "log/Log.h"
#include "net/SocketUtil.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "support/ConnectLoopback.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

namespace {

using tarvo::testsupport::ConnectLoopback;

// Keeps every accepted connection in a CVQSocket, or refuses them all.
class Collector : public ITCPHandler {
public:
    explicit Collector(bool take = true) : m_take(take) {}
    bool OnAccept(int handle) override
    {
        // On false the handle is left open here; closing it is the listener's part, which the test
        // of refused connections checks.
        if (!m_take)
            return false;
        auto s = std::make_unique<CVQSocket>();
        if (s->Create(CVQSocket::kTcp) != 0 || s->SetSocket(handle) != 0)
            return false;
        // Accept threads add to the vector while the test thread looks into it in WaitFor.
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(std::move(s));
        return true;
    }
    // Looks up to 200 times, 10 ms apart, so about two seconds, then gives null. The pointer stays
    // good when later connections make the vector grow, since only the unique_ptr moves and not
    // the socket it owns.
    CVQSocket* WaitFor(size_t index)
    {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_sockets.size() > index)
                    return m_sockets[index].get();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }

private:
    bool m_take;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<CVQSocket>> m_sockets;
};

// handler is declared before server, so it is destroyed after it and outlives the listener that
// calls it.
struct Listening : ::testing::Test {
    Collector handler;
    CVQSocket server;
    uint16_t port = 0;
    void SetUp() override
    {
        ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
        ASSERT_EQ(server.Listen(&handler, nullptr, 200, 0, "127.0.0.1"), 0);
        port = server.LocalPort();
        ASSERT_NE(port, 0);
    }
    void TearDown() override { server.Close(); }
};

TEST_F(Listening, AcceptedConnectionReceivesSendsAndKnowsItsPeer)
{
    const int client = ConnectLoopback(port);
    ASSERT_GE(client, 0);
    CVQSocket* conn = handler.WaitFor(0);
    ASSERT_NE(conn, nullptr);

    char buf[64] = {};
    // Recv gives 0 both for a time-out and for a closed peer; the end of this test meets the
    // second case.
    EXPECT_EQ(conn->Recv(buf, sizeof buf, 20), 0) << "nothing sent yet: time-out";
    ASSERT_EQ(::send(client, "hello", 5, 0), 5);
    EXPECT_EQ(conn->Recv(buf, sizeof buf, 1000), 5);
    EXPECT_STREQ(buf, "hello");

    EXPECT_EQ(conn->BlockSend("ok", 2, 0), 2);
    char back[3] = {};
    EXPECT_EQ(::recv(client, back, 2, MSG_WAITALL), 2);
    EXPECT_STREQ(back, "ok");

    char addr[128] = {};
    uint16_t peerPort = 0;
    EXPECT_EQ(conn->GetPeerAddr(addr, peerPort), 0);
    EXPECT_STREQ(addr, "127.0.0.1");
    sockaddr_in local{};
    socklen_t len = sizeof local;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&local), &len);
    // The port the server sees as its peer's is the client's own local port, which the system
    // picked at connect.
    EXPECT_EQ(peerPort, ntohs(local.sin_port));

    ::close(client);
    EXPECT_EQ(conn->Recv(buf, sizeof buf, 1000), 0) << "closed by the peer";
}

TEST_F(Listening, BlockSendDeliversLargeBuffersWhole)
{
    const int client = ConnectLoopback(port);
    CVQSocket* conn = handler.WaitFor(0);
    ASSERT_NE(conn, nullptr);
    std::vector<unsigned char> data(8 << 20);
    // The pattern repeats only every 256 bytes, because 7 is odd: byte 37 is 259 mod 256, which is
    // 3. Lost or shifted pieces therefore show up in the comparison unless the shift is a multiple
    // of 256.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    std::vector<unsigned char> got(data.size());
    // The reader has to run beside the send: 8 MiB can exceed what the socket buffers hold, and
    // BlockSend would then wait for room that nobody makes. It is joined before got is compared.
    std::thread reader([&] { ::recv(client, got.data(), got.size(), MSG_WAITALL); });
    EXPECT_EQ(conn->BlockSend(data.data(), static_cast<int>(data.size()), 0), static_cast<int>(data.size()));
    reader.join();
    EXPECT_EQ(got, data);
    ::close(client);
}

TEST_F(Listening, BlockSendGivesUpOnAReaderThatStalls)
{
    const int client = ConnectLoopback(port);
    CVQSocket* conn = handler.WaitFor(0);
    ASSERT_NE(conn, nullptr);
    // Nobody reads from the client, so the kernel buffers take the first part and then stay full.
    // That is why the count must be above 0 and yet short of 64 MiB.
    std::vector<unsigned char> data(64 << 20);
    const int sent = conn->BlockSend(data.data(), static_cast<int>(data.size()), 100);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size()));
    ::close(client);
}

TEST_F(Listening, ShutdownWakesABlockedReceive)
{
    const int client = ConnectLoopback(port);
    CVQSocket* conn = handler.WaitFor(0);
    ASSERT_NE(conn, nullptr);
    std::thread waker([&] {
        // The pause lets the main thread get into Recv first. Should the shutdown win the race,
        // Recv has nothing to wait for and the expectations still hold.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        conn->Shutdown();
    });
    char buf[16];
    const auto t0 = std::chrono::steady_clock::now();
    // A receive time-out beyond the ceiling only a hang reaches: the
    // shutdown is what ends the wait.
    EXPECT_LE(conn->Recv(buf, sizeof buf, 600000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::minutes(1));
    waker.join();
    ::close(client);
}

TEST_F(Listening, ConnectedClientReceivesExactlyAndSendsWhileAnotherThreadReads)
{
    CVQSocket client;
    ASSERT_EQ(client.Connect("127.0.0.1", port, 5000), 0);
    CVQSocket* conn = handler.WaitFor(0);
    ASSERT_NE(conn, nullptr);

    // Exactly the asked length, gathered over separate segments.
    std::thread writer([&] {
        conn->BlockSend("abc", 3, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        conn->BlockSend("defgh", 5, 0);
    });
    char buf[16] = {};
    // The six bytes are "abc" and the first three of "defgh". The "gh" left over satisfies the
    // two-byte receive after the join, so surplus bytes must not be lost between calls.
    EXPECT_EQ(client.BlockRecv(buf, 6, 5000, nullptr), 6);
    EXPECT_STREQ(buf, "abcdef");
    writer.join();
    EXPECT_EQ(client.BlockRecv(buf, 2, 5000, nullptr), 2);

    // A reader blocked on the socket while this thread sends (a stop message).
    std::atomic<int> got{-2};
    // got starts at -2, a value distinct from the -1 that a receive on a closed socket gives. The
    // "ok" that ends this receive is sent only after "stop" has arrived. If a send had to wait for
    // the pending receive, the reader would run out its five seconds and got would not be 2.
    std::thread reader([&] { got = client.BlockRecv(buf, 2, 5000, nullptr); });
    EXPECT_EQ(client.BlockSend("stop", 4, 0), 4);
    char seen[5] = {};
    EXPECT_EQ(conn->Recv(seen, 4, 5000), 4);
    EXPECT_STREQ(seen, "stop");
    conn->BlockSend("ok", 2, 0);
    reader.join();
    EXPECT_EQ(got, 2);

    // Short reads: the time-out sets ETIMEDOUT, a closed peer leaves errno 0.
    conn->BlockSend("x", 1, 0);
    // One byte of the four asked for arrives; the time-out hands over that byte and does not drop
    // it.
    EXPECT_EQ(client.BlockRecv(buf, 4, 100, nullptr), 1);
    EXPECT_EQ(errno, ETIMEDOUT);
    conn->BlockSend("yz", 2, 0);
    conn->Shutdown();
    // A stale error is planted so that the 0 seen afterwards must have been set by BlockRecv. The
    // two bytes sent before the shutdown are still delivered ahead of the end of the stream.
    errno = EINVAL;
    EXPECT_EQ(client.BlockRecv(buf, 4, 5000, nullptr), 2);
    EXPECT_EQ(errno, 0);
    client.Close();
    EXPECT_EQ(client.BlockRecv(buf, 1, 10, nullptr), -1) << "closed";
}

TEST(CVQSocket, ConnectFailuresSetTheError)
{
    // A port that was just free refuses.
    int freePort = 0;
    {
        CVQSocket probe;
        Collector handler;
        probe.Create(CVQSocket::kTcp);
        ASSERT_EQ(probe.Listen(&handler, nullptr, 1, 0, "127.0.0.1"), 0);
        // The port is noted while the probe still listens; the end of the scope destroys the probe
        // and frees the port for the refused connect below.
        freePort = probe.LocalPort();
    }
    CVQSocket s;
    errno = 0;
    EXPECT_NE(s.Connect("127.0.0.1", static_cast<uint16_t>(freePort), 5000), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    EXPECT_NE(s.Connect("", 80, 100), 0);
    // The top-level domain "invalid" is reserved and never resolves, so this fails at the name
    // lookup and not at the connect.
    EXPECT_NE(s.Connect("no-such-host.invalid", 80, 1000), 0);
    // No connect on s has succeeded, so the receive must fail; freePort merely lends its memory as
    // a buffer.
    EXPECT_EQ(s.BlockRecv(&freePort, 1, 10, nullptr), -1);
}

TEST(CVQSocket, RefusedConnectionsAreClosedAndCloseStopsListening)
{
    Collector refuser(false);
    CVQSocket server;
    ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
    ASSERT_EQ(server.Listen(&refuser, nullptr, 200, 0, "127.0.0.1"), 0);
    const uint16_t port = server.LocalPort();
    const int client = ConnectLoopback(port);
    ASSERT_GE(client, 0);
    // A close by the other side also makes a socket readable. Waiting here first, with a limit,
    // keeps the recv below from hanging if the refusal never comes.
    ASSERT_EQ(tarvo::net::WaitReadable(client, 2000), 1);
    char c;
    EXPECT_EQ(::recv(client, &c, 1, 0), 0) << "the library closed the refused connection";
    ::close(client);

    server.Close();
    EXPECT_EQ(ConnectLoopback(port), -1);
}

TEST(CVQSocket, SeveralAcceptThreadsTakeEachConnectionOnceAndAllStopAtClose)
{
    Collector handler;
    CVQSocket server;
    ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
    // The first number is how many threads wait for connections and the second how many there may
    // be in all; here the two are equal.
    ASSERT_EQ(server.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {4, 4}), 0);
    const uint16_t port = server.LocalPort();
    constexpr int kConnections = 64;
    std::vector<int> clients(kConnections, -1);
    std::vector<std::thread> connecting;
    // Each thread writes only its own element, and the vector has its full size beforehand, so the
    // writes need no lock.
    for (int i = 0; i < kConnections; ++i)
        connecting.emplace_back([&, i] { clients[static_cast<size_t>(i)] = ConnectLoopback(port); });
    for (auto& t : connecting)
        t.join();
    std::set<uint16_t> peers;
    for (int i = 0; i < kConnections; ++i) {
        ASSERT_GE(clients[static_cast<size_t>(i)], 0);
        CVQSocket* accepted = handler.WaitFor(static_cast<size_t>(i));
        ASSERT_NE(accepted, nullptr) << i;
        char address[128];
        uint16_t peerPort = 0;
        ASSERT_EQ(accepted->GetPeerAddr(address, peerPort), 0);
        // All clients are still open here and share one destination, so their source ports differ.
        // A connection stored twice would repeat a port and leave fewer than 64 in the set.
        peers.insert(peerPort);
    }
    EXPECT_EQ(peers.size(), static_cast<size_t>(kConnections)) << "each connection accepted once";
    for (int fd : clients)
        ::close(fd);

    server.Close();
    EXPECT_EQ(ConnectLoopback(port), -1);
}

// Serves each connection inside OnAccept: echoes what arrives until the
// peer closes.
class Echo : public ITCPHandler {
public:
    std::atomic<int> inside{0}, served{0};
    bool OnAccept(int handle) override
    {
        ++inside;
        char buf[256];
        // Ends on 0, when the peer closes, and on an error alike.
        for (ssize_t n; (n = ::recv(handle, buf, sizeof buf, 0)) > 0;)
            ::send(handle, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        ::close(handle);
        // inside falls before served rises, so a test that sees served reach a count knows those
        // connections have already left inside.
        --inside;
        ++served;
        // The handler has closed the handle itself by now; true tells the listener that the
        // connection was taken.
        return true;
    }
};

// The recv has no time limit, so call this only for a connection that is being served or soon will
// be; one still queued behind busy threads would block the test.
bool Echoes(int fd)
{
    char back[4] = {};
    return ::send(fd, "ping", 4, MSG_NOSIGNAL) == 4 && ::recv(fd, back, 4, MSG_WAITALL) == 4 &&
           std::string(back, 4) == "ping";
}

TEST(CVQSocket, AcceptThreadsServeTheirConnectionsWhileAnotherWaitsUpToTheLimit)
{
    using tarvo::testsupport::WaitFor;
    constexpr int kWait_ms = 30000;
    Echo handler;
    CVQSocket server;
    ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
    // One thread is kept waiting and at most eight exist, so reaching six connections in service
    // requires threads to be started on demand.
    ASSERT_EQ(server.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {1, 8, 300}), 0);
    const uint16_t port = server.LocalPort();
    EXPECT_EQ(server.AcceptThreadCount(), 1u);

    // One thread waits at first; each served connection hands the waiting on.
    std::vector<int> clients;
    for (int i = 0; i < 6; ++i)
        clients.push_back(ConnectLoopback(port));
    ASSERT_TRUE(WaitFor([&] { return handler.inside == 6; }, kWait_ms));
    for (int fd : clients)
        EXPECT_TRUE(Echoes(fd));

    // At eight threads, further connections wait until one is free.
    for (int i = 0; i < 4; ++i)
        clients.push_back(ConnectLoopback(port));
    // Ten connections are open but only eight threads may exist, so two stay queued. Their
    // connects succeed all the same, because the kernel completes the handshake before anyone
    // accepts.
    ASSERT_TRUE(WaitFor([&] { return handler.inside == 8; }, kWait_ms));
    // Gives a ninth thread time to appear, if the limit did not hold, before the counts are
    // checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(handler.inside, 8);
    EXPECT_EQ(server.AcceptThreadCount(), 8u);
    ::close(clients[0]);
    ::close(clients[1]);
    // Two connections ended and the two queued ones took their threads, which brings inside back
    // to 8. All the remaining clients are now in service, so the echo on the last one cannot
    // block.
    ASSERT_TRUE(WaitFor([&] { return handler.served == 2 && handler.inside == 8; }, kWait_ms));
    EXPECT_TRUE(Echoes(clients[9]));

    // Idle, the threads beyond the one kept waiting end.
    for (size_t i = 2; i < clients.size(); ++i)
        ::close(clients[i]);
    ASSERT_TRUE(WaitFor([&] { return handler.served == 10; }, kWait_ms));
    ASSERT_TRUE(WaitFor([&] { return server.AcceptThreadCount() == 1; }, kWait_ms));
    EXPECT_EQ(server.WaitingAcceptThreadCount(), 1u);

    server.Close();
    EXPECT_EQ(server.AcceptThreadCount(), 0u);
    EXPECT_EQ(ConnectLoopback(port), -1);
}

// A listener whose further accept threads cannot start while `failing`.
class ThreadStartsFail : public CVQSocket {
public:
    // Atomic because the test thread sets it while accept threads read it in NewAcceptThread.
    std::atomic<bool> failing{false};

protected:
    std::thread NewAcceptThread() override
    {
        // The same exception type and code that the std::thread constructor uses when the system
        // has no thread to give.
        if (failing)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return CVQSocket::NewAcceptThread();
    }
};

std::string ReadLog(const std::filesystem::path& folder)
{
    std::string all;
    // Directory order is unspecified, so the text suits counting phrases but not judging their
    // order across files.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        all += tarvo::testsupport::ReadText(e.path());
    return all;
}

// When no thread can be started to wait for the next connection, the last
// waiting one goes on accepting and refuses what it takes, with one log line,
// rather than leave connections unanswered; once threads start again every
// connection is served and the log says so.
TEST(CVQSocket, ConnectionsAreRefusedWhileNoAcceptThreadCanStartAndServedAfter)
{
    using tarvo::testsupport::WaitFor;
    constexpr int kWait_ms = 30000;
    // The process id keeps test processes running at the same time out of each other's folder.
    const auto logs = std::filesystem::temp_directory_path() / ("cvqsocket_log_" + std::to_string(::getpid()));
    ASSERT_TRUE(StartUpLog(logs.c_str()));
    Echo handler;
    ThreadStartsFail server;
    ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
    ASSERT_EQ(server.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {1, 8, 30000}), 0);
    const uint16_t port = server.LocalPort();

    // Set only after Listen, so the first accept thread starts normally and just the further ones
    // fail.
    server.failing = true;
    for (int i = 0; i < 3; ++i) {
        const int refused = ConnectLoopback(port);
        char byte;
        // Waiting for the end of each connection before opening the next makes the number of
        // refusals exactly 3, which the log check relies on.
        EXPECT_EQ(::recv(refused, &byte, 1, 0), 0) << "refused at once, not left waiting";
        ::close(refused);
    }
    EXPECT_EQ(handler.served, 0);
    EXPECT_EQ(server.AcceptThreadCount(), 1u);

    server.failing = false;
    // Both clients are open together, so serving the second while the first is still held needs a
    // newly started thread.
    const int first = ConnectLoopback(port), second = ConnectLoopback(port);
    EXPECT_TRUE(Echoes(first));
    EXPECT_TRUE(Echoes(second));
    ::close(first);
    ::close(second);
    ASSERT_TRUE(WaitFor([&] { return handler.served == 2; }, kWait_ms));
    // The server is closed before the log, and the files are read only after both.
    server.Close();
    CleanUpLog();

    const std::string log = ReadLog(logs);
    std::filesystem::remove_all(logs);
    const auto count = [&](const char* text) {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("no thread to serve connections can be started"), 1u) << log;
    // The 3 matches the loop of refused connects above, while the line that reports the trouble
    // may appear once only, however many were refused.
    EXPECT_EQ(count("start again (3 connections were refused meanwhile)"), 1u) << log;
}

TEST(CVQSocket, ShutdownStopsAcceptingWhileServedConnectionsGoOn)
{
    using tarvo::testsupport::WaitFor;
    Echo handler;
    CVQSocket server;
    ASSERT_EQ(server.Create(CVQSocket::kTcp), 0);
    ASSERT_EQ(server.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {2, 4, 30000}), 0);
    const uint16_t port = server.LocalPort();
    const int client = ConnectLoopback(port);
    // Shutdown must find one connection in service; without this wait it could come before the
    // connection was accepted.
    ASSERT_TRUE(WaitFor([&] { return handler.inside == 1; }, 30000));

    server.Shutdown();
    EXPECT_EQ(ConnectLoopback(port), -1) << "no longer listening";
    // The count left is 1 because the thread inside OnAccept is still echoing; it ends only after
    // the client closes.
    ASSERT_TRUE(WaitFor([&] { return server.AcceptThreadCount() == 1; }, 30000)) << "the waiting threads ended";
    EXPECT_TRUE(Echoes(client)) << "the served connection goes on";
    ::close(client);
    ASSERT_TRUE(WaitFor([&] { return server.AcceptThreadCount() == 0; }, 30000));
    EXPECT_EQ(handler.served, 1);
    server.Close();
}

TEST(CVQSocket, ListenFailures)
{
    Collector handler;
    struct Case {
        const char* address;
        const char* why;
    } cases[] = {
        {"192.0.2.1", "not a local address"},
        {"not-an-address", "not dotted IPv4"},
    };
    CVQSocket noThreads;
    ASSERT_EQ(noThreads.Create(CVQSocket::kTcp), 0);
    EXPECT_NE(noThreads.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {0, 0}), 0) << "no accept thread";
    // Four threads cannot be kept waiting when only two may exist.
    EXPECT_NE(noThreads.Listen(&handler, nullptr, 200, 0, "127.0.0.1", {4, 2}), 0) << "fewer in all than waiting";
    for (const auto& c : cases) {
        CVQSocket s;
        ASSERT_EQ(s.Create(CVQSocket::kTcp), 0);
        EXPECT_NE(s.Listen(&handler, nullptr, 200, 0, c.address), 0) << c.why;
        s.Close();
    }
    CVQSocket first, second;
    first.Create(CVQSocket::kTcp);
    second.Create(CVQSocket::kTcp);
    ASSERT_EQ(first.Listen(&handler, nullptr, 200, 0, "127.0.0.1"), 0);
    // Takes the port the system gave to first, which is still listening, so the clash is certain
    // without a fixed port number.
    EXPECT_NE(second.Listen(&handler, nullptr, 200, first.LocalPort(), "127.0.0.1"), 0) << "port in use";
    EXPECT_NE(first.Create(2), 0);
    CVQSocket fresh;
    // Repeated on an unused socket, so that the refusal is seen to come from the type and not from
    // first already listening.
    EXPECT_NE(fresh.Create(2), 0) << "only TCP";
}

}  // namespace
