// Muxkit writers fed the frames of one H.264 stream as fast as they take
// them: every iteration reads the frames from a file of ready frames (each
// behind its u32 length, made from the stream before timing, as ffmpeg
// reads ready packets from a NUT file inside its loop) and writes them to
// one AVI, FLV or MP4 file, which it closes. The stream is an Annex-B file
// with access unit delimiters, as muxkit_bench.sh makes it; the files lie in
// $MUXKIT_BENCH_DIR (default /dev/shm), so the figures are of the writers
// and the page cache, not of a disk.
//
// The writers reach the file through a 256 KiB output buffer: the FLV and
// MP4 writers open their files with it, the AVI writer is handed a file by
// its caller and gets its buffer from it.
//
// BM_Writer/writer:<n>/piece:<bytes>: writer n (0 AVI, 1 FLV, 2 MP4), its
// file written in pieces of that size.
// BM_WriteLimit/writer:<n>/piece:<bytes>: the physical limit beside it: the
// bytes of that writer's file, read from it in the pieces the writers read
// their frames in (kInputBuffer) and written to the same folder in the
// writer's pieces, as one read(2) or write(2) per piece (WriteLimit.h), and
// nothing else; with copied:1 each piece read also goes through a buffer of
// its own and is copied into the piece written, as a writer handed its
// frames by pointer copies them (WriteLimit.h's Reach::kCopied).
//
// Counter: bytes_per_second = stream bytes / wall time per file.
// muxkit_bench.sh runs these beside `ffmpeg -i in.nut -c copy out.<ext>`.

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/WriteLimit.h"
#include "muxkit/AviWriter.h"
#include "muxkit/FlvWriter.h"
#include "muxkit/Mp4Writer.h"

namespace {

constexpr int kFrameMs = 40;

struct Stream {
    std::string path;  // the ready frames: u32 length, then the frame
    size_t frames = 0;
    size_t bytes = 0;
    bool loaded = false;
};

bool IsDelimiter(const std::vector<unsigned char>& s, size_t at)
{
    return at + 3 < s.size() && s[at] == 0 && s[at + 1] == 0 && s[at + 2] == 1 && (s[at + 3] & 0x1F) == 9;
}

// The stream of $MUXKIT_BENCH_INPUT cut at its access unit delimiters (which
// are dropped, as devices send none), each frame behind a start code, in a
// file of ready frames beside it.
const Stream& Input()
{
    static Stream stream = [] {
        Stream s;
        const char* path = std::getenv("MUXKIT_BENCH_INPUT");
        if (!path)
            return s;
        std::ifstream in(path, std::ios::binary);
        const std::vector<unsigned char> all{std::istreambuf_iterator<char>(in), {}};
        s.path = std::string(path) + ".frames";
        std::FILE* out = std::fopen(s.path.c_str(), "wb");
        if (!out)
            return s;
        const unsigned char startCode[4] = {0, 0, 0, 1};
        const auto put = [&](size_t from, size_t to) {
            const uint32_t length = uint32_t(to - from + sizeof startCode);
            std::fwrite(&length, sizeof length, 1, out);
            std::fwrite(startCode, 1, sizeof startCode, out);
            std::fwrite(all.data() + from, 1, to - from, out);
            ++s.frames;
            s.bytes += length;
        };
        size_t start = std::string::npos;
        for (size_t i = 0; i + 3 < all.size(); ++i) {
            if (!IsDelimiter(all, i))
                continue;
            if (start != std::string::npos)
                put(start, i);
            start = i + 5;  // past 00 00 01 09 and the delimiter's payload byte
        }
        if (start != std::string::npos && start < all.size())
            put(start, all.size());
        s.loaded = std::fclose(out) == 0 && s.frames > 0;
        return s;
    }();
    return stream;
}

constexpr std::size_t kInputBuffer = 32 << 10;

// Hands out the ready frames in turn where they lie in its buffer, as a
// receive buffer hands a writer its frames: the file is read in pieces of
// kInputBuffer, as ffmpeg reads its input (32 KiB), into a buffer of
// kFrameBuffer, and a frame is copied only when the buffer's end is reached,
// where what is left unread moves to its front (a frame and a piece at most).
constexpr std::size_t kFrameBuffer = 1 << 20;

class FrameReader {
public:
    explicit FrameReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FrameReader()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next frame, or false at the end.
    bool Next()
    {
        m_at += m_size;
        m_size = 0;
        uint32_t length = 0;
        if (!Have(sizeof length))
            return false;
        std::memcpy(&length, m_buffer.data() + m_at, sizeof length);
        m_at += sizeof length;
        if (!Have(length))
            return false;
        m_size = length;
        return true;
    }
    const unsigned char* Data() const { return m_buffer.data() + m_at; }
    long Size() const { return long(m_size); }

private:
    // Reads pieces until `count` bytes from m_at on are in the buffer.
    bool Have(std::size_t count)
    {
        while (m_end - m_at < count) {
            if (m_buffer.size() - m_end < kInputBuffer) {
                std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_end - m_at);
                m_end -= m_at;
                m_at = 0;
                if (m_buffer.size() - m_end < kInputBuffer)
                    m_buffer.resize(m_end + std::max(count, kInputBuffer));  // a frame larger than the buffer
            }
            const ssize_t n = m_fd < 0 ? -1 : ::read(m_fd, m_buffer.data() + m_end, kInputBuffer);
            if (n <= 0)
                return false;
            m_end += std::size_t(n);
        }
        return true;
    }

