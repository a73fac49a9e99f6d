// The display thread: decode + convert + present.
//
// BM_DisplayDecodePresent1080p: a 1080p25 H.264 clip (125 frames) through
// conduit -> display -> sink as fast as one display thread goes (pacing
// never waits: the frames are all queued). Arg 1: the sink takes YV12 planes
// (the planes are copied, the sink converts); arg 0: RGB surfaces (XviD's
// BGRA conversion, then libswscale stretches to the 1920x1080 window).
// BM_FfmpegDecodeOnly1080p: `ffmpeg -threads 1 -i clip -f null -` on the same
// clip in the same run (process start included). Compare items_per_second.
//
// BM_72D1Streams: 72 displays, each fed a 704x576 H.264 stream at 25 frames
// per second by a feeder thread for 4 s of real time, presenting YV12 planes.
// Counters: cpu_percent_of_machine (process CPU time / wall time / cores),
// cores, fed_per_s and presented_per_s (1800 when every stream keeps up;
// the adaptive buffering holds up to 12 frames per stream at the end),
// cpu_ms_per_frame, and cpu_percent_at_1800_fps: the CPU time per presented
// frame scaled to 72 x 25 frames/s, a figure that holds on a loaded machine.
//
// Run: scripts/bench display   (or build/default/bench/display_bench)

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "control/ClientContext.h"
#include "media/CAVDisplay.h"
#include "media/CBufferConduit.h"
#include "media/tests/MediaPeer.h"
#include "video/VideoDevice.h"
#include "video/VideoSink.h"

namespace {

namespace peer = devlink::testing;
using Clock = std::chrono::steady_clock;

const peer::ScratchDir& Scratch()
{
    static peer::ScratchDir dir("display_bench");
    return dir;
}

// Access units of an H.264 clip made by ffmpeg (libx264, no B-frames).
std::vector<peer::Bytes> MakeClip(const std::string& name, const std::string& size, int frames)
{
    const auto path = Scratch() / name;
    if (peer::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25", "-frames:v", std::to_string(frames),
                      "-c:v", "libx264", "-preset", "veryfast", "-bf", "0", "-g", "25", "-pix_fmt", "yuv420p", "-f",
                      "h264", path.string()}) != 0)
        return {};
    const peer::Bytes stream = peer::ReadFile(path);
    std::vector<peer::Bytes> out;
    AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264));
    const uint8_t* data = stream.data();
    int left = int(stream.size());
    while (true) {
        uint8_t* unit = nullptr;
        int unitSize = 0;
        const int used = av_parser_parse2(parser, ctx, &unit, &unitSize, data, left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (unitSize > 0)
            out.emplace_back(unit, unit + unitSize);
        if (left == 0 && unitSize == 0)
            break;
        data += used;
        left -= used;
    }
    av_parser_close(parser);
    avcodec_free_context(&ctx);
    return out;
}

// Counts presented frames and drops them.
class CountingSink final : public video::VideoSink {
public:
    CountingSink(int width, int height) : m_geometry{width, height, true} {}
    void present(std::shared_ptr<const video::Frame>) override
    {
        std::lock_guard lock(m_mutex);
        ++m_count;
        m_cond.notify_all();
    }
    bool redraw() override { return true; }
    video::SinkGeometry geometry() const override { return m_geometry; }
    void clear() override {}
    bool WaitFor(size_t count, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, limit, [&] { return m_count >= count; });
    }
    size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_count;
    }
    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_count = 0;
    }

private:
    const video::SinkGeometry m_geometry;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    size_t m_count = 0;
};

// One client: context, conduit, display, sink.
struct Client {
    Client(uint32_t window, int width, int height) : sink(std::make_shared<CountingSink>(width, height))
    {
        conduit.Init(4194304, false, 8192, true);
        context.videoConduit = &conduit;
        context.self = intptr_t(window);
        context.params.viewFlag = 1;
        context.params.videoWindow = window;
        context.videoPayloadType = 96;
        context.frameRate = 25;
        context.width = width;
        context.height = height;
        video::registerSink(window, sink);
    }
    ~Client()
    {
        display.reset();
        video::unregisterSink(uint32_t(context.params.videoWindow));
    }
    bool Start()
    {
        display = std::make_unique<devlink::CAVDisplay>();
        display->Attach(&context);
        return display->OpenDecoder() && display->Start() == 0;
    }

