// Convbox converting twelve 1080p 4 Mbit/s H.264 record files (2 GiB or
// more together) to AVI, beside ffmpeg remuxing the same frames to AVI with
// "-c copy" in the same run:
// - per file: one conversion alone (from its start until the clip is
//   stopped and its file finished), in turns with ffmpeg on the same frames
//   as a NUT file; five rounds with the input warm and five with it cold,
//   the side that goes first alternating, each run after a sync with no
//   output left from the run before; MB/s of the input file by wall time
//   and by CPU time (ours: the process's; ffmpeg: its own loop's), medians
//   with their range, and the ratio of each round's pair. Goal: per file
//   at least ffmpeg's rate (the wall-time ratio, warm and cold, at least 1);
// - the batch (no goal): the dialog offscreen with its real one-a-second
//   timer, from Start until the run has ended by itself, once.
// Usage: convbox_bench WORKDIR (the record files are made there once).

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/BenchRounds.h"
#include "bench/FfmpegAnchor.h"
#include "bench/PageCache.h"
#include "devlink/devlink.h"
#include "tools/convbox/CConvboxDlg.h"
#include "tools/convbox/ConvboxResources.h"
#include "vault/vaultlib/tests/VaultTestMedia.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 12;
constexpr std::uintmax_t kBatchBytes = std::uintmax_t{2} << 30;
constexpr int kRounds = 5;  // per cache state

vault::testing::StreamShape Clip()
{
    vault::testing::StreamShape media;
    media.seconds = 10;
    media.width = 1920;
    media.height = 1080;
    media.bitrateKbps = 4000;
    media.audioType = 2;  // G.711 mu-law
    return media;
}

// A record file of the clip repeated until it holds `bytes`, and the same
// pictures as a raw stream beside it (for the anchor).
bool WriteLongRecording(const fs::path& path, const fs::path& raw, std::uintmax_t bytes)
{
    const vault::testing::StreamShape media = Clip();
    const vault::testing::EncodedStream stream = vault::testing::Encode(media);
    devlink::RecordFileWriter writer;
    if (stream.video.empty() || !writer.Open(path.string()))
        return false;
    FILE* rawFile = raw.empty() ? nullptr : std::fopen(raw.c_str(), "wb");
    devlink::RecordFileHeader header;
    header.videoType = devlink::kVideoH264;
    header.audioType = static_cast<uint8_t>(media.audioType);
    header.width = static_cast<uint16_t>(media.width);
    header.height = static_cast<uint16_t>(media.height);
    header.frameRate = static_cast<uint8_t>(media.fps);
    writer.WriteHeader(header);
    std::uintmax_t written = 0;
    uint32_t ts = 1000;
    const uint32_t frameMs = 1000 / static_cast<uint32_t>(media.fps);
    while (written < bytes) {
        size_t a = 0;
        const uint32_t clipStart = ts;
        for (const vault::testing::AccessUnit& unit : stream.video) {
            while (a < stream.audio.size() && clipStart + a * stream.audioFrameMs <= ts) {
                devlink::RecordFrameHeader ah;
                ah.kind = devlink::RecordFrameHeader::kAudio;
                ah.type = static_cast<uint8_t>(media.audioType & 0x0F);
                ah.timeStamp = clipStart + static_cast<uint32_t>(a * stream.audioFrameMs);
                writer.WriteFrame(ah, stream.audio[a]);
                written += stream.audio[a].size();
                ++a;
            }
            devlink::RecordFrameHeader vh;
            vh.kind = devlink::RecordFrameHeader::kVideo;
            vh.type = unit.key ? devlink::recordfile::kKeyFrameType : 0;
            vh.width = header.width;
            vh.height = header.height;
            vh.timeStamp = ts;
            if (unit.key)
                writer.AddIndex(ts);
            if (!writer.WriteFrame(vh, unit.bytes))
                return false;
            if (rawFile)
                std::fwrite(unit.bytes.data(), 1, unit.bytes.size(), rawFile);
            written += unit.bytes.size();
            ts += frameMs;
        }
    }
    if (rawFile)
        std::fclose(rawFile);
    return writer.Close() == devlink::RecordFileWriter::CloseResult::kComplete;
}

