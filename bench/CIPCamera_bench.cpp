// 72 camera objects of the Client viewing 72 sub streams at once, each
// through its own Devlink client into its own window sink: the load of a
// 72-window live-view pane, beside ffmpeg doing the same work in the same
// run.
//
// GStreamer's RTSP server serves a pre-encoded D1 (704x576) H.264 file
// (25 pictures/s, a key frame every second, 1 Mbit/s), looped, under the
// sub-stream paths of nine channel numbers ("/4" to "/12"), eight cameras
// per path, through shared media factories; the server's own CPU is not
// counted. Each camera is a CIPCamera whose CIDevice::StartView(window, 0)
// connects its sub stream (interleaved TCP) and draws into a window sink of
// 176x144 (a 72-window grid cell) that does the window's work
// (WindowSink.h): the display presents YV12 planes, the sink converts them
// to RGB and draws them scaled into the cell.
//
// The anchor: 72 ffmpeg processes, one per camera, each receiving the same
// sub stream over interleaved TCP for 10 s (a refused one tries again, as
// our cameras do), decoding it with one thread and
// converting and scaling every picture to a 176x144 BGRA picture
// (`-vf scale=176:144 -pix_fmt bgra -f null`); their CPU is what ffmpeg's
// -benchmark reports for its loops (no process start, no probing).
//
// The second anchor: display_bench's BM_72D1Streams (72 displays decoding
// and presenting a D1 stream each, fed from memory: the same load without
// the network), run as its own process, its cpu_ms_per_frame.
//
// Three rounds, ours and the two anchors in turns, the one going first
// turning each round. Counters (median, _min and _max over the rounds):
// seconds_to_all_pictures (from the first StartView to the moment every
// sink holds a picture), seconds_in_start_view (the part spent in the 72
// StartView calls), then over a 10 s window: cpu_percent_of_machine
// (process CPU / wall / cores), presented_per_s (1800 when every stream
// keeps up), cpu_ms_per_frame (ours) beside ffmpeg_cpu_ms_per_frame and
// their ratio cpu_per_frame_x_ffmpeg, display_cpu_ms_per_frame (the
// display pipeline's) and the ratio cpu_per_frame_x_display,
// cpu_percent_at_1800_fps (CPU per presented frame scaled to 72 x 25
// frames/s), and rss_mb (resident memory of the process with 72 clients
// running). Goals: all 72 pictures within 5 s (seconds_to_all_pictures at
// most 5); CPU within 10% of the display pipeline's (cpu_per_frame_x_display,
// each round's pair, at most 1.1).
//
// Run: scripts/bench camera   (or build/bench/bench/camera_bench)

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/FfmpegAnchor.h"
#include "bench/WindowSink.h"
#include "devicemodel/CIPCamera.h"
#include "devicemodel/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "rtspserver/H264TestFile.h"
#include "rtspserver/RtspTestServer.h"
#include "support/PeerProcess.h"
#include "video/VideoSink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 72;
constexpr int kPaths = 9;  // channel numbers 1 to 9: sub-stream paths "/4" to "/12"
constexpr uint32_t kFirstWindow = 0x7200;
constexpr auto kWindow = std::chrono::seconds(10);

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double ResidentMegabytes()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

constexpr int kRounds = 3;

std::string PathOf(int camera)
{
    return "/" + std::to_string(1 + camera % kPaths + 3);
}

struct OurRound {
    double toAll = 0, inStartView = 0, cpuPercent = 0, presentedPerS = 0, cpuMsPerFrame = 0, rssMb = 0;
    bool ok = false;
};