    std::shared_ptr<CountingSink> sink;
    devlink::CBufferConduit conduit;
    devlink::ClientContext context;
    std::unique_ptr<devlink::CAVDisplay> display;
};

const std::vector<peer::Bytes>& Clip1080p()
{
    static const auto clip = MakeClip("clip1080.h264", "1920x1080", 125);
    return clip;
}

void BM_DisplayDecodePresent1080p(benchmark::State& state)
{
    const auto& clip = Clip1080p();
    if (clip.size() != 125) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const video::DeviceCaps saved = video::GetDeviceCaps();
    video::SetDeviceCaps({state.range(0) != 0, video::SurfaceFormat::BGRA32});
    Client client(7001, 1920, 1080);
    for (auto _ : state) {
        client.conduit.Reset();
        client.sink->Reset();
        for (size_t i = 0; i < clip.size(); ++i)
            client.conduit.PutData(clip[i].data(), uint32_t(clip[i].size()), 1, uint32_t(i * 40), 0);
        if (!client.Start() || !client.sink->WaitFor(clip.size(), std::chrono::seconds(60))) {
            state.SkipWithError("the display did not present every frame");
            break;
        }
        client.display->Stop();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(clip.size()));
    video::SetDeviceCaps(saved);
}
BENCHMARK(BM_DisplayDecodePresent1080p)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegDecodeOnly1080p(benchmark::State& state)
{
    if (Clip1080p().size() != 125) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const auto path = (Scratch() / "clip1080.h264").string();
    for (auto _ : state)
        peer::Run({"ffmpeg", "-nostdin", "-v", "error", "-threads", "1", "-i", path, "-f", "null", "-"});
    state.SetItemsProcessed(state.iterations() * 125);
}
BENCHMARK(BM_FfmpegDecodeOnly1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_72D1Streams(benchmark::State& state)
{
    static const auto clip = MakeClip("clipD1.h264", "704x576", 50);
    if (clip.size() != 50) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    constexpr int kStreams = 72;
    constexpr auto kRun = std::chrono::seconds(4);
    const video::DeviceCaps saved = video::GetDeviceCaps();
    video::SetDeviceCaps({true, video::SurfaceFormat::BGRA32});
    for (auto _ : state) {
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < kStreams; ++i) {
            clients.push_back(std::make_unique<Client>(uint32_t(8000 + i), 704, 576));
            clients.back()->Start();
        }
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        size_t fed = 0;
        // The feeder: one frame per stream every 40 ms, the clip looped.
        for (size_t n = 0; Clock::now() - start < kRun; ++n, fed += kStreams) {
            for (auto& c : clients)
                c->conduit.PutData(clip[n % clip.size()].data(), uint32_t(clip[n % clip.size()].size()), 1,
                                   uint32_t(n * 40), 0);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * (n + 1)));
        }
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = CpuSeconds() - cpuStart;
        size_t presented = 0;
        for (auto& c : clients)
            presented += c->sink->Count();
        clients.clear();
        const double cores = double(std::thread::hardware_concurrency());
        state.counters["cores"] = cores;
        state.counters["cpu_percent_of_machine"] = 100.0 * cpu / wall / cores;
        state.counters["fed_per_s"] = double(fed) / wall;
        state.counters["presented_per_s"] = double(presented) / wall;
        const double msPerFrame = presented ? 1000.0 * cpu / double(presented) : 0;
        state.counters["cpu_ms_per_frame"] = msPerFrame;
        state.counters["cpu_percent_at_1800_fps"] = 100.0 * msPerFrame * 1800.0 / 1000.0 / cores;
    }
    video::SetDeviceCaps(saved);
}
BENCHMARK(BM_72D1Streams)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
