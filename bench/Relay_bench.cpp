// The relay under load: one synthetic 4 Mbit/s H.264 stream (25 pictures/s,
// one key picture per second, 1,400-byte RTP packets) pulled once and served
// to N viewers over interleaved TCP on loopback, in turns with GStreamer's
// RTSP server serving a 4 Mbit/s file to as many and with the plainest
// loop sending the same packets, the limit (BM_RelayViewers), and
// through the relayhub program in turns with the engine
// (BM_RelayhubVsEngine). A load client reads every viewer with epoll from
// the end of its PLAY answer on, checks RTP sequence gaps and measures
// each packet's delay from the device's send to the viewer's arrival (the
// send time rides in the payload). Reported: packets lost (sequence gaps),
// the packets each viewer was delivered beside those the device sent in the
// same time (so that a viewer the relay dropped or starved shows), delay
// p50/p99, each server process's CPU per viewer-second and its resident
// memory.

#include "bench/BenchRounds.h"
#include "bench/RelayhubBenchHome.h"
#include "castlib/CTransmitEngine.h"
#include "castlib/NetUtil.h"
#include "castlib/VQTransmit.h"
#include "castlib/ViewerSender.h"
#include "profile/Profile.h"
#include "protectedstore/ProtectedStore.h"
#include "rtspserver/H264TestFile.h"
#include "rtspserver/RtspTestServer.h"
#include "store/AccessDb.h"
#include "store/StoreSchema.h"
#include "store/StoreSettings.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <cerrno>
#include <algorithm>
#include <functional>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <span>
#include <sstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The threads that send to the viewers, by name: the relay's, the plain loop's.
const std::string kRelaySenderName = castlib::ViewerSender::kThreadName;
const std::string kPlainSenderName = "plain-sender";

uint64_t NowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

double ThreadCpuS()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

int Listen(uint16_t& port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd, 16);
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    port = ntohs(sa.sin_port);
    return fd;
}

int Connect(uint16_t port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return fd;
}

// Reads one RTSP answer with its body from fd, after what `buffer` holds
// already; interleaved frames before it are passed over. What follows the
// answer (a stream's first frames) stays in `buffer`. Empty when the
// connection ended or its receive time-out passed first.
std::string ReadAnswer(int fd, std::string& buffer)
{
    char chunk[4096];
    for (;;) {
        while (buffer.size() >= 4 && buffer[0] == '$') {
            const size_t frame = 4 + (size_t(uint8_t(buffer[2])) << 8 | uint8_t(buffer[3]));
            if (buffer.size() < frame)
                break;
            buffer.erase(0, frame);
        }
        const size_t head = buffer[0] == '$' ? std::string::npos : buffer.find("\r\n\r\n");
        if (head != std::string::npos) {
            const size_t cl = buffer.find("Content-Length: ");
            const size_t body = cl == std::string::npos || cl > head ? 0 : strtoul(buffer.c_str() + cl + 16, nullptr, 10);
            if (buffer.size() >= head + 4 + body) {
                std::string answer = buffer.substr(0, head + 4 + body);
                buffer.erase(0, head + 4 + body);
                return answer;
            }
        }
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        buffer.append(chunk, size_t(n));
    }
}

// The synthetic camera: RTSP with one interleaved H.264 track and an MCTP
// login on the same port.
class SyntheticCamera {
public:
    SyntheticCamera() : m_listen(Listen(m_port))
    {
        m_thread = std::thread([this] { Serve(); });
    }
    ~SyntheticCamera()
    {
        m_stop = true;
        shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    uint16_t Port() const { return m_port; }
    // RTP packets sent so far.
    uint64_t Sent() const { return m_sent.load(); }

private:
    void Serve()
    {
        int media = -1, mctp = -1;
        while (!m_stop.load() && (media < 0 || mctp < 0)) {
            int fd = accept(m_listen, nullptr, nullptr);
            if (fd < 0)
                return;
            char buf[4096];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                close(fd);
                continue;
            }
            std::string text(buf, size_t(n));
            if (text.rfind("CMD", 0) == 0) {
                const char* login = "CMD:ALIVE MCTP/1.0 SC\n@1@1@1\nEND\n";
                send(fd, login, strlen(login), MSG_NOSIGNAL);
                mctp = fd;
                continue;
            }
            media = fd;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            for (int step = 0; step < 3; ++step) {
                std::string cseq = text.substr(text.find("CSeq: ") + 6, text.find("\r\n", text.find("CSeq: ")) - text.find("CSeq: ") - 6);
                std::string answer;
                if (step == 0) {
                    std::string sdp = "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                      "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==\r\n"
                                      "a=control:trackID=0\r\n";
                    answer = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nContent-Type: application/sdp\r\nContent-Length: " +
                             std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
                } else {
                    answer = "RTSP/1.0 200 OK\r\nCSeq: " + cseq + "\r\nSession: 12345678\r\n\r\n";
                }
                send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
                if (step < 2) {
                    n = recv(fd, buf, sizeof buf, 0);
                    if (n <= 0)
                        return;
                    text.assign(buf, size_t(n));
                }
            }
        }
        // 25 pictures/s; a 60,000-byte key picture each second and 16,500-byte
        // others: about 4 Mbit/s.
        uint16_t seq = 0;
        uint64_t next = NowNs();
        std::vector<uint8_t> packet(4 + 12 + 2 + 8 + 1372);
        for (uint32_t picture = 0; !m_stop.load(); ++picture) {
            bool key = picture % 25 == 0;
            size_t left = key ? 60000 : 16500;
            bool first = true;
            while (left > 0) {
                size_t chunk = std::min<size_t>(left, 1372);
                size_t payload = 12 + 2 + 8 + chunk;
                packet[0] = '$';
                packet[1] = 0;
                packet[2] = uint8_t(payload >> 8);
                packet[3] = uint8_t(payload);
                uint8_t* rtp = packet.data() + 4;
                rtp[0] = 0x80;
                rtp[1] = uint8_t((chunk == left ? 0x80 : 0) | 96);  // the marker on a picture's last packet
                rtp[2] = uint8_t(seq >> 8);
                rtp[3] = uint8_t(seq);
                ++seq;
                uint32_t ts = picture * 3600;
                rtp[4] = uint8_t(ts >> 24);
                rtp[5] = uint8_t(ts >> 16);
                rtp[6] = uint8_t(ts >> 8);
                rtp[7] = uint8_t(ts);
                rtp[12] = 0x7C;  // FU-A
                rtp[13] = uint8_t((first ? 0x80 : 0) | (chunk == left ? 0x40 : 0) | (key ? 5 : 1));
                uint64_t sent = NowNs();
                memcpy(rtp + 14, &sent, 8);
                if (send(media, packet.data(), 4 + payload, MSG_NOSIGNAL) <= 0)
                    return;
                ++m_sent;
                left -= chunk;
                first = false;
            }
            next += 40000000;
            uint64_t now = NowNs();
            if (next > now) {
                timespec d{time_t((next - now) / 1000000000u), long((next - now) % 1000000000u)};
                nanosleep(&d, nullptr);
            }
            char drain[512];
            while (recv(mctp, drain, sizeof drain, MSG_DONTWAIT) > 0) {
            }
            const char* aliveAnswer = "CMD:ALIVE MCTP/1.0 SC\nEND\n";
            if (picture % 250 == 0)
                send(mctp, aliveAnswer, strlen(aliveAnswer), MSG_NOSIGNAL);
        }
        close(media);
        close(mctp);
    }

