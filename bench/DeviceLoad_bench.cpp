// The Client's start-up load of an installation of 10,000 device and channel
// rows (cameras, encoders, recorders and relay servers with their channels)
// from an encrypted system database, beside a plain "SELECT * FROM [Device]"
// of the same file by the sqlcipher shell in the same run. Both open the
// file cold: ours opens a fresh connection with the key (the rows were
// written through another, closed before), loads the device objects and
// closes; the shell starts, derives the key, selects and ends. The shell
// also opens the file with the key and reads only its schema, so that its
// select's own share shows, and our open is timed apart.
//
// Five rounds in turns (shell start, shell select, ours), ours going first
// every other round. Counters, each
// the median with _min and _max over the rounds: load_ms (ours: open +
// load), open_ms (our open alone), shell_select_ms, shell_start_ms, ratio
// (load_ms over shell_select_ms, both cold) and ratio_net ((load_ms -
// open_ms) over (shell_select_ms - shell_start_ms): the load beside the
// select's own work; goal: 3 at most, printed with met or missed).

#include "devicemodel/DeviceMap.h"
#include "store/AccessDb.h"

#include "bench/BenchRounds.h"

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

constexpr const char* kPassword = "device-load-key";

const fs::path& Home()
{
    static const fs::path home = fs::temp_directory_path() / ("tarvo_device_bench_" + std::to_string(::getpid()));
    return home;
}
std::string DbPath() { return (Home() / "system data.accdb").string(); }

int g_rows = 0;

// Rows of an installation: 1,000 encoders with 4 channels, 100 recorders
// with 24, 10 relay servers with 200 and 490 cameras: 10,000 rows.
bool WriteInstallation(const ConnectionHandle& conn)
{
    const std::string insert =
        "INSERT INTO [Device] ([ID], [Type], [ParentID], [ChannelNum], [ChannelCount], [Host], [User], [Password], "
        "[Name], [Describe], [PTZPreset]) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    int32_t id = 0;
    auto row = [&](int32_t type, int32_t parent, int32_t channel, int32_t count, const std::string& name) {
        id += 10;
        ++g_rows;
        return ExecuteSql(conn, insert,
                          {id, type, parent, channel, count, "192.168." + std::to_string(id / 2550 % 250) + "." + std::to_string(id / 10 % 255),
                           std::string("admin"), std::string("pass-") + std::to_string(id), name,
                           std::string("floor 3, north wing"), std::string("\x01\x02\x03")}) == 1;
    };
    bool ok = ExecuteSql(conn, "BEGIN") == 1;
    auto family = [&](int32_t type, int devices, int channels, const std::string& what) {
        for (int d = 0; d < devices && ok; ++d) {
            ok = row(type, 0, 0, channels, what + " " + std::to_string(d));
            const int32_t parent = id;
            for (int c = 1; c <= channels && ok; ++c)
                ok = row(2, parent, type == 4 ? 1000 + c : c, 0, what + " " + std::to_string(d) + " channel " + std::to_string(c));
        }
    };
    family(1, 1000, 4, "Encoder");
    family(5, 100, 24, "Recorder");
    family(4, 10, 200, "Relay");
    for (int c = 0; c < 490 && ok; ++c) ok = row(3, 0, 1, 0, "Camera " + std::to_string(c));
    return ok && ExecuteSql(conn, "COMMIT") == 1;
}

bool Prepare()
{
    fs::remove_all(Home());
    fs::create_directories(Home());
    ConnectionHandle conn;
    const bool ok = OpenDatabaseConnection(conn, DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System)) &&
                    WriteInstallation(conn);
    CloseDatabaseConnection(conn);
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The shell process on the file with the key and `sql`, output discarded;
// its seconds, -1 when it failed.
double RunShell(const std::string& sql)
{
    const fs::path script = Home() / "script.sql";
    {
        std::ofstream f(script);
        f << "PRAGMA key = '" << kPassword << "';\n"
          << sql << "\n";
    }
    const std::string cmd = "sqlcipher -batch '" + DbPath() + "' < '" + script.string() + "' > /dev/null";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(cmd.c_str());
    const double seconds = Seconds(start);
    return status == 0 ? seconds : -1;
}

struct OurLoad {
    double open = -1, total = -1;  // seconds
};

// Our cold load: a fresh connection, the device objects, the close.
OurLoad LoadCold()
{
    OurLoad r;
    const auto start = std::chrono::steady_clock::now();
    ConnectionHandle conn;
    if (!OpenDatabaseConnection(conn, DbPath(), kPassword, &StoreSchema::Get(StoreSchema::Kind::System)))
        return r;
    const double open = Seconds(start);
    {
        devicemodel::DeviceMap map(conn, {});
        if (!map.LoadDevices() || map.Devices().size() != static_cast<size_t>(g_rows)) return r;
        r.total = Seconds(start);
    }
    r.open = open;
    CloseDatabaseConnection(conn);
    return r;
}

void DeviceLoadBesideShell(benchmark::State& state)
{
    constexpr int kRounds = 5;
    std::vector<double> load, open, select, startup, ratio, net;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            const bool oursFirst = round % 2 == 1;
            OurLoad ours;
            if (oursFirst) ours = LoadCold();
            const double s0 = RunShell("SELECT count(*) FROM sqlite_master;");
            const double s1 = RunShell("SELECT * FROM [Device];");
            if (!oursFirst) ours = LoadCold();
            if (s0 < 0 || s1 < 0 || ours.total < 0) {
                state.SkipWithError(ours.total < 0 ? "load failed" : "sqlcipher shell failed");
                return;
            }
            load.push_back(ours.total * 1000);
            open.push_back(ours.open * 1000);
            select.push_back(s1 * 1000);
            startup.push_back(s0 * 1000);
            ratio.push_back(ours.total / s1);
            if (s1 > s0) net.push_back((ours.total - ours.open) / (s1 - s0));
        }
        state.SetIterationTime(benchanchor::SpreadOf(load).median / 1000);
    }
    benchanchor::SetSpread(state, "load_ms", load);
    benchanchor::SetSpread(state, "open_ms", open);
    benchanchor::SetSpread(state, "shell_select_ms", select);
    benchanchor::SetSpread(state, "shell_start_ms", startup);
    benchanchor::SetSpread(state, "ratio", ratio);
    benchanchor::ReportGoal(state, "device-load, 10,000 rows", "ratio_net", net, {benchanchor::Goal::kAtMost, 3});
    state.counters["rows"] = g_rows;
}

}  // namespace

BENCHMARK(DeviceLoadBesideShell)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv)
{
    if (!Prepare()) {
        std::fprintf(stderr, "cannot write the installation: %s\n", LastDatabaseError().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(Home());
    return 0;
}
