// Convbox converting twelve 1080p 4 Mbit/s H.264 record files (2 GiB or
// more together) to AVI, beside ffmpeg remuxing the same frames to AVI with
// "-c copy" in the same run:
// - per file: one conversion alone (from its start to the device library's
//   "done"), in turns with ffmpeg on the same frames as a NUT file, three
//   rounds; MB/s of the source file;
// - the batch: the dialog offscreen with its real one-a-second timer, from
//   Start until the run has ended by itself.
// Usage: convbox_bench WORKDIR (the record files are made there once).

#include <QApplication>
#include <QElapsedTimer>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "BenchRounds.h"
#include "CConvboxDlg.h"
#include "ConvboxResources.h"
#include "FfmpegAnchor.h"
#include "VaultTestMedia.h"
#include "devlink/devlink.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFiles = 12;
constexpr std::uintmax_t kBatchBytes = std::uintmax_t{2} << 30;
constexpr int kRounds = 3;

vaulttest::StreamSpec Clip()
{
    vaulttest::StreamSpec media;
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
    const vaulttest::StreamSpec media = Clip();
    const vaulttest::EncodedStream stream = vaulttest::Encode(media);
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
        for (const vaulttest::AccessUnit& unit : stream.video) {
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

// Seconds of one conversion alone; negative when it failed.
double ConvertAlone(const fs::path& source, const fs::path& output)
{
    fs::remove(output);
    DURED_SetClipCallback(&AloneCallback);
    {
        std::lock_guard<std::mutex> g(g_lock);
        g_result = 0;
    }
    const auto t0 = Clock::now();
    const std::intptr_t clip = DURED_ClientReplayStartClip(source.c_str(), output.c_str(), 0, -1, 1, 0);
    if (clip == 0)
        return -1;
    std::unique_lock<std::mutex> g(g_lock);
    g_done.wait(g, [] { return g_result != 0; });
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    const int result = g_result;
    g.unlock();
    DURED_ClientReplayStopClip(clip);
    return result == 1 ? seconds : -1;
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

    const double mb = static_cast<double>(fs::file_size(sources[0])) / 1e6;
    const double nutMb = static_cast<double>(fs::file_size(nut)) / 1e6;
    std::vector<double> ours, anchor;
    for (int round = 0; round < kRounds; ++round) {
        const double s = ConvertAlone(sources[0], work / "alone.avi");
        if (s > 0)
            ours.push_back(mb / s);
        const benchanchor::FfmpegTimes t = benchanchor::RunFfmpegBenchmark(
            {"-y", "-i", nut.string(), "-c", "copy", "-f", "avi", (work / "anchor.avi").string()}, work / "ffmpeg.log");
        if (t.Ok() && t.wall > 0)
            anchor.push_back(nutMb / t.wall);
    }
    fs::remove(work / "alone.avi");
    fs::remove(work / "anchor.avi");
    const auto o = benchanchor::SpreadOf(ours);
    const auto a = benchanchor::SpreadOf(anchor);
    std::printf("per file (%.0f MB record file, %.0f MB of frames for ffmpeg), %d rounds:\n", mb, nutMb, kRounds);
    std::printf("  convbox clip export  %8.1f MB/s (%.1f .. %.1f)\n", o.median, o.min, o.max);
    std::printf("  ffmpeg -c copy avi   %8.1f MB/s (%.1f .. %.1f)\n", a.median, a.min, a.max);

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
    std::printf("batch: %d files, %.0f MB in %.1f s (%.1f MB/s; one start a second)\n", kFiles, total, batch,
                total / batch);
    dlg.OnClose();
    fs::remove_all(work / "out");
    return 0;
}
