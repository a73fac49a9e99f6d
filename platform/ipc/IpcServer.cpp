/*
 * Listens on a socket named after this process, hands decoded frames to a handler and publishes a
 * record of this program's windows for others to find. start sets up the socket, the wake pipe and
 * the thread; run then keeps the connections as locals of that thread and calls the handler there.
 * stop wakes the thread through the pipe, joins it and removes the files. publish works without
 * start and is serialized by its own mutex.
 */
#include "ipc/IpcServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "ipc/IpcDirectory.h"

namespace ipc {
namespace {

// The backslash itself must be escaped, or a caption holding a literal backslash followed by "t"
// would be read back as a tab. Escaped tabs and newlines keep each window on one line with four
// fields.
std::string escapeField(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

// pid and exe are looked up once, when the connection is accepted, and go with every frame that
// arrives on it.
struct Connection {
    tarvo::sys::UniqueFd fd;
    pid_t pid;
    std::string exe;
};

}  // namespace

IpcServer::~IpcServer() { stop(); }

// readlink adds no terminating zero, so the string is built from the returned count. The result is
// empty when the link cannot be read, for example because the process has ended.
std::string IpcServer::exePath(pid_t pid)
{
    char buf[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool IpcServer::start(Handler handler)
{
    if (listenFd_) return false;
    dir_ = ipcDirectory();
    if (dir_.empty()) return false;
    const std::string path = dir_ + "/p-" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    tarvo::sys::UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    // A socket file left by an earlier process with the same pid would make bind fail.
    unlink(path.c_str());
    int wake[2];
    // pipe2 comes last, so a failure in any of the three leaves no pipe ends to close.
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd.get(), 16) != 0 ||
        pipe2(wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ipc: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        fd.reset();
        unlink(path.c_str());
        return false;
    }
    listenFd_ = std::move(fd);
    wakePipe_[0].reset(wake[0]);
    wakePipe_[1].reset(wake[1]);
    handler_ = std::move(handler);
    // Started last, because run reads the descriptors and the handler without a lock.
    thread_ = std::thread([this] { run(); });
    return true;
}

// The join comes before the descriptors are reset, since run still polls them until it sees the
// wake byte. It must not be called from the handler, as the thread would then join itself. A
// second call returns at once, so the destructor may follow an explicit stop.
void IpcServer::stop()
{
    if (!listenFd_) return;
    const char byte = 1;
    (void)!write(wakePipe_[1].get(), &byte, 1);
    thread_.join();
    listenFd_.reset();
    wakePipe_[0].reset();
    wakePipe_[1].reset();
    const std::string base = dir_ + "/p-" + std::to_string(getpid());
    unlink((base + ".sock").c_str());
    unlink((base + ".rec").c_str());
}

bool IpcServer::publish(const std::vector<WindowRecord>& windows)
{
    // All calls in this process share one temporary file name, so two writers at once would mix
    // their output.
    std::lock_guard lock(publishMutex_);
    if (dir_.empty()) dir_ = ipcDirectory();
    if (dir_.empty()) return false;
    const std::string base = dir_ + "/p-" + std::to_string(getpid());
    const std::string tmp = base + ".tmp";
    {
        std::ofstream out(tmp, std::ios::trunc);
        if (!out) return false;
        out << "pid\t" << getpid() << "\n";
        out << "exe\t" << escapeField(exePath(getpid())) << "\n";
        for (const WindowRecord& w : windows)
            out << "window\t" << w.handle << "\t" << escapeField(w.className) << "\t" << escapeField(w.text) << "\n";
        if (!out) return false;
    }
    // The stream is closed by the end of its scope, and rename then swaps the record in one step:
    // a reader opens either the old record or the new one, not a half-written one.
    return rename(tmp.c_str(), (base + ".rec").c_str()) == 0;
}

void IpcServer::run()
{
    std::vector<Connection> connections;
    // One byte more than the largest frame (44 + 65536 + 1 = 65581), so an overlong datagram shows
    // its excess and fails decode instead of being cut to a size that looks valid.
    std::vector<std::uint8_t> buf(Frame::kHeaderSize + Frame::kMaxPayload + 1);
    for (;;) {
        std::vector<pollfd> fds;
        // The order is fixed: 0 is the wake pipe, 1 the listener, and connection i sits at 2 + i.
        fds.push_back({wakePipe_[0].get(), POLLIN, 0});
        fds.push_back({listenFd_.get(), POLLIN, 0});
        for (const Connection& c : connections) fds.push_back({c.fd.get(), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        const std::size_t polled = connections.size();  // accepted below are polled next round
        if (fds[1].revents & POLLIN) {
            tarvo::sys::UniqueFd fd(accept4(listenFd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (fd) {
                ucred cred{};
                socklen_t len = sizeof cred;
                // The kernel supplies these credentials, so the sender cannot state a pid or user
                // of its own in the frame.
                if (getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
                    std::fprintf(stderr, "ipc: refused a connection from another user\n");
                } else {
                    connections.push_back({std::move(fd), cred.pid, exePath(cred.pid)});
                }
            }
        }
        // Going backwards keeps the remaining indexes in step with fds: erasing connection 1 of
        // three moves connection 2 down, but that one has been handled already.
        for (std::size_t i = polled; i-- > 0;) {
            const short ev = fds[2 + i].revents;
            if (ev == 0) continue;
            // A client that posts and closes at once can show data and hang-up together. The data
            // is read first, and a later round finds the end of the stream and drops the
            // connection.
            bool keep = (ev & POLLIN) != 0;
            if (keep) {
                const ssize_t n = recv(connections[i].fd.get(), buf.data(), buf.size(), 0);
                if (n <= 0) {
                    keep = false;
                } else if (auto frame = Frame::decode(buf.data(), static_cast<std::size_t>(n))) {
                    Incoming in{std::move(*frame), connections[i].pid, connections[i].exe};
                    // Runs on the server thread, so a slow handler holds up the other connections
                    // as well as stop.
                    const std::int64_t result = handler_ ? handler_(in) : 0;
                    // Only copy-data is answered, matching sendCopyData, the one client call that
                    // waits.
                    if (in.frame.kind == FrameKind::CopyData) {
                        Frame reply;
                        reply.kind = FrameKind::Reply;
                        reply.window = in.frame.window;
                        reply.message = in.frame.message;
                        reply.lParam = result;
                        const auto bytes = reply.encode();
                        // A sender that reads no replies loses them rather than
                        // stopping this thread.
                        (void)!send(connections[i].fd.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
            }
            if (!keep)
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

}  // namespace ipc
