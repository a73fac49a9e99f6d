// The Client's start-up load of an installation of 10,000 device and channel
// rows (cameras, encoders, recorders and relay servers with their channels)
// from an encrypted system database: time from the load call to the device
// objects ready, beside a plain "SELECT * FROM [Device]" of the same file by
// the sqlcipher shell in the same run. The shell's time includes its start
// and the key derivation; CliStartup times the shell opening the file with
// the key and reading only its schema, so that the select's own share shows.
// Counters of DeviceLoad: "ratio" is its time over the shell's select,
// "ratio_net" over the select less the start-up (goal: 3 at most).

#include "client/store/DeviceMap.h"
#include "store/AccessDb.h"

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

constexpr const char* kPassword = "device-load-key";

const fs::path& Home() {
    static const fs::path home = fs::temp_directory_path() / ("tarvo_device_bench_" + std::to_string(::getpid()));
    return home;
}
std::string DbPath() { return (Home() / "system data.accdb").string(); }

int g_rows = 0;

// Rows of an installation: 1,000 encoders with 4 channels, 100 recorders
// with 24, 10 relay servers with 200 and 490 cameras: 10,000 rows.
bool WriteInstallation(const ConnectionHandle& conn) {
    const std::string insert =
        "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [Host], [User], [Password], "
        "[Name], [Describe], [PTZPreset]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    int32_t id = 0;
    auto row = [&](int32_t type, int32_t parent, int32_t channel, int32_t count, const std::string& name) {
        id += 10;
        ++g_rows;
        return ExecuteSql(conn, insert,
                          {id, type, parent, channel, count, "192.168." + std::to_string(id / 2550 % 250) + "." +
                                                                  std::to_string(id / 10 % 255),
                           std::string("admin"), std::string("pass-") + std::to_string(id), name,
                           std::string("floor 3, north wing"), std::string("\x01\x02\x03")}) == 1;
    };
    bool ok = ExecuteSql(conn, "BEGIN") == 1;
    auto family = [&](int32_t type, int devices, int channels, const std::string& what) {
        for (int d = 0; d < devices && ok; ++d) {
            ok = row(type, 0, 0, channels, what + " " + std::to_string(d));
            const int32_t parent = id;
            for (int c = 1; c <= channels && ok; ++c)
                ok = row(2, parent, type == 4 ? 1000 + c : c, 0, what + " " + std::to_string(d) + " channel " +
                                                                     std::to_string(c));
        }
    };
    family(1, 1000, 4, "Encoder");
    family(5, 100, 24, "Recorder");
    family(4, 10, 200, "Relay");
    for (int c = 0; c < 490 && ok; ++c) ok = row(3, 0, 1, 0, "Camera " + std::to_string(c));
    return ok && ExecuteSql(conn, "COMMIT") == 1;
}

ConnectionHandle& Connection() {
    static ConnectionHandle conn;
    return conn;
}

bool Prepare() {
    fs::remove_all(Home());
    fs::create_directories(Home());
    return OpenDatabaseConnection(Connection(), DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System)) &&
           WriteInstallation(Connection());
}

// Mean seconds of each benchmark's iterations.
double g_loadSeconds = 0, g_selectSeconds = 0, g_startupSeconds = 0;

double Mean(double total, benchmark::State& state) { return total / static_cast<double>(state.iterations()); }

void DeviceLoad(benchmark::State& state) {
    client::DeviceMap map(Connection(), {});
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        map.FreeDevices();
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!map.LoadDevices()) state.SkipWithError("load failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    g_loadSeconds = Mean(total, state);
    if (map.Devices().size() != static_cast<size_t>(g_rows)) state.SkipWithError("not every row became an object");
    if (g_selectSeconds > 0) state.counters["ratio"] = g_loadSeconds / g_selectSeconds;
    if (g_selectSeconds > g_startupSeconds)
        state.counters["ratio_net"] = g_loadSeconds / (g_selectSeconds - g_startupSeconds);
    state.counters["rows"] = g_rows;
}

// The shell process on the file with the key and `sql`, output discarded.
double RunShell(const std::string& sql) {
    const fs::path script = Home() / "script.sql";
    {
        std::ofstream f(script);
        f << "PRAGMA key = '" << kPassword << "';\n" << sql << "\n";
    }
    const std::string cmd = "sqlcipher -batch '" + DbPath() + "' < '" + script.string() + "' > /dev/null";
    auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1;
}

void CliSelect(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = RunShell("SELECT * FROM [Device];");
        if (seconds < 0) state.SkipWithError("sqlcipher shell failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_selectSeconds = Mean(total, state);
}

void CliStartup(benchmark::State& state) {
    double total = 0;
    for (auto _ : state) {
        const double seconds = RunShell("SELECT count(*) FROM sqlite_master;");
        if (seconds < 0) state.SkipWithError("sqlcipher shell failed");
        state.SetIterationTime(seconds);
        total += seconds;
    }
    g_startupSeconds = Mean(total, state);
}

}  // namespace

BENCHMARK(CliStartup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(CliSelect)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(DeviceLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    if (!Prepare()) {
        std::fprintf(stderr, "cannot write the installation: %s\n", LastDatabaseError().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    CloseDatabaseConnection(Connection());
    fs::remove_all(Home());
    return 0;
}
