// The snapshot JPEG encoder on a 1080p picture, beside libjpeg-turbo's
// tjbench compressing the same picture (4:4:4, quality 85, about our fixed
// tables) in the same run.
//
// Run: scripts/bench jpeg   (or build/default/bench/jpeg_bench)
//
// Counters: items_per_second = pictures/s; Mpixels_per_s. BM_Tjbench runs
// the tool once per iteration and reports its own compression figure.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/EncodeJpeg.h"
#include "media/tests/MediaPeer.h"

namespace {

namespace peer = devlink::testing;

constexpr int kWidth = 1920, kHeight = 1080;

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

void BM_EncodeJpeg1080p(benchmark::State& state)
{
    const peer::Bytes yuv = peer::ReadFile(Scratch() / "pic.yuv");
    if (yuv.size() != size_t(kWidth) * kHeight * 3 / 2) {
        state.SkipWithError("ffmpeg could not make the picture");
        return;
    }
    const uint8_t* y = yuv.data();
    const uint8_t* u = y + kWidth * kHeight;
    const uint8_t* v = u + kWidth * kHeight / 4;
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * 3);
    size_t length = 0;
    for (auto _ : state) {
        devlink::EncodeJpeg(y, u, v, kWidth, kHeight, kWidth / 2, kWidth, out.data(), out.size(), &length);
        benchmark::DoNotOptimize(length);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["Mpixels_per_s"] =
        benchmark::Counter(double(kWidth) * kHeight / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["bytes"] = double(length);
}
BENCHMARK(BM_EncodeJpeg1080p)->Unit(benchmark::kMillisecond);

void BM_Tjbench1080p(benchmark::State& state)
{
    const auto ppm = (Scratch() / "pic.ppm").string();
    const auto report = Scratch() / "tjbench.txt";
    double mpixels = 0;
    for (auto _ : state) {
        if (peer::Run({"tjbench", ppm, "85", "-subsamp", "444", "-benchtime", "2", "-warmup", "0", "-quiet",
                       "-nowrite"},
                      report) != 0) {
            state.SkipWithError("tjbench did not run");
            return;
        }
        // The result row: format, subsampling, quality, width, height,
        // compression Mpixels/s, ...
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
    }
    state.counters["Mpixels_per_s"] = mpixels;
}
BENCHMARK(BM_Tjbench1080p)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
