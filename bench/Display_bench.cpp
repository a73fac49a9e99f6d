// The display thread: decode + convert + present, into sinks that do the
// window's work (WindowSink.h: the picture turned into the window's image).
//
// BM_DisplayBesideFfmpeg1080p/planes:p: a 1080p25 H.264 clip (500 pictures)
// through conduit -> display -> sink as fast as one display thread goes
// (pacing never waits while frames are queued), and in turns with it
// ffmpeg's own decode loop on the same pictures, `ffmpeg -benchmark
// -threads 1 -i clip.nut -f null -` (its loop's wall time: no process
// start, no probing, ready packets). Nine rounds, each order of the three
// sides thrice. planes:1: the window takes YV12 planes (the display lends
// the decoder's, the sink converts them to RGB); planes:0: RGB surfaces
// (XviD's BGRA conversion, shown as it is in the 1920x1080 window, the sink
// keeping the frame). Counters, each the median with _min and _max over the
// rounds: ours_fps, ffmpeg_fps and ours_per_ffmpeg by wall time, and
// ours_cpu_fps, ffmpeg_cpu_fps and ours_per_ffmpeg_cpu by CPU time (ours:
// the process's while the display runs; ffmpeg's: the user and system time
// -benchmark reports), the figure that holds on a shared, loaded machine.
// Goals: ours_per_ffmpeg and ours_per_ffmpeg_cpu at least 0.85 with planes,
// 0.7 with RGB surfaces.
//
// A third side in the same turns is the path's limit: the display's decoder
// (libavcodec's H.264 decoder with its defaults: one thread) on the clip's
// ready packets in a bare loop, each picture through only the conversion the
// path cannot do without, by the library calls the path makes and nothing
// else. RGB surfaces: the planes packed into one YV12 picture (XviD takes
// no other) and converted by XviD into a BGRA picture; planes: swscale's
// conversion into a BGRA picture of the window's size, made as the window's
// sink makes it. Counters limit_fps and limit_cpu_fps, limit_per_ffmpeg and
// ours_per_limit (and _cpu), each ratio paired in its round; the goal lines
// say whether the goal lies past the limit.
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
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}
#include <xvid.h>

#include "bench/FfmpegAnchor.h"
#include "bench/WindowSink.h"
#include "core/CBufferConduit.h"
#include "core/ClientContext.h"
#include "media/CAVDisplay.h"
#include "media/ColorConversion.h"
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
// Rounds of a clip's decoding swing by a tenth and more on a virtual
// machine: nine give a median that two slow rounds do not move, and each
// of the three orders of the sides the same number of times.
constexpr int kRounds = 9;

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

// Our display on the whole clip, from its start to the last picture but one
// presented (the process's CPU in that time: the display thread's, the
// waiting main thread adds nothing): the last picture finds the queue empty
// and is paced at the stream's rate, a wait of one frame's interval that is
// no work; wall < 0 when not every picture came.
Rates OurDisplay(Client& client, const std::vector<peer::Bytes>& clip)
{
    client.conduit.Reset();
    client.sink->Reset();
    for (size_t i = 0; i < clip.size(); ++i)
        client.conduit.PutData(clip[i].data(), uint32_t(clip[i].size()), 1, uint32_t(i * 40), 0);
    const size_t timed = clip.size() - 1;
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    const bool started = client.Start() && client.sink->WaitFor(timed, std::chrono::seconds(120));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpu;
    const bool all = started && client.sink->WaitFor(clip.size(), std::chrono::seconds(120));
    client.display->Stop();
    if (!all)
        return {};
    return {double(timed) / seconds, double(timed) / cpuSeconds};
}

// ffmpeg's own one-thread decode loop on the clip.
Rates FfmpegDecode()
{
    const benchanchor::FfmpegTimes t = benchanchor::RunFfmpegBenchmark(
        {"-threads", "1", "-i", (Scratch() / "clip1080.nut").string(), "-f", "null", "-"}, Scratch() / "ffmpeg.log");
    if (!t.Ok() || t.wall <= 0 || t.user + t.system <= 0)
        return {};
    return {double(kClipFrames) / t.wall, double(kClipFrames) / (t.user + t.system)};
}

struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct SwsFree {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};
struct Free {
    void operator()(void* p) const { std::free(p); }
};

