// The display thread: decode + convert + present, into sinks that do the
// window's work (WindowSink.h: the picture turned into the window's image).
//
// BM_DisplayBesideFfmpeg1080p/planes:p: a 1080p25 H.264 clip (500 pictures)
// through conduit -> display -> sink as fast as one display thread goes
// (pacing never waits: the frames are all queued), and in turns with it
// ffmpeg's own decode loop on the same pictures, `ffmpeg -benchmark
// -threads 1 -i clip.nut -f null -` (its loop's wall time: no process
// start, no probing, ready packets). Five rounds. planes:1: the window
// takes YV12 planes (the display lends the decoder's, the sink converts
// them to RGB); planes:0: RGB surfaces (XviD's BGRA conversion, shown as it
// is in the 1920x1080 window, the sink keeping the frame). Counters, each the
// median with _min and _max over the rounds: ours_fps, ffmpeg_fps and
// ours_per_ffmpeg by wall time, and ours_cpu_fps, ffmpeg_cpu_fps and
// ours_per_ffmpeg_cpu by CPU time (ours: the process's while the display
// runs; ffmpeg's: the user and system time -benchmark reports), the figure
// that holds on a shared, loaded machine. Goals: ours_per_ffmpeg and
// ours_per_ffmpeg_cpu at least 0.85 with planes, 0.7 with RGB surfaces. A
// third side in the same turns shows the limit: ffmpeg decoding and
// converting each picture to a BGRA picture of its size (-pix_fmt bgra),
// the least that presenting into an RGB window costs; counters
// ffmpeg_rgb_cpu_fps and ours_per_ffmpeg_rgb_cpu.
//
// BM_72D1Streams: 72 displays, each fed a 704x576 H.264 stream at 25 frames
// per second by a feeder thread for 4 s of real time, presenting YV12 planes
// into window sinks of the size of a player in the Client's layout 72 on a
// 1920x1080 screen (kCellWidth x kCellHeight; ClientLive_bench.py checks it
// against the size the Client presents). Counters: cpu_percent_of_machine (process CPU
// time / wall time / cores), cores, fed_per_s and presented_per_s (1800 when
// every stream keeps up; the adaptive buffering holds up to 12 frames per
// stream at the end), cpu_ms_per_frame, and cpu_percent_at_1800_fps: the
// CPU time per presented frame scaled to 72 x 25 frames/s, a figure that
// holds on a loaded machine.
//
// Run: scripts/bench display   (or build/bench/bench/display_bench)
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "FfmpegAnchor.h"
#include "WindowSink.h"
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

