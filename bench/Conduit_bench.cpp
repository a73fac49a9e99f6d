// The video conduit moving frames from one producer thread to one consumer,
// beside two anchors in the same run: a plain std::deque + condition
// variable queue that copies the same bytes in and out, bounded to the same
// 4 MiB, and raw memcpy bandwidth.
//
// Run: scripts/bench conduit   (or build/bench/bench/conduit_bench)
//
// BM_ConduitBesideDeque/<frame bytes>, for 1 KiB, 64 KiB and 1 MiB frames: each
// side moves 1 GiB of frames; five rounds, the three sides in turns, the
// one going first turning each round. Both queues block the producer while
// full (the conduit in its blocking mode), so no frame is dropped and both
// move every byte. Counters, each the median with _min and _max over the
// rounds: conduit_fps, conduit_MBps, deque_fps, deque_MBps, memcpy_MBps;
// items_per_second and bytes_per_second are the conduit's at its median
// time. Goal: the conduit's throughput at least the deque queue's
// (conduit_per_deque, each round's pair, at least 1).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "core/CBufferConduit.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCapacity = 4194304;  // the client's video conduit
constexpr int64_t kBytesPerSide = int64_t{1} << 30;
constexpr int kRounds = 5;

std::vector<uint8_t> Pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 31 + 7);
    return v;
}

double SecondsOf(const std::function<void()>& run)
{
    const auto start = Clock::now();
    run();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void RunConduit(const std::vector<uint8_t>& frame, int64_t frames)
{
    const auto frameBytes = uint32_t(frame.size());
    devlink::CBufferConduit conduit;
    conduit.Init(kCapacity, true, 8192, true);
    std::vector<uint8_t> out(frameBytes);
    std::thread producer([&] {
        for (int64_t n = 0; n < frames;) {
            if (conduit.PutData(frame.data(), frameBytes, 1, uint32_t(n), 0))
                ++n;
        }
    });
    int count = 0;
    devlink::ConduitFrameInfo info;
    for (int64_t n = 0; n < frames; ++n) {
        while (conduit.WaitFrame(out.data(), frameBytes, &count, &info, 1000) == 0) {
        }
        benchmark::DoNotOptimize(out.data());
    }
    producer.join();
}

// The anchor queue: each frame copied into its own vector and out again.
class DequeQueue {
public:
    void Put(const uint8_t* data, size_t len)
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_space.wait(g, [&] { return m_bytes + len <= kCapacity; });
        m_frames.emplace_back(data, data + len);
        m_bytes += len;
        m_data.notify_one();
    }
    size_t Take(uint8_t* dst)
    {
        std::unique_lock<std::mutex> g(m_lock);
        m_data.wait(g, [&] { return !m_frames.empty(); });
        const std::vector<uint8_t> f = std::move(m_frames.front());
        m_frames.pop_front();
        m_bytes -= f.size();
        m_space.notify_one();
        g.unlock();
        std::memcpy(dst, f.data(), f.size());
        return f.size();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_data;
    std::condition_variable m_space;
    std::deque<std::vector<uint8_t>> m_frames;
    size_t m_bytes = 0;
};

void RunDeque(const std::vector<uint8_t>& frame, int64_t frames)
{
    DequeQueue queue;
    std::vector<uint8_t> out(frame.size());
    std::thread producer([&] {
        for (int64_t n = 0; n < frames; ++n)
            queue.Put(frame.data(), frame.size());
    });
    for (int64_t n = 0; n < frames; ++n) {
        queue.Take(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    producer.join();
}

void RunMemcpy(const std::vector<uint8_t>& frame, int64_t frames)
{
    std::vector<uint8_t> out(frame.size());
    for (int64_t n = 0; n < frames; ++n) {
        std::memcpy(out.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_ConduitBesideDeque(benchmark::State& state)
{
    const int64_t frameBytes = state.range(0);
    const std::vector<uint8_t> frame = Pattern(size_t(frameBytes));
    const int64_t frames = kBytesPerSide / frameBytes;
    const double megabytes = double(frames * frameBytes) / 1e6;
    const std::vector<std::function<void()>> sides{[&] { RunConduit(frame, frames); },
                                                   [&] { RunDeque(frame, frames); },
                                                   [&] { RunMemcpy(frame, frames); }};
    std::vector<std::vector<double>> seconds(sides.size());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round)
            for (size_t k = 0; k < sides.size(); ++k) {
                const size_t which = (size_t(round) + k) % sides.size();
                seconds[which].push_back(SecondsOf(sides[which]));
            }
        state.SetIterationTime(benchanchor::SpreadOf(seconds[0]).median);
    }
    std::vector<double> conduitFps, conduitMBps, dequeFps, dequeMBps, memcpyMBps, ratio;
    for (int round = 0; round < kRounds; ++round) {
        conduitFps.push_back(double(frames) / seconds[0][round]);
        conduitMBps.push_back(megabytes / seconds[0][round]);
        dequeFps.push_back(double(frames) / seconds[1][round]);
        dequeMBps.push_back(megabytes / seconds[1][round]);
        memcpyMBps.push_back(megabytes / seconds[2][round]);
        ratio.push_back(seconds[1][round] / seconds[0][round]);
    }
    state.SetItemsProcessed(frames);
    state.SetBytesProcessed(frames * frameBytes);
    benchanchor::SetSpread(state, "conduit_fps", conduitFps);
    benchanchor::SetSpread(state, "conduit_MBps", conduitMBps);
    benchanchor::SetSpread(state, "deque_fps", dequeFps);
    benchanchor::SetSpread(state, "deque_MBps", dequeMBps);
    benchanchor::SetSpread(state, "memcpy_MBps", memcpyMBps);
    benchanchor::ReportGoal(state, "conduit " + benchanchor::SizeText(frameBytes) + " frames", "conduit_per_deque",
                            ratio, {benchanchor::Goal::kAtLeast, 1});
}

BENCHMARK(BM_ConduitBesideDeque)
    ->Arg(1024)
    ->Arg(65536)
    ->Arg(1048576)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
