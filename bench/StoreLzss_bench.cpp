// LZSS pack and unpack of a 50 MB database file beside `gzip -1` on the same
// file: speed and packed size. Argument 0 packs the file encrypted, as the
// configuration archive carries it; 1 packs the same rows in a plain file.
// Counters: MB/s of input and "ratio" = packed / original size.

#include "store/AccessDb.h"
#include "store/LzssPacker.h"
#include "store/StoreSettings.h"
#include "store/StoreSql.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

constexpr std::uintmax_t kTargetBytes = 50ull << 20;

const fs::path& Scratch() {
    static const fs::path dir = fs::temp_directory_path() / ("tarvo_lzss_bench_" + std::to_string(::getpid()));
    return dir;
}

// A system database of LOG rows grown to 50 MB, made once per kind.
fs::path DatabaseFile(bool plain) {
    const fs::path home = Scratch() / (plain ? "plain" : "encrypted");
    const fs::path file = home / "Data/system data.accdb";
    if (fs::exists(file)) return file;
    StoreSettings s;
    s.homeDir = home.string();
    if (plain) s.password.clear();
    SetStoreSettings(s);
    OpenDatabaseConnection(SystemDatabase(), DatabasePath(StoreDb::System), s.password,
                           &StoreSchema::Get(StoreSchema::Kind::System));
    auto& db = SystemDatabase();
    for (int batch = 0; fs::file_size(file) < kTargetBytes; ++batch) {
        ExecuteSql(db, "BEGIN");
        for (int i = 0; i < 20000; ++i) {
            int n = batch * 20000 + i;
            char day[16], time[16];
            std::snprintf(day, sizeof day, "2026-%02d-%02d", 1 + n / 86400 % 12, 1 + n / 3600 % 28);
            std::snprintf(time, sizeof time, "%02d:%02d:%02d", n / 3600 % 24, n / 60 % 60, n % 60);
            ExecuteSql(db, sql::kInsertLog,
                       {std::string(day), std::string(time), std::string("admin"), std::string("修改 "),
                        "修改  IP Camera 'Gate " + std::to_string(n % 700) + "' at 10.0." + std::to_string(n % 200) +
                            "." + std::to_string(n % 250)});
        }
        ExecuteSql(db, "COMMIT");
    }
    CloseDatabases();
    return file;
}

void Report(benchmark::State& state, std::uintmax_t input, std::uintmax_t packed) {
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(input) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["ratio"] = static_cast<double>(packed) / static_cast<double>(input);
}

void LzssPack(benchmark::State& state) {
    const fs::path file = DatabaseFile(state.range(0) == 1);
    const fs::path out = Scratch() / "packed.lzss";
    LzssPacker packer;
    std::uint64_t packed = 0;
    for (auto _ : state) {
        std::ifstream in(file, std::ios::binary);
        std::ofstream o(out, std::ios::binary | std::ios::trunc);
        packed = packer.LzssEncode(in, o);
    }
    Report(state, fs::file_size(file), packed);
}

void LzssUnpack(benchmark::State& state) {
    const fs::path file = DatabaseFile(state.range(0) == 1);
    const fs::path packedFile = Scratch() / "packed.lzss";
    LzssPacker packer;
    {
        std::ifstream in(file, std::ios::binary);
        std::ofstream o(packedFile, std::ios::binary | std::ios::trunc);
        packer.LzssEncode(in, o);
    }
    const auto packed = fs::file_size(packedFile);
    for (auto _ : state) {
        std::ifstream in(packedFile, std::ios::binary);
        std::ofstream o(Scratch() / "unpacked", std::ios::binary | std::ios::trunc);
        if (!packer.UnpackArchiveEntry(o, in, packed)) state.SkipWithError("unpack failed");
    }
    Report(state, fs::file_size(file), packed);
}

void Gzip1(benchmark::State& state) {
    const fs::path file = DatabaseFile(state.range(0) == 1);
    const fs::path out = Scratch() / "packed.gz";
    const std::string cmd = "gzip -1 -c '" + file.string() + "' > '" + out.string() + "'";
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("gzip failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    Report(state, fs::file_size(file), fs::file_size(out));
}

}  // namespace

BENCHMARK(LzssPack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(LzssUnpack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Gzip1)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Scratch());
    return 0;
}
