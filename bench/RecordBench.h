#pragma once
// The common harness of the 72-recording benchmarks: the stream (4 Mbit/s,
// 25 fps video with a key frame every second, G.711 A-law audio, 60 s of
// stream time, random payloads), one thread a recording, and the counters
// total_MB_per_s (all bytes / wall time of the whole run), cpu_s_per_recording
// (user + system time of a recording's thread), MB_per_recording and
// bytes_per_recording. Files go to $RECORD_BENCH_DIR (default: the given
// folder under <temp>) as record_<n>.h264 and are removed afterwards.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include "media/RecordFileFormat.h"

namespace recordbench {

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

inline double ThreadCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Stream {
    std::vector<std::uint8_t> key, delta, audio;
};

// Records the stream to the file on the calling thread, setting cpuSeconds
// to the thread's CPU time it took. Returns the bytes written, 0 on failure.
using RecordFunction = std::function<std::uint64_t(const Stream&, const fs::path&, double& cpuSeconds)>;

// One benchmark iteration a pass: kRecordings concurrent calls of record.
inline void RunRecordings(benchmark::State& state, const char* defaultFolder, const RecordFunction& record)
{
    const char* dirVariable = std::getenv("RECORD_BENCH_DIR");
    const fs::path dir = dirVariable ? fs::path(dirVariable) : fs::temp_directory_path() / defaultFolder;
    fs::create_directories(dir);

    Stream stream;
    std::mt19937 random(7);
    for (auto* part : {&stream.key, &stream.delta, &stream.audio}) {
        const std::size_t size = part == &stream.key ? kKeyPayload : part == &stream.delta ? kDeltaPayload
                                                                                           : kAudioPayload;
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
                bytes[i] = record(stream, dir / ("record_" + std::to_string(i) + ".h264"), cpu[i]);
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

}  // namespace recordbench
