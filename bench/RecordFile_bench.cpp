// Replay and clip export of the 2 GB record file of RecordFileBenchMedia.h,
// each beside an ffmpeg anchor on the same frames in the same run.
//
// BM_IndexBesideFfprobe/cold:c: the file source's Open of the cut file
// (display and audio player off: the header checks, then the index rebuilt
// by walking every frame header) and, in turns with it,
// `ffprobe -v error -show_packets raw.h264 > /dev/null` on the same frames.
// A third side in the same turns is the limit of any walk that reads every
// frame header: the headers lie a frame apart (20 kB on average, so every
// read-ahead unit holds some), so the walk must have the whole file read
// from the disk into the page cache; the limit does just that, with the
// kernel's own sequential read-ahead, and copies nothing out (splice to
// /dev/null). Copying the file out as read() does would be no limit: on
// a virtual machine the copy of freshly read pages can cost more than the
// walk.
// cold:0 with the files in the page cache, cold:1 after dropping the file's
// cached pages (posix_fadvise) before each; three rounds. Time = our
// median; counters ours_ms, ffprobe_ms, read_ms (medians), ffprobe_per_ours
// and ours_per_read_limit (of each round, median and range). Goal (cold):
// ffprobe_per_ours at least 2.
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
// from the start export to the stop export after the done callback;
// `ffmpeg -benchmark -i range.nut -c copy out.avi` on the same frames as
// ready packets, timed by ffmpeg for its loop (no process start, no
// probing); and the write limit: the bytes of our AVI clip, read from a
// copy in the page cache, written to the same folder in the 256 KiB pieces
// the export's output buffer writes (WriteLimit.h), and beside it in
// 1 MiB and 32 KiB pieces to weigh the piece size; and the copying limit,
// the same in 256 KiB pieces with every piece read into a buffer of its own
// and copied into the piece written, as the export copies each frame from
// its read window into its output (WriteLimit.h's Reach::kCopied): the
// least an exporter does that writes in pieces. trailer:0 exports from
// the cut 2 GB record file, whose index the export rebuilds by walking its
// frame headers; it can write nothing before the walk has found the range's
// first key frame (the rest of the walk runs beside the copy). Its limit
// adds what finding that frame costs at the least: the record read up to it
// (485 MB, warm as ours) in 256 KiB reads into one buffer, and nothing else,
// which ffmpeg's ready packets skip. No other way of seeing every header
// costs less here: on this record's frames (19 kB), walking the headers up
// to the range start through a 256 KiB window took 24-26 ms, a read of each
// header by itself 42-45 ms, and a walk over the file mapped into memory
// 29 ms (98 ms the first time). trailer:1 exports from a record file of the
// same frames (up to the range end) with its trailer.
// All sides in turns, each after a syncfs of the folder (outside the time),
// nine rounds. Counters: the MB/s of each (range bytes per second; the
// limits their own bytes), and of each round avi_x_ffmpeg, raw_x_ffmpeg
// (time ratios), avi_x_limit, raw_x_limit (ratios of bytes written per
// second), for trailer:0 also avi_x_find_write_limit and
// raw_x_find_write_limit, and limit_1m_per_256k, limit_32k_per_256k (speed
// of those pieces over 256 KiB), each the median with _min and _max.
// Goals: x_ffmpeg at least 2, x_limit at least 0.7. Beside them
// limit/ffmpeg: what ours/ffmpeg would be at the limit (for trailer:0 the
// limit that finds the range start), and the same of the copying limit,
// with what avi_x_limit would be at the copying limit (for trailer:0 it too
// finds the range start first).
//
// Run: scripts/bench record-file   (or build/bench/bench/record_file_bench)

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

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

#include "bench/FfmpegAnchor.h"
#include "bench/RecordFileBenchMedia.h"
#include "bench/WriteLimit.h"
#include "core/ClientContext.h"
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

