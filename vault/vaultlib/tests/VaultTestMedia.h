#pragma once
// Test helpers: record files written by the recording code from streams
// that ffmpeg encodes, record roots under a temporary suite home, and
// running outside programs.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "media/RecordFileWriter.h"
#include "paths/Paths.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace vault::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using tarvo::testsupport::ReadFile;
using tarvo::testsupport::ReadText;

// Runs a program on PATH; stdout (and stderr when errToOut) to a file when
// given. Gives its exit status, -1 when it did not run or was killed.
inline int Run(std::vector<std::string> args, const fs::path& out = {}, bool errToOut = false)
{
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    redirect.errToOut = errToOut;
    return tarvo::testsupport::RunProgram(std::move(args), redirect);
}

struct AccessUnit {
    Bytes bytes;
    bool key = false;
};

// Cuts an Annex B stream of one slice per picture into access units.
inline std::vector<AccessUnit> SplitAccessUnits(const Bytes& s, bool h265)
{
    std::vector<AccessUnit> units;
    AccessUnit current;
    size_t i = 0;
    std::vector<size_t> starts;
    for (; i + 3 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t from = starts[k];
        const size_t to = k + 1 < starts.size() ? starts[k + 1] : s.size();
        const size_t h = from + (s[from + 2] == 1 ? 3 : 4);
        const unsigned type = h265 ? (s[h] >> 1) & 0x3F : s[h] & 0x1F;
        // Every NAL unit gets a four-byte start code, as the recorders store.
        if (s[from + 2] == 1)
            current.bytes.push_back(0);
        current.bytes.insert(current.bytes.end(), s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to));
        const bool slice = h265 ? type < 32 : (type >= 1 && type <= 5);
        if (h265 ? (type == 19 || type == 20) : type == 5)
            current.key = true;
        if (slice) {
            units.push_back(std::move(current));
            current = {};
        }
    }
    return units;
}

struct StreamShape {
    int seconds = 2;
    int fps = 25;
    int width = 320;
    int height = 240;
    bool h265 = false;
    int audioType = 2;    // 1 A-law, 2 mu-law, 8 AAC, 255 none
    int bitrateKbps = 0;  // 0: encoder default
};

// Encoded streams, made once per stream description in the process's work folder.
struct EncodedStream {
    std::vector<AccessUnit> video;
    std::vector<Bytes> audio;  // payloads with their 4-byte head, 40 ms each (AAC: 64 ms)
    int audioFrameMs = 40;
};

inline fs::path WorkDir()
{
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() / ("vault_test_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The name of a stream description's files in the work folder.
inline std::string StreamKey(const StreamShape& media)
{
    return std::to_string(media.seconds) + "_" + std::to_string(media.fps) + "_" + std::to_string(media.width) + "x" +
           std::to_string(media.height) + (media.h265 ? "_h265" : "_h264") + "_a" + std::to_string(media.audioType) +
           "_b" + std::to_string(media.bitrateKbps);
}

// The elementary video stream Encode made for the description.
inline fs::path EncodedVideo(const StreamShape& media)
{
    return WorkDir() / (StreamKey(media) + (media.h265 ? ".hevc" : ".h264"));
}

inline EncodedStream Encode(const StreamShape& media)
{
    const std::string key = StreamKey(media);
    static std::map<std::string, EncodedStream> cache;
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    EncodedStream out;
    const fs::path video = EncodedVideo(media);
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                     "testsrc2=size=" + std::to_string(media.width) + "x" + std::to_string(media.height) +
                                         ":rate=" + std::to_string(media.fps) + ":duration=" + std::to_string(media.seconds),
                                     "-pix_fmt", "yuv420p", "-threads", "1"};
    if (media.h265) {
        args.insert(args.end(), {"-c:v", "libx265", "-x265-params",
                                 "keyint=" + std::to_string(media.fps) + ":bframes=0:log-level=error:pools=1:frame-threads=1",
                                 "-f", "hevc"});
    } else {
        args.insert(args.end(), {"-c:v", "libx264", "-bf", "0", "-g", std::to_string(media.fps), "-x264-params",
                                 "sliced-threads=0:scenecut=0", "-f", "h264"});
    }
    if (media.bitrateKbps)
        args.insert(args.end() - 2, {"-b:v", std::to_string(media.bitrateKbps) + "k"});
    args.push_back(video.string());
    if (Run(args) != 0)
        return out;
    out.video = SplitAccessUnits(ReadFile(video), media.h265);
    if (media.audioType == 1 || media.audioType == 2) {
        const fs::path raw = WorkDir() / (key + ".g711");
        Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=8000:duration=" + std::to_string(media.seconds), "-f",
             media.audioType == 1 ? "alaw" : "mulaw", raw.string()});
        const Bytes samples = ReadFile(raw);
        for (size_t at = 0; at + 320 <= samples.size(); at += 320) {
            Bytes frame = {0, 1, 160, 0};
            frame.insert(frame.end(), samples.begin() + static_cast<long>(at), samples.begin() + static_cast<long>(at + 320));
            out.audio.push_back(std::move(frame));
        }
    } else if (media.audioType == 8) {
        // ADTS frames from ffmpeg, stored as a 4-byte head, the AU-header
        // section (16-bit length in bits, 13-bit size + 3-bit index) and the
        // raw access unit.
        out.audioFrameMs = 64;
        const fs::path adts = WorkDir() / (key + ".aac");
        Run({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(media.seconds), "-ac", "1", "-c:a", "aac",
             "-b:a", "32k", "-f", "adts", adts.string()});
        const Bytes s = ReadFile(adts);
        for (size_t at = 0; at + 7 <= s.size();) {
            const size_t length = ((s[at + 3] & 3u) << 11) | (s[at + 4] << 3) | (s[at + 5] >> 5);
            const size_t head = (s[at + 1] & 1) ? 7 : 9;
            if (length < head || at + length > s.size())
                break;
            const size_t au = length - head;
            Bytes frame = {0, 1, 0, 0, 0x00, 0x10, static_cast<uint8_t>(au >> 5), static_cast<uint8_t>((au & 0x1F) << 3)};
            frame.insert(frame.end(), s.begin() + static_cast<long>(at + head), s.begin() + static_cast<long>(at + length));
            if (frame.size() <= 1024)
                out.audio.push_back(std::move(frame));
            at += length;
        }
    }
    cache[key] = out;
    return out;
}

