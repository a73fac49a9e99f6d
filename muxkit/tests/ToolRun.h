#pragma once
// Runs the outside validators (ffprobe, ffmpeg, mediainfo, flvmeta, sox) on
// files written by the tests and hands back their exit status and output.

#include <string>
#include <vector>

class ToolRun {
public:
    // Runs `command` through the shell (test-made arguments only), stdout and
    // stderr captured apart.
    explicit ToolRun(const std::string& command);

    int status = -1;
    std::string out;
    std::string err;

    // What ffprobe reports of a file.
    struct Probe {
        std::string errors;               // ffprobe's own error output
        std::vector<std::string> codecs;  // codec name per stream, in order
        int video_frames = -1;            // frames of the first video stream
        double duration_s = -1;           // of the container
        int key_frames = -1;              // key packets of the first video stream
    };
    static Probe ProbeFile(const std::string& path);

    // ffmpeg decodes every stream to the null sink; the text is empty when
    // no error was reported.
    static std::string DecodeErrors(const std::string& path);
};
