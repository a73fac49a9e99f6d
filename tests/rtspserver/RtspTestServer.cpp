#include "RtspTestServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace rtsptest {

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits up to waitMs for the child to end; true when it was reaped.
bool Reap(pid_t pid, int waitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (MsLeft(deadline) == 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

RtspTestServer::RtspTestServer(RtspServerOptions options) : m_options(std::move(options)) {}

RtspTestServer::~RtspTestServer() { Stop(); }

bool RtspTestServer::Start(int timeoutMs) {
    if (m_pid > 0) return true;
    int fds[2];
    if (pipe(fds) != 0) return false;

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
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    m_pid = pid;

    // The server prints "READY <port>" once it listens.
    std::string out;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ready = false;
    while (!ready) {
        pollfd p{fds[0], POLLIN, 0};
        int n = poll(&p, 1, MsLeft(deadline));
        if (n <= 0) break;
        char buf[128];
        ssize_t got = read(fds[0], buf, sizeof buf);
        if (got <= 0) break;
        out.append(buf, static_cast<size_t>(got));
        size_t at = out.find("READY ");
        if (at != std::string::npos && out.find('\n', at) != std::string::npos) {
            m_port = std::atoi(out.c_str() + at + 6);
            ready = m_port > 0;
            if (!ready) break;
        }
    }
    close(fds[0]);
    if (!ready) {
        std::fprintf(stderr, "RTSP test server did not start: %s\n", out.c_str());
        Stop(true);
    }
    return ready;
}

void RtspTestServer::Stop(bool hard) {
    if (m_pid <= 0) return;
    kill(m_pid, hard ? SIGKILL : SIGTERM);
    if (!Reap(m_pid, 2000)) {
        kill(m_pid, SIGKILL);
        Reap(m_pid, 5000);
    }
    m_pid = -1;
}

std::string RtspTestServer::Url(std::string_view mount, bool withCredentials) const {
    std::string url = "rtsp://";
    if (withCredentials) url += m_options.user + ":" + m_options.password + "@";
    return url + Address(mount);
}

std::string RtspTestServer::Address(std::string_view mount) const {
    return "127.0.0.1:" + std::to_string(m_port) + std::string(mount);
}

}  // namespace rtsptest