    uint16_t m_port = 0;
    int m_listen;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

std::atomic<int> g_cameraPort{0};

// The host: every source id is the synthetic camera.
int Query(int, void* out, int type, void* io)
{
    if (type != 0)
        return 0;
    auto* info = static_cast<TransmitSourceInfo*>(out);
    info->transport = 1;
    strcpy(info->host, "127.0.0.1");
    info->channel = 1;
    info->rtspPort = g_cameraPort.load();
    *static_cast<int*>(io) = 1;
    return 0;
}

int Notify(uint32_t, uintptr_t, intptr_t) { return 1; }

// A viewer playing: its socket and the stream's first bytes, read with
// the PLAY answer.
struct Viewer {
    int fd = -1;
    std::string first;
};

// DESCRIBE, SETUP (interleaved TCP) and PLAY of url's video on a new
// connection to port, each answer awaited for 10 s at most; fd -1 when
// one fails.
Viewer OpenViewer(uint16_t port, const std::string& url)
{
    Viewer v{Connect(port), {}};
    const timeval wait{10, 0};
    setsockopt(v.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto ask = [&](const std::string& request) {
        send(v.fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer = ReadAnswer(v.fd, v.first);
        return answer.rfind("RTSP/1.0 200", 0) == 0 ? answer : std::string();
    };
    const std::string sdp = ask("DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n");
    const size_t media = sdp.find("m=video");
    const size_t control = sdp.find("a=control:", media);
    std::string setup;
    if (media != std::string::npos && control != std::string::npos) {
        const std::string track = sdp.substr(control + 10, sdp.find("\r\n", control) - control - 10);
        const std::string trackUrl = track.rfind("rtsp://", 0) == 0 ? track : url + "/" + track;
        setup = ask("SETUP " + trackUrl + " RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
    }
    const size_t at = setup.find("Session: ");
    const std::string session =
        at == std::string::npos ? "" : "Session: " + setup.substr(at + 9, setup.find_first_of(";\r", at + 9) - at - 9) + "\r\n";
    if (setup.empty() || ask("PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\n" + session + "\r\n").empty()) {
        close(v.fd);
        v.fd = -1;
    }
    return v;
}

// Reads what has come for an open viewer before the load takes it over,
// keeping only the unfinished frame at its end (the load starts at a frame).
void Drain(Viewer& v)
{
    char buf[65536];
    for (ssize_t n; (n = recv(v.fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
        v.first.append(buf, size_t(n));
        size_t at = 0;
        while (v.first.size() - at >= 4) {
            const size_t frame = 4 + (size_t(uint8_t(v.first[at + 2])) << 8 | uint8_t(v.first[at + 3]));
            if (v.first.size() - at < frame)
                break;
            at += frame;
        }
        v.first.erase(0, at);
    }
}

struct ViewerState {
    std::string buffer;
    int lastSeq = -1;
    uint64_t lost = 0;
    uint64_t packets = 0;
    bool closed = false;  // the server ended the connection
};

struct LoadResult {
    uint64_t lost = 0, packets = 0;
    double cpuPct = 0, loadCpuPct = 0, p50 = 0, p99 = 0;
    double cpuS = 0, seconds = 0;     // the server side's CPU seconds in the measured wall seconds
    std::vector<uint64_t> delivered;  // packets of each viewer while measuring
    size_t closed = 0;                // viewers whose connection the server ended
    uint64_t sent = 0;                // packets the source sent while measuring; 0: unknown
};

// One load thread's share of the viewers, read with epoll until `end`;
// counting (and timing, withDelay: packets carry their send time) starts
// once `measuring` is set.
struct LoadShare {
    std::vector<const Viewer*> viewers;
    std::vector<ViewerState> views;
    std::vector<uint32_t> delaysUs;
    double cpuS = 0;  // the thread's own CPU while measuring

    void Run(const std::atomic<bool>& measuring, uint64_t end, bool withDelay)
    {
        views.assign(viewers.size(), {});
        delaysUs.reserve(500000);
        int ep = epoll_create1(0);
        for (size_t i = 0; i < viewers.size(); ++i) {
            views[i].buffer = viewers[i]->first;
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = uint32_t(i);
            epoll_ctl(ep, EPOLL_CTL_ADD, viewers[i]->fd, &e);
        }
        bool counting = false;
        double cpu0 = 0;
        std::vector<epoll_event> events(viewers.size());
        std::vector<char> buf(65536);
        for (uint64_t now = NowNs(); now < end; now = NowNs()) {
            if (!counting && measuring.load()) {
                counting = true;
                cpu0 = ThreadCpuS();
                for (auto& v : views)
                    v.lost = v.packets = 0;
                delaysUs.clear();
            }
            int n = epoll_wait(ep, events.data(), int(events.size()), 50);
            for (int k = 0; k < n; ++k) {
                ViewerState& v = views[events[size_t(k)].data.u32];
                const int fd = viewers[events[size_t(k)].data.u32]->fd;
                ssize_t got = recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    v.closed = true;
                    epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                }
                if (got <= 0)
                    continue;
                uint64_t arrival = NowNs();
                v.buffer.append(buf.data(), size_t(got));
                size_t at = 0;
                while (v.buffer.size() - at >= 4) {
                    const auto* f = reinterpret_cast<const uint8_t*>(v.buffer.data() + at);
                    size_t len = size_t(f[2]) << 8 | f[3];
                    if (v.buffer.size() - at < 4 + len)
                        break;
                    if (f[0] == '$' && f[1] == 0 && len >= 12) {
                        int seq = f[6] << 8 | f[7];
                        if (v.lastSeq >= 0 && seq != ((v.lastSeq + 1) & 0xFFFF))
                            v.lost += uint64_t((seq - v.lastSeq - 1) & 0xFFFF);
                        v.lastSeq = seq;
                        ++v.packets;
                        if (withDelay && counting && len >= 22) {
                            uint64_t sent = 0;
                            memcpy(&sent, f + 4 + 14, 8);
                            delaysUs.push_back(uint32_t((arrival - sent) / 1000));
                        }
                    }
                    at += 4 + len;
                }
                v.buffer.erase(0, at);
            }
        }
        cpuS = ThreadCpuS() - cpu0;
        close(ep);
    }
};

// Reads every viewer for 1 s of warm-up and 5 s of measurement, on one load
// thread per 100 viewers (up to 4), so that the client's own reading adds
// little to the arrival times. cpu() gives the CPU seconds of the server
// side, read before and after; in the result the load threads' own CPU is
// reported apart. sent(), when given, counts the packets the source has
// sent, read when the measurement starts and ends; mark(), when given, is
// called just before the measurement starts (false) and just after it ends
// (true), to read what else the figure depends on (TurnConditions).
LoadResult Load(const std::vector<Viewer>& viewers, const std::function<double()>& cpu, bool withDelay,
                const std::function<uint64_t()>& sent = {}, const std::function<void(bool ended)>& mark = {})
{
    const size_t threads = std::clamp<size_t>((viewers.size() + 99) / 100, 1, 4);
    std::vector<LoadShare> shares(threads);
    for (size_t i = 0; i < viewers.size(); ++i)
        shares[i % threads].viewers.push_back(&viewers[i]);
    const double seconds = 5;
    const uint64_t start = NowNs(), end = start + 1000000000u + uint64_t(seconds * 1e9);
    std::atomic<bool> measuring{false};
    std::vector<std::thread> readers;
    for (auto& share : shares)
        readers.emplace_back([&] { share.Run(measuring, end, withDelay); });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (mark)
        mark(false);
    const double cpu0 = cpu();
    const uint64_t wall0 = NowNs();
    const uint64_t sent0 = sent ? sent() : 0;
    measuring = true;
    while (NowNs() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const uint64_t sent1 = sent ? sent() : 0;
    const double cpu1 = cpu();
    const uint64_t wall1 = NowNs();
    if (mark)
        mark(true);
    for (auto& t : readers)
        t.join();
    LoadResult r;
    r.sent = sent1 - sent0;
    r.cpuS = cpu1 - cpu0;
    r.seconds = double(wall1 - wall0) / 1e9;
    r.cpuPct = 100.0 * r.cpuS / seconds;
    std::vector<uint32_t> delaysUs;
    for (const auto& share : shares) {
        r.loadCpuPct += 100.0 * share.cpuS / seconds;
        for (const auto& v : share.views) {
            r.lost += v.lost;
            r.packets += v.packets;
            r.delivered.push_back(v.packets);
            r.closed += v.closed;
        }
        delaysUs.insert(delaysUs.end(), share.delaysUs.begin(), share.delaysUs.end());
    }
    std::sort(delaysUs.begin(), delaysUs.end());
    auto pct = [&](double p) { return delaysUs.empty() ? 0.0 : double(delaysUs[size_t(p * double(delaysUs.size() - 1))]); };
    r.p50 = pct(0.5);
    r.p99 = pct(0.99);
    return r;
}

// What each viewer was delivered, beside what the source sent in the same
// time (or, when that is unknown, beside the best-served viewer):
// delivered_min_pct (the worst viewer), viewers_short (those below 95%,
// among them any the server dropped) and viewers_closed.
struct Delivery {
    double worstPct = 100;
    int shortViewers = 0;
};

Delivery DeliveryOf(const LoadResult& r)
{
    uint64_t expected = r.sent;
    for (uint64_t d : r.delivered)
        expected = r.sent ? expected : std::max(expected, d);
    Delivery delivery;
    for (uint64_t d : r.delivered) {
        const double pct = expected ? 100.0 * double(d) / double(expected) : 0;
        delivery.worstPct = std::min(delivery.worstPct, pct);
        delivery.shortViewers += pct < 95;
    }
    return delivery;
}

// CPU seconds (user and system) of a CPU clock: another process's, its
// ended threads included; 0 when it cannot be read.
double CpuClockS(clockid_t clock)
{
    timespec ts{};
    if (clock_gettime(clock, &ts) != 0)
        return 0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double LoadAverage1()
{
    std::ifstream in("/proc/loadavg");
    double load = 0;
    in >> load;
    return load;
}

// A set of processors' times from /proc/stat, in clock ticks, summed: busy
// (user, nice, system, irq, softirq), stolen (time the hypervisor ran
// something else on them) and all.
struct CpuTimes {
    uint64_t busy = 0, steal = 0, all = 0;
};

CpuTimes ReadCpuTimes(const cpu_set_t& set)
{
    CpuTimes t;
    std::ifstream in("/proc/stat");
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || !isdigit(uint8_t(line[3])))
            continue;
        int cpu = -1;
        unsigned long long v[8] = {};
        if (sscanf(line.c_str(), "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3],
                   &v[4], &v[5], &v[6], &v[7]) != 9 ||
            cpu < 0 || cpu >= CPU_SETSIZE || !CPU_ISSET(cpu, &set))
            continue;
        t.busy += v[0] + v[1] + v[2] + v[5] + v[6];  // user nice system irq softirq
        t.steal += v[7];
        for (unsigned long long x : v)
            t.all += x;
    }
    return t;
}

// A process's threads as /proc counts them: how often they gave the
// processor up to wait (voluntary switches: a wake-up each), how often it
// was taken from them (involuntary), how long they waited for a processor
// while they could run, and how many are named `name`.
struct TaskCounts {
    uint64_t voluntary = 0, involuntary = 0, runWaitNs = 0;
    int named = 0;
};

TaskCounts ReadTasks(pid_t pid, const std::string& name = {})
{
    TaskCounts c;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                c.voluntary += strtoull(line.c_str() + 24, nullptr, 10);
            else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                c.involuntary += strtoull(line.c_str() + 27, nullptr, 10);
        }
        std::ifstream schedstat(task.path() / "schedstat");
        uint64_t runNs = 0, waitNs = 0;
        if (schedstat >> runNs >> waitNs)
            c.runWaitNs += waitNs;
        std::ifstream comm(task.path() / "comm");
        std::string threadName;
        if (!name.empty() && std::getline(comm, threadName) && threadName == name)
            ++c.named;
    }
    return c;
}

// What a turn's figure depends on besides the server's own code, read over
// its measurement: how busy each half of the processors was, how much of
// the servers' half went to other work (busy time the server process did
// not use: other programs, kernel threads), how much the hypervisor took,
// and how the server's threads ran (wake-ups, preemptions, time waiting for
// a processor; sending threads).
struct TurnConditions {
    double serverHalfBusyPct = 0;  // of the servers' processors' time
    double otherWorkPct = 0;       // of the servers' processors' time
    double loadHalfBusyPct = 0;    // of the load's processors' time
    double stealPct = 0;           // of every processor's time
    double wakeupsPerS = 0, preemptionsPerS = 0;
    double runWaitPct = 0;     // the server's threads' waits for a processor, % of the wall time
    int senders = 0;           // the server's sending threads
    double busyBeforePct = 0;  // every processor's busy share just before the turn (WaitQuiet)
};

// A turn's figure holds when at most this much of the servers' processors'
// time went to other work, the server's threads waited for a processor at
// most this share of the time, and at most this much of all processors'
// time was stolen by the hypervisor. The kernel counts /proc/stat's busy
// time by sampling at its ticks, which misses or doubles some of a server's
// short bursts, so a little "other work" shows on an idle machine too, and
// the plain loop's threads, one more than its processors, wait for one
// another a little; a program computing beside the server shows in both.
constexpr double kMostOtherWorkPct = 10;
constexpr double kMostRunWaitPct = 5;
constexpr double kMostStealPct = 1;

bool Held(const TurnConditions& c)
{
    return c.otherWorkPct <= kMostOtherWorkPct && c.runWaitPct <= kMostRunWaitPct && c.stealPct <= kMostStealPct;
}

std::string ConditionsText(const TurnConditions& c)
{
    char text[256];
    snprintf(text, sizeof text,
             "servers' processors %.0f %% busy (other work %.1f %%), load's %.0f %%, stolen %.1f %%; %d senders, %.0f "
             "wake-ups/s, %.0f preemptions/s, waited for a processor %.1f %%%s",
             c.serverHalfBusyPct, c.otherWorkPct, c.loadHalfBusyPct, c.stealPct, c.senders, c.wakeupsPerS,
             c.preemptionsPerS, c.runWaitPct, Held(c) ? "" : " (not held)");
    return text;
}

// The processors' model as /proc/cpuinfo names it ("unknown" without one).
std::string CpuModel()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("model name", 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(line.find(':') + 2);
    return "unknown";
}

// "0-6,9": the processors of a set.
std::string CpuList(const cpu_set_t& set)
{
    std::string list;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &set) || (cpu > 0 && CPU_ISSET(cpu - 1, &set)))
            continue;
        int last = cpu;
        while (last + 1 < CPU_SETSIZE && CPU_ISSET(last + 1, &set))
            ++last;
        list += (list.empty() ? "" : ",") + std::to_string(cpu) + (last > cpu ? "-" + std::to_string(last) : "");
    }
    return list;
}

