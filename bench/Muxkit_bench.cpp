// Muxkit writers fed the frames of one H.264 stream as fast as they take
// them: every iteration writes the whole stream to one AVI, FLV or MP4 file
// and closes it. The stream (an Annex-B file with access unit delimiters, as
// muxkit_bench.sh makes it) is read and split into frames before timing; the
// output goes to $MUXKIT_BENCH_DIR (default /dev/shm), so the figures are of
// the writers and the page cache, not of a disk.
//
// Counter: bytes_per_second = stream bytes / wall time per file.
// muxkit_bench.sh runs this beside `ffmpeg -i in.h264 -c copy out.<ext>`.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "muxkit/AviWriter.h"
#include "muxkit/FlvWriter.h"
#include "muxkit/Mp4Writer.h"

namespace {

constexpr int kFrameMs = 40;

struct Stream {
    std::vector<std::vector<unsigned char>> frames;
    size_t bytes = 0;
    bool loaded = false;
};

bool IsDelimiter(const std::vector<unsigned char>& s, size_t at)
{
    return at + 3 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1 && (s[at + 3] & 0x1F) == 9;
}

// The stream of $MUXKIT_BENCH_INPUT cut at its access unit delimiters (which
// are dropped, as devices send none).
const Stream& Input()
{
    static Stream stream = [] {
        Stream s;
        const char* path = std::getenv("MUXKIT_BENCH_INPUT");
        if (!path)
            return s;
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> all{std::istreambuf_iterator<char>(in), {}};
        size_t start = std::string::npos;
        for (size_t i = 0; i + 3 < all.size(); ++i) {
            if (!IsDelimiter(all, i))
                continue;
            if (start != std::string::npos)
                s.frames.emplace_back(all.begin() + long(start), all.begin() + long(i));
            start = i + 5;  // past 00 00 01 09 and the delimiter's payload byte
        }
        if (start != std::string::npos && start < all.size())
            s.frames.emplace_back(all.begin() + long(start), all.end());
        for (auto& f : s.frames) {
            f.insert(f.begin(), {0, 0, 0, 1});
            s.bytes += f.size();
        }
        s.loaded = !s.frames.empty();
        return s;
    }();
    return stream;
}

std::string OutputPath(const char* ext)
{
    const char* dir = std::getenv("MUXKIT_BENCH_DIR");
    return std::string(dir ? dir : "/dev/shm") + "/muxkit_bench." + ext;
}

template <class WriteFile>
void Run(benchmark::State& state, const char* ext, WriteFile write_file)
{
    const Stream& stream = Input();
    if (!stream.loaded) {
        state.SkipWithError("set MUXKIT_BENCH_INPUT to an H.264 stream with access unit delimiters");
        return;
    }
    const std::string path = OutputPath(ext);
    for (auto _ : state) {
        if (!write_file(stream, path)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream.bytes));
    state.counters["frames"] = double(stream.frames.size());
    std::remove(path.c_str());
}

void BM_AviWriter(benchmark::State& state)
{
    Run(state, "avi", [](const Stream& s, const std::string& path) {
        avi_tag avi{};
        avi.file = std::fopen(path.c_str(), "wb");
        if (!avi.file)
            return false;
        AVI_set_video(&avi, 1920, 1080, 25, "H264");
        AVI_set_audio(&avi, 1, 8000, 16, 1);
        bool ok = AVI_Init(&avi) == 0;
        for (size_t i = 0; ok && i < s.frames.size(); ++i)
            ok = AVI_write_frame(&avi, s.frames[i].data(), long(s.frames[i].size()), long(i) * kFrameMs) == 0;
        ok = AVI_close(&avi) == 0 && ok;
        return std::fclose(avi.file) == 0 && ok;
    });
}

void BM_FlvWriter(benchmark::State& state)
{
    Run(state, "flv", [](const Stream& s, const std::string& path) {
        flv_tag flv{};
        if (FLV_Open(&flv, path.c_str()) != 0)
            return false;
        FLV_set_video(&flv, 1920, 1080, 25, "H264");
        bool ok = FLV_Init(&flv, false) == 0;
        for (size_t i = 0; ok && i < s.frames.size(); ++i) {
            const uint32_t rtp = uint32_t(i) * 90 * kFrameMs;
            ok = FLV_write_frame(&flv, s.frames[i].data(), long(s.frames[i].size()), htonl(rtp), false) > 0;
        }
        return FLV_close(&flv) == 0 && ok;
    });
}

void BM_Mp4Writer(benchmark::State& state)
{
    Run(state, "mp4", [](const Stream& s, const std::string& path) {
        mp4_tag mp4{};
        if (MP4_Open(&mp4, path.c_str()) != 0)
            return false;
        bool ok = MP4_Init(&mp4, false) == 0;
        MP4_set_video(&mp4, 1920, 1080, 25, "H264");
        for (size_t i = 0; ok && i < s.frames.size(); ++i)
            ok = MP4_write_frame(&mp4, s.frames[i].data(), long(s.frames[i].size()), 1000 + i * kFrameMs, false) > 0;
        return MP4_close(&mp4) == 0 && ok;
    });
}

BENCHMARK(BM_AviWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FlvWriter)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Mp4Writer)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
