/*
 * Runs the file server on a loopback port and talks to it through curl, wget and raw sockets, then
 * checks both what the clients received and what the server reported. The reports gather in a
 * recorder under its mutex; since they may arrive after the client is done, tests wait for an
 * expected count before they read them. Settings are changed before the server starts, because the
 * start is what hands them over. One test checks the pacing arithmetic alone, without a server.
 */
#include "fwpush/httpserver/CHTTPServer.h"

#include "fwpush/slogger/Appender.h"
#include "fwpush/slogger/Logger.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

namespace fs = std::filesystem;
using namespace httpserver;
using tarvo::testsupport::kPeerWaitMs;
using tarvo::testsupport::RunProgram;
using tarvo::testsupport::WaitFor;

namespace {

// Records every report of the server.
class Recorder : public IHTTPServerStatusHandler {
public:
    struct Closed {
        std::string address;
        int port;
        int reason;
        std::uint64_t bytes;
        std::uint32_t durationMs;
    };
    // Refused connections are recorded as well, so the size of `accepted` counts every connection
    // reported, kept or not.
    void OnNewConnection(const std::string& address, int, bool refused, bool perClient) override
    {
        std::lock_guard lock(mutex);
        accepted.push_back({address, refused, perClient});
    }
    void OnConnectionClosed(const std::string& address, int port, int reason, std::uint64_t bytes,
                            std::uint32_t durationMs) override
    {
        std::lock_guard lock(mutex);
        closed.push_back({address, port, reason, bytes, durationMs});
    }
    void OnDataSent(const std::string&, int port, std::uint32_t bytes) override
    {
        std::lock_guard lock(mutex);
        // Summed by client port, the one value that tells connections from the same address apart.
        // The sum can then be held against the total given when that connection closes.
        sentByPort[port] += bytes;
    }
    void OnDataReceived(const std::string&, int, std::uint32_t bytes) override
    {
        std::lock_guard lock(mutex);
        received += bytes;
    }
    void OnRequest(const std::string&, int, const std::string& url, int method, int status) override
    {
        std::lock_guard lock(mutex);
        requests.push_back({url, method, status});
    }
    std::size_t ClosedCount()
    {
        std::lock_guard lock(mutex);
        return closed.size();
    }
    // Returns a copy, so the caller can walk it without the lock while further reports come in.
    std::vector<Closed> ClosedList()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
    struct Accepted {
        std::string address;
        bool refused, perClient;
    };
    struct Request {
        std::string url;
        int method, status;
    };
    std::mutex mutex;
    std::vector<Accepted> accepted;
    std::vector<Closed> closed;
    std::map<int, std::uint64_t> sentByPort;
    std::uint64_t received = 0;
    std::vector<Request> requests;
};

// Keeps log lines in memory for the tests that check what was written. The lines are read under
// its mutex, because the server's threads may still be logging.
class LineSink : public slogger::Appender {
public:
    int Append(const std::string& line) override
    {
        std::lock_guard lock(mutex);
        lines.push_back(line);
        return 1;
    }
    bool Open() override { return true; }
    void Close() override {}
    std::mutex mutex;
    std::vector<std::string> lines;
};

std::string Sha256(const std::string& data)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
    std::string hex;
    // Room for two hex digits and the terminating zero.
    char b[3];
    for (unsigned char d : digest) std::snprintf(b, sizeof b, "%02x", d), hex += b;
    return hex;
}

// The same seed gives the same bytes in each run, so a failed comparison can be repeated.
// Different seeds keep the test files from having equal content.
std::string RandomData(std::size_t size, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    return data;
}

// A raw client from `source` (127.0.0.1 or another loopback address).
int Connect(int port, const char* source = "127.0.0.1")
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int fd, const std::string& text)
{
    std::size_t off = 0;
    // One send may take only part of the text, so the loop goes on from where it stopped.
    // MSG_NOSIGNAL turns a closed connection into an error return instead of a SIGPIPE that would
    // end the test program. The failure is not reported here; a test notices it in the reply.
    while (off < text.size()) {
        ssize_t n = ::send(fd, text.data() + off, text.size() - off, MSG_NOSIGNAL);
        if (n <= 0) return;
        off += static_cast<std::size_t>(n);
    }
}

// Everything until the server closes (or the peer wait runs out).
std::string ReadToEnd(int fd)
{
    std::string all;
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    // The time limit applies to each wait for data, not to the whole reply, so a slow but steady
    // download may take longer than kPeerWaitMs.
    while (::poll(&p, 1, kPeerWaitMs) > 0) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A reset ends the loop just as an orderly close does, and what arrived before it is still
        // returned.
        if (n <= 0) break;
        all.append(buf, static_cast<std::size_t>(n));
    }
    return all;
}