// Waits, up to 10 s, until the processors of `set` are idle over half a
// second (at most kMostBusyBeforePct busy: nothing of the benchmark runs
// between turns); the share busy in the last half second.
constexpr double kMostBusyBeforePct = 2;

double WaitQuiet(const cpu_set_t& set)
{
    double busyPct = 100;
    for (const uint64_t until = NowNs() + 10000000000u; NowNs() < until && busyPct > kMostBusyBeforePct;) {
        const CpuTimes before = ReadCpuTimes(set);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const CpuTimes after = ReadCpuTimes(set);
        const double all = double(after.all - before.all);
        busyPct = all > 0 ? 100 * double(after.busy - before.busy) / all : 0;
    }
    return busyPct;
}

// The engine under the benchmark's own host (Query, Notify) as a process of
// its own, so that it is measured as the relayhub program is:
// relay_bench --engine-host CAMERA-PORT LISTEN-PORT; ends on SIGTERM.
int EngineHostMain(uint16_t cameraPort, uint16_t listenPort)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);  // before the engine's threads inherit the mask
    g_cameraPort = cameraPort;
    VQTransmitSetQueryCallback(&Query);
    VQTransmitSetNotifyCallback(&Notify);
    castlib::CTransmitEngine engine;
    TransmitServerParam param{};
    strcpy(param.address, "127.0.0.1");
    param.port = listenPort;
    if (engine.Run(param) != 0)
        return 1;
    int received = 0;
    sigwait(&term, &received);
    engine.Stop();
    return 0;
}

