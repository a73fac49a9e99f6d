// Replay and clip export of a 2 GB record file, each beside an ffmpeg anchor
// on the same frames in the same run.
//
// The stream: 60 s of 1280x720 25 fps H.264 (libx264 at 4 Mbit/s, a key frame
// every second, no B-frames, no audio); every picture carries its frame
// number as eleven white squares in a black bar across the top, so that a
// presented picture tells which frame it is. The record writer loops it into
// a record file of 2 GiB (a frame every 40 ms of stream time, about 72
// minutes) that is then cut before its index trailer; the same frames go
// into a raw .h264 file, those of the clip range into a third file, and
// those up to the range end into a record file with trailer. Everything is
// made by the first run and kept in <temp>/recbench_cache (5.7 GB; the run
// refuses to make them with less than 8.7 GB free there): delete that
// folder to free the space.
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

#include "FfmpegAnchor.h"
#include "RecordFileReader.h"
#include "RecordFileWriter.h"
#include "control/ClientContext.h"
#include "devlink/devlink.h"
#include "media/CAVSource_File.h"
#include "media/tests/ReplayTestMedia.h"
#include "support/HeadlessAudio.h"
#include "video/VideoSink.h"

namespace {

namespace fs = std::filesystem;
namespace peer = devlink::testing;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr uint32_t kFrameMs = 40;
constexpr uint64_t kRecordBytes = uint64_t(2) << 30;
constexpr int kMarkerBits = 11;  // frame numbers up to 2047; the 60 s clip has 1500
constexpr int kClipStart = 1000;  // s
constexpr int kClipEnd = 2000;    // s
constexpr uint32_t kWindow = 0x7ecb;

// The marker bar: square k (k < kMarkerBits) is white when bit k of the frame
// number is set; square kMarkerBits is always white. Centres at
// (48 + 96 k, 48) in picture pixels.
std::string MarkerFilter()
{
    std::string vf = "drawbox=x=0:y=0:w=1280:h=96:color=black:t=fill";
    for (int k = 0; k <= kMarkerBits; ++k) {
        vf += ",drawbox=x=" + std::to_string(16 + 96 * k) + ":y=16:w=64:h=64:color=white:t=fill";
        if (k < kMarkerBits)
            vf += ":enable='eq(mod(floor(n/pow(2\\," + std::to_string(k) + "))\\,2)\\,1)'";
    }
    return vf;
}

// The frame number a presented picture carries, -1 when it carries none.
int ReadMarker(const video::Frame& f)
{
    const bool bgra = f.format == video::PixelFormat::BGRA32;
    const auto white = [&](int px, int py) {
        const int x = px * f.width / kWidth, y = py * f.height / kHeight;
        const uint8_t* row = f.planes[0] + ptrdiff_t(y) * f.strides[0];
        return (bgra ? row[x * 4 + 1] : row[x]) > 128;  // green or luma
    };
    if (f.width <= 0 || f.height <= 0 || !white(48 + 96 * kMarkerBits, 48) || white(8, 8))
        return -1;
    int n = 0;
    for (int k = 0; k < kMarkerBits; ++k)
        n |= white(48 + 96 * k, 48) ? 1 << k : 0;
    return n;
}

struct Media {
    fs::path dir;                    // the cache folder; outputs go there too
    std::string record, raw, range;  // cut record file, its frames raw, the clip range raw
    std::string whole;               // the record's frames up to the range end, with trailer
    std::vector<size_t> keyFrames;   // frame numbers (in the record) of the key frames
    size_t clipFrames = 0;           // frames in the 60 s clip the record loops
    uint64_t recordBytes = 0, rawBytes = 0, rangeBytes = 0, wholeBytes = 0;  // file sizes
    size_t frameCount = 0;              // frames in the record
    size_t rangeFrom = 0, rangeTo = 0;  // the clip range's frames [from, to)
    std::string error;