// The folder and its files are made once and shared by the tests, while settings, recorder and
// server are new for each one. A test that adds to the served root should therefore remove its
// additions, as the listing test does.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The process id keeps test programs running side by side out of each other's folder; what
        // an earlier run with the same id left there is removed first.
        dir = fs::temp_directory_path() / ("fwpush_server_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "root/fw");
        big = RandomData(3 << 20, 1);
        std::ofstream(dir / "root/fw/big.bin", std::ios::binary) << big;
        mid = RandomData(1 << 20, 3);
        std::ofstream(dir / "root/fw/mid.bin", std::ios::binary) << mid;
        std::ofstream(dir / "root/small.txt", std::ios::binary) << "small file\n";
        // The size is chosen against the speed limits used below: 20480 bytes take 5 s at 4096
        // bytes a second and 2 s at 10240.
        std::ofstream(dir / "root/slow.bin", std::ios::binary) << RandomData(20480, 2);
    }
    static void TearDownTestSuite() { fs::remove_all(dir); }

    void SetUp() override
    {
        settings.root = (dir / "root").string();
        settings.bindAddress = "127.0.0.1";
        // Port 0 lets the system pick a free one, which StartServer then reads back for the URL.
        settings.port = 0;
        settings.listFolders = 1;
        settings.maxConnections = 1000;
        settings.statusHandler = &recorder;
    }
    // Also runs after tests that have stopped the server themselves, so a second Stop has to be
    // harmless.
    void TearDown() override { server.Stop(); }

    void StartServer()
    {
        ASSERT_EQ(server.Start(settings), CHTTPServer::kStarted);
        url = "http://127.0.0.1:" + std::to_string(server.BoundPort());
    }
    int Curl(std::vector<std::string> args, const fs::path& out)
    {
        // The time limit makes a transfer that hangs fail the test instead of blocking it. `out`
        // takes what curl prints, such as the status from -w or the header from -I; with -o the
        // body goes elsewhere.
        args.insert(args.begin(), {"curl", "-s", "--max-time", "120"});
        tarvo::testsupport::Redirect redirect;
        redirect.out = out;
        return RunProgram(args, redirect);
    }

    static inline fs::path dir;
    static inline std::string big;
    static inline std::string mid;
    ServerSettings settings;
    Recorder recorder;
    // Declared after the recorder, hence destroyed before it: the handler pointer in the settings
    // stays valid for as long as the server exists.
    CHTTPServer server;
    std::string url;
};

}  // namespace

TEST_F(ServerTest, CurlFetchesWholeFilesRangesAndHeads)
{
    StartServer();
    fs::path out = dir / "curl.out";
    ASSERT_EQ(Curl({url + "/fw/big.bin", "-o", out.string()}, {}), 0);
    EXPECT_EQ(Sha256(tarvo::testsupport::ReadText(out)), Sha256(big));

    // Both ends of an HTTP byte range are included, so 100-199 is 100 bytes, the same as
    // substr(100, 100).
    ASSERT_EQ(Curl({"-r", "100-199", "-w", "%{http_code}", url + "/fw/big.bin", "-o", out.string()}, dir / "code"), 0);
    EXPECT_EQ(tarvo::testsupport::ReadText(dir / "code"), "206");
    EXPECT_EQ(tarvo::testsupport::ReadText(out), big.substr(100, 100));

    ASSERT_EQ(Curl({"-I", url + "/fw/big.bin"}, out), 0);
    std::string head = tarvo::testsupport::ReadText(out);
    // rfind from position 0 can match only at the very start, so this checks that the text begins
    // with the status line.
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Content-Length: " + std::to_string(big.size()) + "\r\n"), std::string::npos);

    ASSERT_EQ(Curl({"-w", "%{http_code}", url + "/nothing", "-o", "/dev/null"}, dir / "code"), 0);
    EXPECT_EQ(tarvo::testsupport::ReadText(dir / "code"), "404");

    // Four curl runs make four connections. The last close may be reported only after curl has
    // exited, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 4; }, kPeerWaitMs));
    // Held to the end of the test, so the fields are read directly below: ClosedCount and
    // ClosedList take the same mutex, which cannot be locked twice by one thread.
    std::lock_guard lock(recorder.mutex);
    for (const auto& c : recorder.closed) {
        EXPECT_EQ(c.reason, kResponseSent);
        EXPECT_EQ(recorder.sentByPort[c.port], c.bytes);  // every byte reported once
    }
    // The reported bytes include the response header, so the total is larger than the file.
    EXPECT_GT(recorder.closed[0].bytes, big.size());
    ASSERT_EQ(recorder.requests.size(), 4u);
    EXPECT_EQ(recorder.requests[0].url, "/fw/big.bin");
    EXPECT_EQ(recorder.requests[2].method, kHead);
    EXPECT_EQ(recorder.requests[3].status, 404);
}

