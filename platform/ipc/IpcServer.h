#pragma once
// This program's end of the inter-program ties: a listener other programs
// of the same user connect to, and the record by which they find its
// windows (<ipc folder>/p-<pid>.sock and p-<pid>.rec).
//
// A server thread accepts connections, refuses peers of another user
// (SO_PEERCRED) and hands each frame, with the sender's pid and program
// path, to the handler on the server thread. The handler answers copy-data
// with a result, which goes back to the sender. start()/stop() and
// publish() may be called from any thread; the handler runs on the server
// thread only, and never after stop() has returned.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/IpcFrame.h"
#include "sys/UniqueFd.h"

namespace ipc {

struct WindowRecord {
    std::uint32_t handle = 0;
    std::string className;  // UTF-8
    std::string text;       // UTF-8
};

struct Incoming {
    Frame frame;
    pid_t senderPid = 0;
    std::string senderExe;  // resolved /proc/<pid>/exe of the sender
};

class IpcServer {
public:
    // Returns the result for copy-data (sent back to the sender); ignored
    // for the other kinds.
    using Handler = std::function<std::int64_t(const Incoming&)>;

    IpcServer() = default;
    ~IpcServer();
    IpcServer(const IpcServer&) = delete;
    IpcServer& operator=(const IpcServer&) = delete;

    // False when the ipc folder is unusable or the socket cannot be made.
    bool start(Handler handler);
    void stop();

    // Replaces the list of this program's findable top-level windows.
    bool publish(const std::vector<WindowRecord>& windows);

    // The program path of a process, or empty.
    static std::string exePath(pid_t pid);

private:
    void run();

    Handler handler_;
    std::string dir_;
    tarvo::sys::UniqueFd listenFd_;
    tarvo::sys::UniqueFd wakePipe_[2];
    std::thread thread_;
    std::mutex publishMutex_;  // serialises record rewrites
};

}  // namespace ipc
