// The RTSP client through the C API against GStreamer's RTSP server, each
// figure beside ffmpeg's in the same run. The server serves a pre-encoded
// 1280x720 H.264 file (4 Mbit/s, 25 pictures/s, a key frame every second),
// looped, through shared media factories, so it encodes nothing; its own
// CPU time is not counted.
//
// BM_CpuPerStream/N: N clients started with DURED_ClientStart (interleaved
// TCP, no view: the source receives and depacketises into the conduit; the
// display thread drains the conduit and decodes nothing) beside N
// `ffmpeg -rtsp_transport tcp -i URL -c copy -f null -` processes, both on
// the same mounts at once. Three rounds; the side that starts the mounts'
// shared pipelines, the other joining them, turns each round. Once all run,
// after a 10 s warm-up, CPU time is taken over a 10 s window: ours from
// getrusage of this process less its benchmark thread, ffmpeg's from
// /proc/<pid>/stat of each. Counters, each the median with _min and _max
// over the rounds: devlink_cpu_ms_per_stream_s and
// ffmpeg_cpu_ms_per_stream_s (CPU ms per stream per second of wall time;
// 10 = 1 % of a core), devlink_to_ffmpeg (each round's pair; goal: at most
// 0.5), ours split into devlink_source_ms_per_stream_s (the threads that
// receive and depacketise) and devlink_display_ms_per_stream_s (the display
// threads), and devlink_media_s_per_s / ffmpeg_fps_per_stream, which show
// that every stream kept up (1.0 and 25).
//
// BM_FirstPicture (no goal): 9 trials; in each, ffprobe
// (`-rtsp_transport tcp -show_frames -read_intervals %+#1`) and one client
// with DURED_ClientStartView + DURED_ClientSetWnd on a test video sink start
// at the same moment on the same live mount, so both wait for the same key
// frame; the one started first turns each trial. Counters, each the median
// with _min and _max over the trials, also printed: DURED_ClientStart to
// the first presented picture (devlink_first_picture_ms), ffprobe's start
// to its exit after the first frame (ffprobe_first_frame_ms; process start
// and teardown included; ffprobe decodes stream information before it
// shows frames), and their per-trial difference (devlink_minus_ffprobe_ms).
//
// Run: scripts/bench rtsp-client   (or build/bench/bench/rtsp_client_bench)

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/ClientContext.h"
#include "devlink/devlink.h"
#include "rtspserver/H264TestFile.h"
#include "rtspserver/RtspTestServer.h"
#include "video/VideoSink.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kClientsPerMount = 8;  // viewers sharing one server pipeline
constexpr int kMounts = 9;           // enough for 72 clients of each side
// Past the first pass through each client's 4 MB video conduit (8 s at
// 4 Mbit/s), whose first touch of every page is a start-up cost.
constexpr auto kWarmUp = std::chrono::seconds(10);
constexpr auto kWindow = std::chrono::seconds(10);
constexpr int kRounds = 3;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::atomic<int> g_running{0};  // STREAM_RUNNING events of the process

void OnEvent(intptr_t, int code, int value, intptr_t)
{
    if (code == EVENT_STREAM && value == STREAM_RUNNING)
        ++g_running;
}

