#include "muxkit/Mp4Writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "muxkit/src/ByteWriter.h"
#include "muxkit/src/NalUnitReader.h"
#include "muxkit/src/NoThrow.h"
#include "muxkit/src/OwnFile.h"

namespace {

using muxkit::ByteWriter;
using muxkit::NalUnitReader;
using muxkit::NoThrow;

constexpr uint32_t kMdatStart = 32;
constexpr size_t kMaxVideoSamples = 108000;
constexpr size_t kMaxAudioSamples = 216000;
constexpr uint32_t kWindowMs = 5000;  // time-to-sample entries cover about this much
constexpr uint32_t kTimeScale = 1000;
constexpr int kAacFormat = 255;
// H.264 lets a stream hold back at most 16 pictures for reordering: a frame
// stamped up to this many frame periods below the highest time so far is a
// reordered picture (a B-frame), one stamped further below it is late.
constexpr double kReorderFrames = 16;
constexpr double kDefaultFrameRate = 25;

struct SttsEntry {
    uint32_t count;
    uint32_t delta;  // ms
};

// A run of samples with the same composition offset (ctts).
struct CttsEntry {
    uint32_t count;
    uint32_t offset;  // ms from the decode time to the presentation time
};

struct Mp4Track {
    bool present = false;
    std::vector<SttsEntry> stts;
    uint32_t open_count = 0;    // samples in the open time-to-sample entry
    uint32_t last_counted = 0;  // time of the latest sample counted into it
    std::vector<uint32_t> sizes;
    std::vector<uint64_t> offsets;
    std::vector<uint32_t> sync;  // 1-based sample numbers (video)
    // Video: each sample's presentation time stamp in decode order. The
    // decode times (stts) are made of them, sorted, at close; where the
    // order differs, ctts gives each sample's offset and the edit list
    // starts the presentation at the first picture.
    std::vector<uint32_t> times;
    std::vector<CttsEntry> ctts;
    uint32_t edit_start = 0;  // media time of the first presented picture

    int width = 0;  // video
    int height = 0;
    uint32_t reorder_ms = 0;  // how far below the highest time a reordered picture may lie
    char entry[5] = {};       // audio sample entry type
    int channels = 0;
    int sample_rate = 0;

    uint64_t Duration() const
    {
        uint64_t sum = 0;
        for (const SttsEntry& e : stts)
            sum += uint64_t(e.count) * e.delta;
        return sum;
    }
};

}  // namespace

struct mp4_movie {
    Mp4Track video;
    Mp4Track audio;
    std::vector<uint8_t> avcc;  // body of the avcC box
};

