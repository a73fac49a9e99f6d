// Download speed of CurlSocket beside the curl command, both fetching the
// same 200 MB file from Python's http.server on loopback in the same run.
// Compare the bytes_per_second columns: CurlSocket should reach at least
// 0.9 of curl.

#include "wirelib/CurlSocket.h"

#include "../wirelib/tests/TestPeers.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace wiretest;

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

void Finish(benchmark::State& state, bool ok)
{
    if (!ok)
        state.SkipWithError("download failed");
    state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// A new object per download, as callers do: the body's 200 MB of fresh
// memory is part of the cost.
void BM_CurlSocketToMemory(benchmark::State& state)
{
    Server& server = TheServer();
    bool ok = true;
    for (auto _ : state) {
        CurlSocket http(false);
        ok = ok && http.easyInit() && http.easyPerform(server.url.c_str()) &&
             http.getResponseBody().size() == kFileBytes;
    }
    Finish(state, ok);
}

// One object after an untimed first download: the body's memory is already
// in place, so this measures the transfer alone, as `curl -o /dev/null`.
void BM_CurlSocketToMemoryReused(benchmark::State& state)
{
    Server& server = TheServer();
    CurlSocket http(false);
    bool ok = http.easyInit() && http.easyPerform(server.url.c_str());
    for (auto _ : state)
        ok = ok && http.easyPerform(server.url.c_str()) && http.getResponseBody().size() == kFileBytes;
    Finish(state, ok);
}

void BM_CurlSocketToFile(benchmark::State& state)
{
    Server& server = TheServer();
    const std::string path = server.dir / "out.bin";
    CurlSocket http(false);
    bool ok = http.easyInit();
    for (auto _ : state)
        ok = ok && http.easyPerform(server.url.c_str(), path.c_str());
    Finish(state, ok);
}

void BM_CurlCommandToMemory(benchmark::State& state)
{
    Server& server = TheServer();
    bool ok = true;
    for (auto _ : state)
        ok = ok && Run({"curl", "-s", "-o", "/dev/null", server.url}) == 0;
    Finish(state, ok);
}

void BM_CurlCommandToFile(benchmark::State& state)
{
    Server& server = TheServer();
    const std::string path = server.dir / "out-curl.bin";
    bool ok = true;
    for (auto _ : state)
        ok = ok && Run({"curl", "-s", "-o", path, server.url}) == 0;
    Finish(state, ok);
}

} // namespace

BENCHMARK(BM_CurlCommandToMemory)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSocketToMemory)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSocketToMemoryReused)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlCommandToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlSocketToFile)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    CurlSocket::globalInit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CurlSocket::globalClean();
    return 0;
}
