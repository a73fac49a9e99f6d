#pragma once
// ffmpeg as the anchor of a benchmark, timed by itself: `-benchmark` reports
// the user, system and wall time of its processing loop, which leaves out
// the process start, the input probing and the opening of the output, so
// the anchor does the work ours does and no more. Inputs go in as NUT files
// of ready packets (MakeNut), so that ffmpeg does not parse a raw stream
// where ours gets whole frames.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"

namespace benchanchor {

struct FfmpegTimes {
    double user = -1, system = -1, wall = -1;  // seconds; wall < 0: it failed
    bool Ok() const { return wall >= 0; }
};

// Runs `ffmpeg -benchmark <args>` (standard error into log) and gives the
// times it reports for its processing loop.
inline FfmpegTimes RunFfmpegBenchmark(std::vector<std::string> args, const std::filesystem::path& log)
{
    args.insert(args.begin(), {"ffmpeg", "-nostdin", "-hide_banner", "-nostats", "-loglevel", "info", "-benchmark"});
    tarvo::testsupport::Redirect redirect;
    redirect.err = log;
    FfmpegTimes t;
    if (tarvo::testsupport::RunProgram(std::move(args), redirect) != 0)
        return t;
    const std::string text = tarvo::testsupport::ReadText(log);
    const size_t at = text.rfind("bench: utime=");
    FfmpegTimes parsed;
    if (at != std::string::npos &&
        std::sscanf(text.c_str() + at, "bench: utime=%lfs stime=%lfs rtime=%lfs", &parsed.user, &parsed.system,
                    &parsed.wall) == 3)
        t = parsed;
    return t;
}

// Puts the pictures of a raw H.264 stream into a NUT file at `fps`.
inline bool MakeNut(const std::filesystem::path& h264, const std::filesystem::path& nut, int fps = 25)
{
    return tarvo::testsupport::RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-framerate",
                                           std::to_string(fps), "-f", "h264", "-i", h264.string(), "-c", "copy",
                                           nut.string()}) == 0;
}

}  // namespace benchanchor
