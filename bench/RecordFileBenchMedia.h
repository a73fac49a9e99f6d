#pragma once
// The 2 GB record file of the record file benchmarks and what they measure
// it by. The stream: 60 s of 1280x720 25 fps H.264 (libx264 at 4 Mbit/s, a
// key frame every second, no B-frames, no audio); every picture carries its
// frame number as eleven white squares in a black bar across the top, so
// that a presented picture tells which frame it is. The record writer loops
// it into a record file of 2 GiB (a frame every 40 ms of stream time, about
// 72 minutes) that is then cut before its index trailer; the same frames go
// into a raw .h264 file, those of the clip range into a third file, and
// those up to the range end into a record file with trailer. Everything is
// made by the first run and kept in /var/tmp/recbench_cache (5.7 GB; the run
// refuses to make them with less than 8.7 GB free there): delete that
// folder to free the space.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/PageCache.h"
#include "media/RecordFileReader.h"
#include "media/RecordFileWriter.h"
#include "media/tests/ReplayTestMedia.h"
#include "video/VideoSink.h"

namespace recordmedia {

namespace fs = std::filesystem;
namespace peer = devlink::testing;
using Clock = std::chrono::steady_clock;

inline constexpr int kWidth = 1280;
inline constexpr int kHeight = 720;
inline constexpr uint32_t kFrameMs = 40;
inline constexpr uint64_t kRecordBytes = uint64_t(2) << 30;
inline constexpr int kMarkerBits = 11;   // frame numbers up to 2047; the 60 s clip has 1500
inline constexpr int kClipStart = 1000;  // s
inline constexpr int kClipEnd = 2000;    // s

// The marker bar: square k (k < kMarkerBits) is white when bit k of the frame
// number is set; square kMarkerBits is always white. Centres at
// (48 + 96 k, 48) in picture pixels.
inline std::string MarkerFilter()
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
inline int ReadMarker(const video::Frame& f)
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
    fs::path dir;                                                            // the cache folder; outputs go there too
    std::string record, raw, range;                                          // cut record file, its frames raw, the clip range raw
    std::string whole;                                                       // the record's frames up to the range end, with trailer
    std::vector<size_t> keyFrames;                                           // frame numbers (in the record) of the key frames
    size_t clipFrames = 0;                                                   // frames in the 60 s clip the record loops
    uint64_t recordBytes = 0, rawBytes = 0, rangeBytes = 0, wholeBytes = 0;  // file sizes
    size_t frameCount = 0;                                                   // frames in the record
    size_t rangeFrom = 0, rangeTo = 0;                                       // the clip range's frames [from, to)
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

// Not under the temporary folder: the test support gives every run one of
// its own, removed at the run's end, which would remake the files each run.
inline fs::path CacheDir() { return "/var/tmp/recbench_cache"; }

// The 60 s clip's access units.
inline std::vector<peer::Bytes> ClipFrames(std::string& error)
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

inline bool WriteAll(std::FILE* f, const peer::Bytes& b) { return std::fwrite(b.data(), 1, b.size(), f) == b.size(); }

// Writes the data to disk (the benchmarks then start without write-back
// of earlier files going on).
inline void Sync(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fdatasync(fd);
    ::close(fd);
}

using benchanchor::DropCached;
using benchanchor::Warm;

// Writes the record file (cut before its trailer), the raw file, the range
// file and the whole record from the clip's frames.
inline bool WriteFiles(const Media& m, const std::vector<peer::Bytes>& frames, const std::vector<bool>& key)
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

// The files' paths in the cache folder.
inline void SetPaths(Media& m)
{
    m.dir = CacheDir();
    m.record = (m.dir / "record_cut_v1.h264").string();
    m.raw = (m.dir / "raw_v1.h264").string();
    m.range = (m.dir / "range_v1.h264").string();
    m.whole = (m.dir / "record_whole_v1.h264").string();
}

// Present once every file was made whole.
inline fs::path DoneStamp() { return CacheDir() / "files_v1.done"; }

// The files are made once and kept in the cache folder; delete it to free
// the space.
inline Media MakeMedia()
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

    SetPaths(m);
    const fs::path done = DoneStamp();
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

inline const Media& TheMedia()
{
    static const Media m = MakeMedia();
    return m;
}

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace recordmedia
