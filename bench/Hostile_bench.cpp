// Hostile clients against the suite's three servers, each the real program:
// Vaulthost (its HTTP queries and RTSP replay share one port), Relayhub
// (RTSP) and Fwpush's file server (HTTP), with nginx beside the HTTP ones
// under the same attack as the anchor.
//
// Each server in turn gets 1,000 idle connections, 100 that read their
// response at 50 bytes a second and 100 that send their header one byte a
// second, from 64 loopback addresses (19 or fewer each: under Fwpush's
// per-client limit, so that it has to cope with all of them). A connection
// the server ends is made again a second later (a slow reader's once it has
// read all there was). Meanwhile one well-behaved
// client from 127.0.0.1 makes a request every 50 ms, each on a new
// connection, and its latency (connect to the whole reply) is taken.
// Reported per server: that client's p50 and p99 and failures, the server's
// CPU (its CPU time over the wall time, in cores) and its log growth, with
// the load average of the machine at the end of the turn.
// Goal: p99 under 100 ms, no failure, CPU at most one core, log growth under
// 2 MB a minute.
//
// Relayhub also takes a turn against one host, 127.0.2.1, that opens 10,500
// connections and trickles a header line a second on each ("relayhub one
// host"): it may hold no more than its limit per address, and the
// well-behaved client is served meanwhile. Vaulthost takes two against one
// host, 127.0.3.1, that opens 600 connections and sends one request on each,
// then nothing ("vaulthost one host options": an OPTIONS; "vaulthost one
// host setup": a DESCRIBE and a SETUP of a recording); a connection the
// server ends is made again a second later. Their anchor is Vaulthost with
// no attack at all, in the same round ("vaulthost quiet").
//
// Fwpush's folder listing has a turn of its own beside nginx's autoindex:
// 16 clients list a folder of 50,000 files over and over while the
// well-behaved client fetches its small file; reported are that client's
// p99 and failures and the server's CPU time per listing. Goal: p99 under
// 100 ms, no failure, CPU per listing at most nginx's in the same run.
//
// Three rounds; in each the servers take turns, nginx first in every other
// round. Each server is started for its first turn and keeps running, idle,
// through the others' turns (Vaulthost and Fwpush share a log folder). Each
// goal is printed per server as the median of the rounds [min-max], met or
// missed; nginx's figures are printed beside them. Usage: Hostile_bench [seconds of attack per server, 20]
// [only the turns whose name holds this text: vaulthost, relayhub, fwpush, nginx, listing, ...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/RelayhubBenchHome.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "support/ChildProgram.h"
#include "support/ConnectLoopback.h"
#include "support/WaitFor.h"
#include "sys/DescriptorLimit.h"
#include "media/RecordFileNames.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace fs = std::filesystem;
using tarvo::testsupport::ChildProgram;

namespace {

constexpr int kIdle = 1000;
constexpr int kSlowReaders = 100;
constexpr int kSlowHeaders = 100;
constexpr int kSourceAddresses = 64;
constexpr int kOneHostConnections = 10500;
constexpr int kVaultOneHostConnections = 600;
constexpr int kVaultDevices = 50;  // the channel list's rows
constexpr int kRequestEveryMs = 50;
constexpr int kReplyWaitMs = 5000;  // a request without its reply by then failed
constexpr double kGoalP99Ms = 100;
constexpr double kGoalCores = 1.0;
constexpr double kGoalLogBytesPerMinute = 2 << 20;
constexpr int kRounds = 3;
constexpr int kListedFiles = 50000;
constexpr int kListingClients = 16;

using Clock = std::chrono::steady_clock;

std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0;
    in >> one >> five;
    char text[64];
    std::snprintf(text, sizeof text, "load %.1f/%.1f", one, five);
    return text;
}

// CPU seconds of the process and of its children that still run (nginx's
// workers).
double CpuSeconds(pid_t pid)
{
    const long ticks = ::sysconf(_SC_CLK_TCK);
    auto of = [&](pid_t p, pid_t* parent) -> double {
        std::ifstream in("/proc/" + std::to_string(p) + "/stat");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return 0;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        unsigned long long utime = 0, stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 4 && parent)
                *parent = static_cast<pid_t>(std::stol(field));
            if (i == 14)
                utime = std::stoull(field);
            if (i == 15) {
                stime = std::stoull(field);
                break;
            }
        }
        return static_cast<double>(utime + stime) / static_cast<double>(ticks);
    };
    double total = of(pid, nullptr);
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t parent = 0;
        const double seconds = of(static_cast<pid_t>(std::stol(name)), &parent);
        if (parent == pid)
            total += seconds;
    }
    return total;
}