// The record file read into the page cache and copied nowhere: 1 MiB
// pieces spliced through a pipe into /dev/null. Seconds, or -1.
double ReadWhole(const std::string& path)
{
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int pipe[2] = {-1, -1};
    bool ok = fd >= 0 && null >= 0 && ::pipe2(pipe, O_CLOEXEC) == 0;
    constexpr size_t kPiece = 1 << 20;
    if (ok)
        ok = ::fcntl(pipe[1], F_SETPIPE_SZ, int(kPiece)) >= int(kPiece);
    while (ok) {
        ssize_t n = ::splice(fd, nullptr, pipe[1], nullptr, kPiece, SPLICE_F_MOVE);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        while (ok && n > 0) {
            const ssize_t out = ::splice(pipe[0], nullptr, null, nullptr, size_t(n), SPLICE_F_MOVE);
            ok = out > 0;
            n -= out;
        }
    }
    for (const int f : {fd, null, pipe[0], pipe[1]})
        if (f >= 0)
            ::close(f);
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// The first `length` bytes of the file at path read in 256 KiB pieces into
// one buffer, and nothing else. Seconds, or -1.
double ReadCopied(const std::string& path, uint64_t length)
{
    std::vector<uint8_t> buffer(256 << 10);
    const auto start = Clock::now();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = fd >= 0;
    for (uint64_t left = length; ok && left > 0;) {
        const ssize_t n = ::read(fd, buffer.data(), size_t(std::min<uint64_t>(buffer.size(), left)));
        ok = n > 0;
        left -= ok ? uint64_t(n) : 0;
    }
    if (fd >= 0)
        ::close(fd);
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// Rounds of our open, ffprobe and the read limit, in turns (cold: each
// after dropping its file's cached pages). Time = median of ours.
void BM_IndexBesideFfprobe(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Media& m = TheMedia();
    const bool cold = state.range(0) != 0;
    constexpr int rounds = 3;
    if (!cold) {
        Warm(m.record);
        Warm(m.raw);
    }
    constexpr int kOurs = 0, kFfprobe = 1, kRead = 2, kSides = 3;
    std::vector<double> seconds[kSides];
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            for (int k = 0; k < kSides; ++k) {
                const int which = (round + k) % kSides;
                if (cold)
                    DropCached(which == kFfprobe ? m.raw : m.record);
                const double s = which == kOurs      ? OpenWithoutTrailer(m)
                                 : which == kFfprobe ? FfprobeShowPackets(m)
                                                     : ReadWhole(m.record);
                if (s < 0) {
                    state.SkipWithError(which == kOurs      ? "the file source did not open the file whole"
                                        : which == kFfprobe ? "ffprobe failed"
                                                            : "reading the record file failed");
                    return;
                }
                seconds[which].push_back(s);
            }
        }
        state.SetIterationTime(Median(seconds[kOurs]));
    }
    state.counters["ours_ms"] = Median(seconds[kOurs]) * 1000;
    state.counters["ffprobe_ms"] = Median(seconds[kFfprobe]) * 1000;
    state.counters["read_ms"] = Median(seconds[kRead]) * 1000;
    std::vector<double> ratio, ofLimit;
    for (size_t round = 0; round < seconds[kRead].size(); ++round) {
        ratio.push_back(seconds[kFfprobe][round] / seconds[kOurs][round]);
        ofLimit.push_back(seconds[kRead][round] / seconds[kOurs][round]);
    }
    benchanchor::SetSpread(state, "ours_per_read_limit", ofLimit);
    if (cold) {
        benchanchor::ReportGoal(state, "record-file open + index, cold", "ffprobe_per_ours", ratio,
                                {benchanchor::Goal::kAtLeast, 2});
        const benchanchor::Spread limit = benchanchor::SpreadOf(ofLimit);
        std::printf("limit record-file open + index, cold: reading the file whole into the page cache (uncopied) takes "
                    "%.0f ms, ffprobe %.0f ms; ours %.2f [%.2f-%.2f] of that read's speed\n",
                    Median(seconds[kRead]) * 1000, Median(seconds[kFfprobe]) * 1000, limit.median, limit.min,
                    limit.max);
    } else {
        benchanchor::SetSpread(state, "ffprobe_per_ours", ratio);
    }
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

// Rounds of our AVI export, our raw export, ffmpeg's copy, the write
// limit in three piece sizes and the copying limit (for trailer:0 also the
// read of the record up to the range start), in an order that turns each
// round, so that a busy machine weighs on all alike. Each writes a new file
// (the old one removed first); before each turn, outside the time, the
// folder's file system writes back what is dirty, so that no turn pays for
// an earlier one's writes. Time = median of the AVI exports. trailer:0
// exports from the cut 2 GB file (the export rebuilds its index first),
// trailer:1 from the record of the same frames with its trailer.
void BM_ClipExport(benchmark::State& state)
{
    if (!Ready(state))
        return;
    const Media& m = TheMedia();
    const bool trailer = state.range(0) != 0;
    const std::string& source = trailer ? m.whole : m.record;
    const std::string row = std::string("record-file clip export, trailer:") + (trailer ? "1" : "0");
    DURED_SetClipCallback(&OnClip);
    constexpr int kRounds = 9;
    // The write limit in the export's 256 KiB pieces and, to weigh the
    // piece size, in 1 MiB and in ffmpeg's 32 KiB; the copying limit.
    constexpr int kAvi = 0, kRaw = 1, kFfmpeg = 2, kLimit = 3, kLimit1m = 4, kLimit32k = 5, kCopied = 6, kFind = 7;
    const int sides = trailer ? kFind : kFind + 1;
    const size_t pieces[] = {256 << 10, 1 << 20, 32 << 10};
    const std::string outs[kFind] = {(m.dir / "clip.avi").string(), (m.dir / "clip_raw.h264").string(),
                                     (m.dir / "ffmpeg.avi").string(), (m.dir / "limit.avi").string(),
                                     (m.dir / "limit_1m.avi").string(), (m.dir / "limit_32k.avi").string(),
                                     (m.dir / "limit_copied.avi").string()};
    std::vector<double> seconds[kFind + 1];
    if (!benchanchor::MakeNut(m.range, RangeNut(m))) {
        state.SkipWithError("ffmpeg could not put the range into a NUT file");
        return;
    }
    // Where the range starts in the cut record: the export's first key
    // frame, as the index of the whole record (the same frames up to the
    // range end) gives it.
    uint64_t rangeStart = 0;
    {
        devlink::RecordFileReader whole;
        const devlink::RecordIndexEntry* from =
            whole.Open(m.whole) == devlink::RecordFileReader::OpenResult::kOk
                ? whole.KeyFrameLaterThan(uint64_t(whole.StartTime()) + uint64_t(kClipStart) * 1000)
                : nullptr;
        rangeStart = from ? uint64_t(from->offset) : 0;
    }
    Warm(source);
    Warm(RangeNut(m).string());
    // The limit writes the bytes of the AVI clip, from a copy the first
    // round makes before the limit's turn.
    const std::string aviCopy = (m.dir / "limit_source.avi").string();
    uint64_t aviBytes = 0;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int k = 0; k < sides; ++k) {
                const int which = (round + k) % sides;
                if (which != kFind)
                    fs::remove(outs[which]);
                benchanchor::SettleWriteback(m.dir.string());
                double s = -1;
                if (which == kFfmpeg)
                    s = FfmpegCopy(m, outs[which]);
                else if (which >= kLimit && which < kCopied)
                    s = benchanchor::WriteLimitSeconds(aviCopy, {pieces[which - kLimit]}, outs[which]);
                else if (which == kCopied)
                    s = benchanchor::WriteLimitSeconds(aviCopy, {pieces[0]}, outs[which], 0,
                                                       benchanchor::Reach::kCopied);
                else if (which == kFind)
                    s = rangeStart ? ReadCopied(m.record, rangeStart) : -1;
                else
                    s = OurExport(source, which, outs[which]);
                if (s < 0) {
                    state.SkipWithError(which == kFfmpeg  ? "ffmpeg failed"
                                        : which == kFind  ? "reading the record up to the range start failed"
                                        : which >= kLimit ? "the write limit's loop failed"
                                                          : "the clip export failed");
                    return;
                }
                seconds[which].push_back(s);
                if (which == kAvi && aviBytes == 0) {
                    fs::copy_file(outs[kAvi], aviCopy, fs::copy_options::overwrite_existing);
                    aviBytes = fs::file_size(aviCopy);
                    Warm(aviCopy);
                }
            }
        }
        state.SetIterationTime(Median(seconds[kAvi]));
    }
    // The raw clip holds exactly the range's frames.
    if (fs::file_size(outs[kRaw]) != m.rangeBytes)
        state.SkipWithError("the raw clip differs from the range");
    const double mb = double(m.rangeBytes) / 1e6, aviMb = double(aviBytes) / 1e6;
    std::vector<double> rates[kFind], aviX, rawX, aviLimit, rawLimit, aviFindLimit, rawFindLimit, limitX, copiedX,
        oursOfCopied[2], limitOfCopied, other[2];
    for (size_t round = 0; round < seconds[kLimit].size(); ++round) {
        for (int k = 0; k < kFind; ++k)
            rates[k].push_back((k >= kLimit ? aviMb : mb) / seconds[k][round]);
        aviX.push_back(seconds[kFfmpeg][round] / seconds[kAvi][round]);
        rawX.push_back(seconds[kFfmpeg][round] / seconds[kRaw][round]);
        aviLimit.push_back(seconds[kLimit][round] / seconds[kAvi][round]);
        rawLimit.push_back(mb / seconds[kRaw][round] / rates[kLimit].back());
        for (int i = 0; i < 2; ++i)
            other[i].push_back(seconds[kLimit][round] / seconds[kLimit1m + i][round]);
        // An exporter of a file without trailer reads it up to the range
        // start to find it; ffmpeg's ready packets skip that.
        const double find = trailer ? 0 : seconds[kFind][round];
        const double limit = find + seconds[kLimit][round], copied = find + seconds[kCopied][round];
        limitX.push_back(seconds[kFfmpeg][round] / limit);
        copiedX.push_back(seconds[kFfmpeg][round] / copied);
        oursOfCopied[0].push_back(copied / seconds[kAvi][round]);
        oursOfCopied[1].push_back(mb / seconds[kRaw][round] / (aviMb / copied));
        limitOfCopied.push_back(seconds[kLimit][round] / copied);
        if (!trailer) {
            aviFindLimit.push_back(limit / seconds[kAvi][round]);
            rawFindLimit.push_back(mb / seconds[kRaw][round] / (aviMb / limit));
        }
    }
    state.counters["range_MB"] = mb;
    benchanchor::SetSpread(state, "avi_MB_per_s", rates[kAvi]);
    benchanchor::SetSpread(state, "raw_MB_per_s", rates[kRaw]);
    benchanchor::SetSpread(state, "ffmpeg_MB_per_s", rates[kFfmpeg]);
    benchanchor::SetSpread(state, "limit_MB_per_s", rates[kLimit]);
    benchanchor::SetSpread(state, "limit_1m_MB_per_s", rates[kLimit1m]);
    benchanchor::SetSpread(state, "limit_32k_MB_per_s", rates[kLimit32k]);
    benchanchor::SetSpread(state, "copying_limit_MB_per_s", rates[kCopied]);
    benchanchor::SetSpread(state, "limit_1m_per_256k", other[0]);
    benchanchor::SetSpread(state, "limit_32k_per_256k", other[1]);
    const benchanchor::Goal twice{benchanchor::Goal::kAtLeast, 2}, nearLimit{benchanchor::Goal::kAtLeast, 0.7};
    benchanchor::ReportGoal(state, row, "avi_x_ffmpeg", aviX, twice);
    benchanchor::ReportGoal(state, row, "raw_x_ffmpeg", rawX, twice);
    benchanchor::ReportGoal(state, row, "avi_x_limit", aviLimit, nearLimit);
    benchanchor::ReportGoal(state, row, "raw_x_limit", rawLimit, nearLimit);
    if (!trailer) {
        benchanchor::ReportGoal(state, row, "avi_x_find_write_limit", aviFindLimit, nearLimit);
        benchanchor::ReportGoal(state, row, "raw_x_find_write_limit", rawFindLimit, nearLimit);
        std::printf("limit %s: reading the record up to the range start (%.0f MB) %.0f ms\n", row.c_str(),
                    double(rangeStart) / 1e6, Median(seconds[kFind]) * 1000);
    }
    const benchanchor::Spread atLimit = benchanchor::SpreadOf(limitX);
    std::printf("limit %s: writing the AVI clip %.0f ms; ffmpeg %.0f ms, ours %.0f ms; limit/ffmpeg %.2f "
                "[%.2f-%.2f] (what ours/ffmpeg would be at the limit)\n",
                row.c_str(), Median(seconds[kLimit]) * 1000, Median(seconds[kFfmpeg]) * 1000,
                Median(seconds[kAvi]) * 1000, atLimit.median, atLimit.min, atLimit.max);
    const benchanchor::Spread atCopied = benchanchor::SpreadOf(copiedX);
    const benchanchor::Spread aviCopied = benchanchor::SpreadOf(oursOfCopied[0]);
    const benchanchor::Spread rawCopied = benchanchor::SpreadOf(oursOfCopied[1]);
    const benchanchor::Spread xLimitAtCopied = benchanchor::SpreadOf(limitOfCopied);
    std::printf("limit %s: the copying limit writes the AVI clip in %.0f ms; copying limit/ffmpeg %.2f [%.2f-%.2f] "
                "(what ours/ffmpeg would be at it); ours x its speed: AVI %.2f [%.2f-%.2f], raw %.2f [%.2f-%.2f]; "
                "x_limit %.2f [%.2f-%.2f] (what avi_x_limit would be at it)\n",
                row.c_str(), Median(seconds[kCopied]) * 1000, atCopied.median, atCopied.min, atCopied.max,
                aviCopied.median, aviCopied.min, aviCopied.max, rawCopied.median, rawCopied.min, rawCopied.max,
                xLimitAtCopied.median, xLimitAtCopied.min, xLimitAtCopied.max);
    const benchanchor::Spread s1m = benchanchor::SpreadOf(other[0]), s32 = benchanchor::SpreadOf(other[1]);
    std::printf("pieces %s: write limit %.0f MB/s in 256 KiB pieces, 1 MiB %.2f [%.2f-%.2f] x that, 32 KiB %.2f "
                "[%.2f-%.2f] x\n",
                row.c_str(), benchanchor::SpreadOf(rates[kLimit]).median, s1m.median, s1m.min, s1m.max, s32.median,
                s32.min, s32.max);
    std::fflush(stdout);
    for (const std::string& out : outs)
        fs::remove(out);
    fs::remove(aviCopy);
    fs::remove(RangeNut(m));
}

BENCHMARK(BM_IndexBesideFfprobe)->ArgName("cold")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekToFirstPicture)->ArgNames({"paused", "cold"})->ArgsProduct({{0, 1}, {0, 1}})->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClipExport)->ArgName("trailer")->Arg(0)->Arg(1)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