// The clip's access units as ready packets, as a demuxer gives them.
const std::vector<std::unique_ptr<AVPacket, PacketFree>>& ClipPackets()
{
    static const auto packets = [] {
        std::vector<std::unique_ptr<AVPacket, PacketFree>> out;
        for (const peer::Bytes& unit : Clip1080p()) {
            std::unique_ptr<AVPacket, PacketFree> p(av_packet_alloc());
            if (!p || av_new_packet(p.get(), int(unit.size())) < 0)
                return decltype(out){};
            std::copy(unit.begin(), unit.end(), p->data);
            out.push_back(std::move(p));
        }
        return out;
    }();
    return packets;
}

// The RGB path's unavoidable conversion: the picture packed into one YV12
// picture of width-byte rows, the only input XviD takes, and converted by
// XviD into a BGRA picture.
class XvidToBgra {
public:
    bool operator()(const AVFrame& f)
    {
        const int w = f.width, h = f.height, cw = w / 2, ch = h / 2;
        m_packed.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
        m_bgra.resize(size_t(w) * 4 * size_t(h));
        uint8_t* v = m_packed.data() + size_t(w) * size_t(h);
        uint8_t* u = v + size_t(cw) * size_t(ch);
        av_image_copy_plane(m_packed.data(), w, f.data[0], f.linesize[0], w, h);
        av_image_copy_plane(v, cw, f.data[2], f.linesize[2], cw, ch);
        av_image_copy_plane(u, cw, f.data[1], f.linesize[1], cw, ch);
        xvid_gbl_convert_t convert{};
        convert.version = XVID_VERSION;
        convert.input.csp = XVID_CSP_YV12;
        convert.input.plane[0] = m_packed.data();
        convert.input.stride[0] = w;
        convert.output.csp = XVID_CSP_BGRA;
        convert.output.plane[0] = m_bgra.data();
        convert.output.stride[0] = w * 4;
        convert.width = w;
        convert.height = h;
        return xvid_global(nullptr, XVID_GBL_CONVERT, &convert, nullptr) >= 0;
    }

private:
    std::vector<uint8_t> m_packed, m_bgra;
};

// The planes path's unavoidable conversion: the window sink's swscale call
// (ui::WidgetVideoSink::toImage) for a 4:2:0 picture into a window of its
// size: BGRA, bilinear, BT.601 video range in and full range out, into rows
// aligned as the sink's.
class SwsToBgra {
public:
    bool operator()(const AVFrame& f)
    {
        if (!m_scaler) {
            m_scaler.reset(sws_getContext(f.width, f.height, AV_PIX_FMT_YUV420P, f.width, f.height, AV_PIX_FMT_BGRA,
                                          SWS_BILINEAR, nullptr, nullptr, nullptr));
            const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
            if (!m_scaler ||
                sws_setColorspaceDetails(m_scaler.get(), bt601, 0, bt601, 1, 0, 1 << 16, 1 << 16) < 0)
                return false;
            m_stride = (f.width * 4 + 63) & ~63;
            m_bgra.reset(static_cast<uint8_t*>(std::aligned_alloc(64, size_t(m_stride) * size_t(f.height + 1))));
        }
        uint8_t* dst[4] = {m_bgra.get()};
        const int dstStride[4] = {m_stride};
        return m_bgra && sws_scale(m_scaler.get(), f.data, f.linesize, 0, f.height, dst, dstStride) == f.height;
    }

private:
    std::unique_ptr<SwsContext, SwsFree> m_scaler;
    std::unique_ptr<uint8_t, Free> m_bgra;
    int m_stride = 0;
};