std::uintmax_t TreeBytes(const fs::path& folder)
{
    std::uintmax_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_regular_file(ec))
            total += it->file_size(ec);
    return total;
}

// The requests of one protocol.
struct Protocol {
    std::string wellBehaved;  // a whole request; the reply ends at the close (HTTP) or the empty line (RTSP)
    bool replyEndsAtClose = true;
    std::string slowRead;    // a request whose reply the slow readers take at 50 bytes a second
    std::string slowHeader;  // the start of a request that then grows by a byte a second
};

// One well-behaved request on a new connection: ms to the whole reply, or
// -1 with what went wrong in `why`.
double TimedRequest(uint16_t port, const std::string& request, bool replyEndsAtClose, std::string& why)
{
    const auto start = Clock::now();
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0) {
        why = "no connection";
        return -1;
    }
    bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    std::string reply;
    char buffer[16384];
    const std::int64_t deadline = NowMs() + kReplyWaitMs;
    while (ok) {
        pollfd p{fd, POLLIN, 0};
        const std::int64_t left = deadline - NowMs();
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1) {
            ok = false;
            why = "no reply in 5 s";
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ok = replyEndsAtClose && n == 0 && !reply.empty();
            why = "closed after " + std::to_string(reply.size()) + " bytes";
            break;
        }
        reply.append(buffer, static_cast<size_t>(n));
        if (!replyEndsAtClose && reply.find("\r\n\r\n") != std::string::npos)
            break;
    }
    ::close(fd);
    // "HTTP/1.x 200" or "RTSP/1.0 200".
    if (ok && !(reply.size() > 12 && (reply.rfind("HTTP/1.", 0) == 0 || reply.rfind("RTSP/1.0", 0) == 0) &&
                reply.compare(8, 4, " 200") == 0)) {
        ok = false;
        why = "reply " + reply.substr(0, std::min<size_t>(reply.find('\r'), 40));
    }
    return ok ? std::chrono::duration<double, std::milli>(Clock::now() - start).count() : -1;
}

// Who attacks: how many connections of each kind, from how many loopback
// addresses (in turns from the first), and what a slow header sends each
// second.
struct Crowd {
    int idle = kIdle;
    int slowReaders = kSlowReaders;
    int slowHeaders = kSlowHeaders;
    int addresses = kSourceAddresses;
    std::uint32_t firstAddress = 0x7F000101;  // 127.0.1.1
    std::string drip = "a";
    int askers = 0;   // send `ask` once as they connect, then nothing
    std::string ask;  // a whole request (or several)
    int Total() const { return idle + slowReaders + slowHeaders + askers; }
};

// The attack: one thread with every hostile connection on one epoll set.
class Attack {
public:
    Attack(uint16_t port, Protocol protocol, Crowd crowd)
        : m_port(port), m_protocol(std::move(protocol)), m_crowd(std::move(crowd))
    {
        for (int i = 0; i < m_crowd.Total(); ++i) {
            const int readersEnd = m_crowd.idle + m_crowd.slowReaders, headersEnd = readersEnd + m_crowd.slowHeaders;
            const Kind kind = i < m_crowd.idle ? kIdleKind : i < readersEnd ? kReader
                                                         : i < headersEnd   ? kHeader
                                                                            : kAsker;
            m_conns.push_back(
                {-1, kind, m_crowd.firstAddress + static_cast<uint32_t>(i % m_crowd.addresses), 0, false, false});
        }
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_thread = std::thread([this] { Run(); });
    }
    ~Attack()
    {
        m_stop = true;
        m_thread.join();
        for (auto& c : m_conns)
            if (c.fd >= 0)
                ::close(c.fd);
        ::close(m_epoll);
    }
    int Open() const { return m_open; }
    // Connections whose first connect has been answered (taken or refused).
    int Answered() const { return m_answered; }
    // Connections made again after the server ended them: idle, slow
    // readers, slow headers, askers.
    std::string Remade() const
    {
        return std::to_string(m_remade[kIdleKind]) + "/" + std::to_string(m_remade[kReader]) + "/" +
               std::to_string(m_remade[kHeader]) + "/" + std::to_string(m_remade[kAsker]);
    }

private:
    enum Kind { kIdleKind,
                kReader,
                kHeader,
                kAsker };
    struct Conn {
        int fd;
        Kind kind;
        uint32_t source;
        std::int64_t nextMs;  // the next byte, read, or connect
        bool connected;
        bool answered;  // its first connect has been taken or refused
    };