namespace {

void PushEntry(Mp4Track& t, uint32_t count, uint32_t delta)
{
    if (count == 0)
        return;
    if (!t.stts.empty() && t.stts.back().delta == delta)
        t.stts.back().count += count;
    else
        t.stts.push_back({count, delta});
}

// `count` samples that together last exactly `span` ms: the deltas differ by
// at most 1 ms and add up to the span, so the track never drifts from the
// time stamps.
void PushSpan(Mp4Track& t, uint32_t span, uint32_t count)
{
    const uint32_t delta = span / count;
    const uint32_t longer = span % count;
    PushEntry(t, count - longer, delta);
    PushEntry(t, longer, delta + 1);
}

// Counts a sample with time `ts` (not below the window start) into the
// track's time-to-sample table. A sample 5000 ms or more past the window
// start ends the open entry (the samples before it span exactly up to it)
// and opens the next window. So does a sample after a gap, twice the
// window's mean interval or more past the sample before it (a picture a
// recording did not hold, as at the end of a group of B-frames cut short,
// or frames lost to damage or to an outage): the samples before that one
// span up to it, it lasts the gap, and the pictures after the gap keep
// their own times instead of the window's mean spreading the gap over them.
void CountSample(Mp4Track& t, uint32_t& window_start, uint32_t ts)
{
    const uint32_t last = t.last_counted;
    t.last_counted = ts;
    if (t.open_count == 0) {
        window_start = ts;
        t.open_count = 1;
    } else if (ts - window_start >= kWindowMs) {
        PushSpan(t, ts - window_start, t.open_count);
        window_start = ts;
        t.open_count = 1;
    } else if (t.open_count > 1 && uint64_t(ts - last) * (t.open_count - 1) >= 2 * uint64_t(last - window_start)) {
        PushSpan(t, last - window_start, t.open_count - 1);
        PushEntry(t, 1, ts - last);
        window_start = ts;
        t.open_count = 1;
    } else {
        ++t.open_count;
    }
}

// Ends the open entry at close: its samples span up to the highest time
// stamp, and the last sample lasts one mean interval.
void CloseWindow(Mp4Track& t, uint32_t window_start, uint32_t highest)
{
    if (t.open_count == 0)
        return;
    const uint32_t span = highest - window_start;
    if (t.open_count > 1) {
        PushSpan(t, span, t.open_count - 1);
        PushEntry(t, 1, span / (t.open_count - 1));
    } else {
        PushEntry(t, 1, t.stts.empty() ? 1 : t.stts.back().delta);
    }
    t.open_count = 0;
}

// The video track's time tables: decode times from the presentation times
// in their presented order (the same windows as for audio), and where the
// stream's decode order differs from that order, composition offsets that
// bring each sample to its own time. The offsets are kept non-negative by
// adding the largest lead of a decode time over its presentation time; the
// edit list takes that lead off again.
void TimeVideo(Mp4Track& t, uint32_t& window_start, uint32_t highest)
{
    if (t.times.empty())
        return;
    std::vector<uint32_t> presented = t.times;
    std::stable_sort(presented.begin(), presented.end());
    for (uint32_t ts : presented)
        CountSample(t, window_start, ts);
    CloseWindow(t, window_start, highest);
    if (presented == t.times)
        return;

    std::vector<int64_t> offsets;
    offsets.reserve(t.times.size());
    int64_t lead = 0;
    uint64_t decode_time = 0;
    size_t sample = 0;
    for (const SttsEntry& e : t.stts) {
        for (uint32_t k = 0; k < e.count; ++k, ++sample, decode_time += e.delta) {
            const int64_t offset = int64_t(t.times[sample] - t.times[0]) - int64_t(decode_time);
            offsets.push_back(offset);
            lead = std::max(lead, -offset);
        }
    }
    for (const int64_t offset : offsets) {
        const uint32_t shifted = uint32_t(offset + lead);
        if (!t.ctts.empty() && t.ctts.back().offset == shifted)
            ++t.ctts.back().count;
        else
            t.ctts.push_back({1, shifted});
    }
    t.edit_start = uint32_t(lead);
}

// The record, and so its file, belongs to one thread at a time: a frame is
// written in several pieces, none of which need take the stream's lock.
bool Write(mp4_tag* mp4, const void* data, size_t size)
{
    if (fwrite_unlocked(data, 1, size, mp4->file) != size) {
        mp4->write_failed = 1;
        return false;
    }
    return true;
}

template <class T>
void StoreCopy(uint8_t*& copy, T& copy_length, const uint8_t* nal, size_t size)
{
    if (copy || size > 0xFFFF)
        return;
    copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy)
        return;
    std::memcpy(copy, nal, size);
    copy_length = T(size);
}

void BuildAvcc(mp4_tag* mp4)
{
    std::vector<uint8_t>& c = mp4->movie->avcc;
    c = {1, mp4->sps[1], mp4->sps[2], mp4->sps[3], 0xFF, 0xE1,
         uint8_t(mp4->sps_length >> 8), uint8_t(mp4->sps_length)};
    c.insert(c.end(), mp4->sps, mp4->sps + mp4->sps_length);
    c.insert(c.end(), {1, uint8_t(mp4->pps_length >> 8), uint8_t(mp4->pps_length)});
    c.insert(c.end(), mp4->pps, mp4->pps + mp4->pps_length);
    mp4->config_built = 1;
}

// Sampling-frequency index of ISO/IEC 14496-3 nearest to the rate.
uint8_t AacFrequencyIndex(int rate)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000, 7350};
    uint8_t best = 0;
    for (uint8_t i = 1; i < sizeof kRates / sizeof kRates[0]; ++i)
        if (std::abs(kRates[i] - rate) < std::abs(kRates[best] - rate))
            best = i;
    return best;
}

// Box writing into one buffer: Begin returns where the box starts, End
// patches its size.
class BoxWriter {
public:
    ByteWriter b;
    size_t Begin(const char* type)
    {
        size_t at = b.Size();
        b.Be32(0);
        b.FourCc(type);
        return at;
    }
    size_t BeginFull(const char* type, uint8_t version, uint32_t flags)
    {
        size_t at = Begin(type);
        b.Be32(uint32_t(version) << 24 | flags);
        return at;
    }
    void End(size_t at) { b.PatchBe32(at, uint32_t(b.Size() - at)); }
};

