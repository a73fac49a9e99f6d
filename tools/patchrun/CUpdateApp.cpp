/*
 * Swaps a running Client for a downloaded update: it picks the command out of the arguments,
 * checks it, asks the Client to close and spawns the update. InitInstance runs these steps in a
 * fixed order, with the checks ahead of CloseClient, so that a refused or unstartable update
 * leaves the Client open. An empty result means failure from CheckedProgram but success from
 * WhyNotStartable. The state shared between the steps is g_terminated, which a signal handler sets
 * and which is read during and after the wait for the Client.
 */
#include "tools/patchrun/CUpdateApp.h"

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "ipc/IpcClient.h"
#include "log/Log.h"
#include "paths/Paths.h"
#include "profile/Profile.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::atomic<bool> g_terminated{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Writes the line to the log and to standard error.
__attribute__((format(printf, 1, 2))) void Report(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters. The finished line is then passed on as a "%s"
    // argument, so percent signs in a path or title are not read as a format again.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Log("Patchrun: %s", line);
    std::fprintf(stderr, "patchrun: %s\n", line);
}

// True while the process exists and has not ended (a process that has ended
// but was not yet reaped by its parent counts as ended).
bool ProcessRuns(pid_t pid)
{
    // Only ESRCH proves that the process is gone. Another error, such as EPERM, means it exists
    // but may not be signalled, so its state is still looked up.
    if (kill(pid, 0) != 0 && errno == ESRCH)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return false;
    // "pid (name) state ...": the name may hold blanks and brackets.
    const std::size_t close = line.rfind(')');
    // The state letter stands two places after the last bracket: in "12 (a) b) Z 1" that is Z. A
    // line that cannot be split this way counts as running, so the caller keeps waiting.
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'Z';
}

}  // namespace

std::optional<std::vector<std::string>> CUpdateApp::CommandFromArguments(const std::vector<std::string>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::size_t at = args[i].find(kMarker);
        if (at == std::string::npos)
            continue;
        std::vector<std::string> command;
        const std::string rest = args[i].substr(at + std::strlen(kMarker));
        if (!rest.empty())
            command.push_back(rest);
        command.insert(command.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        // The marker alone leaves the command empty, and a marker followed by "" leaves an empty
        // program name; neither can be started. The search ends here and does not try a later
        // marker.
        if (command.empty() || command.front().empty())
            return std::nullopt;
        return command;
    }
    return std::nullopt;
}

fs::path CUpdateApp::CheckedProgram(const std::string& program, std::string& why)
{
    std::error_code ec;
    const fs::path folder = fs::canonical(tarvo::paths::HomeFolder("download"), ec);
    if (ec) {
        why = "there is no download folder";
        return {};
    }
    const fs::path named(program);
    // Resolves links and ".." but accepts a path that does not exist. So "../../outside/record.sh"
    // is judged by where it leads, and a missing file inside the folder gets through to the
    // regular-file check.
    const fs::path resolved = fs::weakly_canonical(named.is_absolute() ? named : folder / named, ec);
    if (ec || !tarvo::paths::IsInside(folder, resolved)) {
        why = "it is not in the download folder " + folder.string();
        return {};
    }
    if (!fs::is_regular_file(fs::status(resolved, ec))) {
        why = "it is not a regular file";
        return {};
    }
    return resolved;
}