TEST_F(ServerTest, WgetResumesExactly)
{
    StartServer();
    fs::path out = dir / "resumed.bin";
    // The file starts out with its first 123457 bytes, so wget -c asks only for the 3022271 that
    // remain of 3145728. A wrong offset would show in the hash, and a full resend in the status,
    // which must be 206.
    std::ofstream(out, std::ios::binary) << big.substr(0, 123457);
    ASSERT_EQ(RunProgram({"wget", "-q", "-c", "-O", out.string(), url + "/fw/big.bin"}), 0);
    EXPECT_EQ(Sha256(tarvo::testsupport::ReadText(out)), Sha256(big));
    std::lock_guard lock(recorder.mutex);
    ASSERT_EQ(recorder.requests.size(), 1u);
    EXPECT_EQ(recorder.requests[0].status, 206);
}

TEST_F(ServerTest, TwoHundredParallelDownloads)
{
    StartServer();
    fs::create_directories(dir / "parallel");
    // A curl config file with one url and output pair for each transfer; a single curl process
    // then runs all of them.
    std::ofstream config(dir / "parallel.cfg");
    for (int i = 0; i < 200; ++i)
        config << "url = \"" << url << "/fw/mid.bin\"\noutput = \"" << (dir / "parallel" / std::to_string(i)).string()
               << "\"\n";
    config.close();
    // --parallel-immediate makes curl open new connections at once rather than wait to see whether
    // one can be shared, so the transfers really overlap. The limit of 1000 connections from SetUp
    // leaves room for all 200.
    ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "300", "--parallel", "--parallel-immediate", "--parallel-max",
                          "200", "-K", (dir / "parallel.cfg").string()}),
              0);
    std::string want = Sha256(mid);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(Sha256(tarvo::testsupport::ReadText(dir / "parallel" / std::to_string(i))), want) << i;
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 200; }, kPeerWaitMs));
    for (const auto& c : recorder.ClosedList()) EXPECT_EQ(c.reason, kResponseSent);
    EXPECT_EQ(server.OpenConnections(), 0);
}