void UnityMatrix(ByteWriter& b)
{
    const uint32_t m[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
    for (uint32_t v : m)
        b.Be32(v);
}

void WriteVideoEntry(BoxWriter& w, const mp4_movie& movie)
{
    const Mp4Track& t = movie.video;
    size_t entry = w.Begin("avc1");
    w.b.Zeros(6);
    w.b.Be16(1);    // data reference index
    w.b.Zeros(16);  // pre-defined and reserved
    w.b.Be16(uint16_t(t.width));
    w.b.Be16(uint16_t(t.height));
    w.b.Be32(0x00480000);  // 72 dpi
    w.b.Be32(0x00480000);
    w.b.Be32(0);
    w.b.Be16(1);       // frame count
    w.b.Zeros(32);     // compressor name
    w.b.Be16(24);      // depth
    w.b.Be16(0xFFFF);  // pre-defined -1
    size_t avcc = w.Begin("avcC");
    w.b.Bytes(movie.avcc.data(), movie.avcc.size());
    w.End(avcc);
    w.End(entry);
}

void WriteEsds(BoxWriter& w, const Mp4Track& t)
{
    const uint32_t bit_rate = uint32_t(t.channels) * uint32_t(t.sample_rate);
    const uint8_t index = AacFrequencyIndex(t.sample_rate);
    const uint8_t channels = uint8_t(std::clamp(t.channels, 1, 7));
    size_t esds = w.BeginFull("esds", 0, 0);
    w.b.U8(3);  // ES descriptor
    w.b.U8(25);
    w.b.Be16(0);  // ES id
    w.b.U8(0);    // flags
    w.b.U8(4);    // decoder configuration descriptor
    w.b.U8(17);
    w.b.U8(0x40);        // MPEG-4 audio
    w.b.U8(5 << 2 | 1);  // audio stream
    w.b.Be24(0);         // buffer size
    w.b.Be32(bit_rate);  // maximum bit rate
    w.b.Be32(bit_rate);  // average bit rate
    w.b.U8(5);           // decoder-specific info: AudioSpecificConfig
    w.b.U8(2);
    w.b.U8(uint8_t(2 << 3 | index >> 1));  // AAC LC
    w.b.U8(uint8_t((index & 1) << 7 | channels << 3));
    w.b.U8(6);  // SL configuration descriptor
    w.b.U8(1);
    w.b.U8(2);
    w.End(esds);
}

void WriteAudioEntry(BoxWriter& w, const Mp4Track& t)
{
    const bool aac = std::strcmp(t.entry, "mp4a") == 0;
    size_t entry = w.Begin(t.entry);
    w.b.Zeros(6);
    w.b.Be16(1);   // data reference index
    w.b.Zeros(8);  // version 0, revision, vendor
    w.b.Be16(uint16_t(t.channels));
    w.b.Be16(std::strcmp(t.entry, "raw ") == 0 ? 8 : 16);
    w.b.Be16(0);  // compression id
    w.b.Be16(0);  // packet size
    w.b.Be32(uint32_t(t.sample_rate) << 16);
    if (aac)
        WriteEsds(w, t);
    w.End(entry);
}

// A table of runs (stts, ctts): the entry count, then each run's sample
// count and value.
template <class Entry>
void WriteRuns(BoxWriter& w, const char* type, const std::vector<Entry>& runs, uint32_t Entry::*value)
{
    size_t box = w.BeginFull(type, 0, 0);
    w.b.Be32(uint32_t(runs.size()));
    for (const Entry& e : runs) {
        w.b.Be32(e.count);
        w.b.Be32(e.*value);
    }
    w.End(box);
}

void WriteTrack(BoxWriter& w, const mp4_movie& movie, const Mp4Track& t, uint32_t track_id,
                bool video, bool offsets64)
{
    const uint64_t duration = t.Duration();
    size_t trak = w.Begin("trak");

    size_t tkhd = w.BeginFull("tkhd", 0, 1);
    w.b.Be32(0);  // creation time
    w.b.Be32(0);  // modification time
    w.b.Be32(track_id);
    w.b.Be32(0);
    w.b.Be32(uint32_t(duration));
    w.b.Zeros(8);
    w.b.Be16(0);                   // layer
    w.b.Be16(0);                   // alternate group
    w.b.Be16(video ? 0 : 0x0100);  // volume
    w.b.Be16(0);
    UnityMatrix(w.b);
    w.b.Be32(video ? uint32_t(t.width) << 16 : 0);
    w.b.Be32(video ? uint32_t(t.height) << 16 : 0);
    w.End(tkhd);

    if (!t.ctts.empty()) {
        // One edit: the whole media from the first presented picture on.
        size_t edts = w.Begin("edts");
        size_t elst = w.BeginFull("elst", 0, 0);
        w.b.Be32(1);
        w.b.Be32(uint32_t(duration));  // segment duration (movie time scale)
        w.b.Be32(t.edit_start);        // media time
        w.b.Be32(0x00010000);          // rate 1.0
        w.End(elst);
        w.End(edts);
    }

    size_t mdia = w.Begin("mdia");
    size_t mdhd = w.BeginFull("mdhd", 0, 0);
    w.b.Be32(0);
    w.b.Be32(0);
    w.b.Be32(kTimeScale);
    w.b.Be32(uint32_t(duration));
    w.b.Be16(0x55C4);  // "und"
    w.b.Be16(0);
    w.End(mdhd);

    size_t hdlr = w.BeginFull("hdlr", 0, 0);
    w.b.Be32(0);
    w.b.FourCc(video ? "vide" : "soun");
    w.b.Zeros(12);
    w.b.Bytes(video ? "video" : "sound", 6);
    w.End(hdlr);

    size_t minf = w.Begin("minf");
    if (video) {
        size_t vmhd = w.BeginFull("vmhd", 0, 1);
        w.b.Zeros(8);
        w.End(vmhd);
    } else {
        size_t smhd = w.BeginFull("smhd", 0, 0);
        w.b.Zeros(4);
        w.End(smhd);
    }
    size_t dinf = w.Begin("dinf");
    size_t dref = w.BeginFull("dref", 0, 0);
    w.b.Be32(1);
    size_t url = w.BeginFull("url ", 0, 1);  // media in this file
    w.End(url);
    w.End(dref);
    w.End(dinf);

    size_t stbl = w.Begin("stbl");
    size_t stsd = w.BeginFull("stsd", 0, 0);
    w.b.Be32(1);
    if (video)
        WriteVideoEntry(w, movie);
    else
        WriteAudioEntry(w, t);
    w.End(stsd);

    WriteRuns(w, "stts", t.stts, &SttsEntry::delta);
    if (!t.ctts.empty())
        WriteRuns(w, "ctts", t.ctts, &CttsEntry::offset);

    if (video) {
        size_t stss = w.BeginFull("stss", 0, 0);
        w.b.Be32(uint32_t(t.sync.size()));
        for (uint32_t n : t.sync)
            w.b.Be32(n);
        w.End(stss);
    }

    size_t stsc = w.BeginFull("stsc", 0, 0);  // every sample is its own chunk
    w.b.Be32(1);
    w.b.Be32(1);
    w.b.Be32(1);
    w.b.Be32(1);
    w.End(stsc);

    size_t stsz = w.BeginFull("stsz", 0, 0);
    w.b.Be32(0);
    w.b.Be32(uint32_t(t.sizes.size()));
    for (uint32_t s : t.sizes)
        w.b.Be32(s);
    w.End(stsz);

    size_t stco = w.BeginFull(offsets64 ? "co64" : "stco", 0, 0);
    w.b.Be32(uint32_t(t.offsets.size()));
    for (uint64_t o : t.offsets) {
        if (offsets64)
            w.b.Be64(o);
        else
            w.b.Be32(uint32_t(o));
    }
    w.End(stco);

    w.End(stbl);
    w.End(minf);
    w.End(mdia);
    w.End(trak);
}

void BuildMovieBox(const mp4_tag& mp4, BoxWriter& w)
{
    const mp4_movie& movie = *mp4.movie;
    const bool video = movie.video.present && !movie.video.sizes.empty() && mp4.config_built;
    const bool audio = movie.audio.present && !movie.audio.sizes.empty();
    const bool offsets64 = mp4.mdat_start + mp4.mdat_size > 0xFFFFFFFFull;
    const uint64_t duration = std::max(video ? movie.video.Duration() : 0,
                                       audio ? movie.audio.Duration() : 0);

    size_t moov = w.Begin("moov");
    size_t mvhd = w.BeginFull("mvhd", 0, 0);
    w.b.Be32(0);
    w.b.Be32(0);
    w.b.Be32(kTimeScale);
    w.b.Be32(uint32_t(duration));
    w.b.Be32(0x00010000);  // rate 1.0
    w.b.Be16(0x0100);      // volume 1.0
    w.b.Zeros(10);
    UnityMatrix(w.b);
    w.b.Zeros(24);
    w.b.Be32(1 + uint32_t(video) + uint32_t(audio));  // next track id
    w.End(mvhd);

    uint32_t track_id = 1;
    if (video)
        WriteTrack(w, movie, movie.video, track_id++, true, offsets64);
    if (audio)
        WriteTrack(w, movie, movie.audio, track_id, false, offsets64);
    w.End(moov);
}

bool FinishFile(mp4_tag* mp4)
{
    if (!mp4->movie)
        return true;
    mp4_movie& movie = *mp4->movie;
    TimeVideo(movie.video, mp4->video_window_start_ms, mp4->highest_video_ts_ms);
    CloseWindow(movie.audio, mp4->audio_window_start_ms, mp4->highest_audio_ts_ms);
    BoxWriter w;
    BuildMovieBox(*mp4, w);
    std::clearerr(mp4->file);
    if (std::fseek(mp4->file, long(mp4->mdat_start + mp4->mdat_size), SEEK_SET) != 0 ||
        !Write(mp4, w.b.Data(), w.b.Size()))
        return false;

    ByteWriter head;
    long at = long(mp4->mdat_start);
    if (mp4->mdat_size <= 0xFFFFFFFFull) {
        head.Be32(uint32_t(mp4->mdat_size));
    } else {
        // The free box in front turns into the 64-bit form of the mdat header;
        // the samples stay where they are.
        at -= 8;
        head.Be32(1);
        head.FourCc("mdat");
        head.Be64(mp4->mdat_size + 8);
    }
    return std::fseek(mp4->file, at, SEEK_SET) == 0 && Write(mp4, head.Data(), head.Size());
}

}  // namespace