std::string CUpdateApp::WhyNotStartable(const fs::path& program)
{
    // access() also refuses execution on a file system mounted noexec.
    if (access(program.c_str(), X_OK) != 0)
        return std::string("it may not be executed: ") + std::strerror(errno);
    std::ifstream in(program, std::ios::binary);
    std::string head(256, '\0');  // what the kernel reads of a script's first line
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    if (head.rfind("\x7f"
                   "ELF",
                   0) == 0)
        return {};
    if (head.rfind("#!", 0) != 0)
        return "it is neither a program nor a script";
    const std::size_t end = head.find('\n');
    const std::size_t from = head.find_first_not_of(" \t", 2);
    // For "#!\n" both from and end are 2, so no interpreter is named. A first line without a
    // newline in the bytes read is turned down too.
    if (end == std::string::npos || from == std::string::npos || from >= end)
        return "its first line names no interpreter";
    // For "#!/bin/sh -e" from is 2 and the next blank is at 9, so the 7 characters "/bin/sh" are
    // taken and the argument is dropped.
    const std::string interpreter = head.substr(from, head.find_first_of(" \t\n", from) - from);
    if (access(interpreter.c_str(), X_OK) != 0)
        return "its interpreter " + interpreter + " may not be executed: " + std::strerror(errno);
    return {};
}

std::string CUpdateApp::ClientWindowText()
{
    std::string text = GetPrivateProfileString("client", "window text", "", tarvo::paths::DataDir() / "config.ini");
    if (text.size() > 255)
        text.resize(255);
    return text.empty() ? kDefaultWindowText : text;
}

// Gives no result because no window, a failed post and a timeout all let the update go ahead. Only
// g_terminated stops it, which InitInstance checks afterwards.
void CUpdateApp::CloseClient()
{
    const std::string title = ClientWindowText();
    const ipc::RemoteWindow client = ipc::IpcClient::findWindow("", title);
    if (!client) {
        Report("no Client window \"%s\" is open", title.c_str());
        return;
    }
    if (!ipc::IpcClient::postMessage(client, kCloseClientMessage, 0, 0)) {
        Report("the Client (process %d) could not be asked to close", static_cast<int>(client.pid));
        return;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientExitWait_ms);
    while (ProcessRuns(client.pid) && !g_terminated) {
        if (std::chrono::steady_clock::now() >= until) {
            Report("the Client (process %d) still runs after %d ms; starting the update anyway",
                   static_cast<int>(client.pid), kClientExitWait_ms);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool CUpdateApp::Start(const fs::path& program, const std::vector<std::string>& command)
{
    // argv holds pointers into these strings, so args must stay unchanged until the spawn returns.
    // The first entry becomes the checked full path, since posix_spawn does not search PATH.
    std::vector<std::string> args = command;
    args.front() = program.string();
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // The update outlives this program and the terminal it came from.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        Report("the update %s cannot be started: %s", argv[0], std::strerror(rc));
        return false;
    }
    Report("started the update %s (process %d)", argv[0], static_cast<int>(pid));
    return true;
}

int CUpdateApp::InitInstance(const std::vector<std::string>& args)
{
    const std::optional<std::vector<std::string>> command = CommandFromArguments(args);
    if (!command) {
        Report("no update command follows the marker; nothing started");
        return kRefused;
    }
    // Counts one blank between neighbouring parts: "setup.sh" and "/S" give 1 + 8 + 2 = 11. The
    // subtraction cannot wrap, as CommandFromArguments never returns an empty command.
    std::size_t length = command->size() - 1;
    for (const std::string& a : *command)
        length += a.size();
    if (length > kMaxCommandLength) {
        Report("the update command is longer than %zu characters; nothing started", kMaxCommandLength);
        return kRefused;
    }
    std::string why;
    const fs::path program = CheckedProgram(command->front(), why);
    if (program.empty()) {
        Report("refused to start %s: %s", command->front().c_str(), why.c_str());
        return kRefused;
    }
    why = WhyNotStartable(program);
    if (!why.empty()) {
        Report("the update %s cannot be started: %s; the Client is left running", program.c_str(), why.c_str());
        return kNotStarted;
    }
    CloseClient();
    // The wait also ends early on SIGTERM, so the flag has to be read again before anything is
    // spawned.
    if (g_terminated) {
        Report("ended by SIGTERM before the update %s was started", program.c_str());
        return kNotStarted;
    }
    return Start(program, *command) ? kStarted : kNotStarted;
}

void CUpdateApp::Terminate() { g_terminated = true; }