TEST_F(ServerTest, ConnectionLimits)
{
    settings.maxConnections = 3;
    settings.maxConnectionsPerClient = 2;
    StartServer();
    int port = server.BoundPort();
    auto acceptedCount = [&] {
        std::lock_guard lock(recorder.mutex);
        return recorder.accepted.size();
    };
    int a = Connect(port), b = Connect(port);
    // Waiting for each report before the next connect fixes the order of the entries in
    // `accepted`, which the checks by index below rely on.
    ASSERT_TRUE(WaitFor([&] { return acceptedCount() == 2; }, kPeerWaitMs));
    int c = Connect(port);  // third from 127.0.0.1: refused by the per-client limit, with an answer
    ASSERT_TRUE(WaitFor([&] { return acceptedCount() == 3; }, kPeerWaitMs));
    const std::string busy = ReadToEnd(c);
    EXPECT_EQ(busy.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << busy;
    EXPECT_NE(busy.find("\r\nRetry-After: 5\r\n"), std::string::npos) << busy;
    EXPECT_NE(busy.find("\r\n\r\n503 Service Unavailable - VQ HTTP Server"), std::string::npos) << busy;
    int d = Connect(port, "127.0.0.2");  // another client is kept
    ASSERT_TRUE(WaitFor([&] { return acceptedCount() == 4; }, kPeerWaitMs));
    int e = Connect(port, "127.0.0.3");  // over the total: told so too
    ASSERT_TRUE(WaitFor([&] { return acceptedCount() == 5; }, kPeerWaitMs));
    const std::string full = ReadToEnd(e);
    EXPECT_EQ(full.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << full;
    EXPECT_NE(full.find("\r\nRetry-After: 5\r\n"), std::string::npos) << full;
    {
        std::lock_guard lock(recorder.mutex);
        const auto& r = recorder.accepted;
        EXPECT_FALSE(r[0].refused || r[1].refused);
        EXPECT_TRUE(r[2].refused && r[2].perClient);
        EXPECT_FALSE(r[3].refused);
        EXPECT_EQ(r[3].address, "127.0.0.2");
        EXPECT_TRUE(r[4].refused && !r[4].perClient);
    }
    // The refusals around it have not disturbed d: it is still served.
    SendAll(d, "GET /small.txt HTTP/1.1\r\n\r\n");
    EXPECT_NE(ReadToEnd(d).find("\r\n\r\nsmall file\n"), std::string::npos);
    for (int fd : {a, b, c, d, e}) ::close(fd);
}

// A client that has gone from a connection whose worker has not seen it yet
// (here a throttled download waiting for its next chunk; under load, one
// whose response has just gone out) holds it no longer: its next
// connection is no refusal below the limit.
TEST_F(ServerTest, AConnectionItsClientHasLeftNoLongerCountsAgainstItsLimit)
{
    settings.maxConnectionsPerClient = 1;
    settings.maxSpeed = 1024;  // the server sends the next chunk of big.bin seconds later
    StartServer();
    const int port = server.BoundPort();
    const int first = Connect(port);
    SendAll(first, "GET /fw/big.bin HTTP/1.1\r\n\r\n");
    char bytes[256];
    // Received bytes prove that the response is under way, so the connection has been accepted and
    // counted. 256 bytes are fewer than the server sends at first, which leaves some unread for
    // the close.
    ASSERT_GT(::recv(first, bytes, sizeof bytes, 0), 0);
    ::close(first);  // with the response half read: a reset

    const int again = Connect(port);
    SendAll(again, "GET /small.txt HTTP/1.1\r\n\r\n");
    const std::string reply = ReadToEnd(again);
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    ::close(again);

    // A connection the client still holds counts: the one over the limit is
    // refused.
    const int holding = Connect(port);
    SendAll(holding, "GET /fw/big.bin HTTP/1.1\r\n\r\n");
    // Waits until this connection is being served; otherwise the next one might be accepted first
    // and take the only place.
    ASSERT_GT(::recv(holding, bytes, sizeof bytes, 0), 0);
    const int over = Connect(port);
    const std::string busy = ReadToEnd(over);
    EXPECT_EQ(busy.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << busy;
    ::close(over);
    ::close(holding);
}

// Many downloads at once from one device address: those over the
// per-client limit get a 503 they can read and retry after, never an empty
// reply.
TEST_F(ServerTest, DownloadsOverThePerClientLimitAreAnswered503)
{
    settings.maxConnectionsPerClient = 8;
    settings.maxSpeed = 512 << 10;  // 2 s for each, so that they overlap
    StartServer();
    constexpr int kDownloads = 24;
    fs::create_directories(dir / "perclient");
    std::ofstream config(dir / "perclient.cfg");
    for (int i = 0; i < kDownloads; ++i)
        config << "url = \"" << url << "/fw/mid.bin\"\noutput = \"" << (dir / "perclient" / std::to_string(i)).string()
               << "\"\n";
    config.close();
    const fs::path codes = dir / "perclient.codes";
    // The exit code is not checked, because the answers collected in `codes` decide the test. A
    // transfer without Retry-After prints "200 " with its trailing blank, and a refused one prints
    // "503 5"; these are the keys counted below.
    Curl({"--parallel", "--parallel-immediate", "--parallel-max", std::to_string(kDownloads), "-w",
          "%{http_code} %header{retry-after}\n", "-K", (dir / "perclient.cfg").string()},
         codes);
    // Per transfer its status and its Retry-After.
    std::map<std::string, int> byAnswer;
    std::istringstream lines(tarvo::testsupport::ReadText(codes));
    for (std::string answer; std::getline(lines, answer);) ++byAnswer[answer];
    // The two kinds together must make up all 24 transfers, so a connection closed without an
    // answer, or answered with some other status, fails here.
    EXPECT_EQ(byAnswer["200 "] + byAnswer["503 5"], kDownloads) << tarvo::testsupport::ReadText(codes);
    // At least the eight places are used. More can succeed when an early download ends before a
    // late client connects, so the exact number is left open.
    EXPECT_GE(byAnswer["200 "], 8);
    EXPECT_GE(byAnswer["503 5"], 1);
    const std::string want = Sha256(mid);
    int served = 0;
    for (int i = 0; i < kDownloads; ++i) {
        const std::string body = tarvo::testsupport::ReadText(dir / "perclient" / std::to_string(i));
        // Without an option to fail on errors, curl stores the body of a 503 too. Whatever is not
        // exactly that text has to be the complete file.
        if (body != "503 Service Unavailable - VQ HTTP Server") {
            EXPECT_EQ(Sha256(body), want) << i;
            ++served;
        }
    }
    EXPECT_EQ(served, byAnswer["200 "]);
}

// Listings of a large folder, many at once: a few workers build them in
// turn while the others serve downloads; each is answered whole, and a stop
// with some still waiting ends them all.
TEST_F(ServerTest, ManyListingsAtOnceAreAnsweredAndAStopLeavesNoneBehind)
{
    const fs::path many = dir / "root/many";
    fs::create_directories(many);
    for (int i = 0; i < 3000; ++i) std::ofstream(many / ("file" + std::to_string(i) + ".bin")) << i;
    StartServer();
    const fs::path one = dir / "listing.one";
    ASSERT_EQ(Curl({url + "/many/", "-o", one.string()}, {}), 0);
    // This page, fetched while nothing else runs, is the reference that each of the parallel
    // listings must equal byte for byte.
    const std::string page = tarvo::testsupport::ReadText(one);
    ASSERT_NE(page.find(">file2999.bin</A>"), std::string::npos);

    constexpr int kListings = 24;
    fs::create_directories(dir / "listings");
    std::ofstream config(dir / "listings.cfg");
    for (int i = 0; i < kListings; ++i)
        config << "url = \"" << url << "/many/\"\noutput = \"" << (dir / "listings" / std::to_string(i)).string()
               << "\"\n";
    config.close();
    fs::path downloaded = dir / "beside.out";
    // An ordinary download runs beside the listings and has to finish as well, which it could not
    // if listings kept every worker busy for good.
    std::thread beside([&] { EXPECT_EQ(Curl({url + "/fw/big.bin", "-o", downloaded.string()}, {}), 0); });
    ASSERT_EQ(RunProgram({"curl", "-s", "--max-time", "120", "--parallel", "--parallel-immediate", "--parallel-max",
                          std::to_string(kListings), "-K", (dir / "listings.cfg").string()}),
              0);
    beside.join();
    for (int i = 0; i < kListings; ++i)
        EXPECT_EQ(tarvo::testsupport::ReadText(dir / "listings" / std::to_string(i)), page) << i;
    EXPECT_EQ(fs::file_size(downloaded), big.size());
    // The next part starts from zero open connections, so the count after Stop speaks only of the
    // clients made below.
    ASSERT_TRUE(WaitFor([&] { return server.OpenConnections() == 0; }, kPeerWaitMs));

    std::vector<int> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.push_back(Connect(server.BoundPort()));
        SendAll(waiting.back(), "GET /many/ HTTP/1.1\r\n\r\n");
    }
    // Stops right after the requests went out, so listings may be finished, being built or still
    // waiting their turn. How many are in which state is left to timing; in each case no
    // connection may remain.
    server.Stop();
    EXPECT_EQ(server.OpenConnections(), 0);
    for (int fd : waiting) {
        ReadToEnd(fd);  // whatever was sent before the stop, then the end
        ::close(fd);
    }
    // Removed from the shared root, so that later tests find the folder as the suite set it up.
    fs::remove_all(many);
}

TEST_F(ServerTest, HostileClientsAreClosedAndOthersServed)
{
    settings.deadConnectionTimeoutMs = 1000;
    StartServer();
    int port = server.BoundPort();

    int idle = Connect(port);
    int trickle = Connect(port);
    std::thread trickler([&] {
        // One byte every 100 ms never completes the header in time.
        std::string text = "GET /small.txt HTTP/1.1\r\nX-Slow: ";
        for (int i = 0; i < 60; ++i) {
            // After the 33 characters of `text` it goes on with "a", which only lengthens the
            // X-Slow value. Sixty sends 100 ms apart last about 6 s, far beyond the 1 s timeout,
            // so arriving bytes must not put off the close. A failed send means that the server
            // has closed, and ends the thread.
            if (::send(trickle, i < static_cast<int>(text.size()) ? &text[i] : "a", 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    int oversized = Connect(port);
    // No blank line ever ends this header, so the answer can come only from the limit on its
    // length.
    SendAll(oversized, "GET /" + std::string(11000, 'a'));
    int garbage = Connect(port);
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end.
    SendAll(garbage, std::string("\x16\x03\x01\x02\x00\x01\r\n\r\n", 10));
    int halfClosed = Connect(port);
    // The client ends its sending side after the request. The server must not take that end for a
    // client that has left, and still owes the reply.
    SendAll(halfClosed, "GET /small.txt HTTP/1.1\r\n\r\n");
    ::shutdown(halfClosed, SHUT_WR);

    EXPECT_EQ(ReadToEnd(oversized).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);
    EXPECT_EQ(ReadToEnd(garbage).rfind("HTTP/1.1 405 Method Not Allowed\r\n", 0), 0u);  // no method at all
    EXPECT_NE(ReadToEnd(halfClosed).find("\r\n\r\nsmall file\n"), std::string::npos);
    fs::path out = dir / "served.out";
    ASSERT_EQ(Curl({url + "/small.txt", "-o", out.string()}, {}), 0);  // others are served meanwhile
    EXPECT_EQ(tarvo::testsupport::ReadText(out), "small file\n");

    EXPECT_EQ(ReadToEnd(idle), "");
    EXPECT_EQ(ReadToEnd(trickle), "");
    trickler.join();
    // Five raw clients and the one curl run: two of them end as dead connections, the other four
    // with their response sent.
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 6; }, kPeerWaitMs));
    int deadCount = 0;
    for (const auto& c : recorder.ClosedList()) {
        if (c.reason == kDeadConnection) {
            ++deadCount;
            // The lower bound is 10 ms under the timeout to allow for rounding between clocks; the
            // upper one grows with slower builds.
            EXPECT_GE(c.durationMs, 990u);
            EXPECT_LT(c.durationMs, 5000u * tarvo::testsupport::kBuildSlowdown);
        } else {
            EXPECT_EQ(c.reason, kResponseSent);
        }
    }
    EXPECT_EQ(deadCount, 2);  // the idle and the trickling client
    for (int fd : {idle, trickle, oversized, garbage, halfClosed}) ::close(fd);
}

TEST_F(ServerTest, CloseReasons)
{
    settings.maxSpeed = 4096;
    StartServer();
    int port = server.BoundPort();

    int quitter = Connect(port);  // closes before sending anything
    ::close(quitter);
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 1; }, kPeerWaitMs));
    EXPECT_EQ(recorder.ClosedList()[0].reason, kZeroBytes);

    int reset = Connect(port);  // reads a little, then resets the connection
    SendAll(reset, "GET /slow.bin HTTP/1.1\r\n\r\n");
    char some[100];
    // Wait for the first bytes, so that the reset hits a response in progress and not a request
    // still unread.
    ASSERT_GT(::recv(reset, some, sizeof some, 0), 0);
    // Linger switched on with a time of 0 makes close drop the connection with a reset instead of
    // the normal ending.
    linger hard{1, 0};
    ::setsockopt(reset, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(reset);
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 2; }, kPeerWaitMs));
    int reason = recorder.ClosedList()[1].reason;
    // The server may notice the reset in a send or in a receive, depending on timing, so either
    // reason is accepted.
    EXPECT_TRUE(reason == kClosedByClient || reason == kZeroBytes) << reason;

    // A new server whose sessions end after 1.5 s.
    server.Stop();
    // The recorder is kept across the restart and Stop reports no closes, so the two entries from
    // above remain and the timed-out session becomes the third, at index 2.
    settings.sessionTimeoutMs = 1500;
    StartServer();
    port = server.BoundPort();
    int slow = Connect(port);  // 20480 bytes at 4096 B/s outlive the session
    SendAll(slow, "GET /slow.bin HTTP/1.1\r\n\r\n");
    std::string partial = ReadToEnd(slow);
    ::close(slow);
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 3; }, kPeerWaitMs));
    auto closed = recorder.ClosedList()[2];
    EXPECT_EQ(closed.reason, kSessionTimeout);
    EXPECT_GE(closed.durationMs, 1490u);
    // At 4096 bytes a second the file needs about 5 s, but the session ends after 1.5 s: some of
    // it has arrived, not all.
    EXPECT_LT(partial.size(), 20480u);
    EXPECT_GT(partial.size(), 4096u);
}