    void Connect(size_t i)
    {
        Conn& c = m_conns[i];
        c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.kind == kReader) {
            const int small = 1024;  // a small window: the server's sends wait on this reader
            ::setsockopt(c.fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(c.source);
        ::bind(c.fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(m_port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(c.fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        c.connected = false;
        epoll_event e{};
        e.events = EPOLLOUT | EPOLLRDHUP;
        e.data.u64 = i;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, c.fd, &e);
    }
    void Drop(size_t i, std::int64_t now)
    {
        Conn& c = m_conns[i];
        Answer(c);
        ::close(c.fd);
        c.fd = -1;
        if (c.connected)
            --m_open;
        c.connected = false;
        c.nextMs = now + 1000;
        ++m_remade[c.kind];
    }
    void Send(Conn& c, const std::string& text) { (void)!::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL); }
    void Answer(Conn& c)
    {
        if (!c.answered) {
            c.answered = true;
            ++m_answered;
        }
    }

    void Run()
    {
        for (size_t i = 0; i < m_conns.size(); ++i)
            Connect(i);
        epoll_event events[256];
        std::int64_t lastTick = 0;
        while (!m_stop) {
            const int n = ::epoll_wait(m_epoll, events, 256, 20);
            const std::int64_t now = NowMs();
            for (int k = 0; k < n; ++k) {
                const size_t i = events[k].data.u64;
                Conn& c = m_conns[i];
                if (events[k].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                    Drop(i, now);
                    continue;
                }
                if (!c.connected && (events[k].events & EPOLLOUT)) {
                    c.connected = true;
                    Answer(c);
                    ++m_open;
                    if (c.kind == kReader)
                        Send(c, m_protocol.slowRead);
                    if (c.kind == kHeader)
                        Send(c, m_protocol.slowHeader);
                    if (c.kind == kAsker)
                        Send(c, m_crowd.ask);
                    c.nextMs = now + 100 + static_cast<std::int64_t>(i % 10) * 100;
                    // A slow reader learns of the end by reading to it.
                    epoll_event e{};
                    e.events = c.kind == kReader ? 0u : static_cast<uint32_t>(EPOLLRDHUP);
                    e.data.u64 = i;
                    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, c.fd, &e);
                }
            }
            if (now - lastTick < 100)
                continue;
            lastTick = now;
            for (size_t i = 0; i < m_conns.size(); ++i) {
                Conn& c = m_conns[i];
                if (c.fd < 0) {
                    if (now >= c.nextMs)
                        Connect(i);
                    continue;
                }
                if (!c.connected || now < c.nextMs)
                    continue;
                if (c.kind == kReader) {
                    char bytes[5];  // 5 bytes every 100 ms
                    const ssize_t got = ::recv(c.fd, bytes, sizeof bytes, MSG_DONTWAIT);
                    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                        Drop(i, now);
                        continue;
                    }
                    c.nextMs = now + 100;
                } else if (c.kind == kHeader) {
                    Send(c, m_crowd.drip);
                    c.nextMs = now + 1000;
                }
            }
        }
    }

    const uint16_t m_port;
    const Protocol m_protocol;
    const Crowd m_crowd;
    std::vector<Conn> m_conns;
    int m_epoll = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_open{0};
    std::atomic<int> m_answered{0};
    std::atomic<int> m_remade[4] = {0, 0, 0, 0};
    std::thread m_thread;
};

struct Request {
    std::string name;
    std::string text;
    bool replyEndsAtClose;
};

struct Turn {
    std::string server;
    pid_t pid;
    uint16_t port;
    Protocol attack;
    std::vector<Request> requests;  // taken in turns by the well-behaved client
    fs::path logs;                  // the server's log folder or file
    Crowd crowd = {};
};

double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// One turn's figures: per request of the well-behaved client its p50, p99
// and failures; the server's CPU and log growth.
struct TurnResult {
    std::vector<double> p50, p99;  // ms, -1 when no request succeeded
    std::vector<int> failures;
    double cores = 0;
    double logPerMinute = 0;  // bytes
};

