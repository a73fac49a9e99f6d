// Record disk recycling of 100,000 record files in 30 day folders:
// - FreeOldestDay: the time from listing the record days to the oldest day gone
//   (the sorter lists and orders its files, the deleter deletes them, each
//   with its log line, and removes the emptied day folder), beside
//   `find <day> -delete` freeing the same day of an identical copy of the
//   tree (its files and then the folder). "ratio" is ours over find's, the
//   median of the days with its range (goal: 1.5 at most), printed with
//   the goal as a line of its own. Each of our runs starts with the
//   recycler idle, as the disk checks, seconds apart, find it.
//   The limit beside them: find unlinks each file blind, while a deletion
//   that leaves recordings alone must read the table of locks once, then
//   look at each file (a regular file? its length? locked?) before it
//   unlinks it. A plain loop doing just that frees the same day of a third
//   copy ("limit"); it shows how far below find's time such a deletion can
//   go on this machine, and ours over it how close we are. The three take
//   turns, who goes first rotating from day to day.
// - DiskCheck: the GUI thread's time of one record disk check, without and
//   with the once-a-minute day scan (goal: under 5 ms). The reported run's
//   checks are cut into five slices, the rounds of its goal line, printed
//   after the table.

#include "client/shell/FrameHousekeeping.h"

#include "bench/BenchRounds.h"

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_set>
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

const fs::path& Root()
{
    static const fs::path root = fs::temp_directory_path() / ("tarvo_recycle_bench_" + std::to_string(::getpid()));
    return root;
}

std::string DayName(int day)
{
    return RecordDayName({2026, 3, day + 1});
}