TEST_F(ServerTest, ThrottledDownloadKeepsItsPace)
{
    settings.maxSpeed = 10240;
    settings.deadConnectionTimeoutMs = 1000;  // waits of a throttled send do not count as idle
    StartServer();
    fs::path out = dir / "slow.out";
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Curl({url + "/slow.bin", "-o", out.string()}, {}), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(fs::file_size(out), 20480u);
    // The last 8 KiB chunk may leave once the bytes before it are paid for.
    EXPECT_GE(ms, (20480 - 8192) * 1000 / 10240);
    ASSERT_TRUE(WaitFor([&] { return recorder.ClosedCount() == 1; }, kPeerWaitMs));
    EXPECT_EQ(recorder.ClosedList()[0].reason, kResponseSent);
}

TEST(PaceSendTest, ChunkAndWait)
{
    struct Case {
        std::int64_t accept;
        std::uint64_t sent;
        std::int64_t last;
        std::int64_t speed;
        int chunk;
        std::int64_t wait;
    };
    // The wait is the time at which the bytes sent so far are due, less the time of the last send:
    // accept + sent * 1000 / speed - last. In the second row that is 0 + 1000 - 100 = 900. Nothing
    // below 0 is waited and nothing above 2000; only beyond 2000 does the chunk shrink to 512. The
    // last two rows, at 2001 and 2000 ms, fix that edge.
    const Case cases[] = {
        {0, 8192, 100, 0, 8192, 0},       // no limit
        {0, 8192, 100, 8192, 8192, 900},  // 1 s allowed for 8192 bytes
        {0, 8192, 2000, 8192, 8192, 0},   // behind the pace: no wait
        {1000, 1024, 1000, 1024, 8192, 1000},
        {0, 8192, 0, 1024, 512, 2000},      // 8 s ahead: wait capped, small chunk
        {0, 3000, 999, 1000, 512, 2000},    // 2001 ms ahead
        {0, 3000, 1000, 1000, 8192, 2000},  // exactly 2000 ms ahead
    };
    for (const Case& c : cases) {
        SpeedStep s = PaceSend(c.accept, c.sent, c.last, c.speed);
        EXPECT_EQ(s.chunk, c.chunk) << c.sent << " " << c.last;
        EXPECT_EQ(s.waitMs, c.wait) << c.sent << " " << c.last;
    }
}