// The limit anchor: the same camera's packets to as many loopback sockets
// by the plainest loop: one thread reads whole frames from the camera and
// appends them to one growing stream; each of `threads` sending threads
// waits for new bytes and sends them, in one blocking send each, to every
// socket of its share in turn. Viewers connect without RTSP and start at
// the next frame. relay_bench --plain-loop CAMERA-PORT LISTEN-PORT THREADS;
// ends on SIGTERM.
int PlainLoopMain(uint16_t cameraPort, uint16_t listenPort, int threads)
{
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    // The camera streams once its MCTP login and PLAY have come.
    const int mctp = Connect(cameraPort);
    const char* login = "CMD:ALIVE MCTP/1.0 CS\nEND\n";
    send(mctp, login, strlen(login), MSG_NOSIGNAL);
    const int media = Connect(cameraPort);
    std::string early;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(cameraPort) + "/1";
    for (const std::string& request :
         {"DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\n\r\n",
          "SETUP " + url + "/trackID=0 RTSP/1.0\r\nCSeq: 2\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n",
          "PLAY " + url + " RTSP/1.0\r\nCSeq: 3\r\nSession: 12345678\r\n\r\n"}) {
        send(media, request.data(), request.size(), MSG_NOSIGNAL);
        if (ReadAnswer(media, early).rfind("RTSP/1.0 200", 0) != 0)
            return 1;
    }
    const int listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(listenPort);
    if (bind(listenFd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listenFd, 128) != 0)
        return 1;

    std::mutex lock;
    std::condition_variable grown;
    std::string stream;  // every whole frame so far
    std::vector<std::vector<int>> shares(size_t(std::max(threads, 1)));
    std::vector<std::vector<int>> joined(shares.size());  // sockets not yet given to their sender
    std::thread([&] {
        for (size_t next = 0;;) {
            const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // as the relay's viewers
            std::lock_guard hold(lock);
            joined[next++ % joined.size()].push_back(fd);
        }
    }).detach();
    for (size_t k = 0; k < shares.size(); ++k) {
        std::thread([&, k] {
            pthread_setname_np(pthread_self(), kPlainSenderName.c_str());
            std::vector<int>& mine = shares[k];
            std::string bytes;
            size_t sent = 0;
            for (;;) {
                {
                    std::unique_lock hold(lock);
                    grown.wait(hold, [&] { return stream.size() > sent; });
                    bytes.assign(stream, sent);
                    sent = stream.size();
                }
                for (size_t i = 0; i < mine.size();) {
                    size_t at = 0;
                    while (at < bytes.size()) {
                        const ssize_t n = send(mine[i], bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
                        if (n <= 0)
                            break;
                        at += size_t(n);
                    }
                    if (at < bytes.size()) {
                        close(mine[i]);
                        mine.erase(mine.begin() + long(i));
                    } else {
                        ++i;
                    }
                }
                std::lock_guard hold(lock);
                mine.insert(mine.end(), joined[k].begin(), joined[k].end());
                joined[k].clear();
            }
        }).detach();
    }
    std::thread([&] {
        std::string in = early;
        char chunk[65536];
        for (;;) {
            size_t whole = 0;
            while (in.size() - whole >= 4) {
                const size_t frame = 4 + (size_t(uint8_t(in[whole + 2])) << 8 | uint8_t(in[whole + 3]));
                if (in.size() - whole < frame)
                    break;
                whole += frame;
            }
            if (whole > 0) {
                {
                    std::lock_guard hold(lock);
                    stream.append(in, 0, whole);
                }
                grown.notify_all();
                in.erase(0, whole);
            }
            const ssize_t n = recv(media, chunk, sizeof chunk, 0);
            if (n <= 0)
                return;
            in.append(chunk, size_t(n));
        }
    }).detach();
    int received = 0;
    sigwait(&term, &received);
    _exit(0);  // the detached threads block in their calls
}

// The servers run on one half of the processors this benchmark may use,
// the synthetic camera and the viewers' load threads on the other (each
// server the same half), so that a turn's figure depends less on where
// the scheduler happens to put the load threads beside the server's own.
// Below four processors nothing is split.
class CpuHalves {
public:
    CpuHalves()
    {
        CPU_ZERO(&m_all);
        CPU_ZERO(&m_server);
        CPU_ZERO(&m_load);
        if (sched_getaffinity(0, sizeof m_all, &m_all) != 0)
            return;
        const int count = CPU_COUNT(&m_all);
        if (count < 4)
            return;
        for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_all))
                CPU_SET(cpu, seen++ < count / 2 ? &m_server : &m_load);
        // This thread's set passes to the threads it starts from now on.
        m_split = sched_setaffinity(0, sizeof m_load, &m_load) == 0;
    }
    ~CpuHalves()
    {
        if (m_split)
            sched_setaffinity(0, sizeof m_all, &m_all);
    }
    CpuHalves(const CpuHalves&) = delete;
    CpuHalves& operator=(const CpuHalves&) = delete;

    // The servers' processors (0: not split).
    int ServerCpus() const { return m_split ? CPU_COUNT(&m_server) : 0; }
    // The servers' and the load's processors (both every one when not split).
    const cpu_set_t& ServerSet() const { return m_split ? m_server : m_all; }
    const cpu_set_t& LoadSet() const { return m_split ? m_load : m_all; }
    const cpu_set_t& AllSet() const { return m_all; }
    // Runs `start` (a process start) on the servers' half, which the new
    // process inherits; then this thread goes back to the load half.
    pid_t OnServerHalf(const std::function<pid_t()>& start)
    {
        if (!m_split)
            return start();
        sched_setaffinity(0, sizeof m_server, &m_server);
        const pid_t pid = start();
        sched_setaffinity(0, sizeof m_load, &m_load);
        return pid;
    }

