// Stands in, in tests, for a program of the suite that the Client starts:
// copied into a test's program folder under the program's name. It appends
// "<own name>\t<arguments...>" to $TARVO_STANDIN_LOG, and, when
// $TARVO_STANDIN_CAPTION is set, publishes a window with that caption (class
// $TARVO_STANDIN_CLASS, else "standin") and appends what reaches it
// ("<own name> activate", "<own name> post <message> <wParam>") until it is
// posted 0x10, or 0xDC4 with wParam 2, or two minutes have passed. With
// $TARVO_STANDIN_POST ("<message> <caption>") it posts the message (wParam
// and lParam 0) to the window with that caption and, as the update
// launcher does, waits (up to two minutes) for that window to go.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "ipc/IpcClient.h"
#include "ipc/IpcServer.h"

namespace {

std::mutex g_lock;

void Append(const std::string& line)
{
    const char* log = std::getenv("TARVO_STANDIN_LOG");
    if (!log) return;
    std::lock_guard lock(g_lock);
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string self = argv[0];
    self = self.substr(self.rfind('/') + 1);
    std::string line = self;
    for (int i = 1; i < argc; ++i) line += std::string("\t") + argv[i];
    if (const char* post = std::getenv("TARVO_STANDIN_POST")) {
        const std::string what = post;
        const std::size_t blank = what.find(' ');
        if (blank == std::string::npos) return 2;
        const std::string caption = what.substr(blank + 1);
        const ipc::RemoteWindow to = ipc::IpcClient::findWindow("", caption);
        if (!to || !ipc::IpcClient::postMessage(to, std::stoul(what.substr(0, blank)), 0, 0)) return 1;
        // The receiver looks the sender up while it runs.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (ipc::IpcClient::findWindow("", caption) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    }
    const char* caption = std::getenv("TARVO_STANDIN_CAPTION");
    const char* cls = std::getenv("TARVO_STANDIN_CLASS");
    if (!caption) {
        Append(line);
        return 0;
    }
    std::atomic<bool> quit{false};
    ipc::IpcServer server;
    const bool started = server.start([&](const ipc::Incoming& in) -> std::int64_t {
        if (in.frame.kind == ipc::FrameKind::Activate) Append(self + " activate");
        if (in.frame.kind == ipc::FrameKind::Post) {
            Append(self + " post " + std::to_string(in.frame.message) + " " + std::to_string(in.frame.wParam));
            if (in.frame.message == 0x10 || (in.frame.message == 0xDC4 && in.frame.wParam == 2)) quit = true;
        }
        return 0;
    });
    if (!started || !server.publish({{5, cls ? cls : "standin", caption}})) return 1;
    Append(line);  // after the window is published: a reader of the line finds it
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!quit && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    server.stop();
    return 0;
}
