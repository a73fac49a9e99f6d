// 100,000 LOG rows inserted with bound parameters in one transaction, then
// the rows before a date purged; beside the same statements run by the
// sqlcipher shell on the same kind of file in the same run. Each iteration
// starts from a fresh database and includes opening it (key derivation).
// The "ratio" counter of StoreLayer is its time over the shell's of the
// last run (goal: 1.2 at most).

#include "store/AccessDb.h"
#include "store/StoreSettings.h"
#include "store/StoreSql.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

constexpr int kRows = 100000;

const fs::path& Home() {
    static const fs::path home = fs::temp_directory_path() / ("tarvo_store_bench_" + std::to_string(::getpid()));
    return home;
}

// Row i: one of 20 days, a time of day, and texts of realistic length.
std::string Day(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "2026-11-%02d", 1 + i % 20);
    return b;
}
std::string Time(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
    return b;
}
std::string Detail(int i) { return "修改  IP Camera 'Gate " + std::to_string(i % 500) + "' on 192.168.1." + std::to_string(i % 250); }

// A fresh system database (schema and seed rows) at the suite's path.
void FreshDatabase() {
    CloseDatabases();
    fs::remove_all(Home());
    fs::create_directories(Home());
    StoreSettings s;
    s.homeDir = Home().string();
    SetStoreSettings(s);
    OpenDatabaseConnection(SystemDatabase(), DatabasePath(StoreDb::System), s.password,
                           &StoreSchema::Get(StoreSchema::Kind::System));
    CloseDatabases();
}

double g_storeSeconds = 0;
double g_cliSeconds = 0;

void StoreLayer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        FreshDatabase();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!OpenSystemDatabase()) state.SkipWithError(LastDatabaseError().c_str());
        auto& db = SystemDatabase();
        ExecuteSql(db, "BEGIN");
        for (int i = 0; i < kRows; ++i)
            ExecuteSql(db, sql::kInsertLog, {Day(i), Time(i), std::string("admin"), std::string("修改 "), Detail(i)});
        ExecuteSql(db, "COMMIT");
        if (!ExecuteSql(db, sql::kPurgeLog, {std::string("2026-11-11"), std::string("00:00:00")}))
            state.SkipWithError(LastDatabaseError().c_str());
        CloseDatabases();
        g_storeSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (g_cliSeconds > 0) state.counters["ratio"] = g_storeSeconds / g_cliSeconds;
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

void SqlcipherShell(benchmark::State& state) {
    const fs::path script = fs::temp_directory_path() / ("tarvo_store_bench_" + std::to_string(::getpid()) + ".sql");
    {
        std::ofstream f(script);
        f << "PRAGMA key = '" << GetStoreSettings().password << "';\nBEGIN;\n";
        for (int i = 0; i < kRows; ++i)
            f << "INSERT INTO [LOG] ([DATE], [TIME], [USER], [OPERATE], [DETAIL]) VALUES ('" << Day(i) << "', '"
              << Time(i) << "', 'admin', '修改 ', '" << [&] {
                     std::string d = Detail(i), q;
                     for (char c : d) q += c == '\'' ? std::string("''") : std::string(1, c);
                     return q;
                 }() << "');\n";
        f << "COMMIT;\nDELETE FROM [LOG] WHERE ([DATE] < '2026-11-11' OR ([DATE] = '2026-11-11' AND [TIME] < '00:00:00'));\n";
    }
    for (auto _ : state) {
        FreshDatabase();
        const std::string cmd =
            "sqlcipher -batch '" + (Home() / "Data/system data.accdb").string() + "' < '" + script.string() + "'";
        auto start = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sqlcipher shell failed");
        g_cliSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(g_cliSeconds);
    }
    fs::remove(script);
    state.counters["rows/s"] = benchmark::Counter(kRows, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(SqlcipherShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StoreLayer)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabases();
    fs::remove_all(Home());
    return 0;
}
