// The snapshot JPEG encoder on a 1080p picture, beside libjpeg-turbo's
// tjbench compressing the same picture (4:4:4, quality 85, about our fixed
// tables) in the same run.
//
// Run: scripts/bench jpeg   (or build/bench/bench/jpeg_bench)
//
// BM_EncodeJpegBesideTjbench1080p: five rounds, the two in turns, the one
// going first turning each round; in each, ours encodes the picture again
// and again for 2 s and tjbench compresses it for its own 2 s
// (-benchtime 2) and reports its figure. Counters, each the median with
// _min and _max over the rounds: ours_Mpixels_per_s and
// tjbench_Mpixels_per_s; items_per_second is ours (pictures/s) at its
// median, bytes our picture's size. Goal: our time per picture within 4
// times tjbench's (ours_time_x_tjbench, each round's pair, at most 4;
// libjpeg-turbo is SIMD).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "media/EncodeJpeg.h"
#include "media/tests/MediaPeer.h"

namespace {

namespace peer = devlink::testing;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kRounds = 5;
constexpr auto kSideTime = std::chrono::seconds(2);
constexpr double kMpixels = double(kWidth) * kHeight / 1e6;

// A natural-looking picture from ffmpeg, as YUV 4:2:0 and as PPM.
const peer::ScratchDir& Scratch()
{
    static peer::ScratchDir dir("jpeg_bench");
    static const bool made = [] {
        const std::string source = "mandelbrot=size=1920x1080:start_scale=0.8";
        return peer::Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                             (dir / "pic.yuv").string()}) == 0 &&
               peer::Ffmpeg({"-f", "lavfi", "-i", source, "-frames:v", "1", (dir / "pic.ppm").string()}) == 0;
    }();
    (void)made;
    return dir;
}

// Ours for kSideTime: Mpixels/s; `length` is set to the picture's size.
double OursMpixelsPerSecond(const peer::Bytes& yuv, std::vector<uint8_t>& out, size_t& length)
{
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + kWidth * kHeight;
    const uint8_t* v = u + kWidth * kHeight / 4;
    const auto start = Clock::now();
    int pictures = 0;
    do {
        devlink::EncodeJpeg(y, u, v, kWidth, kHeight, kWidth / 2, kWidth, out.data(), out.size(), &length);
        benchmark::DoNotOptimize(length);
        ++pictures;
    } while (Clock::now() - start < kSideTime);
    return pictures * kMpixels / std::chrono::duration<double>(Clock::now() - start).count();
}

// tjbench's compression figure in Mpixels/s; 0 when it did not run.
double TjbenchMpixelsPerSecond()
{
    const auto ppm = (Scratch() / "pic.ppm").string();
    const auto report = Scratch() / "tjbench.txt";
    if (peer::Run({"tjbench", ppm, "85", "-subsamp", "444", "-benchtime", "2", "-warmup", "0", "-quiet", "-nowrite"},
                  report) != 0)
        return 0;
    // The result row: format, subsampling, quality, width, height,
    // compression Mpixels/s, ...
    double mpixels = 0;
    std::FILE* f = std::fopen(report.c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f)) {
        char fmt[16], td[16], sub[16];
        int q = 0, w = 0, h = 0;
        double perf = 0;
        if (std::sscanf(line, "%15s %15s %15s %d %d %d %lf", fmt, td, sub, &q, &w, &h, &perf) == 7 && w == kWidth)
            mpixels = perf;
    }
    if (f)
        std::fclose(f);
    return mpixels;
}

void BM_EncodeJpegBesideTjbench1080p(benchmark::State& state)
{
    const peer::Bytes yuv = peer::ReadFile(Scratch() / "pic.yuv");
    if (yuv.size() != size_t(kWidth) * kHeight * 3 / 2) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
    size_t length = 0;
    std::vector<double> ours, tjbench, ratio;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double o = 0, t = 0;
            if (round % 2 == 0) {
                o = OursMpixelsPerSecond(yuv, out, length);
                t = TjbenchMpixelsPerSecond();
            } else {
                t = TjbenchMpixelsPerSecond();
                o = OursMpixelsPerSecond(yuv, out, length);
            }
            if (t <= 0) {
                state.SkipWithError("tjbench did not run");
                return;
            }
            ours.push_back(o);
            tjbench.push_back(t);
            ratio.push_back(t / o);
        }
        state.SetIterationTime(kMpixels / benchanchor::SpreadOf(ours).median);
    }
    state.SetItemsProcessed(1);
    state.counters["bytes"] = double(length);
    benchanchor::SetSpread(state, "ours_Mpixels_per_s", ours);
    benchanchor::SetSpread(state, "tjbench_Mpixels_per_s", tjbench);
    benchanchor::ReportGoal(state, "jpeg 1080p encode", "ours_time_x_tjbench", ratio,
                            {benchanchor::Goal::kAtMost, 4});
}
BENCHMARK(BM_EncodeJpegBesideTjbench1080p)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
