// Replay and clip export of the 2 GB record file of RecordFileBenchMedia.h,
// each beside an ffmpeg anchor on the same frames in the same run.
//
// BM_IndexBesideFfprobe/cold:c: the file source's Open of the cut file
// (display and audio player off: the header checks, then the index rebuilt
// by walking every frame header) and, in turns with it,
// `ffprobe -v error -show_packets raw.h264 > /dev/null` on the same frames.
// cold:0 with both files in the page cache (three rounds), cold:1 after
// dropping the file's cached pages (posix_fadvise) before each (two rounds).
// Time = our median; counters ours_ms, ffprobe_ms (medians) and
// ffprobe_per_ours.
//
// BM_SeekToFirstPicture/paused:p/cold:c: DURED_OpenFile into a window whose
// sink reads the frame number of each presented picture; 20 DURED_ReplaySeek
// calls spread over the file, each timed from the call to the presentation
// of the key frame the seek goes to. paused:1 seeks a paused replay; cold:1
// drops the file's cached pages before each seek. Time = median; counters
// median_ms, max_ms, min_ms, and served_median_ms: the median time until the
// source thread took the request (its seek done, the first block not yet
// read).
//
// BM_ClipExport/trailer:t: DURED_ClientReplayStartClip of seconds 1000 to
// 2000 (25,000 frames, about 500 MB) into an AVI file and into a raw stream,
// from the start export to the stop export after the done callback, and
// `ffmpeg -benchmark -i range.nut -c copy out.avi` on the same frames as
// ready packets, timed by ffmpeg for its loop (no process start, no
// probing), in turns. trailer:0 exports from the cut 2 GB record file,
// whose index the export rebuilds first; trailer:1 from a record file of the
// same frames (up to the range end) with its trailer. Counters: the MB/s of
// each and avi_x_ffmpeg, raw_x_ffmpeg (of each round), each the median of
// five rounds with _min and _max.
//
// Run: scripts/bench record-file   (or build/bench/bench/record_file_bench)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FfmpegAnchor.h"
#include "RecordFileBenchMedia.h"
#include "control/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_File.h"
#include "support/HeadlessAudio.h"

namespace {

using namespace recordmedia;

constexpr uint32_t kWindow = 0x7ecb;

bool Ready(benchmark::State& state)
{
    const Media& m = TheMedia();
    if (!m.error.empty())
        state.SkipWithError(m.error.c_str());
    return m.error.empty();
}

// The file source's Open of the cut record file: seconds, or -1 when it does
// not open the file whole.
double OpenWithoutTrailer(const Media& m)
{
    devlink::ClientContext context;
    devlink::CAVSource_File source(context, m.record, devlink::CAVSource_File::kRecord,
                                   devlink::CAVSource_File::Options{false, false});
    const auto start = Clock::now();
    const int opened = source.Open();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool whole = opened == 1 && context.totalTime.load() == m.TotalSeconds();
    source.Close();
    return whole ? seconds : -1;
}

double FfprobeShowPackets(const Media& m)
{
    const auto start = Clock::now();
    if (peer::Run({"ffprobe", "-v", "error", "-show_packets", m.raw}, "/dev/null") != 0)
        return -1;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Rounds of our open and ffprobe, in turns (cold: each after dropping its
// file's cached pages). Time = median of ours.
void BM_IndexBesideFfprobe(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Media& m = TheMedia();
    const bool cold = state.range(0) != 0;
    const int rounds = cold ? 2 : 3;
    if (!cold) {
        Warm(m.record);
        Warm(m.raw);
    }
    std::vector<double> seconds[2];
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < 2; ++k) {
                const int which = (round + k) % 2;
                if (cold)
                    DropCached(which == 0 ? m.record : m.raw);
                const double s = which == 0 ? OpenWithoutTrailer(m) : FfprobeShowPackets(m);
                if (s < 0) {
                    state.SkipWithError(which == 0 ? "the file source did not open the file whole" : "ffprobe failed");
                    return;
                }
                seconds[which].push_back(s);
            }
        }
        state.SetIterationTime(Median(seconds[0]));
    }
    state.counters["ours_ms"] = Median(seconds[0]) * 1000;
    state.counters["ffprobe_ms"] = Median(seconds[1]) * 1000;
    state.counters["ffprobe_per_ours"] = Median(seconds[1]) / Median(seconds[0]);
    state.counters["key_frames"] = double(m.keyFrames.size());
    state.counters["frames"] = double(m.frameCount);
}

