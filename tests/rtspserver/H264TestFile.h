#pragma once
// Encodes a moving test picture into an H.264 Annex B file with ffmpeg's
// libx264, for the test server's file mounts (RtspServerOptions::fileMounts):
// serving it costs no encoding, so many streams stay cheap for the server.
// One slice per picture, no B pictures, SPS and PPS before every key frame;
// the picture carries moving grain so the stream keeps its bit rate.

#include <filesystem>

namespace rtspserver {

struct H264TestFile {
    int width = 1280;
    int height = 720;
    int fps = 25;
    int gop = 25;     // pictures per key frame
    int kbps = 4000;  // average and maximum bit rate
    int seconds = 4;  // length; the server loops it

    // Writes the file (replacing it); false when ffmpeg failed.
    bool Write(const std::filesystem::path& path) const;
};

}  // namespace rtspserver