TurnResult RunTurn(const Turn& turn, int seconds)
{
    const std::uintmax_t logBefore = TreeBytes(turn.logs) + (fs::is_regular_file(turn.logs) ? fs::file_size(turn.logs) : 0);
    Attack attack(turn.port, turn.attack, turn.crowd);
    // Until nearly all are open, or (a server that refuses some) answered.
    const int most = turn.crowd.Total() - 50;
    tarvo::testsupport::WaitFor([&] { return attack.Open() >= most || attack.Answered() >= most; }, 10000);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const int openAtStart = attack.Open();
    const double cpuBefore = CpuSeconds(turn.pid);
    const auto start = Clock::now();
    std::vector<std::vector<double>> latencies(turn.requests.size());
    TurnResult result;
    result.failures.resize(turn.requests.size());
    std::vector<std::string> firstFailure(turn.requests.size());
    for (size_t k = 0; Clock::now() - start < std::chrono::seconds(seconds); ++k) {
        const auto due = start + std::chrono::milliseconds(kRequestEveryMs * static_cast<int64_t>(k));
        std::this_thread::sleep_until(due);
        const size_t i = k % turn.requests.size();
        const Request& r = turn.requests[i];
        std::string why;
        const double ms = TimedRequest(turn.port, r.text, r.replyEndsAtClose, why);
        if (ms >= 0)
            latencies[i].push_back(ms);
        else if (result.failures[i]++ == 0)
            firstFailure[i] = why;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    result.cores = (CpuSeconds(turn.pid) - cpuBefore) / wall;
    const std::uintmax_t logAfter = TreeBytes(turn.logs) + (fs::is_regular_file(turn.logs) ? fs::file_size(turn.logs) : 0);
    result.logPerMinute = static_cast<double>(logAfter - std::min(logAfter, logBefore)) / wall * 60;
    for (size_t i = 0; i < turn.requests.size(); ++i) {
        const double p50 = Percentile(latencies[i], 0.50), p99 = Percentile(latencies[i], 0.99);
        result.p50.push_back(p50);
        result.p99.push_back(p99);
        const bool requestMet = result.failures[i] == 0 && p99 >= 0 && p99 < kGoalP99Ms;
        std::printf("%-9s %-14s p50 %7.2f ms  p99 %8.2f ms  failed %3d/%zu  cpu %.2f cores  log %8.0f B/min  "
                    "hostile open %d, remade %s  [%s]  %s\n",
                    turn.server.c_str(), turn.requests[i].name.c_str(), p50, p99, result.failures[i],
                    latencies[i].size() + static_cast<size_t>(result.failures[i]), result.cores, result.logPerMinute,
                    openAtStart, attack.Remade().c_str(), LoadAverage().c_str(),
                    requestMet ? "" : "(p99 or failures missed)");
        if (result.failures[i])
            std::printf("          first failure: %s\n", firstFailure[i].c_str());
    }
    std::fflush(stdout);
    return result;
}

// A server's turns over the rounds, by request name.
struct ServerRounds {
    std::vector<std::string> requests;
    std::map<std::string, std::vector<double>> p50, p99, failures;
    std::vector<double> cores, logMbPerMinute;

    void Add(const Turn& turn, const TurnResult& r)
    {
        for (size_t i = 0; i < turn.requests.size(); ++i) {
            const std::string& name = turn.requests[i].name;
            if (std::find(requests.begin(), requests.end(), name) == requests.end())
                requests.push_back(name);
            p50[name].push_back(r.p50[i]);
            p99[name].push_back(r.p99[i]);
            failures[name].push_back(r.failures[i]);
        }
        cores.push_back(r.cores);
        logMbPerMinute.push_back(r.logPerMinute / 1048576);
    }
};

std::string SpreadText(const std::vector<double>& values)
{
    const auto s = benchanchor::SpreadOf(values);
    char text[96];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", s.median, s.min, s.max);
    return text;
}

// The goal lines of a server (the anchor, nginx, only its figures).
void PrintRounds(const std::string& server, const ServerRounds& rounds, bool anchor)
{
    using benchanchor::Goal;
    const std::string row = "hostile, " + server;
    if (anchor) {
        for (const std::string& name : rounds.requests)
            std::printf("%s %s: p50 %s ms, p99 %s ms, failed %s (%zu rounds), anchor, no goal\n", row.c_str(),
                        name.c_str(), SpreadText(rounds.p50.at(name)).c_str(), SpreadText(rounds.p99.at(name)).c_str(),
                        SpreadText(rounds.failures.at(name)).c_str(), rounds.cores.size());
        std::printf("%s: cpu %s cores, log %s MB/min (%zu rounds), anchor, no goal\n", row.c_str(),
                    SpreadText(rounds.cores).c_str(), SpreadText(rounds.logMbPerMinute).c_str(), rounds.cores.size());
        return;
    }
    for (const std::string& name : rounds.requests) {
        benchanchor::PrintGoal(row + " " + name, "p99_ms", rounds.p99.at(name), {Goal::kAtMost, kGoalP99Ms});
        benchanchor::PrintGoal(row + " " + name, "failures", rounds.failures.at(name), {Goal::kAtMost, 0});
    }
    benchanchor::PrintGoal(row, "cpu_cores", rounds.cores, {Goal::kAtMost, kGoalCores});
    benchanchor::PrintGoal(row, "log_mb_per_min", rounds.logMbPerMinute,
                           {Goal::kAtMost, kGoalLogBytesPerMinute / 1048576});
}

// The listing load: kListingClients threads, each asking for `request` on
// a new connection as soon as its last reply has ended.
class ListingLoad {
public:
    ListingLoad(uint16_t port, std::string request) : m_port(port), m_request(std::move(request))
    {
        for (int i = 0; i < kListingClients; ++i)
            m_threads.emplace_back([this] { Run(); });
    }
    ~ListingLoad()
    {
        m_stop = true;
        for (auto& t : m_threads)
            t.join();
    }
    // Whole "200" replies so far, and the others.
    int Listings() const { return m_listings; }
    int Failures() const { return m_failures; }

private:
    void Run()
    {
        std::vector<char> buffer(1 << 16);
        while (!m_stop) {
            const int fd = tarvo::testsupport::ConnectLoopback(m_port);
            bool ok = fd >= 0 && ::send(fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) ==
                                     static_cast<ssize_t>(m_request.size());
            std::string head;
            size_t bytes = 0;
            while (ok) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 30000) != 1) {
                    ok = false;
                    break;
                }
                const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                if (head.size() < 16)
                    head.append(buffer.data(), std::min<size_t>(static_cast<size_t>(n), 16));
                bytes += static_cast<size_t>(n);
            }
            if (fd >= 0)
                ::close(fd);
            if (ok && head.compare(8, 4, " 200") == 0 && bytes > (1 << 20))
                ++m_listings;
            else
                ++m_failures;
        }
    }

    const uint16_t m_port;
    const std::string m_request;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_listings{0}, m_failures{0};
    std::vector<std::thread> m_threads;
};