TEST_F(ServerTest, StopClosesOpenConnectionsSilently)
{
    // Never deleted in this test, and its lines are read before the logger is shut down.
    LineSink* sink = new LineSink;
    slogger::Init("%H:%M:%S");
    slogger::AddAppender(sink);
    slogger::SetLevel(7);
    StartServer();
    int port = server.BoundPort();
    std::vector<int> fds;
    for (int i = 0; i < 3; ++i) fds.push_back(Connect(port));
    // connect returns once the system has completed the handshake, which can be before the server
    // accepts. Without the wait, Stop might count fewer than three.
    ASSERT_TRUE(WaitFor([&] { return server.OpenConnections() == 3; }, kPeerWaitMs));
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(server.OpenConnections(), 0);
    // Connections ended by Stop are not reported to the handler; the single log line with their
    // number is the only trace.
    EXPECT_EQ(recorder.ClosedCount(), 0u);
    for (int fd : fds) {
        EXPECT_EQ(ReadToEnd(fd), "");
        ::close(fd);
    }
    {
        std::lock_guard lock(sink->mutex);
        ASSERT_EQ(sink->lines.size(), 1u);
        EXPECT_NE(sink->lines[0].find("退出时还有:[3]个连接,将强制关闭."), std::string::npos);
    }
    slogger::Shutdown();
    EXPECT_EQ(Connect(port), -1);  // nothing listens any more
}

