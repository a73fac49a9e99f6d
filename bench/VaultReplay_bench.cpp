// Concurrent real-time RTSP replays (TCP interleaved) of one recording:
// clients are added in steps until the 99th percentile of frame lateness
// passes one frame period (in two runs of the step). Lateness of a frame =
// its arrival time minus the arrival its RTP time stamp promises, measured
// from the least such value of the client after its first second.
// Run beside GStreamer's RTSP server replaying the same stream from an MP4
// file (VaultReplay_gst_server.py, one pipeline per client).
//
// Three rounds in turns, ours and GStreamer ramping first every other round.
// Counters, each the median of the rounds with _min and _max: clients and
// p99_jitter_ms of each, and clients_per_gstreamer (ours over GStreamer's of
// the same round); goal: 1 at least (as many as GStreamer), printed with met
// or missed.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/VaultBenchHost.h"
#include "media/RecordFileNames.h"
#include "support/ConnectLoopback.h"
#include "support/PeerProcess.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"
#include "vault/vaultlib/RecordSearch.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFps = 25;
constexpr double kFramePeriodMs = 1000.0 / kFps;
constexpr int kStepSeconds = 6;
const vault::testing::StreamShape kSpec{60, kFps, 640, 360, false, 255, 2000};

// A loopback connection whose reads give up after 2 s; -1 when it failed.
int Connect(uint16_t port)
{
    const int fd = tarvo::testsupport::ConnectLoopback(port);
    if (fd < 0)
        return -1;
    timeval tv{2, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Reads one RTSP reply (skipping interleaved packets before it).
std::string Reply(int fd, std::string& buf)
{
    char chunk[16384];
    for (;;) {
        while (!buf.empty() && buf[0] == '$' && buf.size() >= 4) {
            const size_t len = static_cast<unsigned char>(buf[2]) << 8 | static_cast<unsigned char>(buf[3]);
            if (buf.size() < 4 + len)
                break;
            buf.erase(0, 4 + len);
        }
        const size_t end = buf.find("\r\n\r\n");
        if (!buf.empty() && buf[0] != '$' && end != std::string::npos) {
            size_t length = end + 4;
            std::smatch m;
            const std::string head = buf.substr(0, end);
            if (std::regex_search(head, m, std::regex("Content-Length: *(\\d+)", std::regex::icase)))
                length += std::stoul(m[1]);
            if (buf.size() >= length) {
                std::string reply = buf.substr(0, length);
                buf.erase(0, length);
                return reply;
            }
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return {};
        buf.append(chunk, static_cast<size_t>(n));
    }
}

struct ClientResult {
    std::vector<double> lateness;  // ms per video frame, from the client's earliest
    bool ok = false;
};

// One replay client: plays `url` over TCP until `until`.
void PlayClient(const std::string& url, uint16_t port, Clock::time_point until, ClientResult& result)
{
    const int fd = Connect(port);
    if (fd < 0)
        return;
    std::string buf;
    int cseq = 0;
    const auto request = [&](const std::string& method, const std::string& target, const std::string& extra) {
        const std::string text = method + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq) + "\r\n" + extra + "\r\n";
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        return Reply(fd, buf);
    };
    const std::string sdp = request("DESCRIBE", url, "Accept: application/sdp\r\n");
    std::smatch m;
    std::string base = url + "/";
    if (std::regex_search(sdp, m, std::regex("Content-Base: *([^\r\n]+)")))
        base = m[1];
    std::string control = "track1";
    const size_t video = sdp.find("m=video");
    const std::string rest = video == std::string::npos ? sdp : sdp.substr(video);
    if (std::regex_search(rest, m, std::regex("a=control:([^\r\n]+)")))
        control = m[1];
    const std::string setupUrl = control.rfind("rtsp://", 0) == 0 ? control : base + control;
    const std::string setup = request("SETUP", setupUrl, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
    std::string session;
    if (std::regex_search(setup, m, std::regex("Session: *([^;\r\n]+)")))
        session = m[1];
    if (request("PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n").find("200 OK") == std::string::npos) {
        ::close(fd);
        return;
    }
    bool first = true;
    Clock::time_point t0;
    uint32_t ts0 = 0;
    char chunk[65536];
    while (Clock::now() < until) {
        while (buf.size() >= 4 && buf[0] == '$') {
            const size_t len = static_cast<unsigned char>(buf[2]) << 8 | static_cast<unsigned char>(buf[3]);
            if (buf.size() < 4 + len)
                break;
            const auto* rtp = reinterpret_cast<const unsigned char*>(buf.data() + 4);
            if (buf[1] == 0 && len >= 12 && (rtp[1] & 0x80)) {  // end of a video frame
                const uint32_t ts = static_cast<uint32_t>(rtp[4] << 24 | rtp[5] << 16 | rtp[6] << 8 | rtp[7]);
                const auto now = Clock::now();
                if (first) {
                    first = false;
                    t0 = now;
                    ts0 = ts;
                }
                const double due = static_cast<int32_t>(ts - ts0) / 90.0;
                result.lateness.push_back(std::chrono::duration<double, std::milli>(now - t0).count() - due);
            }
            buf.erase(0, 4 + len);
        }
        if (!buf.empty() && buf[0] != '$') {
            const size_t end = buf.find("\r\n\r\n");
            if (end == std::string::npos)
                break;
            buf.erase(0, end + 4);
            continue;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            break;
        buf.append(chunk, static_cast<size_t>(n));
    }
    result.ok = !result.lateness.empty();
    ::close(fd);
}

struct Step {
    int clients = 0;
    int playing = 0;
    double p99 = 0;
};

// Runs n clients at once for one step; p99 of lateness above each client's least.
Step RunStep(const std::string& url, uint16_t port, int n)
{
    std::vector<ClientResult> results(static_cast<size_t>(n));
    std::vector<std::thread> threads;
    const auto until = Clock::now() + std::chrono::seconds(kStepSeconds);
    for (int i = 0; i < n; ++i)
        threads.emplace_back(PlayClient, url, port, until, std::ref(results[static_cast<size_t>(i)]));
    for (auto& t : threads)
        t.join();
    Step step;
    step.clients = n;
    std::vector<double> all;
    for (auto& r : results) {
        if (!r.ok)
            continue;
        ++step.playing;
        // The first second is left out: players and servers start with a burst.
        if (r.lateness.size() <= static_cast<size_t>(kFps))
            continue;
        const auto from = r.lateness.begin() + kFps;
        const double least = *std::min_element(from, r.lateness.end());
        for (auto it = from; it != r.lateness.end(); ++it)
            all.push_back(*it - least);
    }
    std::sort(all.begin(), all.end());
    step.p99 = all.empty() ? 1e9 : all[static_cast<size_t>(0.99 * static_cast<double>(all.size() - 1))];
    if (step.playing < n)
        step.p99 = std::max(step.p99, 1e9);
    return step;
}

struct Capacity {
    int clients = 0;    // the most clients of a step within one frame period
    double jitter = 0;  // that step's p99 lateness, ms
};

Capacity Ramp(const std::string& url, uint16_t port, const char* name)
{
    Capacity capacity;
    for (int n : {4, 16, 32, 48, 64, 96, 128, 192, 256, 384}) {
        // A step over the limit is run once more: one stall of the
        // machine (other work) does not end the ramp.
        Step step;
        for (int attempt = 0; attempt < 2; ++attempt) {
            step = RunStep(url, port, n);
            std::printf("%s: %d clients, %d playing, p99 lateness %.1f ms\n", name, n, step.playing, step.p99);
            std::fflush(stdout);
            if (step.p99 <= kFramePeriodMs)
                break;
        }
        if (step.p99 > kFramePeriodMs)
            break;
        capacity = {n, step.p99};
    }
    return capacity;
}

void BM_VaultReplayBesideGstreamer(benchmark::State& state)
{
    constexpr int kRounds = 3;
    vault::testing::TempRecordRoot root("replay_bench");
    const std::time_t begin = devlink::LocalTime(2026, 12, 14, 10, 0, 0);
    const auto path = root.FilePath("Normal", "cam", 1, begin);
    vault::testing::WriteRecording(path, kSpec);
    vault::testing::SetModified(path, begin + kSpec.seconds);
    VaultBenchHost host;
    CVaultlib server;
    host.server = &server;
    server.SetClientLoginCB(&host);
    server.StartService(0, "127.0.0.1", 0);
    const uint16_t port = server.Impl()->ListenPort();
    const std::string url =
        "rtsp://127.0.0.1:" + std::to_string(port) + "/replay/1001?stime=20261214100000?rid=3600010";

    // The same encoded stream, in an MP4 file, for GStreamer.
    vault::testing::Encode(kSpec);
    const auto raw = vault::testing::WorkDir() / "60_25_640x360_h264_a255_b2000.h264";
    const auto mp4 = vault::testing::WorkDir() / "replay.mp4";
    vault::testing::Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-r", "25", "-f", "h264", "-i", raw.string(), "-c",
                         "copy", mp4.string()});
    const uint16_t gstPort = 18554;
    tarvo::testsupport::PeerProcess gst(
        {"/usr/bin/python3", TARVO_BENCH_DIR "/VaultReplay_gst_server.py", mp4.string(), std::to_string(gstPort)});
    if (!gst.WaitForLine("ready")) {
        state.SkipWithError(("the GStreamer server did not start: " + gst.Output()).c_str());
        server.StopService();
        server.SetClientLoginCB(nullptr);
        return;
    }
    const std::string gstUrl = "rtsp://127.0.0.1:" + std::to_string(gstPort) + "/replay";

    std::vector<double> clients, jitter, gstClients, gstJitter, perGstreamer;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            std::printf("-- round %d\n", round + 1);
            Capacity ours, theirs;
            if (round % 2 == 0) {
                ours = Ramp(url, port, "vaultlib");
                theirs = Ramp(gstUrl, gstPort, "gstreamer");
            } else {
                theirs = Ramp(gstUrl, gstPort, "gstreamer");
                ours = Ramp(url, port, "vaultlib");
            }
            clients.push_back(ours.clients);
            jitter.push_back(ours.jitter);
            gstClients.push_back(theirs.clients);
            gstJitter.push_back(theirs.jitter);
            // A ramp that passed no step counts as one client.
            perGstreamer.push_back(ours.clients / std::max(1.0, static_cast<double>(theirs.clients)));
        }
    }
    server.StopService();
    server.SetClientLoginCB(nullptr);
    const auto print = [](const char* name, const std::vector<double>& c, const std::vector<double>& j) {
        const auto n = benchanchor::SpreadOf(c);
        const auto p = benchanchor::SpreadOf(j);
        std::printf("%s: %.0f [%.0f-%.0f] clients, p99 jitter %.1f [%.1f-%.1f] ms (%zu rounds)\n", name, n.median,
                    n.min, n.max, p.median, p.min, p.max, c.size());
    };
    print("vaultlib", clients, jitter);
    print("gstreamer", gstClients, gstJitter);
    benchanchor::SetSpread(state, "clients", clients);
    benchanchor::SetSpread(state, "p99_jitter_ms", jitter);
    benchanchor::SetSpread(state, "gst_clients", gstClients);
    benchanchor::SetSpread(state, "gst_p99_jitter_ms", gstJitter);
    benchanchor::ReportGoal(state, "vault-replay, real-time replays", "clients_per_gstreamer", perGstreamer,
                            {benchanchor::Goal::kAtLeast, 1});
}

}  // namespace

BENCHMARK(BM_VaultReplayBesideGstreamer)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