// Writes a record file of the stream with the recording code. Frame times
// start at startMs. withTrailer false leaves the file as a killed writer
// would (no index trailer).
inline bool WriteRecording(const fs::path& path, const StreamShape& media, bool withTrailer = true,
                           uint32_t startMs = 1000)
{
    const EncodedStream stream = Encode(media);
    if (stream.video.empty())
        return false;
    fs::create_directories(path.parent_path());
    devlink::RecordFileWriter writer;
    if (!writer.Open(path.string()))
        return false;
    devlink::RecordFileHeader header;
    header.videoType = media.h265 ? devlink::kVideoH265 : devlink::kVideoH264;
    header.audioType = static_cast<uint8_t>(media.audioType);
    header.width = static_cast<uint16_t>(media.width);
    header.height = static_cast<uint16_t>(media.height);
    header.frameRate = static_cast<uint8_t>(media.fps);
    writer.WriteHeader(header);
    size_t a = 0;
    for (size_t i = 0; i < stream.video.size(); ++i) {
        const uint32_t ts = startMs + static_cast<uint32_t>(i * 1000 / static_cast<size_t>(media.fps));
        while (a < stream.audio.size() && startMs + a * static_cast<size_t>(stream.audioFrameMs) <= ts) {
            devlink::RecordFrameHeader ah;
            ah.kind = devlink::RecordFrameHeader::kAudio;
            ah.type = static_cast<uint8_t>(media.audioType & 0x0F);
            ah.timeStamp = startMs + static_cast<uint32_t>(a * static_cast<size_t>(stream.audioFrameMs));
            writer.WriteFrame(ah, stream.audio[a]);
            ++a;
        }
        devlink::RecordFrameHeader vh;
        vh.kind = devlink::RecordFrameHeader::kVideo;
        vh.type = stream.video[i].key ? devlink::recordfile::kKeyFrameType : 0;
        vh.width = header.width;
        vh.height = header.height;
        vh.timeStamp = ts;
        if (stream.video[i].key)
            writer.AddIndex(ts);
        if (!writer.WriteFrame(vh, stream.video[i].bytes))
            return false;
    }
    const size_t entries = writer.Index().size();
    if (writer.Close() != devlink::RecordFileWriter::CloseResult::kComplete)
        return false;
    if (!withTrailer)  // as a killed writer leaves it
        fs::resize_file(path, fs::file_size(path) - devlink::recordfile::TrailerSize(entries));
    return true;
}

// The recorder's file name of a recording of device `device` (as the
// recorder sanitises it), channel `channel`, begun at `begin` (local time).
inline std::string RecordFileName(const std::string& device, int channel, std::time_t begin)
{
    std::tm tm{};
    localtime_r(&begin, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d_%02d_%02d_%02d_%02d_%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return tarvo::paths::SanitizeComponent(device) + "(10.0.0.5_554)_" + std::to_string(channel) + "_" + stamp + ".h264";
}

inline std::string DateFolder(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

inline void SetModified(const fs::path& path, std::time_t when)
{
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A suite home in a fresh temporary folder with record drive D there.
// Points TARVO_HOME at it for the life of the object.
class TempRecordRoot {
public:
    explicit TempRecordRoot(const std::string& name)
    {
        m_home = WorkDir() / name;
        fs::remove_all(m_home);
        fs::create_directories(m_home / "drive_d");
        ::setenv("TARVO_HOME", m_home.c_str(), 1);
        tarvo::paths::SetRecordDriveRoot('D', m_home / "drive_d");
    }
    ~TempRecordRoot() { fs::remove_all(m_home); }
    fs::path Drive() const { return m_home / "drive_d"; }
    // Path of a recording: Record/<folder>/<date folder of begin>/<name>.
    fs::path FilePath(const std::string& folder, const std::string& device, int channel, std::time_t begin) const
    {
        return Drive() / "Record" / folder / DateFolder(begin) / RecordFileName(device, channel, begin);
    }

private:
    fs::path m_home;
};

}  // namespace vault::testing
