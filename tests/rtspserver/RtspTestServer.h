#pragma once
// Runs the loopback RTSP test server (rtsp_server.py on GStreamer's RTSP
// server) as a child process for one test. Start() waits until it listens;
// Stop() kills it; a later Start() serves again on the same port, so clients
// can reconnect to the same URL. One object is used by one test thread.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/PeerProcess.h"

namespace rtspserver {

struct RtspServerOptions {
    std::string auth = "none";  // "none", "basic" or "digest": needed by every mount
    std::string user = "admin";
    std::string password = "secret";
    int gop = 10;             // frames per key frame
    int kbps = 800;           // encoder bit rate
    int sessionTimeoutS = 0;  // session time-out the server announces; 0: its default (60)
    // {mount, path}: serves the H.264 Annex B file at path (see H264TestFile)
    // under mount, looped at fileFps pictures per second, without encoding;
    // all viewers of a mount share one pipeline.
    std::vector<std::pair<std::string, std::string>> fileMounts;
    int fileFps = 25;
    // {mount, existing}: serves what the existing mount (fixed or a file
    // mount) serves under a device's path name too, e.g. {"/ch0_0.264", "/h264"}.
    std::vector<std::pair<std::string, std::string>> aliases;
};

class RtspTestServer {
public:
    explicit RtspTestServer(RtspServerOptions options = {});
    ~RtspTestServer();  // Stop()
    RtspTestServer(const RtspTestServer&) = delete;
    RtspTestServer& operator=(const RtspTestServer&) = delete;

    // Starts the server and waits for its ready line. The first start takes
    // a free port; later starts reuse it. False (with the child reaped) when
    // it ended or did not come up within timeoutMs.
    bool Start(int timeoutMs = tarvo::testsupport::kPeerWaitMs);
    // Kills the server (SIGKILL when hard, else SIGTERM, then SIGKILL after
    // 5 s) and reaps it. Nothing when it is not running.
    void Stop(bool hard = false);

    bool Running() const { return m_peer != nullptr; }
    // The server's process id; -1 when it is not running.
    pid_t Pid() const { return m_peer ? m_peer->Pid() : -1; }
    int Port() const { return m_port; }
    // "rtsp://127.0.0.1:<port><mount>" with an optional "user:password@".
    std::string Url(std::string_view mount, bool withCredentials = false) const;
    // "127.0.0.1:<port><mount>": the address form of the library's start block.
    std::string Address(std::string_view mount) const;
    const RtspServerOptions& Options() const { return m_options; }

private:
    RtspServerOptions m_options;
    std::unique_ptr<tarvo::testsupport::PeerProcess> m_peer;
    int m_port = 0;
};

}  // namespace rtspserver