// The path's limit: the display's decoder on the clip's packets in a bare
// loop, each picture through the path's unavoidable conversion alone.
Rates Limit(bool planes)
{
    const auto& packets = ClipPackets();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    std::unique_ptr<AVFrame, FrameFree> picture(av_frame_alloc());
    if (packets.size() != kClipFrames || !decoder || !picture || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return {};
    devlink::InitColorConversion();
    XvidToBgra toRgb;
    SwsToBgra sinkConversion;
    const auto convert = [&](const AVFrame& f) { return planes ? sinkConversion(f) : toRgb(f); };
    size_t pictures = 0;
    bool converted = true;
    const auto receive = [&] {
        while (avcodec_receive_frame(decoder.get(), picture.get()) == 0) {
            converted = convert(*picture) && converted;
            ++pictures;
            av_frame_unref(picture.get());
        }
    };
    const double cpu = CpuSeconds();
    const auto start = Clock::now();
    for (const auto& packet : packets) {
        if (avcodec_send_packet(decoder.get(), packet.get()) < 0)
            return {};
        receive();
    }
    avcodec_send_packet(decoder.get(), nullptr);
    receive();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuSeconds = CpuSeconds() - cpu;
    if (!converted || pictures != kClipFrames)
        return {};
    return {double(kClipFrames) / seconds, double(kClipFrames) / cpuSeconds};
}

// "median [min-max]" of the rounds' values.
std::string SpreadText(const std::vector<double>& values)
{
    const benchanchor::Spread s = benchanchor::SpreadOf(values);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f [%.2f-%.2f]", s.median, s.min, s.max);
    return text;
}

// The goal line's note: where the goal lies against the limit's figure.
std::string LimitNote(const std::vector<double>& limitPerFfmpeg, double goal)
{
    return std::string("the goal lies ") + (goal > benchanchor::SpreadOf(limitPerFfmpeg).median ? "past" : "within") +
           " the limit " + SpreadText(limitPerFfmpeg);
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
    const bool planes = state.range(0) != 0;
    std::vector<double> ours, ffmpeg, ratio, oursCpu, ffmpegCpu, ratioCpu;
    std::vector<double> limit, limitCpu, limitRatio, limitRatioCpu, oursPerLimit, oursPerLimitCpu;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            // The order turns each round, so that a busy machine weighs on all alike.
            Rates o, f, l;
            for (int k = 0; k < 3; ++k) {
                switch ((round + k) % 3) {
                case 0: o = OurDisplay(client, clip); break;
                case 1: f = FfmpegDecode(); break;
                default: l = Limit(planes); break;
                }
            }
            if (o.wall < 0 || f.wall < 0 || l.wall < 0) {
                state.SkipWithError(o.wall < 0   ? "the display did not present every frame"
                                    : f.wall < 0 ? "ffmpeg failed"
                                                 : "the limit loop failed");
                break;
            }
            ours.push_back(o.wall);
            ffmpeg.push_back(f.wall);
            ratio.push_back(o.wall / f.wall);
            oursCpu.push_back(o.cpu);
            ffmpegCpu.push_back(f.cpu);
            ratioCpu.push_back(o.cpu / f.cpu);
            limit.push_back(l.wall);
            limitCpu.push_back(l.cpu);
            limitRatio.push_back(l.wall / f.wall);
            limitRatioCpu.push_back(l.cpu / f.cpu);
            oursPerLimit.push_back(o.wall / l.wall);
            oursPerLimitCpu.push_back(o.cpu / l.cpu);
        }
        state.SetIterationTime(double(kClipFrames) / benchanchor::SpreadOf(ours).median);
    }
    const std::string row = planes ? "display 1080p, planes" : "display 1080p, RGB";
    const benchanchor::Goal goal{benchanchor::Goal::kAtLeast, planes ? 0.85 : 0.7};
    benchanchor::SetSpread(state, "ours_fps", ours);
    benchanchor::SetSpread(state, "ffmpeg_fps", ffmpeg);
    benchanchor::SetSpread(state, "limit_fps", limit);
    benchanchor::SetSpread(state, "limit_per_ffmpeg", limitRatio);
    benchanchor::SetSpread(state, "ours_per_limit", oursPerLimit);
    benchanchor::ReportGoal(state, row, "ours_per_ffmpeg", ratio, goal, LimitNote(limitRatio, goal.value));
    benchanchor::SetSpread(state, "ours_cpu_fps", oursCpu);
    benchanchor::SetSpread(state, "ffmpeg_cpu_fps", ffmpegCpu);
    benchanchor::SetSpread(state, "limit_cpu_fps", limitCpu);
    benchanchor::SetSpread(state, "limit_per_ffmpeg_cpu", limitRatioCpu);
    benchanchor::SetSpread(state, "ours_per_limit_cpu", oursPerLimitCpu);
    benchanchor::ReportGoal(state, row, "ours_per_ffmpeg_cpu", ratioCpu, goal, LimitNote(limitRatioCpu, goal.value));
    std::printf("limit %s: the bare decode loop with %s: %s x ffmpeg by wall time, %s by CPU time; ours %s x the "
                "limit by wall time, %s by CPU time\n",
                row.c_str(), planes ? "the window sink's swscale conversion" : "XviD's conversion",
                SpreadText(limitRatio).c_str(), SpreadText(limitRatioCpu).c_str(), SpreadText(oursPerLimit).c_str(),
                SpreadText(oursPerLimitCpu).c_str());
    video::SetDeviceCaps(saved);
}
BENCHMARK(BM_DisplayBesideFfmpeg1080p)->ArgName("planes")->Arg(1)->Arg(0)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
