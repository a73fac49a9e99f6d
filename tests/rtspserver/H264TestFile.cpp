/*
 * Builds an ffmpeg command line from the struct's fields, runs it and reports whether it exited
 * with zero. The picture source is generated inside ffmpeg, so no input file is needed.
 */
#include "rtspserver/H264TestFile.h"

#include "support/RunProgram.h"

#include <string>

namespace rtspserver {

bool H264TestFile::Write(const std::filesystem::path& path) const
{
    const std::string rate = std::to_string(kbps) + "k";
    // Moving grain keeps the encoder at its bit rate: the plain test
    // picture compresses below it.
    const std::string source = "testsrc2=size=" + std::to_string(width) + "x" + std::to_string(height) +
                               ":rate=" + std::to_string(fps) + ",noise=alls=12:allf=t";
    // The generated source never ends by itself, so -t is what lets ffmpeg finish. The rate buffer
    // holds half a second: 4000 kbps gives 2000k.
    return tarvo::testsupport::RunProgram(
               {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                "-f", "lavfi", "-i", source, "-t", std::to_string(seconds),
                "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency",
                "-x264-params", "sliced-threads=0:repeat-headers=1",
                "-pix_fmt", "yuv420p", "-g", std::to_string(gop), "-bf", "0",
                "-b:v", rate, "-maxrate", rate, "-bufsize", std::to_string(kbps / 2) + "k",
                "-f", "h264", path.string()}) == 0;
}

}  // namespace rtspserver
