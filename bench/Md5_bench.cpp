// Our MD5 beside OpenSSL's (EVP, the same run) on buffers from 64 bytes to
// 1 MiB.
//
// Run: scripts/bench md5   (or build/default/bench/md5_bench)
//
// Counter: bytes_per_second = bytes hashed per second.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "media/Md5.h"

namespace {

std::vector<uint8_t> Input(size_t bytes)
{
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i)
        v[i] = uint8_t(i * 131 + 17);
    return v;
}

void BM_Md5Ours(benchmark::State& state)
{
    const std::vector<uint8_t> in = Input(size_t(state.range(0)));
    uint8_t digest[16];
    for (auto _ : state) {
        devlink::MD5Context ctx;
        devlink::MD5Init(&ctx);
        devlink::MD5Update(&ctx, in.data(), in.size());
        devlink::MD5Final(digest, &ctx);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Md5OpenSSL(benchmark::State& state)
{
    const std::vector<uint8_t> in = Input(size_t(state.range(0)));
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const EVP_MD* md = EVP_md5();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        EVP_DigestInit_ex(ctx, md, nullptr);
        EVP_DigestUpdate(ctx, in.data(), in.size());
        EVP_DigestFinal_ex(ctx, digest, &len);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_CTX_free(ctx);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Md5Ours)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1048576);
BENCHMARK(BM_Md5OpenSSL)->Arg(64)->Arg(1024)->Arg(65536)->Arg(1048576);

}  // namespace

BENCHMARK_MAIN();