int MP4_Open(mp4_tag* mp4, const char* path)
{
    if (!mp4->file)
        mp4->file = muxkit::OpenOwnFile(path, mp4->file_buffer);
    return mp4->file ? 0 : -1;
}

int MP4_Init(mp4_tag* mp4, bool)
{
    if (!mp4->file || mp4->movie)
        return -1;
    mp4->movie = new (std::nothrow) mp4_movie;
    if (!mp4->movie)
        return -1;
    mp4->mdat_start = kMdatStart;
    mp4->mdat_size = 8;
    return NoThrow(-1, [&] {
        ByteWriter b;
        b.Be32(24);
        b.FourCc("ftyp");
        b.FourCc("isom");
        b.Be32(1);  // minor version
        b.FourCc("isom");
        b.FourCc("avc1");
        b.Be32(8);
        b.FourCc("free");
        b.Be32(0);  // mdat size, patched at close
        b.FourCc("mdat");
        return Write(mp4, b.Data(), b.Size()) ? 0 : -1;
    });
}

void MP4_set_video(mp4_tag* mp4, int width, int height, double frame_rate, const char*)
{
    if (!mp4->movie)
        return;
    Mp4Track& t = mp4->movie->video;
    t.present = true;
    t.width = width;
    t.height = height;
    const double rate = frame_rate >= 1 && frame_rate <= 1000 ? frame_rate : kDefaultFrameRate;
    t.reorder_ms = uint32_t(kReorderFrames * 1000 / rate);
}

