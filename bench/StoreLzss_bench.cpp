// LZSS pack and unpack of a 50 MB database file beside `gzip -1` on the same
// file: speed and packed size. Argument 0 packs the file encrypted, as the
// configuration archive carries it; 1 packs the same rows in a plain file.
//
// Five rounds in turns, ours (pack, then unpack) and gzip going first every
// other round. Counters, each the median with _min and _max: pack_MB/s,
// unpack_MB/s and gzip_MB/s of input; "ratio" and "gzip_ratio" = packed /
// original size. No goal yet: the figures are printed as median [min-max].

#include "bench/BenchRounds.h"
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
#include <vector>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

constexpr std::uintmax_t kTargetBytes = 50ull << 20;

const fs::path& Scratch()
{
    static const fs::path dir = fs::temp_directory_path() / ("tarvo_lzss_bench_" + std::to_string(::getpid()));
    return dir;
}

// A system database of LOG rows grown to 50 MB, made once per kind.
fs::path DatabaseFile(bool plain)
{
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

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Ours: packs `file` to `packedFile` and unpacks it again; the two times,
// the packed size, and false when the unpack failed.
struct LzssRun {
    double packSeconds = 0, unpackSeconds = 0;
    std::uint64_t packed = 0;
    bool ok = false;
};
LzssRun PackAndUnpack(const fs::path& file, const fs::path& packedFile)
{
    LzssPacker packer;
    LzssRun run;
    auto start = std::chrono::steady_clock::now();
    {
        std::ifstream in(file, std::ios::binary);
        std::ofstream o(packedFile, std::ios::binary | std::ios::trunc);
        run.packed = packer.LzssEncode(in, o);
    }
    run.packSeconds = Seconds(start);
    start = std::chrono::steady_clock::now();
    {
        std::ifstream in(packedFile, std::ios::binary);
        std::ofstream o(Scratch() / "unpacked", std::ios::binary | std::ios::trunc);
        run.ok = packer.UnpackArchiveEntry(o, in, fs::file_size(packedFile));
    }
    run.unpackSeconds = Seconds(start);
    return run;
}

// gzip -1 of `file` to `out`: seconds, -1 on failure.
double GzipSeconds(const fs::path& file, const fs::path& out)
{
    const std::string cmd = "gzip -1 -c '" + file.string() + "' > '" + out.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    return std::system(cmd.c_str()) == 0 ? Seconds(start) : -1;
}

void PrintSpread(const std::string& row, const char* name, const std::vector<double>& values, const char* unit)
{
    const auto s = benchanchor::SpreadOf(values);
    std::printf("%s: %s %.2f [%.2f-%.2f]%s (%zu rounds), no goal\n", row.c_str(), name, s.median, s.min, s.max,
                unit, values.size());
    std::fflush(stdout);
}

void LzssBesideGzip(benchmark::State& state)
{
    constexpr int kRounds = 5;
    const bool plain = state.range(0) == 1;
    const fs::path file = DatabaseFile(plain);
    const double mb = static_cast<double>(fs::file_size(file)) / 1e6;
    const fs::path packedFile = Scratch() / "packed.lzss";
    const fs::path gzipFile = Scratch() / "packed.gz";
    std::vector<double> pack, unpack, gzip, ratio, gzipRatio;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            LzssRun ours;
            double theirs = 0;
            if (round % 2 == 0) {
                ours = PackAndUnpack(file, packedFile);
                theirs = GzipSeconds(file, gzipFile);
            } else {
                theirs = GzipSeconds(file, gzipFile);
                ours = PackAndUnpack(file, packedFile);
            }
            if (!ours.ok || theirs < 0) {
                state.SkipWithError(ours.ok ? "gzip failed" : "unpack failed");
                return;
            }
            pack.push_back(mb / ours.packSeconds);
            unpack.push_back(mb / ours.unpackSeconds);
            gzip.push_back(mb / theirs);
            ratio.push_back(static_cast<double>(ours.packed) / static_cast<double>(fs::file_size(file)));
            gzipRatio.push_back(static_cast<double>(fs::file_size(gzipFile)) / static_cast<double>(fs::file_size(file)));
        }
        state.SetIterationTime(mb / benchanchor::SpreadOf(pack).median);
    }
    benchanchor::SetSpread(state, "pack_MB/s", pack);
    benchanchor::SetSpread(state, "unpack_MB/s", unpack);
    benchanchor::SetSpread(state, "gzip_MB/s", gzip);
    benchanchor::SetSpread(state, "ratio", ratio);
    benchanchor::SetSpread(state, "gzip_ratio", gzipRatio);
    const std::string row = std::string("store-lzss, ") + (plain ? "plain" : "encrypted") + " 50 MB";
    PrintSpread(row, "pack", pack, " MB/s");
    PrintSpread(row, "unpack", unpack, " MB/s");
    PrintSpread(row, "gzip -1", gzip, " MB/s");
    PrintSpread(row, "packed/original", ratio, "");
    PrintSpread(row, "gzip packed/original", gzipRatio, "");
}

}  // namespace

BENCHMARK(LzssBesideGzip)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Scratch());
    return 0;
}