struct ListingResult {
    double p50 = -1, p99 = -1;  // ms of the well-behaved client
    int failures = 0;           // of the well-behaved client
    int listings = 0, listingFailures = 0;
    double cpuMsPerListing = 0;  // the server's CPU time
};

ListingResult RunListingTurn(const std::string& server, pid_t pid, uint16_t port, int seconds)
{
    ListingLoad load(port, "GET /many/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    tarvo::testsupport::WaitFor([&] { return load.Listings() + load.Failures() >= kListingClients; }, 60000);
    const int listingsBefore = load.Listings(), failuresBefore = load.Failures();
    const double cpuBefore = CpuSeconds(pid);
    const std::string request = "GET /small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    const auto start = Clock::now();
    std::vector<double> latencies;
    ListingResult result;
    std::string firstFailure;
    for (size_t k = 0; Clock::now() - start < std::chrono::seconds(seconds); ++k) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kRequestEveryMs * static_cast<int64_t>(k)));
        std::string why;
        const double ms = TimedRequest(port, request, true, why);
        if (ms >= 0)
            latencies.push_back(ms);
        else if (result.failures++ == 0)
            firstFailure = why;
    }
    result.listings = load.Listings() - listingsBefore;
    result.listingFailures = load.Failures() - failuresBefore;
    result.cpuMsPerListing = result.listings > 0 ? (CpuSeconds(pid) - cpuBefore) * 1000 / result.listings : -1;
    result.p50 = Percentile(latencies, 0.50);
    result.p99 = Percentile(latencies, 0.99);
    std::printf("%-9s listing %5d listings (%d failed), cpu %.1f ms each; http 4 KiB p50 %7.2f ms  p99 %8.2f ms  "
                "failed %3d/%zu  [%s]\n",
                server.c_str(), result.listings, result.listingFailures, result.cpuMsPerListing, result.p50, result.p99,
                result.failures, latencies.size() + static_cast<size_t>(result.failures), LoadAverage().c_str());
    if (result.failures)
        std::printf("          first failure: %s\n", firstFailure.c_str());
    std::fflush(stdout);
    return result;
}

struct ListingRounds {
    std::vector<double> p50, p99, failures, cpuMsPerListing, listingFailures;
    void Add(const ListingResult& r)
    {
        p50.push_back(r.p50);
        p99.push_back(r.p99);
        failures.push_back(r.failures);
        cpuMsPerListing.push_back(r.cpuMsPerListing);
        listingFailures.push_back(r.listingFailures);
    }
};