    // The frame the file source shows first after a seek to `seconds`: the
    // key frame at or after it, as its number in the 60 s clip.
    int MarkerAfterSeek(int seconds) const
    {
        for (size_t k : keyFrames)
            if (uint64_t(k) * kFrameMs >= uint64_t(seconds) * 1000)
                return int(k % clipFrames);
        return -1;
    }
    int TotalSeconds() const { return int(uint64_t(keyFrames.back()) * kFrameMs / 1000); }
};

fs::path CacheDir() { return fs::temp_directory_path() / "recbench_cache"; }

// The 60 s clip's access units.
std::vector<peer::Bytes> ClipFrames(std::string& error)
{
    const fs::path avi = CacheDir() / "clip_720p25_4M_marked_v1.avi";
    if (!fs::exists(avi)) {
        const fs::path part = CacheDir() / ("clip_" + std::to_string(::getpid()) + ".avi");
        if (peer::Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-t", "60", "-vf", MarkerFilter(),
                          "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "4M", "-maxrate", "4M", "-bufsize", "4M",
                          "-g", "25", "-keyint_min", "25", "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p",
                          part.string()}) != 0) {
            error = "ffmpeg could not encode the clip";
            return {};
        }
        fs::rename(part, avi);
    }
    std::vector<peer::Bytes> frames = peer::AviVideoFrames(avi.string());
    if (frames.empty())
        error = "no frames in " + avi.string();
    return frames;
}

bool WriteAll(std::FILE* f, const peer::Bytes& b) { return std::fwrite(b.data(), 1, b.size(), f) == b.size(); }