bool WaitUntil(const auto& cond, std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (!cond()) {
        if (Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The file, the server and the library, made once for all benchmarks.
struct Setup {
    std::filesystem::path dir;
    std::unique_ptr<rtspserver::RtspTestServer> server;

    Setup()
    {
        dir = std::filesystem::temp_directory_path() / ("rtsp_client_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        const rtspserver::H264TestFile file{
            .width = kWidth, .height = kHeight, .fps = 25, .gop = 25, .kbps = 4000, .seconds = 10};
        if (!file.Write(dir / "720p.h264"))
            std::fprintf(stderr, "ffmpeg could not make the test file\n");
        rtspserver::RtspServerOptions options;
        for (int i = 0; i < kMounts; ++i)
            options.fileMounts.emplace_back(Mount(i), (dir / "720p.h264").string());
        options.fileMounts.emplace_back("/first", (dir / "720p.h264").string());
        server = std::make_unique<rtspserver::RtspTestServer>(options);
        if (!server->Start())
            std::fprintf(stderr, "the RTSP test server did not start\n");
        DURED_SetWaitTime(5, -1, 2);
        DURED_Startup(0, 0, &OnEvent, 0);
    }
    ~Setup()
    {
        DURED_Cleanup();
        server.reset();
        std::filesystem::remove_all(dir);
    }
    static std::string Mount(int i) { return "/cam" + std::to_string(i); }
};

std::unique_ptr<Setup> g_setup;  // made by the first benchmark, ended by main

Setup& TheSetup()
{
    if (!g_setup)
        g_setup = std::make_unique<Setup>();
    return *g_setup;
}

// User + system CPU ticks of a /proc/.../stat file; -1 when unreadable.
double StatTicks(const std::string& path)
{
    std::ifstream stat(path);
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size())
        return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14)
            ticks += std::stod(field);
    return text[close + 2] == 'Z' ? -1 : ticks;
}

// A child process with its output sent to files (or /dev/null).
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& out = "/dev/null",
          const std::string& err = "/dev/null")
    {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // User + system CPU seconds so far; -1 once it has ended.
    double CpuSeconds() const
    {
        const double ticks = m_pid > 0 ? StatTicks("/proc/" + std::to_string(m_pid) + "/stat") : -1;
        return ticks < 0 ? -1 : ticks / double(sysconf(_SC_CLK_TCK));
    }
    // Waits up to `limit` for it to end by itself; true when it did.
    bool Wait(std::chrono::milliseconds limit)
    {
        if (m_pid <= 0)
            return true;
        const bool ended = WaitUntil([&] { return waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, limit);
        if (ended)
            m_pid = -1;
        return ended;
    }
    void Stop()
    {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        if (!Wait(std::chrono::milliseconds(3000))) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
};

// This process's CPU time by thread kind. A thread whose samples mostly
// find it blocked in recvfrom is a source (receiving and depacketising);
// one mostly in clock_nanosleep is a display (its live loop polls the
// conduit every 10 ms); the rest are "other".
class ThreadKinds {
public:
    enum Kind { kSource,
                kDisplay,
                kOther };

    void Sample()
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream in(task.path() / "syscall");
            long number = -1;
            in >> number;
            auto& votes = m_votes[std::stol(task.path().filename().string())];
            if (number == SYS_recvfrom)
                ++votes[kSource];
            else if (number == SYS_clock_nanosleep)
                ++votes[kDisplay];
        }
    }
    std::map<long, double> Ticks() const
    {
        std::map<long, double> ticks;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
            ticks[std::stol(task.path().filename().string())] = StatTicks(task.path() / "stat");
        return ticks;
    }
    // CPU seconds of each kind between two Ticks() readings.
    std::array<double, 3> Seconds(const std::map<long, double>& before, const std::map<long, double>& after) const
    {
        std::array<double, 3> seconds{};
        for (const auto& [tid, ticks] : after) {
            const auto was = before.find(tid);
            const double used = ticks - (was == before.end() ? 0 : was->second);
            seconds[KindOf(tid)] += std::max(0.0, used) / double(sysconf(_SC_CLK_TCK));
        }
        return seconds;
    }

private:
    Kind KindOf(long tid) const
    {
        const auto v = m_votes.find(tid);
        if (v == m_votes.end() || (v->second[kSource] == 0 && v->second[kDisplay] == 0))
            return kOther;
        return v->second[kSource] >= v->second[kDisplay] ? kSource : kDisplay;
    }
    std::map<long, std::array<int, 2>> m_votes;
};

double CpuSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the library's threads: the process but the calling
// (benchmark) thread, which samples /proc meanwhile.
double LibraryCpuSeconds() { return CpuSeconds(RUSAGE_SELF) - CpuSeconds(RUSAGE_THREAD); }

