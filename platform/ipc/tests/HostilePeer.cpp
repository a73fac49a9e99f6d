#include "HostilePeer.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "ipc/AcceptPolicy.h"
#include "ipc/IpcClient.h"
#include "support/RunProgram.h"

namespace ipc::testing {
namespace {

// The frames, as the peer's "send" words.
const std::vector<std::string> kEverything = {
    "post:0-0xFFFF",         // every message number
    "post:0x0111=0-0xFFFF",  // WM_COMMAND: every command and control
    "copy:0", "copy:1325", "copy:34357", "copy:34358", "copy:0xFFFFFFFFFFFFFFFF", "activate"};

// Runs the peer; true once the program has read every frame (its answer
// to the last one came). `output`: what the peer printed.
bool SendFromHostilePeer(const std::string& text, std::string& output) {
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / ("hostile_peer_" + std::to_string(getpid()) + ".out");
    std::vector<std::string> args{IPC_PEER, "send", text};
    args.insert(args.end(), kEverything.begin(), kEverything.end());
    const int status = tarvo::testsupport::RunProgram(args, {.in = {}, .out = out, .err = {}, .errToOut = true});
    std::ifstream in(out);
    output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::filesystem::remove(out);
    return status == 0 && output.rfind("sent ", 0) == 0;
}

std::set<std::uint32_t> PublishedWindows(pid_t pid) {
    std::set<std::uint32_t> handles;
    for (const RemoteWindow& w : IpcClient::findWindows("", ""))
        if (w.pid == pid) handles.insert(w.handle);
    return handles;
}

// Running, and not a zombie waiting for its parent.
bool Alive(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t paren = line.rfind(')');
    return paren != std::string::npos && paren + 2 < line.size() && line[paren + 2] != 'Z';
}

bool RefusalsReportedOnce(const std::string& log) {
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

std::string HostilePeerFault(const std::string& text, pid_t pid, const std::function<std::string()>& log) {
    const std::set<std::uint32_t> windows = PublishedWindows(pid);
    std::string sent;
    if (!SendFromHostilePeer(text, sent)) return "the program did not read it all: " + sent;
    if (!Alive(pid)) return "the program ended";
    if (PublishedWindows(pid) != windows) return "a window of the program came or went";
    const std::string reported = log();
    if (!RefusalsReportedOnce(reported)) return "the refusals are not reported once each:\n" + reported;
    return {};
}

std::string ReadLogs(const std::filesystem::path& folder) {
    std::string all;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        std::ifstream in(entry.path());
        all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
}

}  // namespace ipc::testing