// Out of descriptors, the server stops accepting with one log line rather
// than wake its workers for the same connection over and over, and serves
// the waiting clients once descriptors are free again.
TEST_F(ServerTest, OutOfDescriptorsPausesAcceptingAndServesAgain)
{
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers open descriptors of their own; the normal build runs this.
    GTEST_SKIP() << "needs every descriptor, which the sanitizers use too";
#endif
    LineSink* sink = new LineSink;
    slogger::Init("%H:%M:%S");
    slogger::AddAppender(sink);
    slogger::SetLevel(7);
    // Started while descriptors are plentiful, so that the shortage below meets accepting and not
    // the start.
    StartServer();
    const int port = server.BoundPort();
    // The clients' sockets are made first: connecting takes no descriptor.
    std::vector<int> clients;
    for (int i = 0; i < 3; ++i) clients.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit tight = old;
    // Only the soft limit is lowered, so the process may raise it again afterwards. A limit of 512
    // also keeps the number of fillers small.
    tight.rlim_cur = 512;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<int> fillers;
    // Duplicates standard input until dup fails, which leaves no descriptor below the limit for
    // the server's accept.
    for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // These succeed although the server cannot accept: the system completes the handshakes and
    // keeps the connections in the listen queue.
    for (int fd : clients) ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    auto pauseLines = [&] {
        std::lock_guard lock(sink->mutex);
        // Looks for the start of the built-in text of kDescriptorsOutText; this test installs no
        // other texts.
        return std::count_if(sink->lines.begin(), sink->lines.end(),
                             [](const std::string& l) { return l.find("文件描述符已用尽") != std::string::npos; });
    };
    // Kept in a variable, so that the descriptors are released and the limit is restored before a
    // failed check can leave the test.
    const bool paused = WaitFor([&] { return pauseLines() == 1; }, kPeerWaitMs);
    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &old), 0);
    ASSERT_TRUE(paused);
    for (int fd : clients) {
        SendAll(fd, "GET /small.txt HTTP/1.1\r\n\r\n");
        EXPECT_NE(ReadToEnd(fd).find("\r\n\r\nsmall file\n"), std::string::npos);
        ::close(fd);
    }
    // Still one line after all three were served: accepting went on without a second pause.
    EXPECT_EQ(pauseLines(), 1);
    {
        std::lock_guard lock(sink->mutex);
        EXPECT_LT(sink->lines.size(), 5u) << sink->lines.back();
    }
    server.Stop();
    slogger::Shutdown();
}