intptr_t StartClient(const std::string& address)
{
    ClientStartParams block;
    std::memset(&block, 0, sizeof block);
    block.transport = TRANSPORT_RTSP_TCP;
    block.deviceKind = DEVICE_OTHER;
    std::snprintf(block.address, sizeof block.address, "%s", address.c_str());
    return DURED_ClientStart(&block);
}

// The last "frame=" of an ffmpeg -progress file; 0 when none yet.
long ProgressFrames(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    long frames = 0;
    while (std::getline(in, line))
        if (line.rfind("frame=", 0) == 0)
            frames = std::atol(line.c_str() + 6);
    return frames;
}

// Sum over the clients of the newest RTP time stamp, in ms.
int64_t MediaMs(const std::vector<intptr_t>& handles)
{
    int64_t sum = 0;
    for (intptr_t h : handles)
        if (const auto c = devlink::FindClient(h))
            sum += c->latestVideoTimestamp.load();
    return sum;
}

// One round of N streams of each side at once: CPU per stream and second
// of each over the window, ours by thread kind, and what shows that every
// stream kept up; `error` says what did not run.
struct StreamRound {
    double ours = 0, theirs = 0, source = 0, display = 0, mediaPerS = 0, ffmpegFps = 0;
    std::string error;
};

// The side that goes first starts the mounts' shared pipelines, one viewer
// a mount alone (the server may refuse viewers that join while it starts),
// and its other viewers once those run; then the other side joins.
StreamRound RunStreams(Setup& setup, int n, bool oursFirst)
{
    const int mounts = std::min(kMounts, (n + kClientsPerMount - 1) / kClientsPerMount);
    g_running = 0;
    std::vector<intptr_t> handles;
    std::vector<std::unique_ptr<Child>> ffmpegs;
    std::vector<std::filesystem::path> progress;
    for (int i = 0; i < n; ++i)
        progress.push_back(setup.dir / ("progress" + std::to_string(i)));
    auto startOurs = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            handles.push_back(StartClient(setup.server->Address(Setup::Mount(i % mounts))));
    };
    auto startFfmpegs = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            std::filesystem::remove(progress[size_t(i)]);
            ffmpegs.push_back(std::make_unique<Child>(std::vector<std::string>{
                "ffmpeg", "-nostdin", "-nostats", "-loglevel", "error", "-progress", progress[size_t(i)].string(),
                "-rtsp_transport", "tcp", "-i", setup.server->Url(Setup::Mount(i % mounts)), "-c", "copy", "-f",
                "null", "-"}));
        }
    };
    auto ffmpegsRunning = [&](int count) {
        return std::all_of(progress.begin(), progress.begin() + count,
                           [](const auto& p) { return ProgressFrames(p) > 0; });
    };
    if (oursFirst) {
        startOurs(0, mounts);
        WaitUntil([&] { return g_running.load() >= mounts; }, std::chrono::milliseconds(10000));
        startOurs(mounts, n);
        startFfmpegs(0, n);
    } else {
        startFfmpegs(0, mounts);
        WaitUntil([&] { return ffmpegsRunning(mounts); }, std::chrono::milliseconds(10000));
        startFfmpegs(mounts, n);
        startOurs(0, n);
    }
    const bool allRunning = WaitUntil([&] { return g_running.load() >= n && ffmpegsRunning(n); },
                                      std::chrono::milliseconds(60000));
    std::this_thread::sleep_for(kWarmUp);

    auto ffmpegCpu = [&] {
        double sum = 0;
        for (const auto& f : ffmpegs)
            sum += std::max(0.0, f->CpuSeconds());
        return sum;
    };
    auto ffmpegFrames = [&] {
        long sum = 0;
        for (const auto& p : progress)
            sum += ProgressFrames(p);
        return sum;
    };
    ThreadKinds kinds;
    const auto t0 = Clock::now();
    const double ours0 = LibraryCpuSeconds(), theirs0 = ffmpegCpu();
    const auto threads0 = kinds.Ticks();
    const int64_t media0 = MediaMs(handles);
    const long frames0 = ffmpegFrames();
    while (Clock::now() - t0 < kWindow) {
        kinds.Sample();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const double ours1 = LibraryCpuSeconds(), theirs1 = ffmpegCpu();
    const auto byKind = kinds.Seconds(threads0, kinds.Ticks());
    const int64_t media1 = MediaMs(handles);
    const long frames1 = ffmpegFrames();
    const double wall = Seconds(Clock::now() - t0);
    const auto ffmpegAlive =
        std::count_if(ffmpegs.begin(), ffmpegs.end(), [](const auto& f) { return f->CpuSeconds() >= 0; });
    const auto ffmpegStarted =
        std::count_if(progress.begin(), progress.end(), [](const auto& p) { return ProgressFrames(p) > 0; });
    const int devlinkStarted = g_running.load();

    for (intptr_t h : handles)
        DURED_ClientStop(h);
    ffmpegs.clear();

    StreamRound r;
    r.ours = 1000.0 * (ours1 - ours0) / n / wall;
    r.theirs = 1000.0 * (theirs1 - theirs0) / n / wall;
    r.source = 1000.0 * byKind[ThreadKinds::kSource] / n / wall;
    r.display = 1000.0 * byKind[ThreadKinds::kDisplay] / n / wall;
    r.mediaPerS = double(media1 - media0) / 1000.0 / n / wall;
    r.ffmpegFps = double(frames1 - frames0) / n / wall;
    if (!allRunning || ffmpegAlive < n || r.theirs <= 0)
        r.error = "not every stream ran: devlink started " + std::to_string(devlinkStarted) + ", ffmpeg started " +
                  std::to_string(ffmpegStarted) + ", ffmpeg alive " + std::to_string(ffmpegAlive) + " of " +
                  std::to_string(n);
    return r;
}

