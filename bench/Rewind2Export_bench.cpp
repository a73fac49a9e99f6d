// Rewind2's export: four 1 GiB record files copied by the export's copy
// thread (the code the progress dialog runs, timed from its start to its end
// message) beside cp of the same four files, in turns on the same
// filesystem, in MB/s: five rounds, the one going first turning each round.
// Each run starts with no dirty pages left over from the one before (sync,
// not timed). Goal: the export at least 0.7 of cp's rate, each round's
// export over the cp of the same round.
// Usage: Rewind2Export_bench [WORKDIR]   (default: a new folder in $TMPDIR or /tmp,
//        removed at the end)

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchRounds.h"
#include "rewind2/windows/FileCopyThread.h"
#include "ui/Post.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 4;
constexpr std::size_t kFileBytes = std::size_t{1} << 30;
constexpr int kRounds = 5;

// The copy thread's end, seen where the dialog would get it.
std::atomic<bool> g_ended{false};
std::atomic<int> g_failed{0};
Clock::time_point g_endedAt;

bool RecordMessage(ui::WindowHandle, ui::MsgId message, ui::WParam, ui::LParam l, ui::DropFn onDrop)
{
    if (message == rewind2::WM_EXPORT_ENDED) {
        g_endedAt = Clock::now();
        g_failed = reinterpret_cast<rewind2::ExportEnd*>(l)->failed;
        g_ended = true;
    }
    if (onDrop)
        onDrop();  // the payloads are not kept
    return true;
}

// Record-like content: not sparse, not one repeated byte.
void WriteFile(const fs::path& path, unsigned seed)
{
    std::vector<uint32_t> block(std::size_t{1} << 18);
    uint32_t x = seed * 2654435761u + 1;
    std::ofstream out(path, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size() * sizeof(uint32_t)) {
        for (uint32_t& v : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v = x;
        }
        out.write(reinterpret_cast<const char*>(block.data()),
                  static_cast<std::streamsize>(block.size() * sizeof(uint32_t)));
    }
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double MBps(double seconds) { return static_cast<double>(kFileBytes) * kFiles / 1e6 / seconds; }

bool AllCopied(const fs::path& folder, const rewind2::ExportList& files)
{
    for (const auto& f : files)
        if (!fs::exists(folder / fs::path(f.source).filename()) ||
            fs::file_size(folder / fs::path(f.source).filename()) != kFileBytes)
            return false;
    return true;
}

double ExportSeconds(rewind2::ExportList files, const fs::path& folder)
{
    fs::create_directories(folder);
    rewind2::SetExportDestinations(files, folder.string());
    std::atomic<int> run{1};
    g_ended = false;
    ::sync();  // no writeback left over from the run before
    const auto start = Clock::now();
    std::thread copy(rewind2::FileCopyThread, ui::WindowHandle::None, std::cref(files), std::cref(run), 1);
    copy.join();
    if (!g_ended || g_failed != 0 || !AllCopied(folder, files)) {
        std::fprintf(stderr, "export failed\n");
        std::exit(1);
    }
    const double s = Seconds(g_endedAt - start);
    fs::remove_all(folder);
    return s;
}

double CpSeconds(const rewind2::ExportList& files, const fs::path& folder)
{
    fs::create_directories(folder);
    std::vector<std::string> args{"cp"};
    for (const auto& f : files)
        args.push_back(f.source);
    args.push_back(folder.string());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::sync();
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cp failed\n");
        std::exit(1);
    }
    const double s = Seconds(Clock::now() - start);
    if (!AllCopied(folder, files)) {
        std::fprintf(stderr, "cp left incomplete copies\n");
        std::exit(1);
    }
    fs::remove_all(folder);
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool ownFolder = argc < 2;
    fs::path work;
    if (ownFolder) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/rewind2_export_XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            return 1;
        }
        work = pattern;
    } else {
        work = argv[1];
    }
    fs::create_directories(work / "source");
    ui::installPostFunction(&RecordMessage);

    rewind2::ExportList files;
    for (int i = 0; i < kFiles; ++i) {
        const fs::path file = work / "source" / ("ch" + std::to_string(i + 1) + "_20261215.h264");
        if (!fs::exists(file) || fs::file_size(file) != kFileBytes)
            WriteFile(file, static_cast<unsigned>(i + 1));
        files.push_back({file.string(), {}});
    }

    // In turns, each going first every other round, so both meet the same
    // page cache and writeback.
    std::vector<double> exportRates, cpRates;
    for (int round = 0; round < kRounds; ++round) {
        const auto runExport = [&] { exportRates.push_back(MBps(ExportSeconds(files, work / "export"))); };
        const auto runCp = [&] { cpRates.push_back(MBps(CpSeconds(files, work / "cp"))); };
        if (round % 2 == 0) {
            runExport();
            runCp();
        } else {
            runCp();
            runExport();
        }
        std::printf("round %d: export %.0f MB/s, cp %.0f MB/s\n", round + 1, exportRates.back(), cpRates.back());
        std::fflush(stdout);
    }
    const auto e = benchanchor::SpreadOf(exportRates);
    const auto c = benchanchor::SpreadOf(cpRates);
    std::printf("export of %d x 1 GiB: %.0f MB/s [%.0f-%.0f]; cp: %.0f MB/s [%.0f-%.0f] (%d rounds)\n", kFiles,
                e.median, e.min, e.max, c.median, c.min, c.max, kRounds);
    // Each round's export over the cp of the same round.
    std::vector<double> ratios;
    for (size_t round = 0; round < exportRates.size(); ++round) ratios.push_back(exportRates[round] / cpRates[round]);
    benchanchor::PrintGoal("rewind2-export 4 x 1 GiB", "export_per_cp", ratios, {benchanchor::Goal::kAtLeast, 0.7});

    ui::installPostFunction(nullptr);
    if (ownFolder)
        fs::remove_all(work);
    return 0;
}