// Notes when the picture with the awaited frame number is first presented.
class MarkerSink final : public video::VideoSink {
public:
    void present(std::shared_ptr<const video::Frame> frame) override
    {
        const int marker = ReadMarker(*frame);
        const auto now = Clock::now();
        std::lock_guard lock(m_mutex);
        m_last = marker;
        if (marker >= 0 && marker == m_awaited && !m_seen) {
            m_seen = true;
            m_seenAt = now;
            m_changed.notify_all();
        } else if (m_awaited < 0 && marker >= 0) {
            m_changed.notify_all();
        }
    }
    bool redraw() override { return true; }
    video::SinkGeometry geometry() const override { return {kWidth, kHeight, true}; }
    void clear() override {}

    void Await(int marker)
    {
        std::lock_guard lock(m_mutex);
        m_awaited = marker;
        m_seen = false;
    }
    // The presentation time of the awaited picture; false after the time-out.
    bool Seen(Clock::time_point& at, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, timeout, [this] { return m_seen; }))
            return false;
        at = m_seenAt;
        return true;
    }
    // Waits for any marked picture.
    bool AnyPicture(std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout, [this] { return m_last >= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_awaited = -1;
    int m_last = -1;
    bool m_seen = false;
    Clock::time_point m_seenAt;
};

void BM_SeekToFirstPicture(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Media& m = TheMedia();
    const bool paused = state.range(0) != 0, cold = state.range(1) != 0;
    constexpr int kSeeks = 20;
    if (!cold)
        Warm(m.record);
    tarvo::testsupport::HeadlessAudio audio("dummy");
    auto sink = std::make_shared<MarkerSink>();
    video::registerSink(kWindow, sink);
    DURED_Startup(0, 0, nullptr, 0);
    const intptr_t h = DURED_OpenFile(m.record.c_str(), kWindow, 0, devlink::CAVSource_File::kRecord);
    const std::shared_ptr<devlink::ClientContext> client = devlink::FindClient(h);
    std::vector<double> latencies, served;
    if (!h || !client || !sink->AnyPicture(std::chrono::seconds(10))) {
        state.SkipWithError("the replay shows no picture");
    } else {
        if (paused)
            DURED_ReplayPause(h);
        // Targets spread over the file in a scattered order; each shows a
        // key frame other than those around the previous position.
        const int total = DURED_ReplayTotalTime(h);
        const int step = total / (kSeeks + 1);
        for (auto _ : state) {
            latencies.clear();
            served.clear();
            int previous = m.MarkerAfterSeek(0);
            for (int i = 0; i < kSeeks; ++i) {
                int target = 10 + (i * 7 % kSeeks) * step;
                const int apart = std::abs(m.MarkerAfterSeek(target) - previous);
                if (std::min(apart, int(m.clipFrames) - apart) < 100)
                    target += 10;
                const int marker = m.MarkerAfterSeek(target);
                previous = marker;
                if (cold)
                    DropCached(m.record);
                sink->Await(marker);
                const auto start = Clock::now();
                DURED_ReplaySeek(h, target);
                while (client->seekRequest.load() && Clock::now() - start < std::chrono::seconds(10))
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                served.push_back(Ms(Clock::now() - start));
                Clock::time_point shown;
                if (!sink->Seen(shown, std::chrono::seconds(10))) {
                    state.SkipWithError("a seek showed no picture of its target");
                    break;
                }
                latencies.push_back(Ms(shown - start));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));  // plays on (or holds) a while
            }
            if (latencies.size() != size_t(kSeeks))
                break;
            const double median = Median(latencies);
            state.SetIterationTime(median / 1000);
            state.counters["median_ms"] = median;
            state.counters["min_ms"] = *std::min_element(latencies.begin(), latencies.end());
            state.counters["max_ms"] = *std::max_element(latencies.begin(), latencies.end());
            state.counters["served_median_ms"] = Median(served);
            state.counters["seeks"] = kSeeks;
        }
    }
    if (h)
        DURED_CloseFile(h);
    video::unregisterSink(kWindow);
}

std::mutex g_clipLock;
std::condition_variable g_clipChanged;
bool g_clipEnded = false;
int g_clipResult = 0;

void OnClip(intptr_t, int kind, int, intptr_t)
{
    if (kind == CLIP_PROGRESS)
        return;
    std::lock_guard lock(g_clipLock);
    g_clipEnded = true;
    g_clipResult = kind;
    g_clipChanged.notify_all();
}