// The listing turns' goal lines: Fwpush's against its goals and nginx's
// CPU per listing in the same run; nginx's figures alone.
void PrintListingRounds(const std::map<std::string, ListingRounds>& listings)
{
    using benchanchor::Goal;
    const auto nginx = listings.find("nginx listing");
    if (nginx != listings.end())
        std::printf("hostile, nginx listing: cpu per listing %s ms, http 4 KiB p99 %s ms (%zu rounds), anchor, no goal\n",
                    SpreadText(nginx->second.cpuMsPerListing).c_str(), SpreadText(nginx->second.p99).c_str(),
                    nginx->second.p99.size());
    const auto fwpush = listings.find("fwpush listing");
    if (fwpush == listings.end())
        return;
    const std::string row = "hostile, fwpush listing";
    benchanchor::PrintGoal(row + " http 4 KiB", "p99_ms", fwpush->second.p99, {Goal::kAtMost, kGoalP99Ms});
    benchanchor::PrintGoal(row + " http 4 KiB", "failures", fwpush->second.failures, {Goal::kAtMost, 0});
    benchanchor::PrintGoal(row, "listing_failures", fwpush->second.listingFailures, {Goal::kAtMost, 0});
    if (nginx != listings.end() && !nginx->second.cpuMsPerListing.empty())
        benchanchor::PrintGoal(row, "cpu_ms_per_listing", fwpush->second.cpuMsPerListing,
                               {Goal::kAtMost, benchanchor::SpreadOf(nginx->second.cpuMsPerListing).median},
                               "against nginx autoindex's median");
    else
        std::printf("%s: cpu per listing %s ms, no nginx turn to hold it against\n", row.c_str(),
                    SpreadText(fwpush->second.cpuMsPerListing).c_str());
}

