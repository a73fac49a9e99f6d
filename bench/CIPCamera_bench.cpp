// 72 camera objects of the Client viewing 72 sub streams at once, each
// through its own Devlink client into its own window sink: the load of a
// 72-window live-view pane.
//
// GStreamer's RTSP server serves a pre-encoded D1 (704x576) H.264 file
// (25 pictures/s, a key frame every second, 1 Mbit/s), looped, under the
// sub-stream paths of nine channel numbers ("/4" to "/12"), eight cameras
// per path, through shared media factories; the server's own CPU is not
// counted. Each camera is a CIPCamera whose CIDevice::StartView(window, 0)
// connects its sub stream (interleaved TCP) and draws into a counting sink
// of 176x144 (a 72-window grid cell); the display presents YV12 planes.
//
// Counters: seconds_to_all_pictures (from the first StartView to the moment
// every sink holds a picture; goal at most 5) and seconds_in_start_view
// (the part spent in the 72 StartView calls), then over a 10 s window:
// cpu_percent_of_machine (process CPU / wall / cores), presented_per_s
// (1800 when every stream keeps up), cpu_ms_per_frame,
// cpu_percent_at_1800_fps (CPU per presented frame scaled to 72 x 25
// frames/s: compare with display_bench's BM_72D1Streams figure of the same
// name, which decodes and presents the same load without the network), and
// rss_mb (resident memory of the process with 72 clients running).
//
// Run: scripts/bench camera   (or build/bench/bench/camera_bench)

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "H264TestFile.h"
#include "RtspTestServer.h"
#include "client/store/CIPCamera.h"
#include "client/store/DeviceEventCallback.h"
#include "devlink/devlink.h"
#include "video/VideoSink.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCameras = 72;
constexpr int kPaths = 9;  // channel numbers 1 to 9: sub-stream paths "/4" to "/12"
constexpr uint32_t kFirstWindow = 0x7200;
constexpr auto kWindow = std::chrono::seconds(10);

class CountingSink : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame>) override { ++m_count; }
    bool redraw() override { return false; }
    video::SinkGeometry geometry() const override { return {176, 144, true}; }
    void clear() override {}
    long Count() const { return m_count; }

private:
    std::atomic<long> m_count{0};
};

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

void BM_72CamerasSubStream(benchmark::State& state)
{
    const auto dir = std::filesystem::temp_directory_path() / ("camera_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const rtsptest::H264TestFile file{.width = 704, .height = 576, .fps = 25, .gop = 25, .kbps = 1000, .seconds = 8};
    if (!file.Write(dir / "d1.h264")) {
        state.SkipWithError("ffmpeg could not make the test file");
        return;
    }
    rtsptest::RtspServerOptions options;
    for (int channel = 1; channel <= kPaths; ++channel)
        options.fileMounts.emplace_back("/" + std::to_string(channel + 3), (dir / "d1.h264").string());
    rtsptest::RtspTestServer server(options);
    if (!server.Start()) {
        state.SkipWithError("the RTSP test server did not start");
        return;
    }
    DURED_SetWaitTime(5, -1, 2);
    DURED_Startup(0, 0, &client::DeviceEventCallback, 0);

    for (auto _ : state) {
        std::vector<std::shared_ptr<CountingSink>> sinks;
        std::vector<std::unique_ptr<client::CIPCamera>> cameras;
        for (int i = 0; i < kCameras; ++i) {
            sinks.push_back(std::make_shared<CountingSink>());
            video::registerSink(kFirstWindow + uint32_t(i), sinks.back());
            auto camera = std::make_unique<client::CIPCamera>();
            camera->SetID(uint32_t(10 * (i + 1)));
            camera->SetHost(u"127.0.0.1");
            camera->SetRtspPort(server.Port());
            camera->SetChannelNum(1 + i % kPaths);
            cameras.push_back(std::move(camera));
        }
        const auto start = Clock::now();
        for (int i = 0; i < kCameras; ++i)
            cameras[size_t(i)]->StartView(kFirstWindow + uint32_t(i), 0);
        const double inStartView = std::chrono::duration<double>(Clock::now() - start).count();
        const auto allShown = [&] {
            for (const auto& s : sinks)
                if (s->Count() == 0)
                    return false;
            return true;
        };
        while (!allShown() && Clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double toAll = std::chrono::duration<double>(Clock::now() - start).count();
        if (!allShown())
            state.SkipWithError("not every camera showed a picture within 30 s");

        long presentedStart = 0;
        for (const auto& s : sinks)
            presentedStart += s->Count();
        const double cpuStart = CpuSeconds();
        const auto windowStart = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double wall = std::chrono::duration<double>(Clock::now() - windowStart).count();
        const double cpu = CpuSeconds() - cpuStart;
        long presented = -presentedStart;
        for (const auto& s : sinks)
            presented += s->Count();
        const double rss = ResidentMegabytes();
        cameras.clear();  // each stops its client
        for (int i = 0; i < kCameras; ++i)
            video::unregisterSink(kFirstWindow + uint32_t(i));

        const double cores = double(std::thread::hardware_concurrency());
        const double msPerFrame = presented > 0 ? 1000.0 * cpu / double(presented) : 0;
        state.counters["seconds_to_all_pictures"] = toAll;
        state.counters["seconds_in_start_view"] = inStartView;
        state.counters["cpu_percent_of_machine"] = 100.0 * cpu / wall / cores;
        state.counters["cores"] = cores;
        state.counters["presented_per_s"] = double(presented) / wall;
        state.counters["cpu_ms_per_frame"] = msPerFrame;
        state.counters["cpu_percent_at_1800_fps"] = 100.0 * msPerFrame * 1800.0 / 1000.0 / cores;
        state.counters["rss_mb"] = rss;
    }
    DURED_Cleanup();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_72CamerasSubStream)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
