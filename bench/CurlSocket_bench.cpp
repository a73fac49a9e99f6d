// Download speed of CurlSocket beside the curl command, both fetching the
// same 200 MB file from Python's http.server on loopback, in turns in the
// same run: CurlSocket should reach at least 0.9 of curl's rate.

#include "wirelib/CurlSocket.h"

#include "bench/BenchRounds.h"
#include "wirelib/tests/TestPeers.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace wirelib::testing;

namespace {

constexpr int64_t kFileBytes = 200LL * 1024 * 1024;

// The served file and its server, made on first use and kept for the run.
struct Server {
    TempDir dir;
    int port = FreePort();
    std::unique_ptr<PeerProcess> process;
    std::string url;

    Server()
    {
        FILE* f = fopen((dir / "big.bin").c_str(), "wb");
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); ++i)
            block[i] = static_cast<char>(i * 31 + i / 4096);
        for (int64_t done = 0; done < kFileBytes; done += static_cast<int64_t>(block.size()))
            fwrite(block.data(), 1, block.size(), f);
        fclose(f);
        process = std::make_unique<PeerProcess>(
            std::vector<std::string>{"/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                                     dir.Path().string(), std::to_string(port)},
            PeerProcess::Options::LogTo(dir / "http.log"));
        if (!process->WaitForPort(static_cast<uint16_t>(port)))
            std::fprintf(stderr, "the HTTP server did not start: %s\n", process->Output().c_str());
        url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
    }
};

Server& TheServer()
{
    static Server server;
    return server;
}

using Clock = std::chrono::steady_clock;
// A download into fresh memory swings from a fifth to one and a half of
// curl's rate from round to round, with the machine's handing out of new
// memory: twenty rounds give a median that a few slow rounds do not move,
// and each order of the contenders the same number of times.
constexpr int kRounds = 20;

// Seconds `download` took, or -1 when it failed.
template <class Download>
double Seconds(Download download)
{
    const auto start = Clock::now();
    const bool ok = download();
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// A new object per download, as callers do: the body's 200 MB of fresh
// memory is part of the cost.
bool OursToMemory(const Server& server)
{
    CurlSocket http(false);
    return http.easyInit() && http.easyPerform(server.url.c_str()) && http.getResponseBody().size() == kFileBytes;
}

// The same call on one object kept from round to round: its body's memory
// is already in place, so this is the transfer alone.
bool OursToMemoryReused(const Server& server)
{
    static CurlSocket http(false);
    static const bool init = http.easyInit();
    return init && http.easyPerform(server.url.c_str()) && http.getResponseBody().size() == kFileBytes;
}

bool OursToFile(const Server& server)
{
    CurlSocket http(false);
    return http.easyInit() && http.easyPerform(server.url.c_str(), (server.dir / "out.bin").c_str());
}

// What a download into fresh memory pays beside the transfer: 200 MB of
// new memory, in huge pages, written in libcurl's 100 KB pieces.
bool FreshMemory()
{
    static const std::string piece(100 * 1024, 'x');
    void* memory = mmap(nullptr, kFileBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return false;
    madvise(memory, kFileBytes, MADV_HUGEPAGE);
    auto* at = static_cast<char*>(memory);
    for (int64_t done = 0; done < kFileBytes; done += int64_t(piece.size()))
        std::memcpy(at + done, piece.data(), size_t(std::min<int64_t>(int64_t(piece.size()), kFileBytes - done)));
    benchmark::DoNotOptimize(at[kFileBytes - 1]);
    munmap(memory, kFileBytes);
    return true;
}

bool CurlCommand(const Server& server, const std::string& target)
{
    return Run({"curl", "-s", "-o", target, server.url}) == 0;
}

// Rounds in which the contenders run in turns, the order turning each
// round so that a busy machine weighs on all alike; the seconds of each,
// per round, or empty when one failed.
std::vector<std::vector<double>> InTurns(const std::vector<std::function<bool()>>& contenders)
{
    std::vector<std::vector<double>> seconds(contenders.size());
    for (int round = 0; round < kRounds; ++round) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            const size_t which = (round + k) % contenders.size();
            const double s = Seconds(contenders[which]);
            if (s < 0)
                return {};
            seconds[which].push_back(s);
        }
    }
    return seconds;
}

// Per round: `ours` rate over `theirs` rate.
std::vector<double> RateRatio(const std::vector<double>& ours, const std::vector<double>& theirs)
{
    std::vector<double> ratio;
    for (size_t i = 0; i < ours.size(); ++i)
        ratio.push_back(theirs[i] / ours[i]);
    return ratio;
}

std::vector<double> MegabytesPerSecond(const std::vector<double>& seconds)
{
    std::vector<double> rates;
    for (double s : seconds)
        rates.push_back(double(kFileBytes) / 1e6 / s);
    return rates;
}

std::vector<double> Milliseconds(const std::vector<double>& seconds)
{
    std::vector<double> ms;
    for (double s : seconds)
        ms.push_back(s * 1e3);
    return ms;
}

// Into memory on a fresh object against `curl -o /dev/null`; beside them
// what the transfer alone (on the reused object) and the fresh memory alone
// take in the same rounds.
void BM_CurlToMemory(benchmark::State& state)
{
    const Server& server = TheServer();
    std::vector<std::vector<double>> s;
    for (auto _ : state) {
        s = InTurns({[&] { return CurlCommand(server, "/dev/null"); }, [&] { return OursToMemory(server); },
                     [&] { return OursToMemoryReused(server); }, [] { return FreshMemory(); }});
        if (s.empty()) {
            state.SkipWithError("a download failed");
            return;
        }
        state.SetIterationTime(benchanchor::SpreadOf(s[1]).median);
    }
    benchanchor::SetSpread(state, "curl_MBps", MegabytesPerSecond(s[0]));
    benchanchor::SetSpread(state, "ours_MBps", MegabytesPerSecond(s[1]));
    benchanchor::SetSpread(state, "ours_reused_MBps", MegabytesPerSecond(s[2]));
    benchanchor::SetSpread(state, "ours_reused_per_curl", RateRatio(s[2], s[0]));
    benchanchor::SetSpread(state, "fresh_memory_ms", Milliseconds(s[3]));
    benchanchor::ReportGoal(state, "curl to memory, fresh handle", "ours_per_curl", RateRatio(s[1], s[0]),
                            {benchanchor::Goal::kAtLeast, 0.9});
}

void BM_CurlToFile(benchmark::State& state)
{
    const Server& server = TheServer();
    const std::string theirs = server.dir / "out-curl.bin";
    std::vector<std::vector<double>> s;
    for (auto _ : state) {
        s = InTurns({[&] { return CurlCommand(server, theirs); }, [&] { return OursToFile(server); }});
        if (s.empty()) {
            state.SkipWithError("a download failed");
            return;
        }
        state.SetIterationTime(benchanchor::SpreadOf(s[1]).median);
    }
    benchanchor::SetSpread(state, "curl_MBps", MegabytesPerSecond(s[0]));
    benchanchor::SetSpread(state, "ours_MBps", MegabytesPerSecond(s[1]));
    benchanchor::ReportGoal(state, "curl to a file", "ours_per_curl", RateRatio(s[1], s[0]),
                            {benchanchor::Goal::kAtLeast, 0.9});
}

}  // namespace

BENCHMARK(BM_CurlToMemory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_CurlToFile)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv)
{
    CurlSocket::globalInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CurlSocket::globalClean();
    return 0;
}