private:
    cpu_set_t m_all, m_server, m_load;
    bool m_split = false;
};

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv)
{
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (const auto& e : extraEnv)
        env.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e)
        env.push_back(*e);
    env.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), env.data()) == 0 ? pid : -1;
}

// Until the server takes connections on the port (true), or has ended or
// not listened within a minute (false).
bool WaitListening(pid_t pid, uint16_t port)
{
    for (uint64_t until = NowNs() + 60000000000u; NowNs() < until;) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return false;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// kBaseline: the engine of another build of this benchmark
// (RELAY_BENCH_BASELINE), to measure a change against the code before it.
enum class Server { kEngine,
                    kBaseline,
                    kRelayhub,
                    kGstServer,
                    kPlainLoop };

const char* ServerName(Server server)
{
    switch (server) {
    case Server::kEngine:
        return "the engine host";
    case Server::kBaseline:
        return "the baseline engine";
    case Server::kRelayhub:
        return "relayhub";
    case Server::kGstServer:
        return "GStreamer's RTSP server";
    case Server::kPlainLoop:
        break;
    }
    return "the plain loop";
}

// The anchor's input: a 1080p 4 Mbit/s H.264 stream (GOP 1 s), written
// once; empty when ffmpeg could not write it.
std::string GstStreamFile()
{
    static const std::filesystem::path file = std::filesystem::temp_directory_path() / "relay_bench_1080p.h264";
    if (!std::filesystem::exists(file)) {
        rtspserver::H264TestFile stream;
        stream.width = 1920;
        stream.height = 1080;
        stream.kbps = 4000;
        stream.gop = 25;
        if (!stream.Write(file))
            return {};
    }
    return file.string();
}

long ProcessRssKb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return atol(line.c_str() + 6);
    return 0;
}

// One server's turn: the server started (a process of its own on the
// servers' half of the processors), N viewers of one stream opened, their
// reading measured (Load), the server ended. Ours and the plain loop relay
// a fresh synthetic camera (device 1010; the plain loop's viewers connect
// without RTSP); GStreamer's RTSP server serves GstStreamFile, whose
// packets carry no send time (no delay figures). Opening the viewers
// stops after two minutes; those not opened count as failed.
struct ServerTurn {
    std::string error;  // empty: measured
    LoadResult load;
    double cpuUsPerViewerS = 0;  // the server process's CPU per viewer and second
    int failed = 0;              // viewers that could not be opened
    long rssKb = 0;              // the server's resident memory at the end
    TurnConditions conditions;
};

