#pragma once
// Files for the replay and clip tests, made once per test process in a
// scratch folder: a 3-second 320x240 25 fps H.264 AVI with 8 kHz PCM audio
// written by ffmpeg, its video frames, and the same frames as a record file
// (with and without trailer) and as an AVI of our own writer.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/AviFileIndex.h"
#include "media/CAVDisplay.h"
#include "media/RecordFileFormat.h"
#include "media/RecordFileReader.h"
#include "media/RecordTimeline.h"
#include "media/RecordFileWriter.h"
#include "media/tests/MediaPeer.h"
#include "muxkit/AviWriter.h"

namespace devlink::testing {

inline constexpr int kFrames = 75;  // 3 s at 25 fps, a key frame every 25
inline constexpr uint32_t kFrameMs = 40;
inline constexpr uint32_t kRecordStartMs = 5000;  // first time stamp in the record file
inline constexpr uint32_t kAlawFrameBytes = 320;  // 40 ms of A-law per video frame

struct ReplayMedia {
    std::unique_ptr<ScratchDir> dir;
    std::string ffmpegAvi, ownAvi, record, recordNoTrailer;
    std::vector<Bytes> frames;  // the video access units in order
    std::vector<bool> keys;     // which of them decoders can start at
};

inline AviFileIndex::ReadAt FileReader(FILE* f)
{
    return [f](uint64_t offset, void* dst, size_t length) {
        return std::fseek(f, long(offset), SEEK_SET) == 0 && std::fread(dst, 1, length, f) == length;
    };
}

inline uint64_t FileSize(const std::string& path) { return std::filesystem::file_size(path); }

// The AVI with the scale and rate of its (first) video stream header
// replaced; unchanged when it has none.
inline Bytes WithVideoRate(Bytes avi, uint32_t scale, uint32_t rate)
{
    static constexpr uint8_t kStrhVids[] = {'s', 't', 'r', 'h', 0, 0, 0, 0, 'v', 'i', 'd', 's'};
    for (size_t at = 0; at + 36 <= avi.size(); ++at) {
        bool match = true;
        for (size_t i = 0; i < sizeof kStrhVids && match; ++i)
            match = i >= 4 && i < 8 ? true : avi[at + i] == kStrhVids[i];
        if (!match)
            continue;
        for (int i = 0; i < 4; ++i) {
            avi[at + 28 + size_t(i)] = uint8_t(scale >> (8 * i));
            avi[at + 32 + size_t(i)] = uint8_t(rate >> (8 * i));
        }
        break;
    }
    return avi;
}

// The video frames of an AVI file, read through AviFileIndex.
inline std::vector<Bytes> AviVideoFrames(const std::string& path)
{
    std::vector<Bytes> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return out;
    AviFileIndex index;
    const auto read = FileReader(f);
    if (index.Parse(read, FileSize(path)) == AviFileIndex::Result::kOk) {
        for (const auto& c : index.Chunks()) {
            if (c.audio)
                continue;
            Bytes b(c.length);
            read(c.offset, b.data(), b.size());
            out.push_back(std::move(b));
        }
    }
    std::fclose(f);
    return out;
}

// The time stamp of frame i: kRecordStartMs + i * kFrameMs unless `stamp`
// says otherwise.
inline void WriteRecordFile(const ReplayMedia& m, const std::string& path,
                            const std::function<uint32_t(size_t)>& stamp = nullptr)
{
    RecordFileWriter writer;
    writer.Open(path);
    RecordFileHeader h;
    h.videoType = kVideoH264;
    h.audioType = 1;  // G.711 A-law
    h.width = 320;
    h.height = 240;
    h.frameRate = 25;
    writer.WriteHeader(h);
    for (size_t i = 0; i < m.frames.size(); ++i) {
        RecordFrameHeader v;
        v.kind = RecordFrameHeader::kVideo;
        v.type = m.keys[i] ? recordfile::kKeyFrameType : 1;
        v.width = 320;
        v.height = 240;
        v.timeStamp = stamp ? stamp(i) : kRecordStartMs + uint32_t(i) * kFrameMs;
        if (m.keys[i])
            writer.AddIndex(v.timeStamp);
        writer.WriteFrame(v, m.frames[i]);
        RecordFrameHeader a;
        a.kind = RecordFrameHeader::kAudio;
        a.type = 1;
        a.timeStamp = v.timeStamp;
        Bytes audio(RecordFrameHeader::kAudioHeadSize + kAlawFrameBytes, uint8_t(0xD5 ^ i));
        audio[0] = 0;
        audio[1] = 1;
        audio[2] = uint8_t(kAlawFrameBytes / 2);
        audio[3] = 0;
        writer.WriteFrame(a, audio);
    }
    writer.Close();
}

inline void WriteOwnAvi(const ReplayMedia& m, const std::string& path)
{
    avi_tag avi{};
    avi.file = std::fopen(path.c_str(), "wb");
    AVI_set_video(&avi, 320, 240, 25, "H264");
    AVI_set_audio(&avi, 1, 8000, 16, 1);
    AVI_Init(&avi);
    const Bytes pcm(640, 0);  // 40 ms of silence
    for (size_t i = 0; i < m.frames.size(); ++i) {
        AVI_write_frame(&avi, m.frames[i].data(), long(m.frames[i].size()), long(7000 + i * kFrameMs));
        AVI_write_audio(&avi, pcm.data(), long(pcm.size()), long(7000 + i * kFrameMs));
    }
    AVI_close(&avi);
    std::fclose(avi.file);
}

// n frames: Media()'s over and over.
inline ReplayMedia RepeatedMedia(size_t n);

inline const ReplayMedia& Media()
{
    static ReplayMedia m = [] {
        ReplayMedia r;
        r.dir = std::make_unique<ScratchDir>("replay_media");
        r.ffmpegAvi = (*r.dir / "ffmpeg.avi").string();
        Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                "sine=frequency=440:sample_rate=8000", "-t", "3", "-c:v", "libx264", "-g", "25", "-bf", "0",
                "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-ac", "1", r.ffmpegAvi});
        r.frames = AviVideoFrames(r.ffmpegAvi);
        for (const Bytes& f : r.frames)
            r.keys.push_back(IsKeyFrame(kVideoH264, f.data(), int(f.size())));
        r.record = (*r.dir / "record.h264").string();
        WriteRecordFile(r, r.record);
        // The same file as a killed writer leaves it: no trailer.
        r.recordNoTrailer = (*r.dir / "cut.h264").string();
        std::filesystem::copy_file(r.record, r.recordNoTrailer);
        RecordFileReader reader;
        reader.Open(r.record);
        std::filesystem::resize_file(r.recordNoTrailer, reader.FramesEnd());
        r.ownAvi = (*r.dir / "own.avi").string();
        WriteOwnAvi(r, r.ownAvi);
        return r;
    }();
    return m;
}

