/*
 * Turns an AVI file, read through a callback, into stream facts and an ordered chunk list. Parse
 * resets the object and walks the top-level RIFF chunks once, only noting where movi and idx1 lie,
 * so the order of those two does not matter. Header lists are parsed on the way, since the stream
 * numbers they yield decide which chunk codes count as video or audio. The list is then built from
 * idx1, or from a walk of movi when the index gives nothing usable; both ways go through AddChunk,
 * which numbers and times the frames.
 */
#include "media/AviFileIndex.h"

#include <algorithm>
#include <cstring>

namespace devlink {
namespace {

// Packs the first character into the low byte, as U32 reads it from the file, so the two compare
// directly: "RIFF" gives 0x46464952.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

constexpr char kMakerTag[] = "KestroVanel";
// Leaves out the terminating zero, so whatever follows the tag in the chunk does not matter.
constexpr size_t kMakerTagLength = 11;
constexpr uint32_t kIndexEntrySize = 16;
constexpr uint32_t kIndexBatch = 4096;  // entries read at a time

// Offset of the chunk after one of `size` bytes at offset (pad to even).
uint64_t NextChunk(uint64_t offset, uint32_t size) { return offset + 8 + size + (size & 1); }

// An unknown handler, zeros included, comes out as H.264. ParseStreamList relies on that: it takes
// H.264 as "not settled yet" and asks the bitmap header as well.
uint8_t TypeOfHandler(uint32_t handler)
{
    if (handler == FourCC("mjpg") || handler == FourCC("MJPG"))
        return AviFileIndex::kJpeg;
    if (handler == FourCC("HEVC") || handler == FourCC("hevc") || handler == FourCC("H265") ||
        handler == FourCC("h265"))
        return AviFileIndex::kH265;
    return AviFileIndex::kH264;
}

}  // namespace

// Ends every chunk walk: it fails when fewer than 8 bytes are left or the read fails, and head
// then keeps its old values.
bool AviFileIndex::ReadHead(uint64_t offset, ChunkHead& head) const
{
    uint8_t b[8];
    if (offset + 8 > m_fileSize || !(*m_read)(offset, b, 8))
        return false;
    head.id = U32(b);
    head.size = U32(b + 4);
    return true;
}

// The read callback is borrowed by pointer for the helpers, which use it while this call runs.
// Values found before an error stay in the object, so they mean something only with kOk.
AviFileIndex::Result AviFileIndex::Parse(const ReadAt& read, uint64_t fileSize)
{
    *this = AviFileIndex();
    m_read = &read;
    m_fileSize = fileSize;

    uint8_t riff[12];
    if (fileSize < 12 || !read(0, riff, 12) || U32(riff) != FourCC("RIFF") ||
        U32(riff + 8) != FourCC("AVI "))
        return Result::kNotAvi;

    bool header = false;
    uint64_t indexOffset = 0;
    uint32_t indexSize = 0;
    ChunkHead head;
    for (uint64_t pos = 12; ReadHead(pos, head); pos = NextChunk(pos, head.size)) {
        // Clamping to the file's length lets a recording that was cut off keep the part of movi or
        // idx1 that is there.
        const uint64_t end = std::min<uint64_t>(pos + 8 + uint64_t(head.size), fileSize);
        if (head.id == FourCC("LIST") && head.size >= 4) {
            uint8_t type[4];
            if (!read(pos + 8, type, 4))
                break;
            if (U32(type) == FourCC("hdrl") && !header)
                header = ParseHeaderList(pos + 12, end);
            else if (U32(type) == FourCC("movi") && m_movieBegin == 0) {
                m_movieBegin = pos + 8;
                m_movieEnd = end;
            }
        } else if (head.id == FourCC("idx1") && indexOffset == 0) {
            indexOffset = pos + 8;
            indexSize = uint32_t(std::min<uint64_t>(head.size, end - (pos + 8)));
        } else if (head.id == FourCC("JUNK") && head.size >= kMakerTagLength) {
            char tag[kMakerTagLength];
            // Once the tag is found it stays found; later JUNK chunks are not read for it.
            m_makerTag = m_makerTag ||
                         (read(pos + 8, tag, kMakerTagLength) && std::memcmp(tag, kMakerTag, kMakerTagLength) == 0);
        }
    }
    if (!header || m_videoStream < 0)
        return Result::kNoHeader;
    if (!m_makerTag)
        m_timeTable.clear();  // a table only the suite's writer fills
    if (m_movieBegin == 0)
        return Result::kNoFrames;

    // A failed or frameless index is not an error; it only sends the work to ScanMovie.
    m_hadIndex = indexOffset != 0 && ReadIndex(indexOffset, indexSize);
    if (!m_hadIndex) {
        // ReadIndex may have added chunks before it failed at a later batch. Without this reset
        // they would be listed twice and the scanned frames would not be numbered from 0.
        m_chunks.clear();
        m_videoFrames = 0;
        ScanMovie();
    }
    if (m_videoFrames == 0)
        return Result::kNoFrames;
    // The list may begin or end with audio, whose time stamp stays 0, so both searches pass over
    // it to the nearest video chunk.
    for (const Chunk& c : m_chunks) {
        if (!c.audio) {
            m_firstTime = c.timeStamp;
            break;
        }
    }
    for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
        if (!it->audio) {
            m_lastTime = it->timeStamp;
            break;
        }
    }
    return Result::kOk;
}

