#pragma once
// A program a test (or a benchmark) runs beside it as its peer: a server of
// ours (devsim, the IPC test peer) or an outside one (GStreamer's RTSP
// server, openssl s_server, an HTTP or SMTP server in Python). It starts
// with an argument list (no shell), standard input from /dev/null and
// standard output into a log file that the test reads line by line.
//
// Tests wait for a peer's readiness, a line it prints or a port that
// accepts connections, never for a fixed time. The bound, kPeerWaitMs
// (WaitFor.h), is generous because CI runs on a loaded two-core machine
// where an interpreter with GStreamer can take many seconds to start: a
// wait ends early only when the program has ended, so a test fails only
// when its peer really does not come up. One object is used by one thread.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/WaitFor.h"

namespace tarvo::testsupport {

class PeerProcess {
public:
    struct Options {
        // Standard output goes here (created or truncated); empty: a file
        // of the object's own, removed with it.
        std::filesystem::path log;
        // Standard error into the log too; otherwise it stays the test's
        // (and shows in the test's output).
        bool errorToLog = false;
        // The program's working folder; empty: the test's.
        std::filesystem::path cwd;
        // "NAME=value" entries set for the program on top of the test's
        // environment.
        std::vector<std::string> env;

        // Standard output and error into the file at log.
        static Options LogTo(std::filesystem::path log)
        {
            Options options;
            options.log = std::move(log);
            options.errorToLog = true;
            return options;
        }
    };

    // Starts args[0] (searched on PATH) with the arguments.
    explicit PeerProcess(std::vector<std::string> args);
    PeerProcess(std::vector<std::string> args, Options options);
    // Stop().
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // True when the program could be started (it may have ended since).
    bool Started() const { return m_started; }
    pid_t Pid() const { return m_pid; }
    const std::filesystem::path& Log() const { return m_log; }

    // The next line it printed, without its newline, waiting up to
    // timeoutMs for it; nullopt when none came in time or the program
    // ended without printing one.
    std::optional<std::string> NextLine(int timeoutMs = kPeerWaitMs);
    // Reads lines until one starts with prefix and gives that line; nullopt
    // as NextLine.
    std::optional<std::string> WaitForLine(std::string_view prefix, int timeoutMs = kPeerWaitMs);
    // Waits until 127.0.0.1:port accepts a connection; false when the time
    // ran out or the program ended first.
    bool WaitForPort(uint16_t port, int timeoutMs = kPeerWaitMs);
    // Everything it has printed so far (for failure messages).
    std::string Output() const;

    // Ends the program: SIGTERM (SIGKILL when hard), SIGKILL when it is
    // still there after `grace`, and reaps it. Its exit status; -1 when a
    // signal ended it or it never started. Later calls give the same.
    int Stop(bool hard = false, std::chrono::milliseconds grace = kTermBound);
    // Waits up to timeoutMs for the program to end by itself, then stops
    // it as Stop does. Its exit status as Stop gives it.
    int Wait(int timeoutMs = kPeerWaitMs);

    // How the program ended when a service manager stopped it: its exit
    // status as Stop gives it, and the time from SIGTERM to its end.
    struct Ending {
        int status = -1;
        std::chrono::milliseconds took{0};
    };
    // Sends SIGTERM (or `signal`) and waits up to timeoutMs for the end,
    // then stops it as Stop does (a program still there then took at least
    // timeoutMs).
    Ending Terminate(int timeoutMs = kPeerWaitMs, int signal = SIGTERM);

    // Reaps the program when it has ended; true once it has.
    bool Ended();

private:
    std::filesystem::path m_log;
    bool m_ownLog = false;
    bool m_started = false;
    pid_t m_pid = -1;
    bool m_reaped = false;
    int m_status = -1;
    size_t m_read = 0;  // bytes of the log handed out as lines
};

}  // namespace tarvo::testsupport