inline ReplayMedia RepeatedMedia(size_t n)
{
    ReplayMedia r;
    for (size_t i = 0; i < n; ++i) {
        r.frames.push_back(Media().frames[i % Media().frames.size()]);
        r.keys.push_back(Media().keys[i % Media().keys.size()]);
    }
    return r;
}

// Time stamps of records whose cameras' clocks did something unusual, for
// files of kStampedFrames frames of RepeatedMedia (a key frame every 25),
// with the times a reader must give them.
inline constexpr size_t kStampedFrames = 926;  // 37 s
struct StampCase {
    const char* name;
    std::function<uint32_t(size_t)> stamp;
    std::function<uint32_t(size_t)> expectedMs;  // frame i's time after the first frame's
    uint32_t seconds;                            // the last key frame's time after the first's
};
inline std::vector<StampCase> StampCases()
{
    const auto even = [](size_t i) { return uint32_t(i) * kFrameMs; };
    const uint32_t beforeRtpWrap = uint32_t(RecordTimeline::kRtpWrapMs) - 10000;
    return {
        {"RTP clock wraps 10 s in",
         [=](size_t i) { return uint32_t((beforeRtpWrap + i * kFrameMs) % RecordTimeline::kRtpWrapMs); }, even, 37},
        // A tick-count source's 32-bit stamps wrap 6 s in.
        {"tick count wraps", [](size_t i) { return uint32_t(0xFFFFFFFFu - 6000 + i * kFrameMs); }, even, 37},
        // Sessions from frames 300 and 600 on, the first clock back, the
        // second ahead.
        {"three sessions",
         [](size_t i) { return (i < 300 ? 40000000u : i < 600 ? 700u
                                                              : 3000000000u) +
                               uint32_t(i % 300) * kFrameMs; },
         even, 37},
        // The camera's clock set back 5 s inside a group of pictures (an
        // NTP step), and 9 s at a key frame: each step counts one picture.
        {"clock steps back 5 s",
         [](size_t i) { return 100000 + uint32_t(i) * kFrameMs - (i >= 310 ? 5000 : 0); }, even, 37},
        {"clock steps back 9 s at a key frame",
         [](size_t i) { return 100000 + uint32_t(i) * kFrameMs - (i >= 600 ? 9000 : 0); }, even, 37},
        // The rest of the group of pictures of frame 400 on another clock,
        // then a real 2 s gap before the next key frame.
        {"another clock inside a group, then a gap",
         [](size_t i) {
             return i > 400 && i < 425 ? 900000 + uint32_t(i - 401) * kFrameMs
                                       : 100000 + uint32_t(i) * kFrameMs + (i >= 425 ? 2000 : 0);
         },
         [](size_t i) { return uint32_t(i) * kFrameMs + (i >= 425 ? 2000 : 0); }, 39},
    };
}

// Cuts the trailer off a record file, as a killed writer leaves it.
inline void CutTrailer(const std::string& path)
{
    RecordFileReader reader;
    if (reader.Open(path) == RecordFileReader::OpenResult::kOk)
        std::filesystem::resize_file(path, reader.FramesEnd());
}

}  // namespace devlink::testing
