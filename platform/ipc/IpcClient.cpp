/*
 * Finds the windows of other processes from the record files in the shared folder and sends frames
 * to their owners. findWindows and runningPrograms both walk the records through
 * forEachLiveRecord, which also deletes what dead processes left behind. postMessage, activate and
 * sendCopyData each open a connection with connectTo and write one frame with sendFrame; only
 * sendCopyData then waits for an answer. No state is kept between calls, so a window found earlier
 * may be gone by the time it is addressed, and the send then fails at the connection or is left to
 * the receiver.
 */
#include "ipc/IpcClient.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include "ipc/IpcDirectory.h"
#include "ipc/IpcFrame.h"
#include "sys/UniqueFd.h"

namespace ipc {
namespace {

// Undoes the escaping of the record writer and must run after splitTabs, so that a tab inside a
// caption does not split the line. An unknown escape yields the character itself, which is also
// how a doubled backslash becomes one; a lone backslash at the end is kept.
std::string unescapeField(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char n = s[++i];
        out += n == 't' ? '\t' : n == 'n' ? '\n'
                                          : n;
    }
    return out;
}

// Empty fields are kept, so a window line with neither class nor text still gives four parts, as
// findWindows requires.
std::vector<std::string> splitTabs(const std::string& line)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return parts;
        start = tab + 1;
    }
}

// The casts to unsigned char matter because tolower is undefined for negative values, which bytes
// above 127 can have as plain char.
bool equalsNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Signal 0 delivers nothing and only checks the process; EPERM means it exists but may not be
// signalled.
bool alive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

// A connected socket to the program's listener, or none.
tarvo::sys::UniqueFd connectTo(pid_t pid)
{
    const std::string dir = ipcDirectory();
    if (dir.empty()) return {};
    const std::string path = dir + "/p-" + std::to_string(pid) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, because the copy below includes the
    // terminating zero.
    if (path.size() >= sizeof addr.sun_path) return {};
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // SOCK_SEQPACKET keeps message boundaries, so one send arrives as one recv and frames need no
    // reassembly.
    tarvo::sys::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    if (connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return {};
    return fd;
}

bool sendFrame(int fd, const Frame& f)
{
    const auto bytes = f.encode();
    // With MSG_NOSIGNAL a peer that has closed its end makes send fail instead of raising SIGPIPE
    // in this process.
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

// Calls visit(pid, record path) for the record of each running program
// until it returns false; records of programs that are gone are removed.
template <class Visit>
void forEachLiveRecord(Visit visit)
{
    const std::string dir = ipcDirectory();
    if (dir.empty()) return;
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> stale;
    bool more = true;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Seven characters is the shortest possible name: "p-", one digit and ".rec". For
        // "p-812.rec" atoi then stops at the dot and yields 812.
        if (name.rfind("p-", 0) != 0 || name.size() < 7 || name.substr(name.size() - 4) != ".rec") continue;
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str() + 2));
        if (pid <= 0 || !alive(pid)) {
            // Only noted here and unlinked after closedir, so the folder is not changed by this
            // loop while it is being read.
            stale.push_back(name.substr(0, name.size() - 4));
            continue;
        }
        // Once visit has returned false no further record is visited, but the loop runs on so that
        // stale records are still collected.
        if (more) more = visit(pid, dir + "/" + name);
    }
    closedir(d);
    for (const std::string& base : stale) {
        unlink((dir + "/" + base + ".rec").c_str());
        unlink((dir + "/" + base + ".sock").c_str());
    }
}

}  // namespace

RemoteWindow IpcClient::findWindow(const std::string& className, const std::string& text)
{
    // With nothing found the default RemoteWindow has pid 0 and converts to false.
    const std::vector<RemoteWindow> found = findWindows(className, text, true);
    return found.empty() ? RemoteWindow{} : found.front();
}

std::vector<RemoteWindow> IpcClient::findWindows(const std::string& className, const std::string& text)
{
    return findWindows(className, text, false);
}

