// Record disk recycling of 100,000 record files in 30 day folders:
// - FreeOldestDay: the time from FindOldestRecordDay to the oldest day gone
//   (the sorter lists and orders its files, the deleter deletes them, each
//   with its log line, and removes the emptied day folder), beside
//   `find <day> -name '*.h264' -delete` on an identical copy of the tree in
//   the same run. Counters per day: find_ms, the anchor's time; rmdir_ms,
//   the removal of the copy's emptied day folder after it (on ext4 a folder
//   that held thousands of files takes a while to go, which find leaves
//   undone); "ratio", ours over find and that removal together, and
//   "ratio_find_only", ours over find alone (goal: 1.5 at most).
// - DiskCheck: the GUI thread's time of one record disk check, without and
//   with the once-a-minute day scan (goal: under 5 ms).

#include "client/shell/FrameHousekeeping.h"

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
    const char* argv[] = {"find", folder.c_str(), "-name", "*.h264", "-delete", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    waitpid(pid, &status, 0);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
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
    int day = 0;
    double oursTotal = 0, findTotal = 0, rmdirTotal = 0;  // milliseconds
    for (auto _ : state) {
        const fs::path ours = Root() / "C" / "Record" / "Normal" / DayName(day);
        const std::uint64_t runs = recycler.DeleterRuns();
        const auto start = std::chrono::steady_clock::now();
        recycler.FindOldestRecordDay();
        while (recycler.DeleterRuns() == runs || fs::exists(ours)) std::this_thread::sleep_for(std::chrono::microseconds(200));
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(ms / 1000);
        oursTotal += ms;
        const fs::path copy = Root() / "copy" / "Record" / "Normal" / DayName(day);
        findTotal += FindDelete(copy);
        const auto removal = std::chrono::steady_clock::now();
        if (::rmdir(copy.c_str()) != 0) std::abort();
        rmdirTotal += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - removal).count();
        ++day;
    }
    state.counters["find_ms"] = findTotal / day;
    state.counters["rmdir_ms"] = rmdirTotal / day;
    state.counters["ratio"] = oursTotal / (findTotal + rmdirTotal);
    state.counters["ratio_find_only"] = oursTotal / findTotal;
    state.counters["files_per_day"] = kFiles / kDays;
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

// Each iteration frees the oldest of the remaining days.
BENCHMARK(FreeOldestDay)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(DiskCheck)->Arg(0)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(DiskCheck)->Arg(1)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