// The 72 cameras of the pane for one round.
OurRound RunCameras(int port)
{
    OurRound r;
    std::vector<std::shared_ptr<benchsink::WindowSink>> sinks;
    std::vector<std::unique_ptr<devicemodel::CIPCamera>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        sinks.push_back(std::make_shared<benchsink::WindowSink>(176, 144));
        video::registerSink(kFirstWindow + uint32_t(i), sinks.back());
        auto camera = std::make_unique<devicemodel::CIPCamera>();
        camera->SetID(uint32_t(10 * (i + 1)));
        camera->SetHost(u"127.0.0.1");
        camera->SetRtspPort(port);
        camera->SetChannelNum(1 + i % kPaths);
        cameras.push_back(std::move(camera));
    }
    const auto start = Clock::now();
    for (int i = 0; i < kCameras; ++i)
        cameras[size_t(i)]->StartView(kFirstWindow + uint32_t(i), 0);
    r.inStartView = std::chrono::duration<double>(Clock::now() - start).count();
    const auto allShown = [&] {
        for (const auto& s : sinks)
            if (s->Count() == 0)
                return false;
        return true;
    };
    while (!allShown() && Clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    r.toAll = std::chrono::duration<double>(Clock::now() - start).count();
    r.ok = allShown();

    long presentedStart = 0;
    for (const auto& s : sinks)
        presentedStart += long(s->Count());
    const double cpuStart = CpuSeconds();
    const auto windowStart = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double wall = std::chrono::duration<double>(Clock::now() - windowStart).count();
    const double cpu = CpuSeconds() - cpuStart;
    long presented = -presentedStart;
    for (const auto& s : sinks)
        presented += long(s->Count());
    r.rssMb = ResidentMegabytes();
    cameras.clear();  // each stops its client
    for (int i = 0; i < kCameras; ++i)
        video::unregisterSink(kFirstWindow + uint32_t(i));

    const double cores = double(std::thread::hardware_concurrency());
    r.cpuPercent = 100.0 * cpu / wall / cores;
    r.presentedPerS = double(presented) / wall;
    r.cpuMsPerFrame = presented > 0 ? 1000.0 * cpu / double(presented) : 0;
    return r;
}

// One ffmpeg viewer of a camera's sub stream.
std::unique_ptr<tarvo::testsupport::PeerProcess> StartViewer(const rtspserver::RtspTestServer& server, int camera,
                                                             const std::filesystem::path& dir)
{
    const auto log = dir / ("ffmpeg_" + std::to_string(camera) + ".log");
    return std::make_unique<tarvo::testsupport::PeerProcess>(
        std::vector<std::string>{"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "info", "-benchmark", "-threads",
                                 "1", "-filter_threads", "1", "-rtsp_transport", "tcp", "-i",
                                 server.Url(PathOf(camera)), "-t", "10", "-vf", "scale=176:144", "-pix_fmt",
                                 "bgra", "-f", "null", "-"},
        tarvo::testsupport::PeerProcess::Options::LogTo(log));
}

// The anchor for one round: CPU milliseconds per picture of 72 ffmpeg
// processes over their loops; -1 when one failed. GStreamer refuses a
// client of a shared stream that is still starting, as it refuses our
// cameras (which try again): one viewer per path goes first, the others
// follow once it plays, and a refused viewer starts again.
double RunFfmpegViewers(const rtspserver::RtspTestServer& server, const std::filesystem::path& dir)
{
    std::vector<std::unique_ptr<tarvo::testsupport::PeerProcess>> viewers(kCameras);
    for (int i = 0; i < kPaths; ++i) {
        viewers[size_t(i)] = StartViewer(server, i, dir);
        if (!viewers[size_t(i)]->WaitForLine("Stream mapping"))
            return -1;
    }
    for (int i = kPaths; i < kCameras; ++i)
        viewers[size_t(i)] = StartViewer(server, i, dir);
    double cpu = 0;
    long frames = 0;
    for (int i = 0; i < kCameras; ++i) {
        auto& viewer = viewers[size_t(i)];
        for (int attempt = 1; viewer->Wait(60000) != 0; ++attempt) {
            if (attempt == 3)
                return -1;
            viewer = StartViewer(server, i, dir);
        }
        const std::string text = viewer->Output();
        const size_t bench = text.rfind("bench: utime=");
        const size_t frame = text.rfind("frame=");
        double user = 0, system = 0;
        long n = 0;
        if (bench == std::string::npos || frame == std::string::npos ||
            std::sscanf(text.c_str() + bench, "bench: utime=%lfs stime=%lfs", &user, &system) != 2 ||
            std::sscanf(text.c_str() + frame, "frame=%ld", &n) != 1)
            return -1;
        cpu += user + system;
        frames += n;
    }
    return frames > 0 ? 1000.0 * cpu / double(frames) : -1;
}