std::string Http(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"; }

bool Listening(uint16_t port)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 20;
    const std::string only = argc > 2 ? argv[2] : "";
    const auto runs = [&](const char* server) { return std::string(server).find(only) != std::string::npos; };
    tarvo::sys::RaiseDescriptorLimit();
    std::printf("goal: the well-behaved client's p99 under %.0f ms with no failure, the server's CPU at most %.1f "
                "core, log growth under %.0f MB a minute; %d s of attack per server; listing %d files, %d clients at "
                "once: Fwpush's CPU per listing at most nginx's\n",
                kGoalP99Ms, kGoalCores, kGoalLogBytesPerMinute / 1048576, seconds, kListedFiles, kListingClients);
    RelayhubHome home;  // TARVO_HOME for every server of this run
    const fs::path root = home.Path();
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen"};

    // The servers' content: Vaulthost's devices, the relay's settings,
    // Fwpush's files (also nginx's).
    const uint16_t vaultPort = tarvo::testsupport::FreePort(), relayPort = tarvo::testsupport::FreePort(),
                   fwpushPort = tarvo::testsupport::FreePort(), nginxPort = tarvo::testsupport::FreePort();
    if (!RelayhubHome::Store(relayPort, 9)) {
        std::fprintf(stderr, "the relay database could not be made\n");
        return 1;
    }
    {
        using namespace tarvo::store;
        ConnectionHandle db;
        if (!OpenDatabaseConnection(db, DatabasePath(StoreDb::System), GetStoreSettings().password,
                                    &StoreSchema::Get(StoreSchema::Kind::System))) {
            std::fprintf(stderr, "cannot open the database: %s\n", LastDatabaseError().c_str());
            return 1;
        }
        for (int d = 1; d <= kVaultDevices; ++d)
            ExecuteSql(db, "INSERT INTO [Device] (ID, Type, Name) VALUES (?, 1, ?)", {d * 10, "dev" + std::to_string(d)});
        ExecuteSql(db, "UPDATE [Vaulthost] SET [ListenIP] = '127.0.0.1', [ListenPort] = ?", {int32_t{vaultPort}});
        CloseDatabaseConnection(db);
    }
    const fs::path www = root / "www";
    fs::create_directories(www);
    {
        std::string small(4096, 'x'), big(16 << 20, 'y');
        std::ofstream(www / "small.bin", std::ios::binary) << small;
        std::ofstream(www / "big.bin", std::ios::binary) << big;
    }
    std::ofstream(root / "settings.ini") << "[SETTING]\nAutoRun=1\nPort=" << fwpushPort << "\nRoot=" << www.string()
                                         << "\n";
    // The folder the listing turns list (Fwpush's listing is cut at 5 MiB,
    // nginx's is whole).
    fs::create_directories(www / "many");
    for (int i = 0; i < kListedFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "firmware_image_%05d.bin", i);
        std::ofstream(www / "many" / name, std::ios::binary) << std::string(static_cast<size_t>(i % 4096), 'z');
    }

    // A recording of device 10's first channel, for the replays of the
    // one-host turns.
    const std::time_t recordBegin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
    const fs::path drive = root / "drive_d";
    tarvo::paths::SetRecordDriveRoot('D', drive);
    const fs::path recording = drive / "Record" / "Normal" / vault::testing::DateFolder(recordBegin) /
                               vault::testing::RecordFileName("dev1", 1, recordBegin);
    if (!vault::testing::WriteRecording(recording, {3, 25, 320, 240, false, 2})) {
        std::fprintf(stderr, "the recording could not be written\n");
        return 1;
    }
    vault::testing::SetModified(recording, recordBegin + 3);
    char stime[32];
    {
        std::tm local{};
        localtime_r(&recordBegin, &local);
        std::strftime(stime, sizeof stime, "%Y%m%d%H%M%S", &local);
    }
    const std::string replayUrl = std::string("rtsp://127.0.0.1/replay/11?stime=") + stime;
    const std::string replayOptions = "OPTIONS " + replayUrl + " RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    const std::string replaySetup = "DESCRIBE " + replayUrl + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\nSETUP " +
                                    replayUrl + "/track1 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n";

    const std::string channelList = Http("/manager?action=ipcbaseqry&time=1402025254547");
    const std::string options = "OPTIONS rtsp://127.0.0.1/1010 RTSP/1.0\r\nCSeq: 1\r\n\r\n";
    std::string pipelined;
    for (int i = 0; i < 500; ++i)
        pipelined += options;
    const Protocol http{"", true, Http("/big.bin"), "GET /small.bin HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "};
    const Protocol rtsp{"", false, pipelined, "OPTIONS rtsp://127.0.0.1/1010 RTSP/1.0\r\nCSeq: 1\r\nX-Slow: "};
    // Its slow readers ask for the channel list: a reply each, and cheap to make (a record
    // query lists a day folder of 10,000 files, which is work, not an attack).
    const Protocol vault{"", true, channelList, "GET /manager?action=ipcbaseqry HTTP/1.1\r\nX-Slow: "};

    // Each server's turn; its program is started for its first turn and
    // serves the later ones too (a restart could find the port still held
    // by the last turn's connections). false when it did not start.
    std::map<std::string, ServerRounds> results;
    std::unique_ptr<ChildProgram> vaulthost, relayhub, fwpush, nginx;
    const auto start = [&](std::unique_ptr<ChildProgram>& program, const std::string& path,
                           const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                           uint16_t port, const char* failure) {
        if (program)
            return Listening(port);
        program = std::make_unique<ChildProgram>(path, args, extraEnv);
        if (tarvo::testsupport::WaitFor([&] { return Listening(port); }, 60000))
            return true;
        std::fprintf(stderr, "%s\n", failure);
        return false;
    };
    const auto vaultTurn = [&] {
        const bool first = !vaulthost;
        if (!start(vaulthost, VAULTHOST_EXE, {}, env, vaultPort, "vaulthost does not listen"))
            return false;
        if (first) {
            // nginx serves Vaulthost's channel list as a static file.
            std::string reply;
            const int fd = tarvo::testsupport::ConnectLoopback(vaultPort);
            (void)!::send(fd, channelList.data(), channelList.size(), MSG_NOSIGNAL);
            char buffer[65536];
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                reply.append(buffer, static_cast<size_t>(n));
            ::close(fd);
            std::ofstream(www / "ipcbaseqry.json", std::ios::binary) << reply.substr(std::min(reply.size(), reply.find("\r\n\r\n") + 4));
        }
        const Turn turn{"vaulthost", vaulthost->pid(), vaultPort, vault, {{"http channels", channelList, true}, {"rtsp options", "OPTIONS rtsp://127.0.0.1/replay/10?stime=20261214000000 RTSP/1.0\r\nCSeq: 1\r\n\r\n", false}}, root / "Log"};
        results["vaulthost"].Add(turn, RunTurn(turn, seconds));
        // From 127.0.3.1: no attack (the anchor), then one request on each
        // connection and silence.
        const struct {
            const char* name;
            int connections;
            std::string ask;
        } oneHost[] = {{"vaulthost quiet", 0, ""}, {"vaulthost one host options", kVaultOneHostConnections, replayOptions}, {"vaulthost one host setup", kVaultOneHostConnections, replaySetup}};
        for (const auto& o : oneHost) {
            Turn t = turn;
            t.server = o.name;
            t.crowd = {0, 0, 0, 1, 0x7F000301, "a", o.connections, o.ask};
            results[t.server].Add(t, RunTurn(t, seconds));
        }
        return true;
    };
    const auto relayTurn = [&] {
        if (!start(relayhub, RELAYHUB_EXE, {}, env, relayPort, "relayhub does not listen"))
            return false;
        const Turn turn{"relayhub", relayhub->pid(), relayPort, rtsp, {{"rtsp options", options, false}}, root / "Trans_Log"};
        results["relayhub"].Add(turn, RunTurn(turn, seconds));
        Turn oneHost = turn;
        oneHost.server = "relayhub one host";
        oneHost.crowd = {0, 0, kOneHostConnections, 1, 0x7F000201, "X-Slow: a\r\n", 0, ""};  // from 127.0.2.1
        results[oneHost.server].Add(oneHost, RunTurn(oneHost, seconds));
        return true;
    };
    const auto fwpushTurn = [&] {
        if (!start(fwpush, FWPUSH_EXE, {}, env, fwpushPort, "fwpush does not listen"))
            return false;
        const Turn turn{"fwpush", fwpush->pid(), fwpushPort, http, {{"http 4 KiB", Http("/small.bin"), true}}, root / "Log"};
        results["fwpush"].Add(turn, RunTurn(turn, seconds));
        return true;
    };
    std::map<std::string, ListingRounds> listings;
    const auto fwpushListingTurn = [&] {
        if (!start(fwpush, FWPUSH_EXE, {}, env, fwpushPort, "fwpush does not listen"))
            return false;
        listings["fwpush listing"].Add(RunListingTurn("fwpush", fwpush->pid(), fwpushPort, seconds));
        return true;
    };
    const fs::path prefix = root / "nginx";
    const auto startNginx = [&] {
        if (!nginx) {
            fs::create_directories(prefix);
            // nginx's workers run as another user: they must reach the files,
            // through the test folder of this run too.
            for (const fs::path& p : {root.parent_path(), root, www})
                fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
            for (const auto& e : fs::directory_iterator(www))
                fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
            std::ofstream(prefix / "nginx.conf")
                << "daemon off;\nworker_processes auto;\npid " << (prefix / "nginx.pid").string() << ";\nerror_log "
                << (prefix / "error.log").string() << ";\nevents { worker_connections 4096; }\nhttp {\n  access_log off;\n"
                << "  client_body_temp_path " << prefix.string() << "/body;\n  proxy_temp_path " << prefix.string()
                << "/proxy;\n  fastcgi_temp_path " << prefix.string() << "/fastcgi;\n  uwsgi_temp_path " << prefix.string()
                << "/uwsgi;\n  scgi_temp_path " << prefix.string() << "/scgi;\n  server { listen 127.0.0.1:" << nginxPort
                << " backlog=4096; root " << www.string() << "; default_type text/plain;\n"
                << "    location /manager { try_files /ipcbaseqry.json =404; }\n"
                << "    location /many/ { autoindex on; } }\n}\n";
        }
        const char* program = ::access("/usr/sbin/nginx", X_OK) == 0 ? "/usr/sbin/nginx" : "nginx";
        return start(nginx, program, {"-c", (prefix / "nginx.conf").string(), "-p", prefix.string(), "-e", "stderr"},
                     {}, nginxPort, "nginx does not listen (scripts/setup installs nginx-light)");
    };
    const auto nginxTurn = [&] {
        if (!startNginx())
            return false;
        std::vector<Request> requests{{"http 4 KiB", Http("/small.bin"), true}};
        if (fs::exists(www / "ipcbaseqry.json"))  // Vaulthost's reply, when it ran
            requests.insert(requests.begin(), {"http channels", channelList, true});
        const Turn turn{"nginx", nginx->pid(), nginxPort, http, requests, prefix};
        results["nginx"].Add(turn, RunTurn(turn, seconds));
        return true;
    };
    const auto nginxListingTurn = [&] {
        if (!startNginx())
            return false;
        listings["nginx listing"].Add(RunListingTurn("nginx", nginx->pid(), nginxPort, seconds));
        return true;
    };

    // The servers take turns in each round, in the opposite order every
    // other round, so that a change of the machine's load meets them all
    // (Vaulthost goes before nginx in the first, which serves its reply).
    const std::vector<std::pair<std::string, std::function<bool()>>> servers = {
        {"vaulthost", vaultTurn}, {"relayhub", relayTurn}, {"fwpush", fwpushTurn}, {"nginx", nginxTurn}, {"fwpush listing", fwpushListingTurn}, {"nginx listing", nginxListingTurn}};
    // A server that did not start is left out of the later rounds; its goal
    // lines show no rounds.
    std::set<std::string> failed;
    for (int round = 0; round < kRounds; ++round) {
        std::printf("-- round %d\n", round + 1);
        for (size_t k = 0; k < servers.size(); ++k) {
            const auto& [name, turn] = servers[round % 2 == 0 ? k : servers.size() - 1 - k];
            if (runs(name.c_str()) && !failed.count(name) && !turn()) {
                failed.insert(name);
                if (name.find("listing") != std::string::npos)
                    listings[name];
                else
                    results[name];
            }
        }
    }
    for (const auto& [name, turn] : servers)
        for (const auto& [server, rounds] : results)
            if (server.rfind(name, 0) == 0)  // "relayhub" and "relayhub one host"
                PrintRounds(server, rounds, name == "nginx" || server == "vaulthost quiet");
    PrintListingRounds(listings);
    return failed.empty() ? 0 : 1;
}