void BM_CpuPerStream(benchmark::State& state)
{
    Setup& setup = TheSetup();
    const int n = int(state.range(0));
    std::vector<double> ours, theirs, ratio, source, display, mediaPerS, ffmpegFps;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const StreamRound r = RunStreams(setup, n, round % 2 == 0);
            if (!r.error.empty()) {
                state.SkipWithError(r.error.c_str());
                return;
            }
            ours.push_back(r.ours);
            theirs.push_back(r.theirs);
            ratio.push_back(r.ours / r.theirs);
            source.push_back(r.source);
            display.push_back(r.display);
            mediaPerS.push_back(r.mediaPerS);
            ffmpegFps.push_back(r.ffmpegFps);
        }
        state.SetIterationTime(Seconds(kWindow));
    }
    benchanchor::SetSpread(state, "devlink_cpu_ms_per_stream_s", ours);
    benchanchor::SetSpread(state, "ffmpeg_cpu_ms_per_stream_s", theirs);
    benchanchor::SetSpread(state, "devlink_source_ms_per_stream_s", source);
    benchanchor::SetSpread(state, "devlink_display_ms_per_stream_s", display);
    benchanchor::SetSpread(state, "devlink_media_s_per_s", mediaPerS);
    benchanchor::SetSpread(state, "ffmpeg_fps_per_stream", ffmpegFps);
    state.counters["cores"] = double(std::thread::hardware_concurrency());
    benchanchor::ReportGoal(state, "rtsp-client " + std::to_string(n) + (n == 1 ? " stream" : " streams"),
                            "devlink_to_ffmpeg", ratio, {benchanchor::Goal::kAtMost, 0.5});
}
BENCHMARK(BM_CpuPerStream)->Arg(1)->Arg(16)->Arg(72)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