// One client: context, conduit, display, sink.
struct Client {
    // A stream of width x height into a window sink of sinkWidth x sinkHeight.
    Client(uint32_t window, int width, int height, int sinkWidth, int sinkHeight, uint32_t conduitBytes = 4194304)
        : sink(std::make_shared<benchsink::WindowSink>(sinkWidth, sinkHeight))
    {
        conduit.Init(conduitBytes, false, 8192, true);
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

    std::shared_ptr<benchsink::WindowSink> sink;
    devlink::CBufferConduit conduit;
    devlink::ClientContext context;
    std::unique_ptr<devlink::CAVDisplay> display;
};

constexpr size_t kClipFrames = 500;
constexpr int kRounds = 5;

const std::vector<peer::Bytes>& Clip1080p()
{
    static const auto clip = [] {
        auto units = MakeClip("clip1080.h264", "1920x1080", int(kClipFrames));
        if (!benchanchor::MakeNut(Scratch() / "clip1080.h264", Scratch() / "clip1080.nut"))
            units.clear();
        return units;
    }();
    return clip;
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Frames per second of wall time and of CPU time.
struct Rates {
    double wall = -1, cpu = -1;
};

// Our display on the whole clip, from its start to the last picture
// presented (the process's CPU in that time: the display thread's, the
// waiting main thread adds nothing); wall < 0 when not every picture came.
Rates OurDisplay(Client& client, const std::vector<peer::Bytes>& clip)
{
    client.conduit.Reset();
    client.sink->Reset();
    for (size_t i = 0; i < clip.size(); ++i)
        client.conduit.PutData(clip[i].data(), uint32_t(clip[i].size()), 1, uint32_t(i * 40), 0);
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    const bool all = client.Start() && client.sink->WaitFor(clip.size(), std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpu;
    client.display->Stop();
    if (!all)
        return {};
    return {double(clip.size()) / seconds, double(clip.size()) / cpuSeconds};
}

// ffmpeg's own one-thread decode loop on the clip; toRgb: each picture
// also converted to a BGRA picture of its size (libswscale, one thread),
// the least that decoding and presenting into an RGB window costs.
Rates FfmpegDecode(bool toRgb = false)
{
    std::vector<std::string> args{"-threads", "1", "-i", (Scratch() / "clip1080.nut").string()};
    if (toRgb)
        args.insert(args.end(), {"-filter_threads", "1", "-pix_fmt", "bgra"});
    args.insert(args.end(), {"-f", "null", "-"});
    const benchanchor::FfmpegTimes t = benchanchor::RunFfmpegBenchmark(args, Scratch() / "ffmpeg.log");
    if (!t.Ok() || t.wall <= 0 || t.user + t.system <= 0)
        return {};
    return {double(kClipFrames) / t.wall, double(kClipFrames) / (t.user + t.system)};
}

void BM_DisplayBesideFfmpeg1080p(benchmark::State& state)
{
    const auto& clip = Clip1080p();
    if (clip.size() != kClipFrames) {
        state.SkipWithError("ffmpeg could not make the clip");
        return;
    }
    const video::DeviceCaps saved = video::GetDeviceCaps();
    video::SetDeviceCaps({state.range(0) != 0, video::SurfaceFormat::BGRA32});
    Client client(7001, 1920, 1080, 1920, 1080, 64 << 20);
    std::vector<double> ours, ffmpeg, ratio, oursCpu, ffmpegCpu, ratioCpu, limitCpu, ratioLimitCpu;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The order turns each round, so that a busy machine weighs on all alike.
            Rates o, f, l;
            for (int k = 0; k < 3; ++k) {
                switch ((round + k) % 3) {
                case 0: o = OurDisplay(client, clip); break;
                case 1: f = FfmpegDecode(); break;
                default: l = FfmpegDecode(true); break;
                }
            }
            if (o.wall < 0 || f.wall < 0 || l.wall < 0) {
                state.SkipWithError(o.wall < 0 ? "the display did not present every frame" : "ffmpeg failed");
                break;
            }
            ours.push_back(o.wall);
            ffmpeg.push_back(f.wall);
            ratio.push_back(o.wall / f.wall);
            oursCpu.push_back(o.cpu);
            ffmpegCpu.push_back(f.cpu);
            ratioCpu.push_back(o.cpu / f.cpu);
            limitCpu.push_back(l.cpu);
            ratioLimitCpu.push_back(o.cpu / l.cpu);
        }
        state.SetIterationTime(double(kClipFrames) / benchanchor::SpreadOf(ours).median);
    }
    const bool planes = state.range(0) != 0;
    const std::string row = planes ? "display 1080p, planes" : "display 1080p, RGB";
    const benchanchor::Goal goal{benchanchor::Goal::kAtLeast, planes ? 0.85 : 0.7};
    benchanchor::SetSpread(state, "ours_fps", ours);
    benchanchor::SetSpread(state, "ffmpeg_fps", ffmpeg);
    benchanchor::ReportGoal(state, row, "ours_per_ffmpeg", ratio, goal);
    benchanchor::SetSpread(state, "ours_cpu_fps", oursCpu);
    benchanchor::SetSpread(state, "ffmpeg_cpu_fps", ffmpegCpu);
    benchanchor::ReportGoal(state, row, "ours_per_ffmpeg_cpu", ratioCpu, goal);
    // How close to the least any RGB presenting costs: decoding and one
    // conversion, no more.
    benchanchor::SetSpread(state, "ffmpeg_rgb_cpu_fps", limitCpu);
    benchanchor::SetSpread(state, "ours_per_ffmpeg_rgb_cpu", ratioLimitCpu);
    std::printf("limit %s: ffmpeg decoding and converting to BGRA %.1f fps by CPU time, ours %.2f [%.2f-%.2f] of it\n",
                row.c_str(), benchanchor::SpreadOf(limitCpu).median, benchanchor::SpreadOf(ratioLimitCpu).median,
                benchanchor::SpreadOf(ratioLimitCpu).min, benchanchor::SpreadOf(ratioLimitCpu).max);
    video::SetDeviceCaps(saved);
}
BENCHMARK(BM_DisplayBesideFfmpeg1080p)->ArgName("planes")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A player's picture in the Client's layout 72 (9 x 8 cells of its video
// pane) on the 1920x1080 screen of ClientLive_bench.py.
constexpr int kCellWidth = 182;
constexpr int kCellHeight = 74;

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
            clients.push_back(std::make_unique<Client>(uint32_t(8000 + i), 704, 576, kCellWidth, kCellHeight));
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
