// Record queries against a day folder of 10,000 record files (50 devices,
// 4 channels, 50 files each), one connection per request as the clients
// make them. Reports p50/p99 latency for 1 and 64 concurrent clients.
// Anchor: the same request answered from a file by the kernel alone is not
// comparable; the figures stand against the 20 ms goal for one client.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "CVaultlib_i.h"
#include "VaultQueryLoad.h"
#include "paths/Paths.h"
#include "vault/CVaultlib.h"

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

std::mutex g_latencyLock;
std::map<int, std::vector<double>> g_latencies;  // ms by client count, guarded by g_latencyLock

void BM_RecordQuery(benchmark::State& state)
{
    Setup& setup = TheSetup();
    std::vector<double> mine;
    int device = 1 + state.thread_index() % kDevices;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = vaultbench::Query(setup.port, device);
        mine.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        device = device % kDevices + 1;
        if (bytes < 1000)
            state.SkipWithError("short reply");
    }
    {
        std::lock_guard lock(g_latencyLock);
        auto& all = g_latencies[state.threads()];
        all.insert(all.end(), mine.begin(), mine.end());
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
}

}  // namespace

BENCHMARK(BM_RecordQuery)->Threads(1)->Threads(64)->UseRealTime()->Iterations(200);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TheSetup();
    benchmark::RunSpecifiedBenchmarks();
    std::lock_guard lock(g_latencyLock);
    for (auto& [threads, all] : g_latencies) {
        std::sort(all.begin(), all.end());
        const auto at = [&](double p) { return all[static_cast<size_t>(p * static_cast<double>(all.size() - 1))]; };
        std::printf("record query, %d client(s): %zu requests, p50 %.2f ms, p99 %.2f ms\n", threads, all.size(),
                    at(0.5), at(0.99));
    }
    benchmark::Shutdown();
    return 0;
}
