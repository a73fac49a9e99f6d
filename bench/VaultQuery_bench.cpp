// Record queries against a day folder of 10,000 record files (50 devices,
// 4 channels, 50 files each), one connection per request as the clients
// make them. Reports p50/p99 latency for 1 and 64 concurrent clients.
// Anchor: the same request answered from a file by the kernel alone is not
// comparable; the figures stand against the goal for one client.
//
// Five rounds of 200 requests per client. Counters, each the median of the
// rounds with _min and _max: p50_ms and p99_ms. Goal: p99 under 20 ms with
// one client, printed with met or missed; 64 clients are reported, with no
// goal.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/VaultQueryLoad.h"
#include "paths/Paths.h"
#include "vault/CVaultlib.h"
#include "vault/vaultlib/CVaultlib_i.h"

namespace {

namespace fs = std::filesystem;
using vaultbench::kDevices;

struct Setup {
    fs::path home;
    vaultbench::QueryHost host;
    CVaultlib server;
    uint16_t port = 0;
    Setup()
    {
        home = fs::temp_directory_path() / ("vault_query_bench_" + std::to_string(::getpid()));
        ::setenv("TARVO_HOME", home.c_str(), 1);
        tarvo::paths::SetRecordDriveRoot('D', home / "drive");
        vaultbench::WriteQueryDay(home / "drive");
        host.server = &server;
        server.SetClientLoginCB(&host);
        server.Impl()->limits().maxSessions = 256;
        server.StartService(0, "127.0.0.1", 0);
        port = server.Impl()->ListenPort();
    }
    ~Setup()
    {
        server.StopService();
        fs::remove_all(home);
    }
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

struct Round {
    std::vector<double> latencies;  // ms, sorted
    size_t replyBytes = 0;
    bool shortReply = false;
    double At(double p) const { return latencies[static_cast<size_t>(p * static_cast<double>(latencies.size() - 1))]; }
};

// `clients` threads, each making `perClient` requests one after another.
Round Load(uint16_t port, int clients, int perClient)
{
    Round round;
    std::mutex lock;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            std::vector<double> mine;
            int device = 1 + c % kDevices;
            size_t bytes = 0;
            bool shortReply = false;
            for (int i = 0; i < perClient; ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                bytes = vaultbench::Query(port, device);
                mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
                device = device % kDevices + 1;
                shortReply |= bytes < 1000;
            }
            std::lock_guard guard(lock);
            round.latencies.insert(round.latencies.end(), mine.begin(), mine.end());
            round.replyBytes = bytes;
            round.shortReply |= shortReply;
        });
    for (auto& t : threads)
        t.join();
    std::sort(round.latencies.begin(), round.latencies.end());
    return round;
}

// range(0): the clients.
void BM_RecordQuery(benchmark::State& state)
{
    constexpr int kRounds = 5;
    constexpr int kPerClient = 200;
    Setup& setup = TheSetup();
    const int clients = static_cast<int>(state.range(0));
    std::vector<double> p50, p99;
    size_t bytes = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRounds; ++r) {
            const Round round = Load(setup.port, clients, kPerClient);
            if (round.shortReply) {
                state.SkipWithError("short reply");
                return;
            }
            p50.push_back(round.At(0.5));
            p99.push_back(round.At(0.99));
            bytes = round.replyBytes;
        }
        state.SetIterationTime(benchanchor::SpreadOf(p50).median / 1000);
    }
    const auto median = benchanchor::SpreadOf(p50);
    const auto tail = benchanchor::SpreadOf(p99);
    std::printf("record query, %d client(s): %d requests a round, p50 %.2f [%.2f-%.2f] ms, p99 %.2f [%.2f-%.2f] ms "
                "(%d rounds)\n",
                clients, clients * kPerClient, median.median, median.min, median.max, tail.median, tail.min, tail.max,
                kRounds);
    benchanchor::SetSpread(state, "p50_ms", p50);
    if (clients == 1)
        benchanchor::ReportGoal(state, "vault-query, 1 client", "p99_ms", p99, {benchanchor::Goal::kAtMost, 20});
    else
        benchanchor::SetSpread(state, "p99_ms", p99);
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_RecordQuery)->Arg(1)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheSetup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