// Walks the children of hdrl; false when no usable main header is among them or a read fails. Each
// strl list takes the next stream number, also one that is neither video nor audio, because chunk
// codes such as "01wb" count the streams in that order.
bool AviFileIndex::ParseHeaderList(uint64_t begin, uint64_t end)
{
    bool mainHeader = false;
    int streamNumber = 0;
    ChunkHead head;
    for (uint64_t pos = begin; pos + 8 <= end && ReadHead(pos, head); pos = NextChunk(pos, head.size)) {
        const uint64_t bodyEnd = std::min<uint64_t>(pos + 8 + uint64_t(head.size), end);
        if (head.id == FourCC("avih") && head.size >= 40) {
            uint8_t b[40];
            if (!(*m_read)(pos + 8, b, sizeof b))
                return false;
            m_width = U32(b + 32);
            m_height = U32(b + 36);
            mainHeader = true;
        } else if (head.id == FourCC("LIST") && head.size >= 4) {
            uint8_t type[4];
            if (!(*m_read)(pos + 8, type, 4))
                return false;
            if (U32(type) == FourCC("strl"))
                ParseStreamList(pos + 12, bodyEnd, streamNumber++);
        } else if (head.id == FourCC("strd") && head.size % 4 == 0 && pos + 8 + head.size <= end) {
            // The suite writer's time-stamp table: one u32 ms per video frame.
            std::vector<uint8_t> bytes(head.size);
            if (!(*m_read)(pos + 8, bytes.data(), bytes.size()))
                return false;
            m_timeTable.resize(head.size / 4);
            for (size_t i = 0; i < m_timeTable.size(); ++i)
                m_timeTable[i] = U32(&bytes[i * 4]);
        }
    }
    return mainHeader;
}

// Relies on strh coming before strf, because the layout of strf depends on the type that strh
// gives. The first video and the first audio stream win; the strf of a further one fails the
// stream number test.
void AviFileIndex::ParseStreamList(uint64_t begin, uint64_t end, int streamNumber)
{
    uint32_t type = 0;
    ChunkHead head;
    for (uint64_t pos = begin; pos + 8 <= end && ReadHead(pos, head); pos = NextChunk(pos, head.size)) {
        if (head.id == FourCC("strh") && head.size >= 28) {
            uint8_t b[28];
            if (!(*m_read)(pos + 8, b, sizeof b))
                return;
            type = U32(b);
            if (type == FourCC("vids") && m_videoStream < 0) {
                m_videoStream = streamNumber;
                m_videoType = TypeOfHandler(U32(b + 4));
                // Rate 30000 with scale 1001 gives about 29.97. A scale of 0 gives 0.0, which is
                // out of range and becomes the default, so AddChunk never divides by zero.
                const uint32_t scale = U32(b + 20), rate = U32(b + 24);
                const double perSecond = scale != 0 ? double(rate) / double(scale) : 0.0;
                m_frameRate = perSecond >= kMinFrameRate && perSecond <= kMaxFrameRate ? perSecond
                                                                                       : kDefaultFrameRate;
            } else if (type == FourCC("auds") && m_audioStream < 0) {
                m_audioStream = streamNumber;
            }
        } else if (head.id == FourCC("strf") && type == FourCC("auds") && m_audioStream == streamNumber &&
                   head.size >= 16) {
            uint8_t b[16];
            if (!(*m_read)(pos + 8, b, sizeof b))
                return;
            m_audioFormat = U16(b);
            m_channels = U16(b + 2);
            m_sampleRate = U32(b + 4);
            m_bits = U16(b + 14);
        } else if (head.id == FourCC("strf") && type == FourCC("vids") && m_videoStream == streamNumber &&
                   head.size >= 20) {
            uint8_t b[20];
            if (!(*m_read)(pos + 8, b, sizeof b))
                return;
            // A handler of zeros leaves the codec to the bitmap header.
            if (m_videoType == kH264 && TypeOfHandler(U32(b + 16)) != kH264)
                m_videoType = TypeOfHandler(U32(b + 16));
        }
    }
}