// Our export of the range (output type 0 AVI, 1 raw): seconds from the start
// export to the return of the stop export that follows the done callback
// (it finishes the AVI file: index and header), or -1.
double OurExport(const std::string& source, int outputType, const std::string& out)
{
    {
        std::lock_guard lock(g_clipLock);
        g_clipEnded = false;
    }
    const auto start = Clock::now();
    const intptr_t clip =
        DURED_ClientReplayStartClip(source.c_str(), out.c_str(), kClipStart, kClipEnd, 0, outputType);
    if (!clip)
        return -1;
    std::unique_lock lock(g_clipLock);
    g_clipChanged.wait(lock, [] { return g_clipEnded; });
    const int result = g_clipResult;
    lock.unlock();
    DURED_ClientReplayStopClip(clip);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result == CLIP_DONE ? seconds : -1;
}

// The range's frames as ready packets for ffmpeg, made for the export rounds.
fs::path RangeNut(const Media& m)
{
    return m.dir / "range.nut";
}

double FfmpegCopy(const Media& m, const std::string& out)
{
    const benchanchor::FfmpegTimes t =
        benchanchor::RunFfmpegBenchmark({"-y", "-i", RangeNut(m).string(), "-c", "copy", out}, m.dir / "ffmpeg.log");
    return t.Ok() ? t.wall : -1;
}

// Rounds of our AVI export, our raw export and ffmpeg's copy, in an order
// that turns each round, so that a busy machine weighs on all three alike.
// Each writes a new file (the old one removed first) and is synced to disk
// afterwards, outside the time. Time = median of the AVI exports.
// trailer:0 exports from the cut 2 GB file (the export rebuilds its index
// first), trailer:1 from the record of the same frames with its trailer.
void BM_ClipExport(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Media& m = TheMedia();
    const std::string& source = state.range(0) ? m.whole : m.record;
    DURED_SetClipCallback(&OnClip);
    constexpr int kRounds = 5;
    const std::string outs[3] = {(m.dir / "clip.avi").string(), (m.dir / "clip_raw.h264").string(),
                                 (m.dir / "ffmpeg.avi").string()};
    std::vector<double> seconds[3];
    if (!benchanchor::MakeNut(m.range, RangeNut(m))) {
        state.SkipWithError("ffmpeg could not put the range into a NUT file");
        return;
    }
    Warm(source);
    Warm(RangeNut(m).string());
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < 3; ++k) {
                const int which = (round + k) % 3;
                fs::remove(outs[which]);
                const double s = which == 2 ? FfmpegCopy(m, outs[which]) : OurExport(source, which, outs[which]);
                if (s < 0) {
                    state.SkipWithError(which == 2 ? "ffmpeg failed" : "the clip export failed");
                    return;
                }
                seconds[which].push_back(s);
                Sync(outs[which]);
            }
        }
        state.SetIterationTime(Median(seconds[0]));
    }
    // The raw clip holds exactly the range's frames.
    if (fs::file_size(outs[1]) != m.rangeBytes)
        state.SkipWithError("the raw clip differs from the range");
    const double mb = double(m.rangeBytes) / 1e6;
    std::vector<double> rates[3], aviX, rawX;
    for (size_t round = 0; round < seconds[2].size(); ++round) {
        for (int k = 0; k < 3; ++k)
            rates[k].push_back(mb / seconds[k][round]);
        aviX.push_back(seconds[2][round] / seconds[0][round]);
        rawX.push_back(seconds[2][round] / seconds[1][round]);
    }
    state.counters["range_MB"] = mb;
    benchanchor::SetSpread(state, "avi_MB_per_s", rates[0]);
    benchanchor::SetSpread(state, "raw_MB_per_s", rates[1]);
    benchanchor::SetSpread(state, "ffmpeg_MB_per_s", rates[2]);
    benchanchor::SetSpread(state, "avi_x_ffmpeg", aviX);
    benchanchor::SetSpread(state, "raw_x_ffmpeg", rawX);
    for (const std::string& out : outs)
        fs::remove(out);
    fs::remove(RangeNut(m));
}

BENCHMARK(BM_IndexBesideFfprobe)->ArgName("cold")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekToFirstPicture)->ArgNames({"paused", "cold"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)
    ->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipExport)->ArgName("trailer")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
