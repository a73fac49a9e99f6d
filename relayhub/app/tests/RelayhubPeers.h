#pragma once
// The peers of the program tests: the simulated camera (devsim) serving a
// short H.264 stream, ffprobe reading a relayed source, and the relayhub
// program itself as a child process.

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/PeerProcess.h"
#include "support/RunProgram.h"

namespace relayhub::testing {

// devsim with one camera on a free port of 127.0.0.1; port() is 0 when it
// did not come up.
class CameraPeer {
public:
    explicit CameraPeer(const std::filesystem::path& folder)
    {
        const std::string file = (folder / "stream.h264").string();
        if (tarvo::testsupport::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "testsrc=size=320x240:rate=25", "-frames:v", "50", "-c:v", "libx264", "-g",
                                            "10", "-bf", "0", "-pix_fmt", "yuv420p", "-f", "h264", file}) != 0)
            return;
        tarvo::testsupport::PeerProcess::Options options = tarvo::testsupport::PeerProcess::Options::LogTo(folder / "devsim.log");
        options.env = {"DEVSIM_CAMERA_STREAM=" + file};
        m_devsim = std::make_unique<tarvo::testsupport::PeerProcess>(
            std::vector<std::string>{DEVSIM_PROGRAM, "--camera", "0"}, options);
        const auto line = m_devsim->WaitForLine("camera ");
        if (line && m_devsim->WaitForLine("ready"))
            m_port = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
    }
    uint16_t port() const { return m_port; }

private:
    std::unique_ptr<tarvo::testsupport::PeerProcess> m_devsim;
    uint16_t m_port = 0;
};

// The codec of the first video stream of the relayed source, as ffprobe
// reads it over RTSP on TCP; else what went wrong.
inline std::string ProbeRelay(const std::filesystem::path& folder, uint16_t port, int sourceId)
{
    const auto out = folder / ("probe" + std::to_string(sourceId) + ".txt");
    tarvo::testsupport::Redirect redirect;
    redirect.out = out;
    redirect.errToOut = true;
    const int rc = tarvo::testsupport::RunProgram(
        {"ffprobe", "-v", "error", "-rw_timeout", "30000000", "-rtsp_transport", "tcp", "-select_streams", "v:0",
         "-show_entries", "stream=codec_name", "-of", "csv=p=0",
         "rtsp://127.0.0.1:" + std::to_string(port) + "/" + std::to_string(sourceId)},
        redirect);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    return rc == 0 ? line : "rc " + std::to_string(rc) + ": " + line;
}

// The relayhub program with this process's environment and extra variables,
// run by the `prefix` command when one is given (the program's path is its
// last argument).
inline std::unique_ptr<tarvo::testsupport::PeerProcess> StartRelayhub(const std::filesystem::path& log,
                                                                      std::vector<std::string> env,
                                                                      std::vector<std::string> prefix = {})
{
    tarvo::testsupport::PeerProcess::Options options = tarvo::testsupport::PeerProcess::Options::LogTo(log);
    options.env = std::move(env);
    prefix.push_back(RELAYHUB_EXE);
    return std::make_unique<tarvo::testsupport::PeerProcess>(std::move(prefix), options);
}

}  // namespace relayhub::testing
