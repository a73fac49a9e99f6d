#include "ipc/tests/HostilePeer.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "ipc/AcceptPolicy.h"
#include "ipc/IpcClient.h"
#include "support/RunProgram.h"
#include "support/XWindows.h"

namespace ipc::testing {
namespace {

// The frames, as the peer's "send" words.
const std::vector<std::string> kEverything = {
    "post:0-0xFFFF",         // every message number
    "post:0x0111=0-0xFFFF",  // WM_COMMAND: every command and control
    "copy:0", "copy:1325", "copy:34357", "copy:34358", "copy:0xFFFFFFFFFFFFFFFF", "activate"};

// Runs a program; its exit status, and in `output` what it printed.
int RunForOutput(const std::vector<std::string>& args, std::string& output)
{
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("hostile_peer_" + std::to_string(getpid()) + ".out");
    const int status = tarvo::testsupport::RunProgram(args, {.in = {}, .out = out, .err = {}, .errToOut = true});
    std::ifstream in(out);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    return status;
}

// Runs the peer; true once the program has read every frame (its answer
// to the last one came). `output`: what the peer printed.
bool SendFromHostilePeer(const std::string& text, std::string& output)
{
    std::vector<std::string> args{IPC_PEER, "send", text};
    args.insert(args.end(), kEverything.begin(), kEverything.end());
    return RunForOutput(args, output) == 0 && output.rfind("sent ", 0) == 0;
}

// The windows of the program: those it publishes to other programs and,
// on an X display, every X window it made (message boxes among them, which
// it does not publish).
std::set<std::string> Windows(pid_t pid)
{
    std::set<std::string> windows;
    for (const RemoteWindow& w : IpcClient::findWindows("", ""))
        if (w.pid == pid) windows.insert("published " + std::to_string(w.handle));
    if (std::getenv("DISPLAY")) {
        for (const std::string& id : tarvo::testsupport::SearchWindows({"--pid", std::to_string(pid)}))
            windows.insert("X " + id);
    }
    return windows;
}

// Running, and not a zombie waiting for its parent.
bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

bool RefusalsReportedOnce(const std::string& log)
{
    const std::string peer = std::filesystem::canonical(IPC_PEER).string();
    const auto count = [&](const std::string& what) {
        int n = 0;
        for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
        return n;
    };
    return count("ipc: refused message 0 (0x0) from " + peer + " (") == 1 &&
           count(" from " + peer + " (process ") == int(AcceptPolicy::kMaxReportedKinds) &&
           count("ipc: further refused messages from " + peer + " are not reported") == 1;
}

}  // namespace

std::string HostilePeerFault(const std::string& text, pid_t pid, const std::function<std::string()>& log)
{
    const std::set<std::string> windows = Windows(pid);
    std::string sent;
    if (!SendFromHostilePeer(text, sent)) return "the program did not read it all: " + sent;
    if (!Alive(pid)) return "the program ended";
    if (Windows(pid) != windows) return "a window of the program came or went";
    const std::string reported = log();
    if (!RefusalsReportedOnce(reported)) return "the refusals are not reported once each:\n" + reported;
    return {};
}

std::string ReadLogs(const std::filesystem::path& folder)
{
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

}  // namespace ipc::testing
