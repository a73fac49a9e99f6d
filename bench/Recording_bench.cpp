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
// Recording_dd.py runs this beside dd writing the same bytes with the record
// buffer's block size.
//
// Files go to $RECORD_BENCH_DIR (default: <temp>/recording_bench) and are
// removed afterwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "RecordFileFormat.h"
#include "control/ClientContext.h"
#include "media/IRecord.h"

namespace {

namespace fs = std::filesystem;
using devlink::RecordFrameHeader;

constexpr std::uint8_t kAlawType = 1;  // G.711 A-law
constexpr int kRecordings = 72;
constexpr int kStreamSeconds = 60;
constexpr int kFps = 25;
constexpr std::uint32_t kBytesPerSecond = 4'000'000 / 8;
constexpr std::uint32_t kAudioPayload = RecordFrameHeader::kAudioHeadSize + 320;
// Per second: 25 video and 25 audio frames with their headers; a key frame
// weighs as much as four others.
constexpr std::uint32_t kVideoBudget = kBytesPerSecond - kFps * (2 * RecordFrameHeader::kSize + kAudioPayload);
constexpr std::uint32_t kDeltaPayload = kVideoBudget / (kFps + 3);
constexpr std::uint32_t kKeyPayload = kVideoBudget - (kFps - 1) * kDeltaPayload;

double ThreadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Stream {
    std::vector<std::uint8_t> key, delta, audio;
};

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
        if (record.StartRecord(path.c_str(), 0) != 1)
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
    const char* dirVariable = std::getenv("RECORD_BENCH_DIR");
    const fs::path dir = dirVariable ? fs::path(dirVariable) : fs::temp_directory_path() / "recording_bench";
    fs::create_directories(dir);

    Stream stream;
    std::mt19937 random(7);
    for (auto* part : {&stream.key, &stream.delta, &stream.audio}) {
        const std::size_t size = part == &stream.key ? kKeyPayload : part == &stream.delta ? kDeltaPayload : kAudioPayload;
        part->resize(size);
        for (auto& b : *part)
            b = static_cast<std::uint8_t>(random());
    }

    for (auto _ : state) {
        std::vector<double> cpu(kRecordings, 0.0);
        std::vector<std::uint64_t> bytes(kRecordings, 0);
        std::vector<std::thread> threads;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kRecordings; ++i)
            threads.emplace_back([&, i] {
                bytes[i] = Record(stream, fs::absolute(dir) / ("record_" + std::to_string(i) + ".h264"), cpu[i]);
            });
        for (std::thread& t : threads)
            t.join();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(wall);

        std::uint64_t total = 0;
        double cpuTotal = 0;
        for (int i = 0; i < kRecordings; ++i) {
            if (bytes[i] == 0) {
                state.SkipWithError("a recording failed");
                break;
            }
            total += bytes[i];
            cpuTotal += cpu[i];
        }
        state.counters["total_MB_per_s"] = static_cast<double>(total) / 1e6 / wall;
        state.counters["cpu_s_per_recording"] = cpuTotal / kRecordings;
        state.counters["MB_per_recording"] = static_cast<double>(total) / 1e6 / kRecordings;
        state.counters["bytes_per_recording"] = static_cast<double>(total / kRecordings);
        for (int i = 0; i < kRecordings; ++i)
            fs::remove(dir / ("record_" + std::to_string(i) + ".h264"));
    }
}

BENCHMARK(BM_Recording72Sources)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