// kFiles record files spread over kDays day folders below `record`
// (<root>/Record), of cameras recording 30-minute files.
void MakeTree(const fs::path& record)
{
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

double CpuMs(const rusage& r)
{
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

double CpuMs(int who)
{
    rusage r{};
    ::getrusage(who, &r);
    return CpuMs(r);
}

// The time find takes, and its CPU time in `cpuMs`.
double FindDelete(const fs::path& day, double& cpuMs)
{
    const std::string folder = day.string();
    const char* argv[] = {"find", folder.c_str(), "-delete", nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) std::abort();
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    cpuMs = CpuMs(usage);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (status != 0 || fs::exists(day)) std::abort();
    return ms;
}

// The least a deletion that leaves locked files alone does for a day
// folder of files: names from the listing and the locked inodes from the
// kernel's table of locks, then per file a look (fstatat) and unlinkat;
// then the folder goes. Its CPU time goes to `cpuMs`.
double LockRespectingDelete(const fs::path& day, double& cpuMs)
{
    const double cpuStart = CpuMs(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    const int folder = ::open(day.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    DIR* dir = folder < 0 ? nullptr : ::fdopendir(::dup(folder));
    if (!dir) std::abort();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        if (entry->d_type == DT_REG) names.emplace_back(entry->d_name);
    ::closedir(dir);
    std::unordered_set<ino_t> locked;
    std::ifstream table("/proc/locks");
    for (std::string line; std::getline(table, line);)
        if (line.find("FLOCK") != std::string::npos) locked.insert(std::stoul(line.substr(line.rfind(':') + 1)));
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            locked.count(st.st_ino) || ::unlinkat(folder, name.c_str(), 0) != 0)
            std::abort();
    }
    ::close(folder);
    if (::rmdir(day.c_str()) != 0) std::abort();
    cpuMs = CpuMs(RUSAGE_SELF) - cpuStart;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double LoadAverage1()
{
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

struct Setup {
    Setup()
    {
        fs::remove_all(Root());
        ::setenv("TARVO_HOME", (Root() / "home").c_str(), 1);
        fs::create_directories(Root() / "C");
        tarvo::paths::SetRecordDriveRoot('C', Root() / "C");
        MakeTree(Root() / "C" / "Record");
        MakeTree(Root() / "copy" / "Record");
        MakeTree(Root() / "limit" / "Record");
        StartUpLog((Root() / "log").c_str());
    }
    ~Setup()
    {
        CleanUpLog();
        fs::remove_all(Root());
    }
};

Setup& Trees()
{
    static Setup setup;
    return setup;
}

void FreeOldestDay(benchmark::State& state)
{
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
    std::vector<double> oursMs, findMs, limitMs, ratios, limitRatios, oursToLimit, cpuRatios, limitCpuRatios;
    for (auto _ : state) {
        const fs::path ours = Root() / "C" / "Record" / "Normal" / DayName(day);
        // Our CPU time: the process's less this thread's, which only waits.
        auto recycle = [&](double& cpuMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(RecordRecycler::kPauseAfterSortMs + 20));
            const std::uint64_t runs = recycler.DeleterRuns();
            const double cpuStart = CpuMs(RUSAGE_SELF) - CpuMs(RUSAGE_THREAD);
            const auto start = std::chrono::steady_clock::now();
            recycler.FindOldestRecordDay(client::ListRecycledDays(settings.Snapshot().RecDrive));
            while (recycler.DeleterRuns() == runs || fs::exists(ours))
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            cpuMs = CpuMs(RUSAGE_SELF) - CpuMs(RUSAGE_THREAD) - cpuStart;
            return ms;
        };
        double oursDay = 0, findDay = 0, limitDay = 0, oursCpu = 0, findCpu = 0, limitCpu = 0;
        for (int turn = 0; turn < 3; ++turn) {
            switch ((day + turn) % 3) {
            case 0: oursDay = recycle(oursCpu); break;
            case 1: findDay = FindDelete(Root() / "copy" / "Record" / "Normal" / DayName(day), findCpu); break;
            case 2:
                limitDay = LockRespectingDelete(Root() / "limit" / "Record" / "Normal" / DayName(day), limitCpu);
                break;
            }
        }
        state.SetIterationTime(oursDay / 1000);
        oursMs.push_back(oursDay);
        findMs.push_back(findDay);
        limitMs.push_back(limitDay);
        ratios.push_back(oursDay / findDay);
        limitRatios.push_back(limitDay / findDay);
        oursToLimit.push_back(oursDay / limitDay);
        cpuRatios.push_back(oursCpu / findCpu);
        limitCpuRatios.push_back(limitCpu / findCpu);
        ++day;
    }
    benchanchor::SetSpread(state, "ours_ms", oursMs);
    benchanchor::SetSpread(state, "find_ms", findMs);
    benchanchor::SetSpread(state, "limit_ms", limitMs);
    benchanchor::SetSpread(state, "ratio", ratios);
    state.counters["files_per_day"] = kFiles / kDays;
    const benchanchor::Spread limit = benchanchor::SpreadOf(limitRatios);
    const benchanchor::Spread toLimit = benchanchor::SpreadOf(oursToLimit);
    const benchanchor::Spread cpu = benchanchor::SpreadOf(cpuRatios);
    const benchanchor::Spread limitCpu = benchanchor::SpreadOf(limitCpuRatios);
    char note[96];
    std::snprintf(note, sizeof note, "x find -delete over %d days in turns, load at the start %.1f", day, loadStart);
    benchanchor::PrintGoal("recycle, freeing the oldest day", "ratio", ratios, {benchanchor::Goal::kAtMost, 1.5}, note);
    std::printf("recycle: limit: a plain loop that leaves locked files alone (the table of locks, then fstatat, "
                "unlink) %.2f [%.2f-%.2f] x find -delete; ours %.2f [%.2f-%.2f] x that loop\n",
                limit.median, limit.min, limit.max, toLimit.median, toLimit.min, toLimit.max);
    std::printf("recycle: CPU time x find's: ours %.2f [%.2f-%.2f], the limit loop %.2f [%.2f-%.2f]\n", cpu.median,
                cpu.min, cpu.max, limitCpu.median, limitCpu.min, limitCpu.max);
}

// Milliseconds per disk check in each round, by day_scan.
std::vector<double> g_diskCheckMs[2];

void DiskCheck(benchmark::State& state)
{
    Trees();
    BenchClock clock;
    clock.now = std::time(nullptr);
    devicemodel::DeviceMap devices(tarvo::store::ConnectionHandle(), {});
    devicemodel::ScheduleList schedules;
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
    // The run's iterations in five slices, each slice a round of the goal
    // line: the last run, the one reported, leaves its slices.
    constexpr int kRounds = 5;
    const benchmark::IterationCount slice = std::max<benchmark::IterationCount>(1, state.max_iterations / kRounds);
    std::vector<double>& rounds = g_diskCheckMs[state.range(0)];
    rounds.clear();
    benchmark::IterationCount done = 0, sliceEnd = slice;
    auto sliceStart = std::chrono::steady_clock::now();
    for (auto _ : state) {
        clock.tick += state.range(0) ? 60001 : 4000;
        housekeeping.CheckRecordDisk();
        if (++done == sliceEnd) {
            sliceEnd += slice;
            const auto now = std::chrono::steady_clock::now();
            rounds.push_back(std::chrono::duration<double, std::milli>(now - sliceStart).count() / double(slice));
            sliceStart = now;
        }
    }
}

}  // namespace

// Each iteration frees the oldest of the remaining days (20 of the 30).
BENCHMARK(FreeOldestDay)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(DiskCheck)->Arg(0)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(DiskCheck)->Arg(1)->ArgName("day_scan")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int scan : {0, 1})
        if (!g_diskCheckMs[scan].empty())
            benchanchor::PrintGoal(scan ? "recycle, disk check with the day scan" : "recycle, disk check",
                                   "ms_per_check", g_diskCheckMs[scan], {benchanchor::Goal::kAtMost, 5});
    return 0;
}