// The two digits are the stream number and the two letters the kind of data: with video stream 0
// and audio stream 1, "00dc" gives 1 and "01wb" gives 2. A stream that was not found is -1 and
// matches no code.
int AviFileIndex::Kind(uint32_t id) const
{
    const char c0 = char(id & 0xFF), c1 = char(id >> 8 & 0xFF), c2 = char(id >> 16 & 0xFF),
               c3 = char(id >> 24);
    if (c0 < '0' || c0 > '9' || c1 < '0' || c1 > '9')
        return 0;
    const int stream = (c0 - '0') * 10 + (c1 - '0');
    if (stream == m_videoStream && c2 == 'd' && (c3 == 'c' || c3 == 'b'))
        return 1;
    if (stream == m_audioStream && c2 == 'w' && c3 == 'b')
        return 2;
    return 0;
}

// Must be called in file order, since the running video count gives a frame its number and an
// audio chunk its place between frames.
void AviFileIndex::AddChunk(uint64_t dataOffset, uint32_t length, bool audio)
{
    Chunk c;
    c.offset = dataOffset;
    c.length = length;
    c.audio = audio;
    c.ordinal = m_videoFrames;
    if (!audio) {
        // Frames past the end of the table are timed by the rate: at 25 per second frame 3 gets
        // 120 ms.
        c.timeStamp = c.ordinal < m_timeTable.size()
                          ? m_timeTable[c.ordinal]
                          : uint32_t(uint64_t(double(c.ordinal) * 1000.0 / m_frameRate));  // ms, wraps as stored
        ++m_videoFrames;
    }
    m_chunks.push_back(c);
}

// False asks for a scan instead: a failed read, a first media entry that leads to no matching
// chunk, or no video at all. Bytes after the last whole entry are ignored.
bool AviFileIndex::ReadIndex(uint64_t offset, uint32_t size)
{
    const uint32_t count = size / kIndexEntrySize;
    // Offsets count from the file start or from the "movi" four-cc; the
    // first media entry's chunk code, found at one of the two, tells which.
    bool baseKnown = false;
    uint64_t base = 0;
    std::vector<uint8_t> batch;
    for (uint32_t first = 0; first < count; first += kIndexBatch) {
        const uint32_t n = std::min(kIndexBatch, count - first);
        batch.resize(size_t(n) * kIndexEntrySize);
        if (!(*m_read)(offset + uint64_t(first) * kIndexEntrySize, batch.data(), batch.size()))
            return false;
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t* e = &batch[size_t(i) * kIndexEntrySize];
            const uint32_t id = U32(e);
            const int kind = Kind(id);
            if (kind == 0)
                continue;
            const uint32_t chunkOffset = U32(e + 8), length = U32(e + 12);
            // With the movi four-cc at 220, a first offset of 4 finds no such chunk at 4 but does
            // at 224, so base becomes 220. The answer holds for all later entries.
            if (!baseKnown) {
                ChunkHead head;
                if (ReadHead(chunkOffset, head) && head.id == id)
                    base = 0;
                else if (ReadHead(m_movieBegin + chunkOffset, head) && head.id == id)
                    base = m_movieBegin;
                else
                    return false;
                baseKnown = true;
            }
            const uint64_t data = base + chunkOffset + 8;
            if (data + length > m_fileSize)
                continue;  // a chunk cut off by the end of the file
            AddChunk(data, length, kind == 2);
        }
    }
    return m_videoFrames > 0;
}

void AviFileIndex::ScanMovie()
{
    ChunkHead head;
    // Starts behind the four-cc, at the first chunk head.
    uint64_t pos = m_movieBegin + 4;
    while (pos + 8 <= m_movieEnd && ReadHead(pos, head)) {
        if (head.id == FourCC("LIST")) {
            // Steps over the list's head and type only, 8 + 4 bytes; NextChunk would pass over the
            // whole group and lose its frames.
            pos += 12;  // "rec " groups: their chunks follow in the list body
            continue;
        }
        const int kind = Kind(head.id);
        if (kind != 0 && pos + 8 + uint64_t(head.size) <= m_fileSize)
            AddChunk(pos + 8, head.size, kind == 2);
        pos = NextChunk(pos, head.size);
    }
}

}  // namespace devlink