    int m_fd;
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(kFrameBuffer);
    std::size_t m_at = 0;    // the frame's first byte, or the next length's
    std::size_t m_size = 0;  // the frame's bytes
    std::size_t m_end = 0;   // the end of what was read
};

// FreshFile: every side writes a new file, the previous round's removed
// before its clock starts. Opening the old one for writing would truncate it
// inside the clock, and freeing a 90 MB file of the page cache costs about
// 5 ms, a tenth of a round; ffmpeg opens its output before its own clock
// starts, so only ours and the limit would pay it.
std::string OutputPath(const char* ext)
{
    const char* dir = std::getenv("MUXKIT_BENCH_DIR");
    return std::string(dir ? dir : "/dev/shm") + "/muxkit_bench." + ext;
}

// The writers, each reading the ready frames inside its time. `piece`: the
// output buffer the AVI writer's caller hands it; the FLV and MP4 writers
// open their files with their own, of kOutputBuffer.
using WriteFile = bool (*)(const Stream&, const std::string&, std::size_t piece);

// The size of the writers' output buffer (muxkit's OwnFile.h), in which
// their files are written.
constexpr std::size_t kOutputBuffer = 256 << 10;

bool WriteAvi(const Stream& s, const std::string& path, std::size_t piece)
{
    avi_tag avi{};
    avi.file = std::fopen(path.c_str(), "wb");
    if (!avi.file)
        return false;
    std::vector<char> buffer(piece);
    std::setvbuf(avi.file, buffer.data(), _IOFBF, buffer.size());
    AVI_set_video(&avi, 1920, 1080, 25, "H264");
    AVI_set_audio(&avi, 1, 8000, 16, 1);
    bool ok = AVI_Init(&avi) == 0;
    FrameReader frames(s.path);
    for (long i = 0; ok && frames.Next(); ++i)
        ok = AVI_write_frame(&avi, frames.Data(), frames.Size(), i * kFrameMs) == 0;
    ok = AVI_close(&avi) == 0 && ok;
    return std::fclose(avi.file) == 0 && ok;
}