std::mutex g_lock;
std::condition_variable g_done;
int g_result = 0;  // the last end code of a clip run alone

void AloneCallback(std::intptr_t, int code, int, std::intptr_t)
{
    if (code == 0)
        return;
    std::lock_guard<std::mutex> g(g_lock);
    g_result = code;
    g_done.notify_all();
}

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Times {
    double wall = -1, cpu = -1;  // seconds; wall < 0: it failed
};

// One conversion alone, until the clip is stopped and its file finished.
Times ConvertAlone(const fs::path& source, const fs::path& output)
{
    DURED_SetClipCallback(&AloneCallback);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_result = 0;
    }
    const double cpu0 = CpuSeconds();
    const auto t0 = Clock::now();
    const std::intptr_t clip = DURED_ClientReplayStartClip(source.c_str(), output.c_str(), 0, -1, 1, 0);
    if (clip == 0)
        return {};
    std::unique_lock<std::mutex> g(g_lock);
    g_done.wait(g, [] { return g_result != 0; });
    const int result = g_result;
    g.unlock();
    DURED_ClientReplayStopClip(clip);
    const Times t{std::chrono::duration<double>(Clock::now() - t0).count(), CpuSeconds() - cpu0};
    return result == 1 ? t : Times{};
}

Times AnchorAlone(const fs::path& nut, const fs::path& output, const fs::path& log)
{
    const benchanchor::FfmpegTimes t = benchanchor::RunFfmpegBenchmark(
        {"-y", "-i", nut.string(), "-c", "copy", "-f", "avi", output.string()}, log);
    if (!t.Ok() || t.wall <= 0)
        return {};
    return {t.wall, t.user + t.system};
}

// What each run starts from: what was written before is on disk (no
// write-back of the other side's output runs beside), no output is left,
// and the input is warm or cold.
void Prepare(const std::vector<fs::path>& outputs, const fs::path& input, bool cold)
{
    for (const fs::path& p : outputs)
        fs::remove(p);
    ::sync();
    if (cold)
        benchanchor::DropCached(input.string());
    else
        benchanchor::Warm(input.string());
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    double one = 0, five = 0, fifteen = 0;
    in >> one >> five >> fifteen;
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return text;
}

void PrintSpread(const char* name, const std::vector<double>& values, const char* unit)
{
    const benchanchor::Spread s = benchanchor::SpreadOf(values);
    std::printf("    %-24s %8.2f %s (%.2f .. %.2f)\n", name, s.median, unit, s.min, s.max);
}

