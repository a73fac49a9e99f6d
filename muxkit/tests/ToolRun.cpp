/*
 * Turns the text and exit status of outside tools into values that tests can compare. ProbeFile
 * fills one Probe from three ffprobe runs and joins their error texts, while DecodeErrors needs a
 * single ffmpeg run. Paths are put between single quotes in the shell command, so a path must not
 * contain one itself.
 */
#include "muxkit/tests/ToolRun.h"

#include <cstdlib>
#include <sstream>
#include <utility>

#include "support/CaptureProgram.h"

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream s(text);
    for (std::string line; std::getline(s, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

}  // namespace

ToolRun::ToolRun(const std::string& command)
{
    tarvo::testsupport::ProgramOutput run = tarvo::testsupport::CaptureShell(command);
    status = run.status;
    out = std::move(run.out);
    err = std::move(run.err);
}

ToolRun::Probe ToolRun::ProbeFile(const std::string& path)
{
    Probe probe;
    ToolRun streams("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames"
                    " -of csv=p=0 '" +
                    path + "'");
    probe.errors = streams.err;
    for (const std::string& line : Lines(streams.out)) {
        // codec_name,codec_type,nb_read_frames
        std::istringstream fields(line);
        std::string name, type, frames;
        std::getline(fields, name, ',');
        std::getline(fields, type, ',');
        std::getline(fields, frames, ',');
        probe.codecs.push_back(name);
        // Only the first video stream sets the count; without one it stays -1, and text that is no
        // number becomes 0.
        if (type == "video" && probe.video_frames < 0)
            probe.video_frames = std::atoi(frames.c_str());
    }
    ToolRun format("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    probe.errors += format.err;
    probe.duration_s = std::atof(format.out.c_str());
    ToolRun packets("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'");
    probe.errors += packets.err;
    probe.key_frames = 0;
    // Lines drops empty lines, so line[0] exists; flags such as K__ add one, ___ adds nothing.
    for (const std::string& line : Lines(packets.out))
        probe.key_frames += line[0] == 'K';
    return probe;
}

std::string ToolRun::DecodeErrors(const std::string& path)
{
    ToolRun run("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    // A run that fails without printing anything must still yield a text, since empty means
    // success.
    if (run.status != 0 && run.err.empty())
        return "ffmpeg exit status " + std::to_string(run.status);
    return run.err;
}