std::vector<RemoteWindow> IpcClient::findWindows(const std::string& className, const std::string& text, bool first)
{
    std::vector<RemoteWindow> found;
    forEachLiveRecord([&](pid_t pid, const std::string& record) {
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            const auto parts = splitTabs(line);
            // The record's "pid" and "exe" lines have two fields and are skipped here.
            if (parts.size() != 4 || parts[0] != "window") continue;
            const std::string cls = unescapeField(parts[2]);
            const std::string txt = unescapeField(parts[3]);
            if ((!className.empty() && !equalsNoCase(cls, className)) || (!text.empty() && txt != text)) continue;
            found.push_back(RemoteWindow{pid, static_cast<std::uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10))});
            if (first) return false;
        }
        return true;
    });
    return found;
}

std::vector<RunningProgram> IpcClient::runningPrograms()
{
    std::vector<RunningProgram> programs;
    forEachLiveRecord([&](pid_t pid, const std::string& record) {
        if (pid == getpid()) return true;
        RunningProgram program{pid, {}};
        std::ifstream in(record);
        std::string line;
        while (std::getline(in, line)) {
            const auto parts = splitTabs(line);
            if (parts.size() == 2 && parts[0] == "exe") program.exe = unescapeField(parts[1]);
        }
        // A record without a readable "exe" line still counts as a running program, with an empty
        // exe.
        programs.push_back(std::move(program));
        return true;
    });
    return programs;
}

// True means only that the whole frame was handed to the socket; the server answers no posts, so a
// refusal by the receiver is not seen here.
bool IpcClient::postMessage(const RemoteWindow& to, std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)
{
    const tarvo::sys::UniqueFd fd = connectTo(to.pid);
    if (!fd) return false;
    Frame f;
    f.kind = FrameKind::Post;
    f.window = to.handle;
    f.message = message;
    f.wParam = wParam;
    f.lParam = lParam;
    return sendFrame(fd.get(), f);
}

bool IpcClient::activate(const RemoteWindow& to)
{
    const tarvo::sys::UniqueFd fd = connectTo(to.pid);
    if (!fd) return false;
    Frame f;
    f.kind = FrameKind::Activate;
    f.window = to.handle;
    return sendFrame(fd.get(), f);
}

std::optional<std::int64_t> IpcClient::sendCopyData(const RemoteWindow& to, std::uint32_t sender, std::uint64_t dwData,
                                                    const void* data, std::size_t size, int timeout_ms)
{
    // Checked before connecting, since the receiver's decode rejects a longer payload.
    if (size > Frame::kMaxPayload) return std::nullopt;
    const tarvo::sys::UniqueFd owner = connectTo(to.pid);
    if (!owner) return std::nullopt;
    const int fd = owner.get();
    Frame f;
    f.kind = FrameKind::CopyData;
    f.window = to.handle;
    f.message = 0x004A;  // the copy-data message
    f.wParam = sender;
    f.dwData = dwData;
    // With size 0 the data pointer is never touched, so it may be null.
    if (size > 0) f.payload.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    std::optional<std::int64_t> result;
    if (sendFrame(fd, f)) {
        // A fixed deadline on the steady clock keeps interrupted polls and ignored datagrams from
        // restarting the wait. With a timeout of 0 the frame is still sent, but the result is
        // empty; an empty result therefore does not prove that the receiver did nothing.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int r = poll(&p, 1, static_cast<int>(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            // A reply is a bare header of 44 bytes. A datagram longer than this buffer is cut off
            // and then fails the exact length check in decode.
            std::uint8_t buf[Frame::kHeaderSize + 16];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            // Anything other than a valid reply is dropped and the wait goes on.
            if (auto reply = Frame::decode(buf, static_cast<std::size_t>(n)); reply && reply->kind == FrameKind::Reply) {
                result = reply->lParam;
                break;
            }
        }
    }
    return result;
}

}  // namespace ipc
