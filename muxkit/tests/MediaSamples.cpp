/*
 * Makes the test media by running ffmpeg and keeps the results in memory. Make() runs the tool in
 * a temporary directory and returns the bytes of its output; the video streams are then cut into
 * frames, while the audio stays one block of raw samples. The results live in function-local
 * statics, so they are made on the first call and the references returned stay valid until the
 * program ends.
 */
#include "muxkit/tests/MediaSamples.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "muxkit/src/NalUnitReader.h"
#include "muxkit/tests/TestDir.h"
#include "muxkit/tests/ToolRun.h"

namespace {

// A file that cannot be opened gives an empty vector, which Make() treats as a failure.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Throws if ffmpeg fails or leaves no data, so the splitters below get a non-empty stream. The
// bytes are read while the directory object still exists.
std::vector<uint8_t> Make(const std::string& name, const std::string& args)
{
    const TestDir dir;
    const std::string path = dir.Path() + "/" + name;
    ToolRun run("ffmpeg -nostdin -v error -y " + args + " '" + path + "'");
    std::vector<uint8_t> bytes = ReadAll(path);
    if (run.status != 0 || bytes.empty())
        throw std::runtime_error("ffmpeg could not make " + name + ": " + run.err);
    return bytes;
}

// Splits an Annex-B stream at its access unit delimiters (which the encoders
// were asked to emit) and drops the delimiters.
std::vector<MediaSamples::Frame> SplitAccessUnits(const std::vector<uint8_t>& stream, bool h265)
{
    std::vector<MediaSamples::Frame> frames;
    muxkit::NalUnitReader reader(stream.data(), stream.size());
    const uint8_t* nal;
    size_t size;
    while (reader.Next(nal, size)) {
        // H.264 keeps the type in the low five bits, H.265 in the six bits above the lowest one:
        // 0x46 >> 1 is 35, its access unit delimiter.
        const int type = h265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
        if (type == (h265 ? 35 : 9)) {
            frames.emplace_back();
            continue;
        }
        // Units ahead of the first delimiter still need a frame to go into.
        if (frames.empty())
            frames.emplace_back();
        static const uint8_t kStartCode[] = {0, 0, 0, 1};
        frames.back().insert(frames.back().end(), kStartCode, kStartCode + 4);
        frames.back().insert(frames.back().end(), nal, nal + size);
    }
    return frames;
}

// A picture starts at FF D8 FF. The search begins at index 1, so the marker of the first picture
// does not cut off an empty frame, and the last picture is added after the loop because no marker
// follows it.
std::vector<MediaSamples::Frame> SplitJpeg(const std::vector<uint8_t>& stream)
{
    std::vector<MediaSamples::Frame> frames;
    size_t start = 0;
    for (size_t i = 1; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0xFF && stream[i + 1] == 0xD8 && stream[i + 2] == 0xFF) {
            frames.emplace_back(stream.begin() + long(start), stream.begin() + long(i));
            start = i;
        }
    }
    frames.emplace_back(stream.begin() + long(start), stream.end());
    return frames;
}

}  // namespace

namespace {

// 25 frames per second for 2 s give the 50 frames of kFrames. The trailing space separates these
// arguments from the codec options appended to them.
const std::string kVideo = "-f lavfi -i testsrc=size=320x240:rate=25 -t 2 ";
const std::string kAudio = "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 1 ";

}  // namespace

// Without B-frames the decode order is also the display order, so callers can give the frames
// rising time stamps. aud=1 is required: SplitAccessUnits() finds the frame borders by the
// delimiters. If Make() throws, the static stays unset and the next call tries again.
const std::vector<MediaSamples::Frame>& MediaSamples::H264()
{
    static const auto frames = SplitAccessUnits(
        Make("in.h264", kVideo + "-c:v libx264 -preset ultrafast -bf 0 -g 25 -x264-params aud=1 -f h264"),
        false);
    return frames;
}

const std::vector<MediaSamples::Frame>& MediaSamples::H265()
{
    static const auto frames = SplitAccessUnits(
        Make("in.hevc", kVideo + "-c:v libx265 -preset ultrafast "
                                 "-x265-params aud=1:bframes=0:keyint=25:log-level=error -f hevc"),
        true);
    return frames;
}

const std::vector<MediaSamples::Frame>& MediaSamples::Mjpeg()
{
    static const auto frames =
        SplitJpeg(Make("in.mjpeg", kVideo + "-c:v mjpeg -pix_fmt yuvj420p -q:v 5 -f mjpeg"));
    return frames;
}

// 2 s at 8000 samples of 2 bytes are 32000 bytes; A-law and mu-law take one byte a sample, so half
// of that.
const std::vector<uint8_t>& MediaSamples::Pcm16()
{
    static const auto bytes = Make("in.s16", kAudio + "-c:a pcm_s16le -f s16le");
    return bytes;
}

const std::vector<uint8_t>& MediaSamples::Alaw()
{
    static const auto bytes = Make("in.alaw", kAudio + "-c:a pcm_alaw -f alaw");
    return bytes;
}

const std::vector<uint8_t>& MediaSamples::Mulaw()
{
    static const auto bytes = Make("in.mulaw", kAudio + "-c:a pcm_mulaw -f mulaw");
    return bytes;
}
