/*
 * Runs a Python RTSP server as a child process and builds the URLs that reach it. Start turns the
 * options into arguments and learns the port from the server's ready line; Url and Address then
 * use that port, so call them after a successful Start.
 */
#include "rtspserver/RtspTestServer.h"

#include <cstdio>
#include <cstdlib>

namespace rtspserver {

using tarvo::testsupport::PeerProcess;

RtspTestServer::RtspTestServer(RtspServerOptions options) : m_options(std::move(options)) {}

RtspTestServer::~RtspTestServer() { Stop(); }

bool RtspTestServer::Start(int timeoutMs)
{
    if (m_peer) return true;
    // m_port outlives Stop, so a later Start asks for the same port again and earlier URLs still
    // match.
    std::vector<std::string> args = {"/usr/bin/python3", RTSP_TEST_SERVER_SCRIPT,
                                     "--port", std::to_string(m_port),
                                     "--auth", m_options.auth,
                                     "--user", m_options.user,
                                     "--password", m_options.password,
                                     "--gop", std::to_string(m_options.gop),
                                     "--kbps", std::to_string(m_options.kbps),
                                     "--session-timeout", std::to_string(m_options.sessionTimeoutS),
                                     "--file-fps", std::to_string(m_options.fileFps)};
    for (const auto& [mount, path] : m_options.fileMounts) {
        args.insert(args.end(), {"--file-mount", mount + "=" + path});
    }
    for (const auto& [mount, existing] : m_options.aliases) {
        args.insert(args.end(), {"--alias", mount + "=" + existing});
    }
    m_peer = std::make_unique<PeerProcess>(std::move(args));

    // The server prints "READY <port>" once it listens.
    const std::optional<std::string> ready = m_peer->WaitForLine("READY ", timeoutMs);
    // Skips the six characters of "READY ", so "READY 8554" gives 8554. A missing line and an
    // unreadable number both end as 0.
    const int port = ready ? std::atoi(ready->c_str() + 6) : 0;
    if (port <= 0) {
        std::fprintf(stderr, "RTSP test server did not start (%s within %d ms): %s\n",
                     ready ? "no port" : "no ready line", timeoutMs, m_peer->Output().c_str());
        // Comes after the message because it destroys the peer whose output is printed. Clearing
        // m_peer also lets a later Start try again.
        Stop(true);
        return false;
    }
    m_port = port;
    return true;
}

void RtspTestServer::Stop(bool hard)
{
    if (!m_peer) return;
    m_peer->Stop(hard);
    m_peer.reset();
}

std::string RtspTestServer::Url(std::string_view mount, bool withCredentials) const
{
    std::string url = "rtsp://";
    if (withCredentials) url += m_options.user + ":" + m_options.password + "@";
    return url + Address(mount);
}

std::string RtspTestServer::Address(std::string_view mount) const
{
    // The mount needs its own leading slash: "/live" on port 8554 ends in ":8554/live".
    return "127.0.0.1:" + std::to_string(m_port) + std::string(mount);
}

}  // namespace rtspserver
