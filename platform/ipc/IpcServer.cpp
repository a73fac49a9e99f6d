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

std::string escapeField(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

struct Connection {
    int fd;
    pid_t pid;
    std::string exe;
};

}  // namespace

IpcServer::~IpcServer() { stop(); }

std::string IpcServer::exePath(pid_t pid) {
    char buf[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool IpcServer::start(Handler handler) {
    if (listenFd_ >= 0) return false;
    dir_ = ipcDirectory();
    if (dir_.empty()) return false;
    const std::string path = dir_ + "/p-" + std::to_string(getpid()) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unlink(path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 16) != 0 ||
        pipe2(wakePipe_, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "ipc: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        unlink(path.c_str());
        return false;
    }
    listenFd_ = fd;
    handler_ = std::move(handler);
    thread_ = std::thread([this] { run(); });
    return true;
}

void IpcServer::stop() {
    if (listenFd_ < 0) return;
    const char byte = 1;
    (void)!write(wakePipe_[1], &byte, 1);
    thread_.join();
    close(listenFd_);
    close(wakePipe_[0]);
    close(wakePipe_[1]);
    listenFd_ = -1;
    wakePipe_[0] = wakePipe_[1] = -1;
    const std::string base = dir_ + "/p-" + std::to_string(getpid());
    unlink((base + ".sock").c_str());
    unlink((base + ".rec").c_str());
}

bool IpcServer::publish(const std::vector<WindowRecord>& windows) {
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
    return rename(tmp.c_str(), (base + ".rec").c_str()) == 0;
}

void IpcServer::run() {
    std::vector<Connection> connections;
    std::vector<std::uint8_t> buf(Frame::kHeaderSize + Frame::kMaxPayload + 1);
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakePipe_[0], POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const Connection& c : connections) fds.push_back({c.fd, POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        const std::size_t polled = connections.size();  // accepted below are polled next round
        if (fds[1].revents & POLLIN) {
            const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                ucred cred{};
                socklen_t len = sizeof cred;
                if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid()) {
                    std::fprintf(stderr, "ipc: refused a connection from another user\n");
                    close(fd);
                } else {
                    connections.push_back({fd, cred.pid, exePath(cred.pid)});
                }
            }
        }
        for (std::size_t i = polled; i-- > 0;) {
            const short ev = fds[2 + i].revents;
            if (ev == 0) continue;
            bool keep = (ev & POLLIN) != 0;
            if (keep) {
                const ssize_t n = recv(connections[i].fd, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    keep = false;
                } else if (auto frame = Frame::decode(buf.data(), static_cast<std::size_t>(n))) {
                    Incoming in{std::move(*frame), connections[i].pid, connections[i].exe};
                    const std::int64_t result = handler_ ? handler_(in) : 0;
                    if (in.frame.kind == FrameKind::CopyData) {
                        Frame reply;
                        reply.kind = FrameKind::Reply;
                        reply.window = in.frame.window;
                        reply.message = in.frame.message;
                        reply.lParam = result;
                        const auto bytes = reply.encode();
                        // A sender that reads no replies loses them rather than
                        // stopping this thread.
                        (void)!send(connections[i].fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                    }
                }
            }
            if (!keep) {
                close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    for (const Connection& c : connections) close(c.fd);
}

}  // namespace ipc
