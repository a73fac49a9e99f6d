#pragma once
// A record file with pictures Devlink can decode: ffmpeg encodes its test
// pattern as H.264 (320 x 240, 25 fps, a key frame every second, access
// unit delimiters between the pictures) and the record writer stores each
// picture as a frame, indexing the key frames.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "media/RecordFileFormat.h"
#include "media/RecordFileWriter.h"
#include "media/tests/MediaPeer.h"

namespace playback::testing {

// The pictures of an Annex B stream cut at its access unit delimiters.
inline std::vector<std::vector<std::uint8_t>> AccessUnits(const std::vector<std::uint8_t>& stream)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 1 &&
            (stream[i + 4] & 0x1F) == 9)
            starts.push_back(i);
    std::vector<std::vector<std::uint8_t>> units;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
        units.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           stream.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

inline bool HasIdr(const std::vector<std::uint8_t>& unit)
{
    for (std::size_t i = 0; i + 3 < unit.size(); ++i)
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5)
            return true;
    return false;
}

// Writes `seconds` of the pattern to `path`; false when ffmpeg or the
// writer fails.
inline bool WritePlayableRecord(const std::filesystem::path& path, int seconds)
{
    const std::filesystem::path raw = path.string() + ".264";
    if (devlink::testing::Ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", std::to_string(seconds),
                                  "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-bf", "0", "-pix_fmt",
                                  "yuv420p", "-x264-params", "aud=1", "-f", "h264", raw.string()}) != 0)
        return false;
    const auto units = AccessUnits(devlink::testing::ReadFile(raw));
    std::filesystem::remove(raw);
    if (units.empty())
        return false;
    devlink::RecordFileWriter writer;
    if (!writer.Open(path.string()))
        return false;
    devlink::RecordFileHeader h;
    h.videoType = devlink::kVideoH264;
    h.width = 320;
    h.height = 240;
    h.sourceKind = 1;
    h.frameRate = 25;
    bool ok = writer.WriteHeader(h);
    for (std::size_t i = 0; ok && i < units.size(); ++i) {
        devlink::RecordFrameHeader v;
        v.kind = devlink::RecordFrameHeader::kVideo;
        const bool key = HasIdr(units[i]);
        v.type = key ? devlink::recordfile::kKeyFrameType : 1;
        v.width = 320;
        v.height = 240;
        v.timeStamp = static_cast<std::uint32_t>(i * 40);
        v.length = static_cast<std::uint32_t>(units[i].size());
        if (key)
            writer.AddIndex(v.timeStamp);
        ok = writer.WriteFrame(v, units[i]);
    }
    writer.Close();
    return ok;
}

}  // namespace playback::testing