bool WriteFlv(const Stream& s, const std::string& path, std::size_t)
{
    flv_tag flv{};
    if (FLV_Open(&flv, path.c_str()) != 0)
        return false;
    FLV_set_video(&flv, 1920, 1080, 25, "H264");
    bool ok = FLV_Init(&flv, false) == 0;
    FrameReader frames(s.path);
    for (uint32_t i = 0; ok && frames.Next(); ++i)
        ok = FLV_write_frame(&flv, frames.Data(), frames.Size(), htonl(i * 90 * kFrameMs), false) > 0;
    return FLV_close(&flv) == 0 && ok;
}

bool WriteMp4(const Stream& s, const std::string& path, std::size_t)
{
    mp4_tag mp4{};
    if (MP4_Open(&mp4, path.c_str()) != 0)
        return false;
    bool ok = MP4_Init(&mp4, false) == 0;
    MP4_set_video(&mp4, 1920, 1080, 25, "H264");
    FrameReader frames(s.path);
    for (size_t i = 0; ok && frames.Next(); ++i)
        ok = MP4_write_frame(&mp4, frames.Data(), frames.Size(), 1000 + i * kFrameMs, false) > 0;
    return MP4_close(&mp4) == 0 && ok;
}

const struct {
    const char* ext;
    WriteFile write;
} kWriters[] = {{"avi", WriteAvi}, {"flv", WriteFlv}, {"mp4", WriteMp4}};

const Stream* Loaded(benchmark::State& state)
{
    const Stream& stream = Input();
    if (!stream.loaded)
        state.SkipWithError("set MUXKIT_BENCH_INPUT to an H.264 stream with access unit delimiters");
    return stream.loaded ? &stream : nullptr;
}

void BM_Writer(benchmark::State& state)
{
    const Stream* stream = Loaded(state);
    if (!stream)
        return;
    const auto& writer = kWriters[state.range(0)];
    const auto piece = std::size_t(state.range(1));
    const std::string path = OutputPath(writer.ext);
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(path.c_str());  // see FreshFile
        state.ResumeTiming();
        if (!writer.write(*stream, path, piece)) {
            state.SkipWithError("writing failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream->bytes));
    state.counters["frames"] = double(stream->frames);
    std::remove(path.c_str());
}

void BM_WriteLimit(benchmark::State& state)
{
    const Stream* stream = Loaded(state);
    if (!stream)
        return;
    const auto& writer = kWriters[state.range(0)];
    const auto piece = std::size_t(state.range(1));
    const auto reach = state.range(2) ? benchanchor::Reach::kCopied : benchanchor::Reach::kReadInPlace;
    const std::string path = OutputPath(writer.ext), limitPath = path + ".limit";
    if (!writer.write(*stream, path, piece)) {
        state.SkipWithError("writing failed");
        return;
    }
    for (auto _ : state) {
        std::remove(limitPath.c_str());  // see FreshFile
        const double seconds = benchanchor::WriteLimitSeconds(path, {piece}, limitPath, kInputBuffer, reach);
        if (seconds < 0) {
            state.SkipWithError("the plain loop's writing failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(stream->bytes));
    std::remove(limitPath.c_str());
}

// Every writer in kOutputBuffer pieces; the AVI writer, whose caller chooses
// the piece size, also in 1 MiB and 32 KiB (ffmpeg's) pieces, to weigh
// the size: with the limit beside each, and beside the first three the
// limit that copies.
void WriterArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"writer", "piece"});
    for (int64_t writer = 0; writer < 3; ++writer)
        b->Args({writer, int64_t(kOutputBuffer)});
    for (int64_t piece : {1 << 20, 32 << 10})
        b->Args({0, piece});
}

void LimitArgs(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"writer", "piece", "copied"});
    for (int64_t copied = 0; copied < 2; ++copied)
        for (int64_t writer = 0; writer < 3; ++writer)
            b->Args({writer, int64_t(kOutputBuffer), copied});
    for (int64_t piece : {1 << 20, 32 << 10})
        b->Args({0, piece, 0});
}

BENCHMARK(BM_Writer)->Apply(WriterArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteLimit)->Apply(LimitArgs)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