// The display pipeline for one round: display_bench's BM_72D1Streams in a
// process of its own, its CPU milliseconds per presented picture; -1 when
// it failed.
double RunDisplayPipeline(const std::filesystem::path& dir)
{
    const auto displayBench = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "display_bench";
    const auto json = dir / "display.json";
    tarvo::testsupport::PeerProcess run({displayBench.string(), "--benchmark_filter=^BM_72D1Streams/",
                                         "--benchmark_out=" + json.string(), "--benchmark_out_format=json"},
                                        tarvo::testsupport::PeerProcess::Options::LogTo(dir / "display.log"));
    if (run.Wait(120000) != 0)
        return -1;
    std::ifstream in(json);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string key = "\"cpu_ms_per_frame\": ";
    const size_t at = text.find(key);
    return at == std::string::npos || text.find("\"error_occurred\"") != std::string::npos
               ? -1
               : std::strtod(text.c_str() + at + key.size(), nullptr);
}

void BM_72CamerasSubStream(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("camera_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const rtspserver::H264TestFile file{.width = 704, .height = 576, .fps = 25, .gop = 25, .kbps = 1000, .seconds = 8};
    if (!file.Write(dir / "d1.h264")) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    rtspserver::RtspServerOptions options;
    for (int channel = 1; channel <= kPaths; ++channel)
        options.fileMounts.emplace_back("/" + std::to_string(channel + 3), (dir / "d1.h264").string());
    rtspserver::RtspTestServer server(options);
    if (!server.Start()) {
        state.SkipWithError("the RTSP test server did not start");
        return;
    }
    DURED_SetWaitTime(5, -1, 2);
    DURED_Startup(0, 0, &devicemodel::DeviceEventCallback, 0);

    std::vector<double> toAll, inStartView, cpuPercent, presentedPerS, ours, anchor, ratio, display, ratioDisplay,
        rss;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            OurRound o;
            double f = 0, d = 0;
            const std::vector<std::function<void()>> sides{[&] { o = RunCameras(server.Port()); },
                                                           [&] { f = RunFfmpegViewers(server, dir); },
                                                           [&] { d = RunDisplayPipeline(dir); }};
            for (size_t k = 0; k < sides.size(); ++k)
                sides[(size_t(round) + k) % sides.size()]();
            if (!o.ok || f <= 0 || d <= 0) {
                state.SkipWithError(!o.ok    ? "not every camera showed a picture within 30 s"
                                    : f <= 0 ? "ffmpeg failed"
                                             : "display_bench failed");
                break;
            }
            toAll.push_back(o.toAll);
            inStartView.push_back(o.inStartView);
            cpuPercent.push_back(o.cpuPercent);
            presentedPerS.push_back(o.presentedPerS);
            ours.push_back(o.cpuMsPerFrame);
            anchor.push_back(f);
            ratio.push_back(o.cpuMsPerFrame / f);
            display.push_back(d);
            ratioDisplay.push_back(o.cpuMsPerFrame / d);
            rss.push_back(o.rssMb);
        }
    }
    const double cores = double(std::thread::hardware_concurrency());
    std::vector<double> at1800;
    for (double ms : ours)
        at1800.push_back(100.0 * ms * 1800.0 / 1000.0 / cores);
    benchanchor::SetSpread(state, "seconds_in_start_view", inStartView);
    benchanchor::SetSpread(state, "cpu_percent_of_machine", cpuPercent);
    benchanchor::SetSpread(state, "presented_per_s", presentedPerS);
    benchanchor::SetSpread(state, "cpu_ms_per_frame", ours);
    benchanchor::SetSpread(state, "ffmpeg_cpu_ms_per_frame", anchor);
    benchanchor::SetSpread(state, "cpu_per_frame_x_ffmpeg", ratio);
    benchanchor::SetSpread(state, "display_cpu_ms_per_frame", display);
    benchanchor::SetSpread(state, "cpu_percent_at_1800_fps", at1800);
    benchanchor::SetSpread(state, "rss_mb", rss);
    state.counters["cores"] = cores;
    benchanchor::ReportGoal(state, "camera 72 sub streams", "seconds_to_all_pictures", toAll,
                            {benchanchor::Goal::kAtMost, 5});
    benchanchor::ReportGoal(state, "camera 72 sub streams", "cpu_per_frame_x_display", ratioDisplay,
                            {benchanchor::Goal::kAtMost, 1.1});
    DURED_Cleanup();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_72CamerasSubStream)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