ServerTurn RunServerTurn(Server server, int viewers, CpuHalves& cpus)
{
    ServerTurn turn;
    const double busyBefore = WaitQuiet(cpus.AllSet());
    SyntheticCamera camera;
    uint16_t port = 0;
    std::string url = "rtsp://127.0.0.1/1010";
    pid_t pid = -1;
    std::unique_ptr<rtspserver::RtspTestServer> gst;
    if (server == Server::kGstServer) {
        const std::string file = GstStreamFile();
        if (file.empty()) {
            turn.error = "ffmpeg could not write the test stream";
            return turn;
        }
        rtspserver::RtspServerOptions options;
        options.fileMounts = {{"/bench", file}};
        gst = std::make_unique<rtspserver::RtspTestServer>(options);
        pid = cpus.OnServerHalf([&] { return gst->Start() ? gst->Pid() : pid_t(-1); });
        port = uint16_t(gst->Port());
        url = gst->Url("/bench");
    } else {
        close(Listen(port));
        std::vector<std::string> args, env;
        if (server == Server::kRelayhub) {
            if (!RelayhubHome::Store(port, camera.Port())) {
                turn.error = "the relay database could not be made";
                return turn;
            }
            args = {RELAYHUB_EXE};
            env = {"QT_QPA_PLATFORM=offscreen"};
        } else if (server == Server::kPlainLoop) {
            const int threads = cpus.ServerCpus() > 0 ? cpus.ServerCpus() : int(std::max(1u, std::thread::hardware_concurrency() / 2));
            args = {std::filesystem::read_symlink("/proc/self/exe").string(), "--plain-loop", std::to_string(camera.Port()),
                    std::to_string(port), std::to_string(threads)};
        } else {
            const char* baseline = getenv("RELAY_BENCH_BASELINE");
            args = {server == Server::kBaseline && baseline ? std::string(baseline)
                                                            : std::filesystem::read_symlink("/proc/self/exe").string(),
                    "--engine-host", std::to_string(camera.Port()), std::to_string(port)};
        }
        pid = cpus.OnServerHalf([&] { return Spawn(args, env); });
    }
    if (pid < 0) {
        turn.error = std::string(ServerName(server)) + " did not start";
        return turn;
    }
    // relayhub listens once the operator is logged in and the frame has started the server.
    if (!gst && !WaitListening(pid, port)) {
        turn.error = std::string(ServerName(server)) + " did not listen";
    } else {
        std::vector<Viewer> open;
        open.reserve(size_t(viewers));  // the drains read the first `opened` while more are added
        std::atomic<size_t> opened{0};
        std::atomic<bool> opening{true};
        // The open viewers are read while the others open, as players read
        // from their PLAY on: on a busy machine a server answers slowly
        // enough for the first viewers to fill up and be dropped meanwhile.
        // As many threads as the load's, each its share.
        std::vector<std::thread> drains;
        for (size_t t = 0, count = std::clamp<size_t>((size_t(viewers) + 99) / 100, 1, 4); t < count; ++t)
            drains.emplace_back([&, t, count] {
                while (opening.load()) {
                    const size_t n = opened.load();
                    for (size_t i = t; i < n; i += count)
                        Drain(open[i]);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            });
        const uint64_t until = NowNs() + 120000000000u;
        for (int i = 0; i < viewers; ++i) {
            Viewer v = NowNs() >= until               ? Viewer{}
                       : server == Server::kPlainLoop ? Viewer{Connect(port), {}}
                                                      : OpenViewer(port, url);
            if (v.fd < 0) {
                ++turn.failed;
                continue;
            }
            open.push_back(std::move(v));
            opened = open.size();
            // A shared stream runs before others join it.
            if (open.size() == 1) {
                pollfd readable{open[0].fd, POLLIN, 0};
                poll(&readable, 1, 10000);
            }
        }
        opening = false;
        for (auto& t : drains)
            t.join();
        // The process's CPU clock counts in nanoseconds (its /proc stat file
        // in 10 ms ticks: about 2 % of a 200-viewer turn's CPU at each end).
        clockid_t clock{};
        if (clock_getcpuclockid(pid, &clock) != 0) {
            turn.error = "the server's CPU clock cannot be read";
        } else if (!open.empty()) {
            std::function<uint64_t()> sent;
            if (!gst)
                sent = [&] { return camera.Sent(); };
            const std::string senderName = server == Server::kPlainLoop ? kPlainSenderName
                                           : gst                        ? std::string()
                                                                        : kRelaySenderName;
            struct Mark {
                CpuTimes server, load, all;
                TaskCounts tasks;
                double cpuS = 0;
                uint64_t ns = 0;
            };
            auto read = [&] {
                return Mark{ReadCpuTimes(cpus.ServerSet()), ReadCpuTimes(cpus.LoadSet()), ReadCpuTimes(cpus.AllSet()),
                            ReadTasks(pid, senderName), CpuClockS(clock), NowNs()};
            };
            Mark start;
            auto mark = [&](bool ended) {
                if (!ended) {
                    start = read();
                    return;
                }
                const Mark end = read();
                const double tick = double(sysconf(_SC_CLK_TCK));
                const double wallS = double(end.ns - start.ns) / 1e9;
                const double serverAll = double(end.server.all - start.server.all);
                const double serverBusy = double(end.server.busy - start.server.busy);
                TurnConditions& c = turn.conditions;
                c.serverHalfBusyPct = serverAll > 0 ? 100 * serverBusy / serverAll : 0;
                c.otherWorkPct = serverAll > 0 ? 100 * std::max(0.0, serverBusy / tick - (end.cpuS - start.cpuS)) /
                                                     (serverAll / tick)
                                               : 0;
                const double loadAll = double(end.load.all - start.load.all);
                c.loadHalfBusyPct = loadAll > 0 ? 100 * double(end.load.busy - start.load.busy) / loadAll : 0;
                const double all = double(end.all.all - start.all.all);
                c.stealPct = all > 0 ? 100 * double(end.all.steal - start.all.steal) / all : 0;
                c.wakeupsPerS = double(end.tasks.voluntary - start.tasks.voluntary) / wallS;
                c.preemptionsPerS = double(end.tasks.involuntary - start.tasks.involuntary) / wallS;
                c.runWaitPct = 100 * double(end.tasks.runWaitNs - start.tasks.runWaitNs) / 1e9 / wallS;
                c.senders = end.tasks.named;
                c.busyBeforePct = busyBefore;
            };
            turn.load = Load(
                open, [&] { return CpuClockS(clock); }, !gst, sent, mark);
            turn.cpuUsPerViewerS = 1e6 * turn.load.cpuS / (double(open.size()) * turn.load.seconds);
            turn.rssKb = ProcessRssKb(pid);
        }
        for (const Viewer& v : open)
            close(v.fd);
    }
    if (gst) {
        gst->Stop();
    } else {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    return turn;
}

// One round of the servers' turns: turns[i] is servers[i]'s; the round
// starts with servers[round % n] and goes on in order, so that who goes
// first turns round. False, the benchmark skipped with the error, when a
// turn failed.
bool RunRound(benchmark::State& state, std::span<const Server> servers, int round, int viewers, CpuHalves& cpus,
              std::span<ServerTurn> turns)
{
    for (size_t k = 0; k < servers.size(); ++k) {
        const size_t who = (size_t(round) + k) % servers.size();
        turns[who] = RunServerTurn(servers[who], viewers, cpus);
        if (!turns[who].error.empty()) {
            state.SkipWithError(turns[who].error.c_str());
            return false;
        }
    }
    return true;
}

// The same workload through the relayhub program (offscreen, logged in by
// its remembered automatic login, its database listing the synthetic
// camera) and through the engine under the benchmark's own host, each a
// process of its own, in turns for a number of rounds, who goes first
// alternating, each server on the same half of the processors and the
// load on the other (CpuHalves). CPU is each process's own CPU time (user
// and system, from its CPU clock) per viewer-second, which holds on a
// loaded machine where a share of wall time does not;
// relayhub_extra_cpu_pct compares the two of each round; goal: 5 at most,
// printed with met or missed. Figures are medians with their range; each
// round is printed as well.
void BM_RelayhubVsEngine(benchmark::State& state)
{
    const int viewers = int(state.range(0));
    const int rounds = int(state.range(1));
    RelayhubHome home;
    CpuHalves cpus;
    for (auto _ : state) {
        const double loadStart = LoadAverage1();
        std::vector<double> engineCpu, hubCpu, extra, engineP99, hubP99;
        double deliveredMin = 100;
        double engineLost = 0, hubLost = 0, shortViewers = 0, closedViewers = 0;
        for (int round = 0; round < rounds; ++round) {
            const bool engineFirst = round % 2 == 0;
            static constexpr Server kServers[] = {Server::kEngine, Server::kRelayhub};
            ServerTurn turns[2];  // [0] the engine, [1] relayhub
            // A round that failed ends the rounds; the goal line shows those done.
            if (!RunRound(state, kServers, round, viewers, cpus, turns))
                break;
            const ServerTurn& engine = turns[0];
            const ServerTurn& hub = turns[1];
            engineCpu.push_back(engine.cpuUsPerViewerS);
            hubCpu.push_back(hub.cpuUsPerViewerS);
            extra.push_back(100.0 * (hub.cpuUsPerViewerS / engine.cpuUsPerViewerS - 1));
            engineP99.push_back(engine.load.p99);
            hubP99.push_back(hub.load.p99);
            engineLost += double(engine.load.lost);
            hubLost += double(hub.load.lost);
            for (const ServerTurn* t : {&engine, &hub}) {
                const Delivery delivery = DeliveryOf(t->load);
                deliveredMin = std::min(deliveredMin, delivery.worstPct);
                shortViewers += delivery.shortViewers;
                closedViewers += double(t->load.closed);
            }
            fprintf(stderr,
                    "relayhub %d viewers, round %d (%s first): engine %.1f us/viewer-s, p99 %.0f us | "
                    "relayhub %.1f us/viewer-s, p99 %.0f us | relayhub %+.1f %% CPU | load %.1f\n",
                    viewers, round + 1, engineFirst ? "engine" : "relayhub", engine.cpuUsPerViewerS, engine.load.p99,
                    hub.cpuUsPerViewerS, hub.load.p99, extra.back(), LoadAverage1());
        }
        state.counters["viewers"] = viewers;
        state.counters["rounds"] = rounds;
        state.counters["server_cpus"] = cpus.ServerCpus();
        benchanchor::SetSpread(state, "engine_cpu_us_per_viewer_s", engineCpu);
        benchanchor::SetSpread(state, "relayhub_cpu_us_per_viewer_s", hubCpu);
        benchanchor::ReportGoal(state, "relayhub, " + std::to_string(viewers) + " viewers", "relayhub_extra_cpu_pct",
                                extra, {benchanchor::Goal::kAtMost, 5});
        benchanchor::SetSpread(state, "engine_delay_p99_us", engineP99);
        benchanchor::SetSpread(state, "relayhub_delay_p99_us", hubP99);
        state.counters["engine_lost_packets"] = engineLost;
        state.counters["relayhub_lost_packets"] = hubLost;
        state.counters["delivered_min_pct"] = deliveredMin;
        state.counters["viewers_short"] = shortViewers;
        state.counters["viewers_closed"] = closedViewers;
        state.counters["load1_start"] = loadStart;
        state.counters["load1_end"] = LoadAverage1();
    }
}

BENCHMARK(BM_RelayhubVsEngine)->Args({200, 15})->Args({400, 15})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ours, the engine under the benchmark's own host, beside the anchor,
// GStreamer's RTSP server, and the limit, the plain loop (PlainLoopMain),
// each serving N viewers of one stream as a process of its own on the same
// half of the processors, the load on the other (CpuHalves): rounds of one
// turn each, who goes first turning round.
// CPU is each process's own CPU time per viewer-second; cpu_ratio is ours
// over GStreamer's of the same round, plain_cpu_ratio the plain loop's over
// GStreamer's (what the machine allows) and ours_over_plain_cpu ours over the
// plain loop's; the delay is ours beside the plain loop's (GStreamer's
// packets carry no send time). Figures are medians with their range; each
// round is printed, and the goals (800 viewers: p99 at most 5 ms; 1,600: p99
// at most 10 ms and at most 0.3 x GStreamer's CPU per viewer; at both, p99
// and CPU per viewer at most 0.9 x the plain loop's of the same round, and
// every packet to every viewer) as goal lines with met or missed. RELAY_BENCH_BASELINE=
// PATH (another build of this benchmark) adds its engine's turn to every
// round, with ours over its CPU per viewer.
void BM_RelayViewers(benchmark::State& state)
{
    const char* baseline = getenv("RELAY_BENCH_BASELINE");
    const int viewers = int(state.range(0));
    const int rounds = int(state.range(1));
    CpuHalves cpus;
    for (auto _ : state) {
        const double loadStart = LoadAverage1();
        std::vector<double> oursCpu, gstCpu, ratio, p50, p99, plainP50, plainP99, plainCpu, plainRatio, oursOverPlain,
            oursOverPlainP99;
        double oursLost = 0, oursWorst = 100, gstWorst = 100, oursShort = 0, gstShort = 0, closed = 0, failed = 0;
        double oursRss = 0, gstRss = 0, oursFailed = 0;
        std::vector<double> baseCpu, baseP99, oursOverBase, oursOverBasePerPacket;
        int heldRounds = 0, oursSenders = 0, plainSenders = 0;
        double mostOtherWork = 0, mostSteal = 0, mostBusyBefore = 0, mostRunWait = 0;
        // The baseline right after ours, so that it goes first in the second round.
        std::vector<Server> servers = {Server::kEngine, Server::kGstServer, Server::kPlainLoop};
        if (baseline)
            servers.insert(servers.begin() + 1, Server::kBaseline);
        const size_t at = baseline ? 1 : 0;  // where GStreamer's and the plain loop's turns stand after it
        for (int round = 0; round < rounds; ++round) {
            std::vector<ServerTurn> turns(servers.size());  // as servers
            if (!RunRound(state, servers, round, viewers, cpus, turns))
                return;
            const ServerTurn& ours = turns[0];
            const ServerTurn& gst = turns[1 + at];
            const ServerTurn& plain = turns[2 + at];
            if (baseline) {
                const ServerTurn& base = turns[1];
                baseCpu.push_back(base.cpuUsPerViewerS);
                baseP99.push_back(base.load.p99 / 1000);
                oursOverBase.push_back(ours.cpuUsPerViewerS / base.cpuUsPerViewerS);
                // Per packet delivered as well: on a busy machine a server whose viewers fall behind spends less per viewer.
                oursOverBasePerPacket.push_back(ours.load.cpuS / double(std::max<uint64_t>(ours.load.packets, 1)) /
                                                (base.load.cpuS / double(std::max<uint64_t>(base.load.packets, 1))));
                fprintf(stderr,
                        "relay %d viewers, round %d: the baseline engine %.1f us/viewer-s, delay p99 %.2f ms, worst viewer "
                        "%.0f %%, lost %llu, failed %d; ours %.3f x its CPU per viewer, %.3f x per packet delivered\n",
                        viewers, round + 1, base.cpuUsPerViewerS, baseP99.back(), DeliveryOf(base.load).worstPct,
                        (unsigned long long)base.load.lost, base.failed, oursOverBase.back(), oursOverBasePerPacket.back());
            }
            plainP50.push_back(plain.load.p50 / 1000);
            plainP99.push_back(plain.load.p99 / 1000);
            plainCpu.push_back(plain.cpuUsPerViewerS);
            plainRatio.push_back(plain.cpuUsPerViewerS / gst.cpuUsPerViewerS);
            oursOverPlain.push_back(ours.cpuUsPerViewerS / plain.cpuUsPerViewerS);
            oursOverPlainP99.push_back(plain.load.p99 > 0 ? ours.load.p99 / plain.load.p99 : 0);
            oursCpu.push_back(ours.cpuUsPerViewerS);
            gstCpu.push_back(gst.cpuUsPerViewerS);
            ratio.push_back(ours.cpuUsPerViewerS / gst.cpuUsPerViewerS);
            p50.push_back(ours.load.p50 / 1000);
            p99.push_back(ours.load.p99 / 1000);
            oursLost += double(ours.load.lost);
            const Delivery oursDelivery = DeliveryOf(ours.load), gstDelivery = DeliveryOf(gst.load);
            oursWorst = std::min(oursWorst, oursDelivery.worstPct);
            gstWorst = std::min(gstWorst, gstDelivery.worstPct);
            oursShort += oursDelivery.shortViewers;
            gstShort += gstDelivery.shortViewers;
            closed += double(ours.load.closed + gst.load.closed + plain.load.closed);
            failed += ours.failed + gst.failed + plain.failed;
            oursFailed += ours.failed;
            oursRss = std::max(oursRss, double(ours.rssKb));
            gstRss = std::max(gstRss, double(gst.rssKb));
            fprintf(stderr,
                    "relay %d viewers, round %d (%s first): ours %.1f us/viewer-s, delay p50 %.2f p99 %.2f ms, worst viewer "
                    "%.0f %% | GStreamer's %.1f us/viewer-s, worst viewer %.0f %% | CPU %.2f x | plain loop %.1f "
                    "us/viewer-s, delay p50 %.2f p99 %.2f ms | failed %d+%d+%d | load %.1f\n",
                    viewers, round + 1, ServerName(servers[size_t(round) % servers.size()]), ours.cpuUsPerViewerS,
                    p50.back(), p99.back(), oursDelivery.worstPct, gst.cpuUsPerViewerS, gstDelivery.worstPct, ratio.back(),
                    plain.cpuUsPerViewerS, plainP50.back(), plainP99.back(), ours.failed, gst.failed, plain.failed,
                    LoadAverage1());
            fprintf(stderr, "relay %d viewers, round %d conditions: ours: %s | GStreamer's: %s | plain loop: %s\n", viewers,
                    round + 1, ConditionsText(ours.conditions).c_str(), ConditionsText(gst.conditions).c_str(),
                    ConditionsText(plain.conditions).c_str());
            const bool held = std::all_of(turns.begin(), turns.end(), [](const ServerTurn& t) { return Held(t.conditions); });
            heldRounds += held;
            oursSenders = ours.conditions.senders;
            plainSenders = plain.conditions.senders;
            for (const ServerTurn& t : turns) {
                mostOtherWork = std::max(mostOtherWork, t.conditions.otherWorkPct);
                mostSteal = std::max(mostSteal, t.conditions.stealPct);
                mostRunWait = std::max(mostRunWait, t.conditions.runWaitPct);
                mostBusyBefore = std::max(mostBusyBefore, t.conditions.busyBeforePct);
            }
        }
        state.counters["viewers"] = viewers;
        state.counters["rounds"] = rounds;
        state.counters["server_cpus"] = cpus.ServerCpus();
        benchanchor::SetSpread(state, "ours_cpu_us_per_viewer_s", oursCpu);
        benchanchor::SetSpread(state, "gst_cpu_us_per_viewer_s", gstCpu);
        benchanchor::SetSpread(state, "cpu_ratio", ratio);
        benchanchor::SetSpread(state, "delay_p50_ms", p50);
        benchanchor::SetSpread(state, "delay_p99_ms", p99);
        benchanchor::SetSpread(state, "plain_delay_p50_ms", plainP50);
        benchanchor::SetSpread(state, "plain_delay_p99_ms", plainP99);
        benchanchor::SetSpread(state, "plain_cpu_us_per_viewer_s", plainCpu);
        benchanchor::SetSpread(state, "plain_cpu_ratio", plainRatio);
        if (viewers != 800 && viewers != 1600) {  // the goal rows set them with their goal lines
            benchanchor::SetSpread(state, "ours_over_plain_cpu", oursOverPlain);
            benchanchor::SetSpread(state, "ours_over_plain_p99", oursOverPlainP99);
        }
        state.counters["ours_lost_packets"] = oursLost;
        state.counters["ours_delivered_min_pct"] = oursWorst;
        state.counters["gst_delivered_min_pct"] = gstWorst;
        state.counters["ours_viewers_short"] = oursShort;
        state.counters["gst_viewers_short"] = gstShort;
        state.counters["viewers_closed"] = closed;
        state.counters["viewers_failed"] = failed;
        state.counters["ours_rss_kb"] = oursRss;
        state.counters["gst_rss_kb"] = gstRss;
        state.counters["load1_start"] = loadStart;
        state.counters["load1_end"] = LoadAverage1();

        state.counters["rounds_held"] = heldRounds;
        state.counters["ours_senders"] = oursSenders;
        state.counters["plain_senders"] = plainSenders;
        const benchanchor::Spread plainAbs = benchanchor::SpreadOf(plainCpu), oursAbs = benchanchor::SpreadOf(oursCpu);
        printf("relay %d viewers, conditions: %s; servers on processors %s, camera and viewers on %s; ours %d senders, the "
               "plain loop %d; CPU per viewer-second: ours %.0f [%.0f-%.0f] us, the plain loop %.0f [%.0f-%.0f] us; "
               "other work on the servers' processors at most %.1f %%, a server's threads waiting for a processor at "
               "most %.1f %%, stolen at most %.1f %%, busy before a turn at most %.1f %%; held in %d of %d rounds\n",
               viewers, CpuModel().c_str(), CpuList(cpus.ServerSet()).c_str(), CpuList(cpus.LoadSet()).c_str(),
               oursSenders, plainSenders, oursAbs.median, oursAbs.min, oursAbs.max, plainAbs.median, plainAbs.min, plainAbs.max, mostOtherWork,
               mostRunWait, mostSteal, mostBusyBefore, heldRounds, rounds);
        const benchanchor::Spread d99 = benchanchor::SpreadOf(p99), d50 = benchanchor::SpreadOf(p50);
        const benchanchor::Spread cpu = benchanchor::SpreadOf(ratio);
        const benchanchor::Spread l99 = benchanchor::SpreadOf(plainP99), l50 = benchanchor::SpreadOf(plainP50);
        const bool whole = oursLost == 0 && oursShort == 0 && oursFailed == 0;
        printf("relay %d viewers, %d rounds in turns: delay p99 %.2f [%.2f-%.2f] ms, p50 %.2f ms; CPU per viewer %.2f "
               "[%.2f-%.2f] x GStreamer's RTSP server; lost %.0f, short %.0f, failed %.0f (load %.1f to %.1f)\n",
               viewers, rounds, d99.median, d99.min, d99.max, d50.median, cpu.median, cpu.min, cpu.max, oursLost, oursShort,
               failed, loadStart, LoadAverage1());
        const benchanchor::Spread over99 = benchanchor::SpreadOf(oursOverPlainP99);
        printf("relay %d viewers, limit: the plain loop's delay p99 %.2f [%.2f-%.2f] ms, p50 %.2f ms in the same rounds; "
               "ours %.2f [%.2f-%.2f] x its p99\n",
               viewers, l99.median, l99.min, l99.max, l50.median, over99.median, over99.min, over99.max);
        const benchanchor::Spread lcpu = benchanchor::SpreadOf(plainRatio), overPlain = benchanchor::SpreadOf(oursOverPlain);
        printf("relay %d viewers, limit: the plain loop's CPU per viewer %.2f [%.2f-%.2f] x GStreamer's in the same rounds; "
               "ours %.2f [%.2f-%.2f] x the plain loop's\n",
               viewers, lcpu.median, lcpu.min, lcpu.max, overPlain.median, overPlain.min, overPlain.max);
        if (baseline) {
            benchanchor::SetSpread(state, "baseline_cpu_us_per_viewer_s", baseCpu);
            benchanchor::SetSpread(state, "baseline_delay_p99_ms", baseP99);
            benchanchor::SetSpread(state, "ours_over_baseline_cpu", oursOverBase);
            benchanchor::SetSpread(state, "ours_over_baseline_cpu_per_packet", oursOverBasePerPacket);
            const benchanchor::Spread overBase = benchanchor::SpreadOf(oursOverBase), b99 = benchanchor::SpreadOf(baseP99);
            const benchanchor::Spread perPacket = benchanchor::SpreadOf(oursOverBasePerPacket);
            printf("relay %d viewers, against %s: ours %.3f [%.3f-%.3f] x its CPU per viewer, %.3f [%.3f-%.3f] x per "
                   "packet delivered; its delay p99 %.2f [%.2f-%.2f] ms in the same rounds\n",
                   viewers, baseline, overBase.median, overBase.min, overBase.max, perPacket.median, perPacket.min,
                   perPacket.max, b99.median, b99.min, b99.max);
        }
        const std::string row = "relay " + std::to_string(viewers) + " viewers";
        if (viewers == 800 || viewers == 1600) {
            // Other work on the servers' processors moves the anchors' figures more than ours: a goal line says
            // when the rounds' conditions did not hold.
            const std::string note = heldRounds == rounds ? std::string()
                                                          : "conditions held in " + std::to_string(heldRounds) + " of " +
                                                                std::to_string(rounds) + " rounds only";
            benchanchor::ReportGoal(state, row, "delay_p99_ms", p99,
                                    {benchanchor::Goal::kAtMost, viewers == 800 ? 5.0 : 10.0}, note);
            if (viewers == 1600)
                benchanchor::ReportGoal(state, row, "cpu_ratio", ratio, {benchanchor::Goal::kAtMost, 0.3}, note);
            // Below the plain loop, which sends each viewer its bytes as they come.
            benchanchor::ReportGoal(state, row, "ours_over_plain_p99", oursOverPlainP99, {benchanchor::Goal::kAtMost, 0.9},
                                    note);
            benchanchor::ReportGoal(state, row, "ours_over_plain_cpu", oursOverPlain, {benchanchor::Goal::kAtMost, 0.9},
                                    note);
            printf("goal %s: every packet to every viewer: %s\n", row.c_str(), whole ? "met" : "missed");
        }
        fflush(stdout);
    }
}

BENCHMARK(BM_RelayViewers)
    ->Args({10, 3})
    ->Args({100, 3})
    ->Args({200, 3})
    ->Args({400, 3})
    ->Args({800, 5})
    ->Args({1600, 5})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--engine-host") == 0)
        return EngineHostMain(uint16_t(atoi(argv[2])), uint16_t(atoi(argv[3])));
    if (argc == 5 && strcmp(argv[1], "--plain-loop") == 0)
        return PlainLoopMain(uint16_t(atoi(argv[2])), uint16_t(atoi(argv[3])), atoi(argv[4]));
    // 1,600 viewers and the servers' own files: the servers inherit the limit.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