// Writes the data to disk (the benchmarks then start without write-back
// of earlier files going on).
void Sync(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

// Drops the file's pages from the page cache (written back first).
void DropCached(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file, so that it lies in the page cache.
void Warm(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    std::vector<uint8_t> buffer(4 << 20);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

// Writes the record file (cut before its trailer), the raw file, the range
// file and the whole record from the clip's frames.
bool WriteFiles(const Media& m, const std::vector<peer::Bytes>& frames, const std::vector<bool>& key)
{
    // No syncs while writing: the files are synced once at the close.
    devlink::RecordFileWriter::Settings settings;
    settings.bufferSize = 4 << 20;
    settings.syncIntervalMs = UINT32_MAX;
    devlink::RecordFileWriter writer(settings), whole(settings);
    std::FILE* raw = std::fopen(m.raw.c_str(), "wb");
    std::FILE* range = std::fopen(m.range.c_str(), "wb");
    bool ok = raw && range && writer.Open(m.record) && whole.Open(m.whole);
    devlink::RecordFileHeader h;
    h.width = kWidth;
    h.height = kHeight;
    h.frameRate = 25;
    ok = ok && writer.WriteHeader(h) && whole.WriteHeader(h);
    for (size_t n = 0; ok && n < m.frameCount; ++n) {
        const peer::Bytes& frame = frames[n % frames.size()];
        devlink::RecordFrameHeader v;
        v.type = key[n % frames.size()] ? devlink::recordfile::kKeyFrameType : 1;
        v.width = kWidth;
        v.height = kHeight;
        v.timeStamp = uint32_t(n) * kFrameMs;
        if (key[n % frames.size()])
            writer.AddIndex(v.timeStamp);
        ok = writer.WriteFrame(v, frame) && WriteAll(raw, frame);
        if (ok && n >= m.rangeFrom && n < m.rangeTo)
            ok = WriteAll(range, frame);
        if (ok && n < m.rangeTo) {
            if (key[n % frames.size()])
                whole.AddIndex(v.timeStamp);
            ok = whole.WriteFrame(v, frame);
        }
    }
    ok = (!raw || std::fclose(raw) == 0) && ok;
    ok = (!range || std::fclose(range) == 0) && ok;
    ok = writer.Close() == devlink::RecordFileWriter::CloseResult::kComplete && ok;
    ok = whole.Close() == devlink::RecordFileWriter::CloseResult::kComplete && ok;
    devlink::RecordFileReader reader;
    ok = ok && reader.Open(m.record) == devlink::RecordFileReader::OpenResult::kOk && reader.HasTrailer() &&
         reader.FramesEnd() == m.recordBytes;
    if (!ok)
        return false;
    fs::resize_file(m.record, m.recordBytes);  // cut before the trailer
    Sync(m.raw);
    Sync(m.range);
    Sync(m.record);
    return true;
}

// The files are made once and kept in the cache folder; delete it to free
// the space.
Media MakeMedia()
{
    Media m;
    m.dir = CacheDir();
    std::error_code ec;
    fs::create_directories(m.dir, ec);
    const std::vector<peer::Bytes> frames = ClipFrames(m.error);
    if (frames.empty())
        return m;
    m.clipFrames = frames.size();
    std::vector<bool> key(frames.size());
    for (size_t i = 0; i < frames.size(); ++i)
        key[i] = devlink::IsKeyFrame(devlink::kVideoH264, frames[i].data(), int(frames[i].size()));
    if (!key[0]) {
        m.error = "the clip does not start with a key frame";
        return m;
    }

    // The layout: whole groups of pictures until the file holds kRecordBytes.
    m.recordBytes = devlink::recordfile::kFramesOffset;
    for (;; ++m.frameCount) {
        const size_t i = m.frameCount % frames.size();
        if (key[i] && m.recordBytes >= kRecordBytes)
            break;
        if (key[i])
            m.keyFrames.push_back(m.frameCount);
        m.recordBytes += devlink::RecordFrameHeader::kSize + frames[i].size();
        m.rawBytes += frames[i].size();
    }
    const auto keyAt = [&](uint64_t ms, bool later) {
        for (size_t k : m.keyFrames)
            if (later ? uint64_t(k) * kFrameMs > ms : uint64_t(k) * kFrameMs >= ms)
                return k;
        return m.keyFrames.back();
    };
    // The clip export's range: from the first key frame later than the start
    // to the first key frame at or after the end (not included).
    m.rangeFrom = keyAt(uint64_t(kClipStart) * 1000, true);
    m.rangeTo = keyAt(uint64_t(kClipEnd) * 1000, false);
    for (size_t n = m.rangeFrom; n < m.rangeTo; ++n)
        m.rangeBytes += frames[n % frames.size()].size();
    size_t wholeKeys = 0;
    m.wholeBytes = devlink::recordfile::kFramesOffset;
    for (size_t n = 0; n < m.rangeTo; ++n) {
        wholeKeys += key[n % frames.size()] ? 1 : 0;
        m.wholeBytes += devlink::RecordFrameHeader::kSize + frames[n % frames.size()].size();
    }
    m.wholeBytes += devlink::recordfile::TrailerSize(wholeKeys);

    m.record = (m.dir / "record_cut_v1.h264").string();
    m.raw = (m.dir / "raw_v1.h264").string();
    m.range = (m.dir / "range_v1.h264").string();
    m.whole = (m.dir / "record_whole_v1.h264").string();
    const fs::path done = m.dir / "files_v1.done";
    const auto sizeIs = [](const std::string& path, uint64_t size) {
        std::error_code e;
        return fs::file_size(path, e) == size && !e;
    };
    if (fs::exists(done) && sizeIs(m.record, m.recordBytes) && sizeIs(m.raw, m.rawBytes) &&
        sizeIs(m.range, m.rangeBytes) && sizeIs(m.whole, m.wholeBytes))
        return m;

    fs::remove(done, ec);
    const uint64_t needed = m.recordBytes + m.rawBytes + m.rangeBytes + m.wholeBytes + (uint64_t(3) << 30);
    if (fs::space(m.dir).available < needed) {
        m.error = "not enough free space in " + m.dir.string();
        return m;
    }
    if (!WriteFiles(m, frames, key)) {
        m.error = "writing the files failed";
        return m;
    }
    std::FILE* stamp = std::fopen(done.c_str(), "wb");
    if (stamp)
        std::fclose(stamp);
    return m;
}

const Media& TheMedia()
{
    static const Media m = MakeMedia();
    return m;
}

bool Ready(benchmark::State& state)
{
    const Media& m = TheMedia();
    if (!m.error.empty())
        state.SkipWithError(m.error.c_str());
    return m.error.empty();
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
