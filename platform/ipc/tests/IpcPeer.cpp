// A second program for the inter-program tests. Modes:
//   lock <name>              prints "locked" or "refused"
//   serve <class> <text>     publishes window 5 and prints what it receives;
//                            message 0x10 ends it
//   map <name>               prints the mapping's text and writes "pong" into it
//   send <text> <what>...    a hostile program: sends the program that shows
//                            a window titled <text> each <what>, over one
//                            connection, then copy-data whose answers show
//                            the program has read and handled them; prints
//                            "sent <frames>", or "no answer" (exit 1)
//       post:M               message M with each of kHostile as wParam and lParam
//       post:M=W             message M with wParam W and one of kHostile as lParam
//                            (M and W may be ranges A-B)
//       copy:D               copy-data D with each of kPayloadSizes bytes
//       activate             a request to bring the window to the front
//   flood <text> <count>     sends <count> copy-data frames and reads no answer;
//                            prints "flooded" and keeps the connection until killed
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ipc/IpcClient.h"
#include "ipc/IpcDirectory.h"
#include "ipc/IpcServer.h"
#include "ipc/SharedMapping.h"
#include "ipc/SingleInstance.h"

namespace {

// Made-up pointers and numbers a hostile program might pass.
constexpr std::uint64_t kHostile[] = {0, 1, 0xDEADBEEF, 0x00007F0012345678, 0xFFFFFFFFFFFFFFFF, 0x1000};
constexpr std::size_t kPayloadSizes[] = {0, 1, 2068, ipc::Frame::kMaxPayload};

// A connection to the program showing a window titled `text`, or -1.
int connectToWindow(const std::string& text, std::uint32_t& window)
{
    const ipc::RemoteWindow to = ipc::IpcClient::findWindow("", text);
    if (!to) return -1;
    window = to.handle;
    const std::string path = ipc::ipcDirectory() + "/p-" + std::to_string(to.pid) + ".sock";
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return -1;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) close(fd);
    return -1;
}

bool sendFrame(int fd, const ipc::Frame& f)
{
    const auto bytes = f.encode();
    return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
}

ipc::Frame copyData(std::uint32_t window, std::uint64_t dwData, std::size_t size)
{
    ipc::Frame f;
    f.kind = ipc::FrameKind::CopyData;
    f.window = window;
    f.message = 0x004A;
    f.wParam = 0xDEADBEEF;  // a window of no program
    f.dwData = dwData;
    f.payload.assign(size, 0xFF);
    return f;
}

// "A" or "A-B" (each decimal or 0x hexadecimal): the numbers from A to B.
std::pair<std::uint64_t, std::uint64_t> range(const std::string& text)
{
    const std::size_t dash = text.find('-', 1);
    const std::uint64_t first = std::stoull(text.substr(0, dash), nullptr, 0);
    return {first, dash == std::string::npos ? first : std::stoull(text.substr(dash + 1), nullptr, 0)};
}

int sendAll(const std::string& text, char** what, int count)
{
    std::uint32_t window = 0;
    const int fd = connectToWindow(text, window);
    if (fd < 0) return 1;
    int frames = 0;
    const auto put = [&](const ipc::Frame& f) { frames += sendFrame(fd, f) ? 1 : 0; };
    for (int i = 0; i < count; ++i) {
        const std::string w = what[i];
        if (w == "activate") {
            ipc::Frame f;
            f.kind = ipc::FrameKind::Activate;
            f.window = window;
            put(f);
        } else if (w.rfind("copy:", 0) == 0) {
            for (std::size_t size : kPayloadSizes) put(copyData(window, std::stoull(w.substr(5), nullptr, 0), size));
        } else if (w.rfind("post:", 0) == 0) {
            const std::string assignment = w.substr(5);
            const std::size_t eq = assignment.find('=');
            const auto [first, last] = range(assignment.substr(0, eq));
            ipc::Frame f;
            f.window = window;
            for (std::uint64_t m = first; m <= last; ++m) {
                f.message = static_cast<std::uint32_t>(m);
                if (eq == std::string::npos) {
                    for (std::uint64_t value : kHostile) {
                        f.wParam = value;
                        f.lParam = static_cast<std::int64_t>(value);
                        put(f);
                    }
                    continue;
                }
                const auto [low, high] = range(assignment.substr(eq + 1));
                for (std::uint64_t value = low; value <= high; ++value) {
                    f.wParam = value;
                    f.lParam = static_cast<std::int64_t>(kHostile[value % std::size(kHostile)]);
                    put(f);
                }
            }
        } else {
            close(fd);
            return 2;
        }
    }
    // Frames of one connection are read in order: the answer to this one
    // comes after the program has read every frame above and handled what
    // it posted itself before. Further round trips let what those handlers
    // posted in turn, and the program's idle work (the window list it
    // publishes), run before the answer.
    bool answered = true;
    for (int roundTrip = 0; roundTrip < 3 && answered; ++roundTrip) {
        put(copyData(window, 0, 0));
        pollfd p{fd, POLLIN, 0};
        std::uint8_t answer[ipc::Frame::kHeaderSize + 16];
        answered = poll(&p, 1, 120000) == 1 && recv(fd, answer, sizeof answer, 0) > 0;
    }
    close(fd);
    if (answered) std::printf("sent %d\n", frames);
    else std::printf("no answer\n");
    return answered ? 0 : 1;
}

int flood(const std::string& text, int count)
{
    std::uint32_t window = 0;
    const int fd = connectToWindow(text, window);
    if (fd < 0) return 1;
    for (int i = 0; i < count; ++i) sendFrame(fd, copyData(window, static_cast<std::uint64_t>(i), 0));
    std::printf("flooded\n");
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    if (mode == "lock") {
        ipc::SingleInstance lock(argv[2]);
        std::printf("%s\n", lock.acquire() ? "locked" : "refused");
        return 0;
    }
    if (mode == "map") {
        ipc::SharedMapping m;
        if (!m.open(argv[2])) {
            std::printf("nomap\n");
            return 1;
        }
        std::printf("map %s\n", static_cast<const char*>(m.data()));
        std::memcpy(m.data(), "pong", 5);
        return 0;
    }
    if (mode == "send") return sendAll(argv[2], argv + 3, argc - 3);
    if (mode == "flood" && argc == 4) return flood(argv[2], std::atoi(argv[3]));
    if (mode == "serve" && argc == 4) {
        std::atomic<bool> quit{false};
        ipc::IpcServer server;
        const bool started = server.start([&](const ipc::Incoming& in) -> std::int64_t {
            const auto& f = in.frame;
            const std::string exe = in.senderExe.substr(in.senderExe.rfind('/') + 1);
            if (f.kind == ipc::FrameKind::Post) {
                std::printf("post %u %u %llu %lld %s\n", f.window, f.message, static_cast<unsigned long long>(f.wParam),
                            static_cast<long long>(f.lParam), exe.c_str());
                if (f.message == 0x10) quit = true;
            } else if (f.kind == ipc::FrameKind::CopyData) {
                std::printf("copy %u %llu %llu %s\n", f.window, static_cast<unsigned long long>(f.dwData),
                            static_cast<unsigned long long>(f.wParam),
                            std::string(f.payload.begin(), f.payload.end()).c_str());
            } else if (f.kind == ipc::FrameKind::Activate) {
                std::printf("activate %u\n", f.window);
            }
            std::fflush(stdout);
            return 77;
        });
        if (!started || !server.publish({{5, argv[2], argv[3]}})) return 1;
        std::printf("ready\n");
        std::fflush(stdout);
        while (!quit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        server.stop();
        return 0;
    }
    return 2;
}
