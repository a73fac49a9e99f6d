#pragma once
// Reads what a replay needs from an AVI file: the stream description and the
// list of video and audio chunks in file order.
//
// The file is walked by its RIFF chunks: the top-level "hdrl" list (main
// header, stream headers, the suite writer's "strd" time-stamp table and
// its "KestroVanel" tag in the "JUNK" chunk that follows), the "movi" list
// and the "idx1" index. Index offsets may count from the file start (the
// suite's writer) or from the "movi" four-cc (ffmpeg and most others); the
// first entry tells which. A file without idx1 is indexed by walking the
// chunks of its movi list.
//
// Every size and offset read from the file is checked against the file's
// length; a damaged file gives an error, never a read outside it.
// Not thread-safe; one object per file.

#include <cstdint>
#include <functional>
#include <vector>

namespace devlink {

class AviFileIndex {
public:
    // Reads length bytes at offset into dst; false when they are not all there.
    using ReadAt = std::function<bool(uint64_t offset, void* dst, size_t length)>;

    enum class Result {
        kOk,
        kNotAvi,    // no "RIFF....AVI " at the start
        kNoHeader,  // no hdrl list with a main header and a video stream
        kNoFrames,  // no movi list, or no video chunk in index or list
    };

    struct Chunk {
        uint64_t offset = 0;     // file offset of the chunk's data
        uint32_t length = 0;     // data bytes
        uint32_t timeStamp = 0;  // ms; video only (audio 0)
        uint32_t ordinal = 0;    // video frame number from 0; audio: frames before it
        bool audio = false;
    };

    // The video type codes of the record format.
    static constexpr uint8_t kJpeg = 26, kH264 = 96, kH265 = 98;

    // fileSize bounds every walk.
    Result Parse(const ReadAt& read, uint64_t fileSize);

    uint8_t VideoType() const { return m_videoType; }
    uint32_t Width() const { return m_width; }
    uint32_t Height() const { return m_height; }
    // Frames per second of the video stream: its rate / scale when that
    // lies from kMinFrameRate to kMaxFrameRate, else 30 (also when the file
    // gives none).
    static constexpr double kMinFrameRate = 1, kMaxFrameRate = 1000, kDefaultFrameRate = 30;
    double FrameRate() const { return m_frameRate; }
    // The audio stream's PCM description; sample rate 0 without audio.
    uint32_t AudioSampleRate() const { return m_sampleRate; }
    uint16_t AudioChannels() const { return m_channels; }
    uint16_t AudioBits() const { return m_bits; }
    uint16_t AudioFormat() const { return m_audioFormat; }

    // True when the suite's writer tag was found; its time-stamp table then
    // gives each video frame's time.
    bool HasMakerTag() const { return m_makerTag; }
    bool HasTimeTable() const { return !m_timeTable.empty(); }
    // True when the chunk list came from idx1, false when it was scanned.
    bool HadIndex() const { return m_hadIndex; }

    const std::vector<Chunk>& Chunks() const { return m_chunks; }
    uint32_t VideoFrames() const { return m_videoFrames; }
    // First and last video time stamps, ms.
    uint32_t FirstTime() const { return m_firstTime; }
    uint32_t LastTime() const { return m_lastTime; }

private:
    struct ChunkHead {
        uint32_t id = 0;
        uint32_t size = 0;
    };
    bool ReadHead(uint64_t offset, ChunkHead& head) const;
    bool ParseHeaderList(uint64_t begin, uint64_t end);
    void ParseStreamList(uint64_t begin, uint64_t end, int streamNumber);
    bool ReadIndex(uint64_t offset, uint32_t size);
    void ScanMovie();
    // Classifies a chunk code: 1 video, 2 audio, 0 neither.
    int Kind(uint32_t id) const;
    void AddChunk(uint64_t dataOffset, uint32_t length, bool audio);

    const ReadAt* m_read = nullptr;
    uint64_t m_fileSize = 0;

    uint8_t m_videoType = kH264;
    uint32_t m_width = 0, m_height = 0;
    double m_frameRate = kDefaultFrameRate;
    int m_videoStream = -1;
    int m_audioStream = -1;
    uint32_t m_sampleRate = 0;
    uint16_t m_channels = 0, m_bits = 0, m_audioFormat = 0;
    bool m_makerTag = false;
    std::vector<uint32_t> m_timeTable;
    bool m_hadIndex = false;
    uint64_t m_movieBegin = 0;  // file offset of the "movi" four-cc
    uint64_t m_movieEnd = 0;
    std::vector<Chunk> m_chunks;
    uint32_t m_videoFrames = 0;
    uint32_t m_firstTime = 0, m_lastTime = 0;
};

}  // namespace devlink