// Rounds in turns with the input warm or cold; prints the spreads.
bool PerFile(const fs::path& work, const fs::path& source, const fs::path& nut, bool cold)
{
    const double mb = static_cast<double>(fs::file_size(source)) / 1e6;
    const double nutMb = static_cast<double>(fs::file_size(nut)) / 1e6;
    const fs::path ourOut = work / "alone.avi", anchorOut = work / "anchor.avi";
    std::vector<double> oursWall, oursCpu, anchorWall, anchorCpu, ratioWall, ratioCpu;
    for (int round = 0; round < kRounds; ++round) {
        Times ours, anchor;
        for (int k = 0; k < 2; ++k) {
            const bool oursNow = (round + k) % 2 == 0;
            Prepare({ourOut, anchorOut}, oursNow ? source : nut, cold);
            if (oursNow)
                ours = ConvertAlone(source, ourOut);
            else
                anchor = AnchorAlone(nut, anchorOut, work / "ffmpeg.log");
        }
        if (ours.wall < 0 || anchor.wall < 0) {
            std::fprintf(stderr, "round %d: %s failed\n", round, ours.wall < 0 ? "the conversion" : "ffmpeg");
            return false;
        }
        oursWall.push_back(mb / ours.wall);
        oursCpu.push_back(mb / ours.cpu);
        anchorWall.push_back(nutMb / anchor.wall);
        anchorCpu.push_back(nutMb / anchor.cpu);
        ratioWall.push_back(oursWall.back() / anchorWall.back());
        ratioCpu.push_back(oursCpu.back() / anchorCpu.back());
    }
    fs::remove(ourOut);
    fs::remove(anchorOut);
    std::printf("  input %s, %d rounds in turns:\n", cold ? "cold" : "warm", kRounds);
    PrintSpread("convbox clip export", oursWall, "MB/s wall");
    PrintSpread("ffmpeg -c copy avi", anchorWall, "MB/s wall");
    PrintSpread("ratio of each round", ratioWall, "(goal >= 1)");
    PrintSpread("convbox clip export", oursCpu, "MB/s CPU");
    PrintSpread("ffmpeg -c copy avi", anchorCpu, "MB/s CPU");
    PrintSpread("ratio of each round", ratioCpu, "(CPU)");
    benchanchor::PrintGoal(std::string("convbox per file, input ") + (cold ? "cold" : "warm"), "ours_per_ffmpeg",
                           ratioWall, {benchanchor::Goal::kAtLeast, 1});
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: convbox_bench WORKDIR\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const fs::path work = fs::absolute(argv[1]);
    fs::create_directories(work / "src");
    setenv("TARVO_HOME", (work / "home").c_str(), 1);
    const std::uintmax_t perFile = kBatchBytes / kFiles + 1;
    std::vector<fs::path> sources;
    for (int i = 0; i < kFiles; ++i) {
        sources.push_back(work / "src" / ("cam_" + std::to_string(i) + ".h264"));
        if (!fs::exists(sources.back()) &&
            !WriteLongRecording(sources.back(), i == 0 ? work / "raw.h264" : fs::path(), perFile)) {
            std::fprintf(stderr, "cannot write %s\n", sources.back().c_str());
            return 1;
        }
    }
    const fs::path nut = work / "raw.nut";
    if (!fs::exists(nut) && !benchanchor::MakeNut(work / "raw.h264", nut)) {
        std::fprintf(stderr, "cannot make the anchor's NUT file\n");
        return 1;
    }
    DURED_Startup(0, 0, nullptr, 0);

    std::printf("per file (%.0f MB record file, %.0f MB of frames for ffmpeg), load %s:\n",
                static_cast<double>(fs::file_size(sources[0])) / 1e6, static_cast<double>(fs::file_size(nut)) / 1e6,
                LoadAverage().c_str());
    for (const bool cold : {false, true})
        if (!PerFile(work, sources[0], nut, cold))
            return 1;
    std::printf("  load after: %s\n", LoadAverage().c_str());

    // The batch through the dialog.
    LoadConvboxResources();
    DURED_SetClipCallback(&CConvboxDlg::ClipCallback);
    fs::remove_all(work / "out");
    fs::create_directories(work / "out");
    CConvboxDlg dlg;
    dlg.createModeless();
    dlg.setDlgItemText(CConvboxDlg::kOutputFolder, QString::fromStdString((work / "out").string()));
    QStringList paths;
    for (const fs::path& p : sources)
        paths << QString::fromStdString(p.string());
    dlg.AddFiles(paths);
    QElapsedTimer timer;
    timer.start();
    dlg.OnStartStop();
    while (dlg.Running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double batch = static_cast<double>(timer.elapsed()) / 1000.0;
    double total = 0;
    for (const fs::path& p : sources)
        total += static_cast<double>(fs::file_size(p)) / 1e6;
    std::printf("batch: %d files, %.0f MB in %.1f s (%.1f MB/s; one start a second), load %s\n", kFiles, total,
                batch, total / batch, LoadAverage().c_str());
    dlg.OnClose();
    fs::remove_all(work / "out");
    return 0;
}
