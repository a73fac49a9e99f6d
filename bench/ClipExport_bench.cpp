// Clip export and record file indexing beside ffmpeg, on one 720p25 H.264
// stream of 60 s (libx264, a key frame every second) in the same run.
//
// BM_ClipExportAvi / BM_ClipExportRaw: the local clip export of the whole
// record file into an AVI file / a raw stream (start export to its done
// callback). BM_FfmpegCopyToAvi: `ffmpeg -f h264 -i raw -c copy out.avi` on
// the same frames (process start included). Compare bytes_per_second.
//
// BM_OpenRecordWithoutTrailer: RecordFileReader::Open of the record file cut
// before its trailer (the index is rebuilt by walking every frame header).
// BM_FfprobeShowPackets: `ffprobe -show_packets` of the same stream as a raw
// file. Compare the times.
//
// Run: scripts/bench clip   (or build/default/bench/clip_export_bench)

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "RecordFileReader.h"
#include "RecordFileWriter.h"
#include "devlink/devlink.h"
#include "media/tests/ReplayTestMedia.h"

namespace {

namespace peer = devlink::testing;

struct Stream {
    std::unique_ptr<peer::ScratchDir> dir;
    std::string raw, record, cut;
    uint64_t bytes = 0;  // video bytes
};

const Stream& Media()
{
    static Stream s = [] {
        Stream m;
        m.dir = std::make_unique<peer::ScratchDir>("clip_bench");
        const std::string avi = (*m.dir / "source.avi").string();
        peer::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1280x720:rate=25", "-t", "60", "-c:v", "libx264",
                      "-preset", "ultrafast", "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", avi});
        const std::vector<peer::Bytes> frames = peer::AviVideoFrames(avi);
        m.raw = (*m.dir / "source.h264").string();
        m.record = (*m.dir / "source.rec").string();
        std::FILE* raw = std::fopen(m.raw.c_str(), "wb");
        devlink::RecordFileWriter writer;
        writer.Open(m.record);
        devlink::RecordFileHeader h;
        h.width = 1280;
        h.height = 720;
        h.frameRate = 25;
        writer.WriteHeader(h);
        for (size_t i = 0; i < frames.size(); ++i) {
            std::fwrite(frames[i].data(), 1, frames[i].size(), raw);
            m.bytes += frames[i].size();
            devlink::RecordFrameHeader v;
            const bool key = devlink::IsKeyFrame(devlink::kVideoH264, frames[i].data(), int(frames[i].size()));
            v.type = key ? devlink::recordfile::kKeyFrameType : 1;
            v.width = 1280;
            v.height = 720;
            v.timeStamp = uint32_t(i) * 40;
            if (key)
                writer.AddIndex(v.timeStamp);
            writer.WriteFrame(v, frames[i]);
        }
        writer.Close();
        std::fclose(raw);
        m.cut = (*m.dir / "cut.rec").string();
        std::filesystem::copy_file(m.record, m.cut);
        devlink::RecordFileReader reader;
        reader.Open(m.record);
        std::filesystem::resize_file(m.cut, reader.FramesEnd());
        return m;
    }();
    return s;
}

std::mutex g_lock;
std::condition_variable g_changed;
bool g_done = false;

void OnClip(intptr_t, int kind, int, intptr_t)
{
    if (kind == CLIP_PROGRESS)
        return;
    std::lock_guard lock(g_lock);
    g_done = true;
    g_changed.notify_all();
}

void Export(benchmark::State& state, int outputType, const char* name)
{
    const Stream& m = Media();
    DURED_SetClipCallback(&OnClip);
    const std::string out = (*m.dir / name).string();
    for (auto _ : state) {
        {
            std::lock_guard lock(g_lock);
            g_done = false;
        }
        const intptr_t clip = DURED_ClientReplayStartClip(m.record.c_str(), out.c_str(), 0, -1, 0, outputType);
        std::unique_lock lock(g_lock);
        g_changed.wait(lock, [] { return g_done; });
        lock.unlock();
        DURED_ClientReplayStopClip(clip);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes));
}

void BM_ClipExportAvi(benchmark::State& state) { Export(state, 0, "clip.avi"); }
void BM_ClipExportRaw(benchmark::State& state) { Export(state, 1, "clip.h264"); }

void BM_FfmpegCopyToAvi(benchmark::State& state)
{
    const Stream& m = Media();
    const std::string out = (*m.dir / "ffmpeg.avi").string();
    for (auto _ : state)
        peer::Ffmpeg({"-f", "h264", "-framerate", "25", "-i", m.raw, "-c", "copy", out});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(m.bytes));
}

void BM_OpenRecordWithoutTrailer(benchmark::State& state)
{
    const Stream& m = Media();
    for (auto _ : state) {
        devlink::RecordFileReader reader;
        benchmark::DoNotOptimize(reader.Open(m.cut));
        benchmark::DoNotOptimize(reader.Index().size());
    }
}

void BM_FfprobeShowPackets(benchmark::State& state)
{
    const Stream& m = Media();
    const auto out = *m.dir / "packets.txt";
    for (auto _ : state)
        peer::Run({"ffprobe", "-v", "error", "-f", "h264", "-show_packets", m.raw}, out);
}

BENCHMARK(BM_ClipExportAvi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClipExportRaw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegCopyToAvi)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenRecordWithoutTrailer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfprobeShowPackets)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