// A sink that notes when its first picture arrives.
class FirstPictureSink final : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame>) override
    {
        int64_t none = 0;
        m_first.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
    }
    bool redraw() override { return m_first.load() != 0; }
    video::SinkGeometry geometry() const override { return {kWidth, kHeight, true}; }
    void clear() override {}
    // When the first picture arrived; nullopt before.
    std::optional<Clock::time_point> First() const
    {
        const int64_t t = m_first.load();
        if (t == 0)
            return std::nullopt;
        return Clock::time_point(Clock::duration(t));
    }

private:
    std::atomic<int64_t> m_first{0};
};

void BM_FirstPicture(benchmark::State& state)
{
    Setup& setup = TheSetup();
    constexpr int kTrials = 9;
    constexpr uint32_t kWindowBase = 0x5100;
    std::vector<double> ours, theirs, difference;
    for (auto _ : state) {
        // A viewer that keeps the mount's stream live between trials, so
        // every trial joins a running stream as it would join a camera.
        Child keeper({"ffmpeg", "-nostdin", "-loglevel", "error", "-rtsp_transport", "tcp", "-i",
                      setup.server->Url("/first"), "-c", "copy", "-f", "null", "-"});
        std::this_thread::sleep_for(std::chrono::seconds(2));
        bool failed = false;
        for (int trial = 0; trial < kTrials && !failed; ++trial) {
            const uint32_t window = kWindowBase + uint32_t(trial);
            auto sink = std::make_shared<FirstPictureSink>();
            video::registerSink(window, sink);

            std::unique_ptr<Child> probe;
            Clock::time_point probeStart, start;
            intptr_t h = 0;
            auto startProbe = [&] {
                probeStart = Clock::now();
                probe = std::make_unique<Child>(std::vector<std::string>{
                    "ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-select_streams", "v", "-show_frames",
                    "-read_intervals", "%+#1", setup.server->Url("/first")});
            };
            auto startOurs = [&] {
                start = Clock::now();
                h = StartClient(setup.server->Address("/first"));
                DURED_ClientStartView(h);
                DURED_ClientSetWnd(h, window);
            };
            // The one started first turns each trial.
            if (trial % 2 == 0) {
                startProbe();
                startOurs();
            } else {
                startOurs();
                startProbe();
            }
            failed = !probe->Wait(std::chrono::milliseconds(10000));
            const auto probeEnd = Clock::now();
            failed = !WaitUntil([&] { return sink->First().has_value(); }, std::chrono::milliseconds(10000)) ||
                     failed;
            if (!failed) {
                ours.push_back(Seconds(*sink->First() - start) * 1000.0);
                theirs.push_back(Seconds(probeEnd - probeStart) * 1000.0);
                difference.push_back(ours.back() - theirs.back());
            }
            DURED_ClientStop(h);
            video::unregisterSink(window);
            // Trials start at spread phases of the one-second key frame
            // interval, so the wait for a key frame varies between them.
            std::this_thread::sleep_for(std::chrono::milliseconds(300 + 1000 * trial / kTrials));
        }
        if (failed)
            state.SkipWithError("a trial did not show a picture");
        state.SetIterationTime(benchanchor::SpreadOf(ours).median / 1000.0);
    }
    benchanchor::SetSpread(state, "devlink_first_picture_ms", ours);
    benchanchor::SetSpread(state, "ffprobe_first_frame_ms", theirs);
    benchanchor::SetSpread(state, "devlink_minus_ffprobe_ms", difference);
    const benchanchor::Spread o = benchanchor::SpreadOf(ours), t = benchanchor::SpreadOf(theirs),
                              d = benchanchor::SpreadOf(difference);
    std::printf("rtsp-client first picture (no goal): devlink %.1f [%.1f-%.1f] ms, ffprobe %.1f [%.1f-%.1f] ms, "
                "difference %.1f [%.1f-%.1f] ms (%zu trials)\n",
                o.median, o.min, o.max, t.median, t.min, t.max, d.median, d.min, d.max, ours.size());
    std::fflush(stdout);
}
BENCHMARK(BM_FirstPicture)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_setup.reset();
    return 0;
}
