/*
 * Spawns a program with its output in a log file and follows it by polling: each wait alternates a
 * look at the log, the port or the process with a short sleep until its deadline. Every check of
 * the process goes through Ended(), which reaps it and stores the exit status that the stopping
 * methods return. NextLine() and WaitForLine() share one read position, so a line handed out or
 * skipped by either is not seen again, while Output() gives the whole log regardless.
 */
#include "support/PeerProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "support/ConnectLoopback.h"
#include "support/TestFiles.h"
#include "sys/UniqueFd.h"

extern char** environ;

namespace tarvo::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPoll = std::chrono::milliseconds(10);

// The test's environment with the entries of `extra` set on top.
std::vector<std::string> Environment(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // The name keeps its '=', so only a whole name matches: an extra "TMPDIR=/x" drops the
        // inherited "TMPDIR=/tmp" but leaves "TMPDIR2=/y". Dropping the old entry matters because
        // a name listed twice could be looked up as either value.
        const std::string_view name = entry.substr(0, entry.find('=') + 1);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || x.compare(0, name.size(), name) == 0;
        if (!replaced)
            env.emplace_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The pointers lead into the strings' own buffers, so the vector must outlive the spawn call and
// stay unchanged until then.
std::vector<char*> Pointers(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

PeerProcess::PeerProcess(std::vector<std::string> args) : PeerProcess(std::move(args), Options{}) {}

PeerProcess::PeerProcess(std::vector<std::string> args, Options options) : m_log(std::move(options.log))
{
    if (m_log.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-peer-XXXXXX").string();
        // Only the name is needed: the temporary UniqueFd closes the descriptor at once, and the
        // child opens the file again by path.
        if (!tarvo::sys::UniqueFd(::mkstemp(pattern.data())))
            return;
        m_log = pattern;
        m_ownLog = true;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child carries these actions out in the order they are added. Standard error is
    // duplicated after standard output points at the log, and the folder changes last, so a
    // relative log path is still resolved in the test's folder.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (options.errorToLog)
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    if (!options.cwd.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    std::vector<std::string> env = Environment(options.env);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    m_started = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!m_started)
        m_pid = -1;
}

PeerProcess::~PeerProcess()
{
    Stop();
    if (m_ownLog) {
        std::error_code ec;
        std::filesystem::remove(m_log, ec);
    }
}

bool PeerProcess::Ended()
{
    if (m_reaped || m_pid <= 0)
        return true;
    int status = 0;
    const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == 0 || (r < 0 && errno == EINTR))
        return false;
    // After waitpid has collected the process, the system may give its pid to another one;
    // m_reaped keeps later calls from waiting for or signalling that pid.
    m_reaped = true;
    m_status = r == m_pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
}

std::optional<std::string> PeerProcess::NextLine(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Looked at before the log is read: a program that printed its
        // line and then ended still gives the line.
        const bool ended = Ended();
        const std::string text = Output();
        // An unfinished line is left for later: with "a\nb" in the log the first call returns "a"
        // and moves m_read to 2, and "b" comes only once its newline is written.
        const size_t newline = text.find('\n', m_read);
        if (newline != std::string::npos) {
            std::string line = text.substr(m_read, newline - m_read);
            m_read = newline + 1;
            return line;
        }
        if (ended || Clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(kPoll);
    }
}

std::optional<std::string> PeerProcess::WaitForLine(std::string_view prefix, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        // All the lines share one deadline. Once it has passed, the timeout is 0 rather than
        // negative, which still takes a line already in the log.
        std::optional<std::string> line = NextLine(static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (!line || line->compare(0, prefix.size(), prefix) == 0)
            return line;
    }
}

bool PeerProcess::WaitForPort(uint16_t port, int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (tarvo::sys::UniqueFd(ConnectLoopback(port)))
            return true;
        if (Ended() || Clock::now() >= end)
            return false;
        std::this_thread::sleep_for(kPoll);
    }
}

std::string PeerProcess::Output() const
{
    return ReadText(m_log);
}

int PeerProcess::Stop(bool hard, std::chrono::milliseconds grace)
{
    if (Ended())
        return m_status;
    ::kill(m_pid, hard ? SIGKILL : SIGTERM);
    const auto end = Clock::now() + grace;
    while (!Ended()) {
        if (Clock::now() >= end) {
            ::kill(m_pid, SIGKILL);
            // SIGKILL cannot be caught, so this wait may block; it leaves no zombie behind.
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_reaped = true;
            m_status = -1;
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return m_status;
}

PeerProcess::Ending PeerProcess::Terminate(int timeoutMs, int signal)
{
    if (Ended())
        return {m_status, std::chrono::milliseconds(0)};
    const auto start = Clock::now();
    ::kill(m_pid, signal);
    // The end is noticed by polling, so the measured time can exceed the real one by about one
    // kPoll.
    const int status = Wait(timeoutMs);
    return {status, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
}

int PeerProcess::Wait(int timeoutMs)
{
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Ended() && Clock::now() < end)
        std::this_thread::sleep_for(kPoll);
    // For a program that has ended this only returns the stored status; otherwise it sends SIGTERM
    // and may take the default grace on top of timeoutMs.
    return Stop();
}

}  // namespace tarvo::testsupport
