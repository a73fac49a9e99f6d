// 100,000 LOG rows inserted with bound parameters in one transaction, then
// the rows before a date purged; beside the same statements run by the
// sqlcipher shell on the same kind of file in the same run. Each run starts
// from a fresh database and includes opening it (key derivation).
//
// Five rounds in turns, ours and the shell going first every other round.
// Counters, each the median with _min and _max: store_ms, shell_ms and
// ratio (ours over the shell's of the same round); goal: 1.2 at most,
// printed with met or missed. rows/s and shell_rows/s from the medians.

#include "bench/BenchRounds.h"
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
#include <vector>

namespace fs = std::filesystem;
using namespace tarvo::store;

namespace {

constexpr int kRows = 100000;

const fs::path& Home()
{
    static const fs::path home = fs::temp_directory_path() / ("tarvo_store_bench_" + std::to_string(::getpid()));
    return home;
}

// Row i: one of 20 days, a time of day, and texts of realistic length.
std::string Day(int i)
{
    char b[16];
    std::snprintf(b, sizeof b, "2026-11-%02d", 1 + i % 20);
    return b;
}
std::string Time(int i)
{
    char b[16];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d", i / 3600 % 24, i / 60 % 60, i % 60);
    return b;
}
std::string Detail(int i) { return "修改  IP Camera 'Gate " + std::to_string(i % 500) + "' on 192.168.1." + std::to_string(i % 250); }

// A fresh system database (schema and seed rows) at the suite's path.
void FreshDatabase()
{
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

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Our inserts and purge on a fresh database: seconds, -1 on failure.
double StoreSeconds()
{
    FreshDatabase();
    const auto start = std::chrono::steady_clock::now();
    if (!OpenSystemDatabase()) return -1;
    auto& db = SystemDatabase();
    ExecuteSql(db, "BEGIN");
    for (int i = 0; i < kRows; ++i)
        ExecuteSql(db, sql::kInsertLog, {Day(i), Time(i), std::string("admin"), std::string("修改 "), Detail(i)});
    ExecuteSql(db, "COMMIT");
    const bool purged = ExecuteSql(db, sql::kPurgeLog, {std::string("2026-11-11"), std::string("00:00:00")});
    CloseDatabases();
    return purged ? Seconds(start) : -1;
}

// The same statements written out for the shell.
void WriteShellScript(const fs::path& script)
{
    std::ofstream f(script);
    f << "PRAGMA key = '" << GetStoreSettings().password << "';\nBEGIN;\n";
    for (int i = 0; i < kRows; ++i)
        f << "INSERT INTO [LOG] ([DATE], [TIME], [USER], [OPERATE], [DETAIL]) VALUES ('" << Day(i) << "', '"
          << Time(i) << "', 'admin', '修改 ', '" << [&] {
                 std::string d = Detail(i), q;
                 for (char c : d) q += c == '\'' ? std::string("''") : std::string(1, c);
                 return q;
             }()
          << "');\n";
    f << "COMMIT;\nDELETE FROM [LOG] WHERE ([DATE] < '2026-11-11' OR ([DATE] = '2026-11-11' AND [TIME] < '00:00:00'));\n";
}

// The shell running the script on a fresh database: seconds, -1 on failure.
double ShellSeconds(const fs::path& script)
{
    FreshDatabase();
    const std::string cmd =
        "sqlcipher -batch '" + (Home() / "Data/system data.accdb").string() + "' < '" + script.string() + "'";
    const auto start = std::chrono::steady_clock::now();
    return std::system(cmd.c_str()) == 0 ? Seconds(start) : -1;
}

void StoreLogBesideShell(benchmark::State& state)
{
    constexpr int kRounds = 5;
    const fs::path script = fs::temp_directory_path() / ("tarvo_store_bench_" + std::to_string(::getpid()) + ".sql");
    WriteShellScript(script);
    std::vector<double> store, shell, ratio;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            double ours = 0, theirs = 0;
            if (round % 2 == 0) {
                ours = StoreSeconds();
                theirs = ShellSeconds(script);
            } else {
                theirs = ShellSeconds(script);
                ours = StoreSeconds();
            }
            if (ours < 0 || theirs < 0) {
                state.SkipWithError(ours < 0 ? LastDatabaseError().c_str() : "sqlcipher shell failed");
                break;
            }
            store.push_back(ours * 1000);
            shell.push_back(theirs * 1000);
            ratio.push_back(ours / theirs);
        }
        state.SetIterationTime(benchanchor::SpreadOf(store).median / 1000);
    }
    fs::remove(script);
    benchanchor::SetSpread(state, "store_ms", store);
    benchanchor::SetSpread(state, "shell_ms", shell);
    benchanchor::ReportGoal(state, "store-log, 100,000 inserts and purge", "ratio", ratio,
                            {benchanchor::Goal::kAtMost, 1.2});
    state.counters["rows/s"] = kRows / (benchanchor::SpreadOf(store).median / 1000);
    state.counters["shell_rows/s"] = kRows / (benchanchor::SpreadOf(shell).median / 1000);
}

}  // namespace

BENCHMARK(StoreLogBesideShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabases();
    fs::remove_all(Home());
    return 0;
}