void MP4_set_audio(mp4_tag* mp4, int channels, long sample_rate, int bits_per_sample, int format)
{
    if (!mp4->movie || channels <= 0 || sample_rate <= 0 || sample_rate > 65535)
        return;
    const char* entry = nullptr;
    if (format == 1 && bits_per_sample == 16)
        entry = "sowt";
    else if (format == 1 && bits_per_sample == 8)
        entry = "raw ";
    else if (format == 6)
        entry = "alaw";
    else if (format == 7)
        entry = "ulaw";
    else if (format == kAacFormat)
        entry = "mp4a";
    if (!entry)
        return;
    Mp4Track& t = mp4->movie->audio;
    t.present = true;
    std::memcpy(t.entry, entry, 5);
    t.channels = channels;
    t.sample_rate = int(sample_rate);
}

void MP4_Set_fps(mp4_tag*, double) {}

long MP4_write_frame(mp4_tag* mp4, const unsigned char* data, long length, unsigned long timestamp_ms,
                     bool key_frame)
{
    return NoThrow(0L, [&]() -> long {
        if (!mp4->file || !mp4->movie || !mp4->movie->video.present || length <= 0 || mp4->write_failed)
            return 0;
        Mp4Track& t = mp4->movie->video;
        const uint32_t ts = uint32_t(timestamp_ms);
        const bool late = !t.sizes.empty() && (ts < mp4->first_video_ts_ms ||
                                               uint64_t(ts) + t.reorder_ms < mp4->highest_video_ts_ms);
        if (late || t.sizes.size() >= kMaxVideoSamples)
            return 0;
        NalUnitReader reader(data, size_t(length));
        if (!reader.StartsWithStartCode())
            return 0;

        struct Span {
            const uint8_t* data;
            uint32_t size;
        };
        // Kept from frame to frame, so that a frame costs no allocation.
        thread_local std::vector<Span> nals;
        nals.clear();
        bool idr = false;
        bool led_by_sps = false;
        bool first = true;
        uint64_t nal_bytes = 0;
        const uint8_t* nal;
        size_t size;
        while (reader.Next(nal, size)) {
            const int type = nal[0] & 0x1F;
            led_by_sps = led_by_sps || (first && type == 7);
            first = false;
            if (type == 7) {
                StoreCopy(mp4->sps, mp4->sps_length, nal, size);
            } else if (type == 8) {
                StoreCopy(mp4->pps, mp4->pps_length, nal, size);
            } else {
                idr = idr || type == 5;
                nals.push_back({nal, uint32_t(size)});
                nal_bytes += size;
            }
        }
        if (!mp4->config_built && mp4->sps && mp4->pps && mp4->sps_length >= 4)
            BuildAvcc(mp4);
        const bool sync = key_frame || idr || led_by_sps;
        if (nals.empty() || (t.sizes.empty() && !(sync && mp4->config_built)))
            return 0;

        const uint64_t offset = mp4->mdat_start + mp4->mdat_size;
        uint64_t sample_size = 0;
        for (const Span& s : nals) {
            const unsigned char prefix[4] = {uint8_t(s.size >> 24), uint8_t(s.size >> 16),
                                             uint8_t(s.size >> 8), uint8_t(s.size)};
            if (!Write(mp4, prefix, 4) || !Write(mp4, s.data, s.size))
                return 0;
            sample_size += 4 + s.size;
        }
        t.sizes.push_back(uint32_t(sample_size));
        t.offsets.push_back(offset);
        mp4->mdat_size += sample_size;
        if (sync)
            t.sync.push_back(uint32_t(t.sizes.size()));
        t.times.push_back(ts);
        if (t.sizes.size() == 1)
            mp4->first_video_ts_ms = ts;
        mp4->highest_video_ts_ms = std::max(mp4->highest_video_ts_ms, ts);
        return long(nal_bytes);
    });
}

