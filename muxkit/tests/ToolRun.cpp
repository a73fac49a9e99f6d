#include "ToolRun.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    char err_path[] = "/tmp/muxkit_tool_XXXXXX";
    int fd = mkstemp(err_path);
    if (fd < 0)
        return;
    close(fd);
    FILE* pipe = popen((command + " 2>" + err_path).c_str(), "r");
    if (pipe) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        int raw = pclose(pipe);
        status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    err = ReadFile(err_path);
    unlink(err_path);
}

ToolRun::Probe ToolRun::ProbeFile(const std::string& path)
{
    Probe probe;
    ToolRun streams("ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,nb_read_frames"
                    " -of csv=p=0 '" + path + "'");
    probe.errors = streams.err;
    for (const std::string& line : Lines(streams.out)) {
        // codec_name,codec_type,nb_read_frames
        std::istringstream fields(line);
        std::string name, type, frames;
        std::getline(fields, name, ',');
        std::getline(fields, type, ',');
        std::getline(fields, frames, ',');
        probe.codecs.push_back(name);
        if (type == "video" && probe.video_frames < 0)
            probe.video_frames = std::atoi(frames.c_str());
    }
    ToolRun format("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'");
    probe.errors += format.err;
    probe.duration_s = std::atof(format.out.c_str());
    ToolRun packets("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'");
    probe.errors += packets.err;
    probe.key_frames = 0;
    for (const std::string& line : Lines(packets.out))
        probe.key_frames += line[0] == 'K';
    return probe;
}

std::string ToolRun::DecodeErrors(const std::string& path)
{
    ToolRun run("ffmpeg -nostdin -v error -i '" + path + "' -f null -");
    if (run.status != 0 && run.err.empty())
        return "ffmpeg exit status " + std::to_string(run.status);
    return run.err;
}
