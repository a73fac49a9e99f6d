// 72 concurrent recordings, each of a 4 Mbit/s stream (25 fps video with a
// key frame every second, G.711 audio) for 60 s of stream time, fed as fast
// as possible through RecordFileWriter with its default buffer, flush and
// sync settings. Each recording runs on its own thread, as each source does.
//
// Counters: total_MB_per_s (all bytes written / wall time from the first
// open to the last close), cpu_s_per_recording (user + system time of a
// recording's thread), MB_per_recording. RecordFileWriter_dd.py runs this
// in turns with dd writing the same bytes with the same block size, five
// rounds, and prints its goals.
//
// Files go to $RECORD_BENCH_DIR (default: <temp>/recordfile_bench) and are
// removed afterwards.

#include "media/RecordFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "bench/RecordBench.h"

namespace {

namespace fs = std::filesystem;
using devlink::RecordFileHeader;
using devlink::RecordFileWriter;
using devlink::RecordFrameHeader;
using namespace recordbench;

// Records one stream; returns the bytes written, 0 on failure.
std::uint64_t Record(const Stream& stream, const fs::path& path, double& cpuSeconds)
{
    const double cpuStart = ThreadCpuSeconds();
    RecordFileWriter writer;
    if (!writer.Open(path))
        return 0;
    RecordFileHeader header;
    header.audioType = kAlawType;
    header.width = 1920;
    header.height = 1080;
    header.frameRate = kFps;
    if (!writer.WriteHeader(header))
        return 0;
    for (std::uint32_t n = 0; n < kStreamSeconds * kFps; ++n) {
        const std::uint32_t time = n * (1000 / kFps);
        const bool key = n % kFps == 0;
        if (key)
            writer.AddIndex(time);
        const RecordFrameHeader video{RecordFrameHeader::kVideo, key ? devlink::recordfile::kKeyFrameType : std::uint8_t{1},
                                      0, 1920, 1080, time};
        const RecordFrameHeader audio{RecordFrameHeader::kAudio, kAlawType, 0, 0, 0, time};
        if (!writer.WriteFrame(video, key ? stream.key : stream.delta) || !writer.WriteFrame(audio, stream.audio))
            return 0;
    }
    const std::uint64_t bytes = writer.Position();
    const bool complete = writer.Close() == RecordFileWriter::CloseResult::kComplete;
    cpuSeconds = ThreadCpuSeconds() - cpuStart;
    return complete ? bytes + devlink::recordfile::TrailerSize(kStreamSeconds) : 0;
}

void BM_RecordFileWriter72Recordings(benchmark::State& state)
{
    recordbench::RunRecordings(state, "recordfile_bench", &Record);
}

BENCHMARK(BM_RecordFileWriter72Recordings)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