// Under a descriptor limit of 64 the server keeps back what the process
// already holds, and a few more, and shares out the rest: two idle clients
// do not take every connection, and a third is served.
TEST_F(ServerTest, ATightDescriptorLimitStillLeavesRoomForSeveralClients)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers hold descriptors of their own; the normal build runs this";
#endif
    // The limit cannot be raised again: it is lowered in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hard limit goes down too, and an ordinary process cannot raise that again, which is
        // why this happens in a child.
        rlimit tight{64, 64};
        if (::setrlimit(RLIMIT_NOFILE, &tight) != 0) ::_exit(10);
        ServerSettings own = settings;
        // The recorder in the child is only a copy that nobody reads, so the server runs without a
        // handler.
        own.statusHandler = nullptr;
        CHTTPServer tightServer;
        if (tightServer.Start(own) != CHTTPServer::kStarted) ::_exit(11);
        // The settings ask for 1000 connections, which 64 descriptors cannot carry. The server has
        // to lower the number, yet keep at least 8.
        if (tightServer.MaxConnections() < 8) ::_exit(12);
        const int idle = Connect(tightServer.BoundPort()), alsoIdle = Connect(tightServer.BoundPort());
        const int client = Connect(tightServer.BoundPort());
        SendAll(client, "GET /small.txt HTTP/1.1\r\n\r\n");
        const bool served = ReadToEnd(client).find("\r\n\r\nsmall file\n") != std::string::npos;
        for (int fd : {idle, alsoIdle, client}) ::close(fd);
        tightServer.Stop();
        ::_exit(served ? 0 : 13);
    }
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child runs, so the wait can poll it and give up in
    // the end. A child that hangs is then killed and collected, and does not outlive the test.
    const bool ended = WaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, kPeerWaitMs);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "10 no limit set, 11 no start, 12 too few connections, 13 not served: " << status;
}

// A client that takes the response at 50 bytes a second would hold its
// connection for ever: it is closed once it takes less than a buffer in the
// dead-connection time, while a client that reads at speed is served.
TEST_F(ServerTest, SlowReaderIsClosedBySendTimeOut)
{
    settings.deadConnectionTimeoutMs = 1000;
    StartServer();
    const int port = server.BoundPort();
    int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, so that the small buffer already limits the window offered to the
    // server. Little of the 3 MiB then fits in transit, and the server's sends soon depend on the
    // reader's pace.
    int small = 1024;
    ::setsockopt(slow, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    SendAll(slow, "GET /fw/big.bin HTTP/1.1\r\n\r\n");
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char bytes[5];
        // 50 bytes a second, until the server has closed the connection.
        while (!done) {
            // Only 0, the orderly end, stops the reader here. When no data is waiting, recv
            // returns -1 and the loop goes on until `done` is set.
            if (::recv(slow, bytes, sizeof bytes, MSG_DONTWAIT) == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    fs::path out = dir / "fast.out";
    ASSERT_EQ(Curl({url + "/fw/big.bin", "-o", out.string()}, {}), 0);
    EXPECT_EQ(fs::file_size(out), big.size());
    // Two closes are expected, the curl download and the slow client. The result is checked only
    // once the reader has been joined and its socket closed.
    const bool closed = WaitFor([&] { return recorder.ClosedCount() == 2; }, kPeerWaitMs);
    done = true;
    reader.join();
    ::close(slow);
    ASSERT_TRUE(closed);
    int dead = 0;
    // Adds 1 for each connection closed as dead; only the slow reader may be one, although both
    // ran under the same timeout.
    for (const auto& c : recorder.ClosedList()) dead += c.reason == kDeadConnection;
    EXPECT_EQ(dead, 1);
}

TEST_F(ServerTest, StartCodes)
{
    // A folder that cannot be served fails the start, and nothing listens.
    for (const std::string& root : {std::string(), (dir / "missing").string(), (dir / "root/small.txt").string()}) {
        SCOPED_TRACE(root);
        ServerSettings unusable = settings;
        unusable.root = root;
        EXPECT_EQ(server.Start(unusable), CHTTPServer::kArmFailed);
        EXPECT_FALSE(server.IsRunning());
    }
    // The same object starts normally after three failed starts, so a failure must leave nothing
    // behind that blocks the next one.
    StartServer();
    EXPECT_EQ(server.Start(settings), CHTTPServer::kAlreadyRunning);
    CHTTPServer second;
    ServerSettings same = settings;
    same.port = server.BoundPort();
    // The first server still holds this port, so the second cannot bind it, and has to stay usable
    // for the start below.
    EXPECT_EQ(second.Start(same), CHTTPServer::kBindFailed);
    EXPECT_FALSE(second.IsRunning());
    server.Stop();
    EXPECT_EQ(second.Start(same), CHTTPServer::kStarted);  // the port is free again
    second.Stop();
}
