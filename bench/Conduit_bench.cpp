// The video conduit moving frames from one producer thread to one consumer,
// beside two anchors in the same run: a plain std::deque + condition
// variable queue that copies the same bytes in and out, bounded to the same
// 4 MiB, and raw memcpy bandwidth.
//
// Run: scripts/bench conduit   (or build/default/bench/conduit_bench)
//
// Counters: items_per_second = frames/s, bytes_per_second = frame bytes/s.
// Both queues block the producer while full (the conduit in its blocking
// mode), so no frame is dropped and both move every byte.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "media/CBufferConduit.h"

namespace {

constexpr uint32_t kCapacity = 4194304;  // the client's video conduit

std::vector<uint8_t> Pattern(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 31 + 7);
    return v;
}

void BM_Conduit(benchmark::State& state)
{
    const auto frameBytes = uint32_t(state.range(0));
    devlink::CBufferConduit conduit;
    conduit.Init(kCapacity, true, 8192, true);
    const std::vector<uint8_t> frame = Pattern(frameBytes);
    std::vector<uint8_t> out(frameBytes);
    const int64_t frames = state.max_iterations;

    std::thread producer([&] {
        for (int64_t n = 0; n < frames;) {
            if (conduit.PutData(frame.data(), frameBytes, 1, uint32_t(n), 0))
                ++n;
        }
    });
    int count = 0;
    devlink::ConduitFrameInfo info;
    for (auto _ : state) {
        while (conduit.WaitFrame(out.data(), frameBytes, &count, &info, 1000) == 0) {
        }
        benchmark::DoNotOptimize(out.data());
    }
    producer.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes));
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

void BM_DequeQueue(benchmark::State& state)
{
    const auto frameBytes = size_t(state.range(0));
    DequeQueue queue;
    const std::vector<uint8_t> frame = Pattern(frameBytes);
    std::vector<uint8_t> out(frameBytes);
    const int64_t frames = state.max_iterations;
    std::thread producer([&] {
        for (int64_t n = 0; n < frames; ++n)
            queue.Put(frame.data(), frameBytes);
    });
    for (auto _ : state) {
        queue.Take(out.data());
        benchmark::DoNotOptimize(out.data());
    }
    producer.join();
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes));
}

void BM_Memcpy(benchmark::State& state)
{
    const auto frameBytes = size_t(state.range(0));
    const std::vector<uint8_t> frame = Pattern(frameBytes);
    std::vector<uint8_t> out(frameBytes);
    for (auto _ : state) {
        std::memcpy(out.data(), frame.data(), frameBytes);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(frameBytes));
}

#define FRAME_SIZES Arg(1024)->Arg(65536)->Arg(1048576)
BENCHMARK(BM_Conduit)->FRAME_SIZES->UseRealTime();
BENCHMARK(BM_DequeQueue)->FRAME_SIZES->UseRealTime();
BENCHMARK(BM_Memcpy)->FRAME_SIZES;

}  // namespace

BENCHMARK_MAIN();
