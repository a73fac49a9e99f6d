// 72 concurrent recordings through the record channels of 72 sources, each
// of a 4 Mbit/s stream (25 fps video with a key frame every second, G.711
// audio) for 60 s of stream time, fed as fast as possible with the default
// reliability settings (hand-over to the kernel every 2 s and fdatasync
// every 5 s of stream time). Each recording runs on its own thread, as each
// source thread does, and goes through IRecord's per-frame path (header at
// the first key frame, index, frame, duration check, stall check).
//
// Counters as RecordFileWriter_bench: total_MB_per_s (all bytes written /
// wall time from the first start to the last stop), cpu_s_per_recording
// (user + system time of a recording's thread), MB_per_recording.
// Recording_dd.py runs this in turns with dd writing the same bytes with the
// record buffer's block size, five rounds, and prints its goals.
//
// Files go to $RECORD_BENCH_DIR (default: <temp>/recording_bench) and are
// removed afterwards.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "bench/RecordBench.h"
#include "core/ClientContext.h"
#include "media/IRecord.h"
#include "media/RecordFileFormat.h"

namespace {

namespace fs = std::filesystem;
using namespace recordbench;

// Records one stream through a source's normal channel; returns the file's
// size, 0 on failure.
std::uint64_t Record(const Stream& stream, const fs::path& path, double& cpuSeconds)
{
    const double cpuStart = ThreadCpuSeconds();
    devlink::ClientContext context;
    context.videoPayloadType = devlink::kVideoH264;
    context.audioType = kAlawType;
    context.width = 1920;
    context.height = 1080;
    context.frameRate = kFps;
    context.sourceKind = 1;
    {
        devlink::IRecord record(context);
        const std::string file = fs::absolute(path).string();  // IRecord takes full paths
        if (record.StartRecord(file.c_str(), 0) != 1)
            return 0;
        for (std::uint32_t n = 0; n < kStreamSeconds * kFps; ++n) {
            const bool key = n % kFps == 0;
            record.RecordVideoFrame(key ? devlink::recordfile::kKeyFrameType : std::uint8_t{1}, 1920, 1080,
                                    n * (1000 / kFps), key ? stream.key : stream.delta);
            record.RecordAudioFrame(kAlawType, stream.audio);
            record.FlushStalledRecords();
        }
        if (record.IsRecording() != 1 || record.StopRecord() != 1)
            return 0;
    }
    cpuSeconds = ThreadCpuSeconds() - cpuStart;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

void BM_Recording72Sources(benchmark::State& state)
{
    recordbench::RunRecordings(state, "recording_bench", &Record);
}

BENCHMARK(BM_Recording72Sources)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
