// Our MD5 beside OpenSSL's (EVP, the same run) on buffers from 64 bytes to
// 1 MiB.
//
// Run: scripts/bench md5   (or build/bench/bench/md5_bench)
//
// BM_Md5BesideOpenSSL/<buffer bytes>: each side hashes 128 MiB in buffers of
// that size; five rounds, the two in turns, the one going first turning
// each round. Counters, each the median with _min and _max over the rounds:
// ours_MBps and openssl_MBps; bytes_per_second is ours at its median time.
// Goal: at least 0.8 of OpenSSL's speed (ours_per_openssl, each round's
// pair, at least 0.8).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "media/Md5.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kBytesPerSide = int64_t{128} << 20;
constexpr int kRounds = 5;

std::vector<uint8_t> Input(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 131 + 17);
    return v;
}

// Seconds to hash `in` `times` times, each a whole digest.
double OursSeconds(const std::vector<uint8_t>& in, int64_t times)
{
    uint8_t digest[16];
    const auto start = Clock::now();
    for (int64_t n = 0; n < times; ++n) {
        devlink::MD5Context ctx;
        devlink::MD5Init(&ctx);
        devlink::MD5Update(&ctx, in.data(), in.size());
        devlink::MD5Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double OpenSSLSeconds(const std::vector<uint8_t>& in, int64_t times)
{
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const EVP_MD* md = EVP_md5();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const auto start = Clock::now();
    for (int64_t n = 0; n < times; ++n) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EVP_MD_CTX_free(ctx);
    return seconds;
}

void BM_Md5BesideOpenSSL(benchmark::State& state)
{
    const std::vector<uint8_t> in = Input(size_t(state.range(0)));
    const int64_t times = kBytesPerSide / state.range(0);
    const double megabytes = double(times * state.range(0)) / 1e6;
    std::vector<double> ours, openssl, ratio;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double o = 0, s = 0;
            if (round % 2 == 0) {
                o = OursSeconds(in, times);
                s = OpenSSLSeconds(in, times);
            } else {
                s = OpenSSLSeconds(in, times);
                o = OursSeconds(in, times);
            }
            ours.push_back(megabytes / o);
            openssl.push_back(megabytes / s);
            ratio.push_back(s / o);
        }
        state.SetIterationTime(megabytes / benchanchor::SpreadOf(ours).median);
    }
    state.SetBytesProcessed(times * state.range(0));
    benchanchor::SetSpread(state, "ours_MBps", ours);
    benchanchor::SetSpread(state, "openssl_MBps", openssl);
    benchanchor::ReportGoal(state, "md5 " + benchanchor::SizeText(state.range(0)) + " buffers", "ours_per_openssl",
                            ratio, {benchanchor::Goal::kAtLeast, 0.8});
}

BENCHMARK(BM_Md5BesideOpenSSL)
    ->Arg(64)
    ->Arg(1024)
    ->Arg(65536)
    ->Arg(1048576)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
