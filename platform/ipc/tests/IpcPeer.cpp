// A second program for the inter-program tests. Modes:
//   lock <name>              prints "locked" or "refused"
//   serve <class> <text>     publishes window 5 and prints what it receives;
//                            message 0x10 ends it
//   map <name>               prints the mapping's text and writes "pong" into it
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "ipc/IpcServer.h"
#include "ipc/SharedMapping.h"
#include "ipc/SingleInstance.h"

int main(int argc, char** argv) {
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