long MP4_write_audio(mp4_tag* mp4, const unsigned char* data, long length, unsigned long timestamp_ms)
{
    return NoThrow(0L, [&]() -> long {
        if (!mp4->file || !mp4->movie || !mp4->movie->audio.present || length <= 0 ||
            length > 0x7FFFFFFF || mp4->write_failed)
            return 0;
        Mp4Track& t = mp4->movie->audio;
        if (t.sizes.size() >= kMaxAudioSamples)
            return 0;
        const uint64_t offset = mp4->mdat_start + mp4->mdat_size;
        if (!Write(mp4, data, size_t(length)))
            return 0;
        t.sizes.push_back(uint32_t(length));
        t.offsets.push_back(offset);
        mp4->mdat_size += uint64_t(length);
        // A block stamped earlier than one before it counts at the highest time.
        uint32_t ts = uint32_t(timestamp_ms);
        if (t.sizes.size() == 1)
            mp4->first_audio_ts_ms = mp4->highest_audio_ts_ms = ts;
        ts = std::max(ts, mp4->highest_audio_ts_ms);
        CountSample(t, mp4->audio_window_start_ms, ts);
        mp4->highest_audio_ts_ms = ts;
        return length;
    });
}

int MP4_close(mp4_tag* mp4)
{
    if (!mp4->file)
        return -1;
    bool ok = NoThrow(false, [&] { return FinishFile(mp4); });
    ok = muxkit::CloseOwnFile(mp4->file, mp4->file_buffer) && ok && !mp4->write_failed;
    delete mp4->movie;
    mp4->movie = nullptr;
    std::free(mp4->sps);
    std::free(mp4->pps);
    mp4->sps = mp4->pps = nullptr;
    mp4->sps_length = mp4->pps_length = 0;
    mp4->config_built = 0;
    return ok ? 0 : -1;
}
