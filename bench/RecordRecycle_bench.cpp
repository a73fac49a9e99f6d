// Record disk recycling of 100,000 record files in 30 day folders:
// - FreeOldestDay: the time from FindOldestRecordDay to the oldest day gone
//   (the sorter lists and orders its files, the deleter deletes them, each
//   with its log line, and removes the emptied day folder), beside
//   `find <day> -delete` freeing the same day of an identical copy of the
//   tree (its files and then the folder). The two take turns, who goes
//   first alternating from day to day; "ratio" is ours over find's, the
//   median of the days with its range (goal: 1.5 at most), printed with
//   the goal as a line of its own.
// - DiskCheck: the GUI thread's time of one record disk check, without and
//   with the once-a-minute day scan (goal: under 5 ms).

#include "client/shell/FrameHousekeeping.h"

#include "BenchRounds.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "paths/Paths.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace client;

namespace {

constexpr int kDays = 30;
constexpr int kFiles = 100000;
constexpr std::uint64_t kFileBytes = 1 << 20;  // sparse

struct BenchClock : IShellClock {
    std::uint32_t TickCount() const override { return tick; }
    std::time_t Now() const override { return now; }
    std::uint32_t tick = 1000;
    std::time_t now = 0;
};

const fs::path& Root() {
    static const fs::path root = fs::temp_directory_path() / ("tarvo_recycle_bench_" + std::to_string(::getpid()));
    return root;
}

std::string DayName(int day) {
    return RecordDayName({2026, 3, day + 1});
}

// kFiles record files spread over kDays day folders below `record`
// (<root>/Record), of cameras recording 30-minute files.
void MakeTree(const fs::path& record) {
    for (int i = 0; i < kFiles; ++i) {
        const int day = i % kDays;
        const int n = i / kDays;  // file of the day
        const fs::path folder = record / "Normal" / DayName(day);
        if (n == 0) fs::create_directories(folder);
        char name[96];
        std::snprintf(name, sizeof name, "cam%03d(192.168.1.%d_554)_1_2026_03_%02d_%02d_%02d_%02d.h264", n % 100,
                      n % 100, day + 1, n / 100 % 24, n % 60, n / 60 % 60);
        const int fd = ::open((folder / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, kFileBytes) != 0) std::abort();
        ::close(fd);
    }
}

double FindDelete(const fs::path& day) {
    const std::string folder = day.string();
    const char* argv[] = {"find", folder.c_str(), "-delete", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || fs::exists(day)) std::abort();
    return ms;
}

double LoadAverage1() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

struct Setup {
    Setup() {
        fs::remove_all(Root());
        ::setenv("TARVO_HOME", (Root() / "home").c_str(), 1);
        fs::create_directories(Root() / "C");
        tarvo::paths::SetRecordDriveRoot('C', Root() / "C");
        MakeTree(Root() / "C" / "Record");
        MakeTree(Root() / "copy" / "Record");
        StartUpLog((Root() / "log").c_str());
    }
    ~Setup() {
        CleanUpLog();
        fs::remove_all(Root());
    }
};

Setup& Trees() {
    static Setup setup;
    return setup;
}

void FreeOldestDay(benchmark::State& state) {
    Trees();
    BenchClock clock;
    clock.now = std::time(nullptr);
    LocalSettings settings;
    LocalCfgRecord cfg;
    cfg.RecDrive = u"C";
    cfg.DelPro = 4;
    settings.Replace(cfg);
    RecordRecycler recycler(settings, clock, {});
    recycler.StartSorter();
    recycler.StartDeleter();
    const double loadStart = LoadAverage1();
    int day = 0;
    std::vector<double> oursMs, findMs, ratios;
    for (auto _ : state) {
        const fs::path ours = Root() / "C" / "Record" / "Normal" / DayName(day);
        const fs::path copy = Root() / "copy" / "Record" / "Normal" / DayName(day);
        auto recycle = [&] {
            const std::uint64_t runs = recycler.DeleterRuns();
            const auto start = std::chrono::steady_clock::now();
            recycler.FindOldestRecordDay();
            while (recycler.DeleterRuns() == runs || fs::exists(ours))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        };
        double oursDay = 0, findDay = 0;
        if (day % 2 == 0) {
            oursDay = recycle();
            findDay = FindDelete(copy);
        } else {
            findDay = FindDelete(copy);
            oursDay = recycle();
        }
        state.SetIterationTime(oursDay / 1000);
        oursMs.push_back(oursDay);
        findMs.push_back(findDay);
        ratios.push_back(oursDay / findDay);
        ++day;
    }
    benchanchor::SetSpread(state, "ours_ms", oursMs);
    benchanchor::SetSpread(state, "find_ms", findMs);
    benchanchor::SetSpread(state, "ratio", ratios);
    state.counters["files_per_day"] = kFiles / kDays;
    const benchanchor::Spread ratio = benchanchor::SpreadOf(ratios);
    std::printf("recycle: freeing the oldest day %.2f [%.2f-%.2f] x find -delete over %d days in turns; goal <= 1.5: %s "
                "(load %.1f to %.1f)\n",
                ratio.median, ratio.min, ratio.max, day, ratio.median <= 1.5 ? "met" : "missed", loadStart,
                LoadAverage1());
}

void DiskCheck(benchmark::State& state) {
    Trees();
    BenchClock clock;
    clock.now = std::time(nullptr);
    DeviceMap devices(tarvo::store::ConnectionHandle(), {});
    ScheduleList schedules;
    LocalSettings settings;
    LocalCfgRecord cfg;
    cfg.RecDrive = u"C";
    cfg.DriveReserved = 0;
    cfg.RecSaveOfDay = state.range(0) ? 3650 : 0;  // scanning, but nothing old enough
    settings.Replace(cfg);
    MailQueue mails;
    FrameHousekeeping::Options options;
    options.clock = &clock;
    FrameHousekeeping housekeeping({devices, schedules, settings, mails}, {}, options);
    housekeeping.SetRecordDrive('C');
    for (auto _ : state) {
        clock.tick += state.range(0) ? 60001 : 4000;
        housekeeping.CheckRecordDisk();
    }
}

}  // namespace

// Each iteration frees the oldest of the remaining days (20 of the 30).
BENCHMARK(FreeOldestDay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(DiskCheck)->Arg(0)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(DiskCheck)->Arg(1)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
